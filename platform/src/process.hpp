// platform/src/process.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/fd.hpp"
#include "platform/src/result.hpp"

namespace qov::platform {

// Child processes for the whole program. Every child is started from an
// argument vector (never through a shell), leads a session and process group
// of its own, starts with default signal handling and an empty signal mask,
// and inherits no descriptor beyond its three standard streams.

// MergeIntoStdout (standard error only): the same stream as standard output,
// so a shell's errors keep their place among its output lines.
enum class StdioMode : std::uint8_t { Inherit, Null, Pipe, MergeIntoStdout };
enum class EnvMode : std::uint8_t { Inherit, InheritWithOverrides, Exact };

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct SpawnOptions {
    std::vector<std::string> argv{};  // argv[0]: a path, or a name looked up in the child's PATH
    std::string cwd{};              // empty: the program's own working directory
    EnvMode env_mode = EnvMode::Inherit;
    EnvList env{};  // the overrides (a later entry wins) or the exact environment
    StdioMode stdin_mode = StdioMode::Inherit;
    StdioMode stdout_mode = StdioMode::Inherit;
    StdioMode stderr_mode = StdioMode::Inherit;
};

// Exit codes everywhere: the child's status; 128 + the signal number after a
// death by signal; kWaitFailed when waiting failed.
constexpr int kWaitFailed = -1;

namespace detail {
struct ChildState;
}

// A started child. The pipes are the parent's close-on-exec ends, open only
// for StdioMode::Pipe. Move-only; a child never waited for is reaped by a
// detached thread once the last Process and ProcessKiller of it are gone.
struct Process {
    Fd stdin_pipe;
    Fd stdout_pipe;
    Fd stderr_pipe;
    std::shared_ptr<detail::ChildState> child;

    int pid() const;
};

// Program not found, not executable, a bad cwd, no pipes: a Failure, never a
// child that exits with 127.
Result<Process> spawn_process(const SpawnOptions& options);

// Blocks until the child exits; safe to call again (returns the same code)
// and from one thread while another kills.
int wait_process(const Process& process);
// The exit code once the child has exited, without blocking.
std::optional<int> try_wait_process(const Process& process);

// Always: also what the child left running in its group after it exited.
// WhileRunning: nothing once the child itself has exited, so that what it
// left behind on purpose (nohup) lives on, as after closing a terminal.
enum class KillWhen : std::uint8_t { Always, WhileRunning };

// Kills a child's whole process group from any thread: SIGTERM now, SIGKILL
// after a short grace on a detached thread. Never blocks the caller.
class ProcessKiller {
public:
    explicit ProcessKiller(std::shared_ptr<detail::ChildState> child) : child_(std::move(child)) {}
    void kill_tree(KillWhen when = KillWhen::Always) const;

private:
    std::shared_ptr<detail::ChildState> child_;
};

inline ProcessKiller killer_of(const Process& process) { return ProcessKiller(process.child); }
// The group kill above, plus the descendants that left the group (found
// through /proc while the child still runs); never blocks. In process_tree.cpp.
void kill_process_tree(const Process& process);

struct CapturedRun {
    int exit_code = kWaitFailed;
    std::string out;
    std::string err;
    bool is_timed_out = false;  // the tree was killed at the time-out
    bool is_stopped = false;    // the output's reader asked for no more
};

// Runs to completion with stdout and stderr captured (stdin as the options
// say). At the time-out the tree is killed and what was read is kept.
Result<CapturedRun> run_captured(SpawnOptions options, std::chrono::milliseconds timeout);

// The same, with standard output handed to `on_output` piece by piece as it
// arrives (and not kept); when it returns false the tree is killed.
using OutputReader = std::function<bool(std::string_view)>;
Result<CapturedRun> run_streamed(SpawnOptions options, std::chrono::milliseconds timeout, const OutputReader& on_output);

// Called once by the program entry: a closed pipe becomes an EPIPE error
// value instead of ending the program. Children get the default back.
void ignore_broken_pipe_signal();

} // namespace qov::platform
