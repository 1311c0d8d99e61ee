// app/src/agent/tools/commands.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::tools {

// The agent's foreground shell commands on the local machine: the command
// runs to its end in a process group of its own while the calling (turn)
// thread waits; each output line goes to the sink as it arrives.

// One live output line, without its line feed; a sink that is gone simply
// drops it.
using ToolOutputSink = std::function<void(std::string line)>;

struct CommandOutcome {
    std::string output;
    std::int32_t exit_code = -1;  // -1: no start, stopped, timed out or no exit status
    bool started = true;          // false: the shell could not be started at all
};

// The schema's "up to 10 min".
constexpr std::chrono::milliseconds kCommandTimeLimit{600'000};
// Pause between two checks while nothing arrives.
constexpr std::chrono::milliseconds kCommandPollPause{60};
// Output kept whole up to this many characters, else head and tail.
constexpr std::size_t kCommandOutputChars = 16000;
constexpr std::size_t kCommandOutputEdgeChars = 8000;

// A call's `timeout_ms`, at most the 600-second limit (which is also the
// default).
std::chrono::milliseconds foreground_time_limit(std::optional<std::uint64_t> timeout_ms);

// Runs `command` with bash -c (sh -c without bash) in `cwd` (the turn's
// folder, or the call's `workdir` made absolute with resolve_tool_path).
// Standard output and standard error share one pipe; standard input is the
// null device. The stop flag and the time limit are checked about every 60 ms
// even while lines keep coming; either stops the whole process tree.
// Never fails: a failed start is "<failed to spawn bash: …>" with code -1.
CommandOutcome exec_run_command(std::string_view command, const std::filesystem::path& cwd,
                                const std::atomic<bool>& stop, const ToolOutputSink& send_tool_output,
                                std::chrono::milliseconds time_limit = kCommandTimeLimit);

// The same on an SSH host: the remote shell runs remote_command_line, and the
// exit code comes back through the marker line printed after the command.
// The stop flag and the time limit kill ssh's process group, as locally; the
// lines reach the sink once ssh has ended. The text before the marker is cut
// to 24,000 characters; no marker (ssh failed, the command ended the shell)
// gives ssh's whole answer and code -1.
CommandOutcome exec_run_command_over_ssh(const turn::SshTarget& target, std::string_view command,
                                         const std::optional<std::string>& workdir, const std::atomic<bool>& stop,
                                         const ToolOutputSink& send_tool_output,
                                         std::chrono::milliseconds time_limit = kCommandTimeLimit);

// The turn's road: over SSH when the conversation is bound to a host (the
// local folder means nothing there; `workdir` is the remote shell's folder),
// else locally in `workdir` made absolute against `cwd`, or in `cwd`.
CommandOutcome exec_run_command(std::string_view command, const std::filesystem::path& cwd,
                                const std::optional<turn::SshTarget>& ssh, const std::optional<std::string>& workdir,
                                const std::atomic<bool>& stop,
                                const ToolOutputSink& send_tool_output,
                                std::chrono::milliseconds time_limit = kCommandTimeLimit);

// "exec 2>&1", a line feed, "cd <quoted workdir> && " when one is given, the
// command, a line feed, and the printf of "__QOV_RC=" with "$?". On lines of
// their own, so a trailing comment cannot swallow the marker and the remote
// errors stay in the output.
std::string remote_command_line(std::string_view command, const std::optional<std::string>& workdir);

// The text in single quotes for a POSIX shell, each "'" written as "'\''".
std::string shell_quote(std::string_view text);

// Collects a command's output while keeping only what the final cut needs:
// everything up to 16,000 characters, else the first and last 8,000 around
// "…[middle truncated]…". Valid UTF-8 in, whole characters out.
class HeadTailText {
public:
    void append(std::string_view text);
    std::string finish() &&;

private:
    void trim_tail();
    std::string whole_;  // until the cut is needed
    std::size_t whole_chars_ = 0;
    bool is_cut_ = false;
    std::string head_, tail_;
    std::size_t tail_chars_ = 0;
};

// The shell agent commands and jobs run with: /bin/bash, else /bin/sh.
struct CommandShell {
    std::string path;
    std::string name;  // "bash" or "sh", as failure texts name it
};
CommandShell command_shell();

// Reads a pipe to its end, one line at a time (line feed removed, a carriage
// return before it kept); invalid UTF-8 becomes U+FFFD and reading goes on,
// so the writer is never left blocked on an undrained pipe. A line longer than
// 1 MiB is handed on in pieces. Blocks; meant for a reader thread.
void read_pipe_lines(int fd, const std::function<void(std::string line)>& on_line);

} // namespace qov::agent::tools
