// shell/src/shell_state.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/process.hpp"

namespace qov::shell {

// What a command left its shell with, so the pane can follow a `cd`, an
// `export` or a sourced script the way a terminal's own shell would. Each
// command runs in a shell of its own; an sh-compatible one gets a short
// prologue whose exit trap writes the final folder and the exported
// environment, NUL-separated, to a private file the pane reads once the
// command has exited. Other shells run the command unchanged.

// bash, zsh, dash, sh, ksh and mksh, by the program's file name.
bool is_posix_shell(std::string_view program);

// The trap that records the state into `file`; the command follows it on the
// same line, so line numbers in the shell's messages stay as they were.
std::string state_prologue(const std::filesystem::path& file);

// Where one command's state lands, and the environment it started with.
// Removes its private folder when dropped.
class ShellStateFile {
public:
    static std::shared_ptr<ShellStateFile> create(platform::EnvList started_env);
    ~ShellStateFile();
    ShellStateFile(const ShellStateFile&) = delete;
    ShellStateFile& operator=(const ShellStateFile&) = delete;

    const std::filesystem::path& path() const { return file_; }
    const platform::EnvList& started_env() const { return started_env_; }

private:
    ShellStateFile(std::filesystem::path folder, platform::EnvList started_env);
    std::filesystem::path folder_;
    std::filesystem::path file_;
    platform::EnvList started_env_;
};

struct ShellState {
    std::string cwd;
    platform::EnvList set;            // exported with a new value, in the order the shell listed them
    std::vector<std::string> unset;   // exported at the start and gone at the end
};

// The state a finished command left, compared with what it started with;
// none when the shell never wrote it (killed, `exec`, a replaced trap, or a
// shell without the prologue). The shell's own bookkeeping (PWD, OLDPWD,
// SHLVL, _, LOGNAME) is left out.
std::optional<ShellState> read_shell_state(const ShellStateFile& file);

} // namespace qov::shell
