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

// Where one command's state lands, and the environment it started with.
// Removes its private folder when dropped.
class ShellStateFile {
public:
    static std::shared_ptr<ShellStateFile> create(platform::EnvList started_env);
    ~ShellStateFile();
    ShellStateFile(const ShellStateFile&) = delete;
    ShellStateFile& operator=(const ShellStateFile&) = delete;

    const std::filesystem::path& path() const { return file_; }
    std::filesystem::path startup_path() const { return folder_ / "startup"; }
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

// Makes the shell that `options` starts (argv: the shell, its flag, the
// command) record its state into `file` as it exits, keeping the command's
// text and line numbers as the user wrote them. bash quotes the whole line
// an error is on, so it reads the trap from a startup file named by BASH_ENV,
// which gives BASH_ENV back its own value (or unsets it) before the command
// runs; other shells get the trap in front of the command on its first line.
// Job control comes with it, so what the command starts with `&` runs on
// after the command ends.
void record_state_on_exit(platform::SpawnOptions& options, const ShellStateFile& file);

} // namespace qov::shell
