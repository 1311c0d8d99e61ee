// app/src/agent/tools/ssh_tools.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::tools {

// The agent's commands on an SSH host: one ssh process per call, started from
// an argument vector (the target is never seen by a local shell) in a process
// group of its own. Blocking; any thread; no state between calls.

// Answers over SSH are cut to this many characters.
constexpr std::size_t kSshOutputChars = 24000;
// The options every agent ssh runs with: never prompt, give up on a dead host.
constexpr std::string_view kSshBatchMode = "BatchMode=yes";
constexpr std::string_view kSshConnectTimeout = "ConnectTimeout=8";

// "ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=8", the target's args,
// its host, then the remote command line as one word.
std::vector<std::string> ssh_argv(const turn::SshTarget& target, std::string_view remote_command);

// One of ssh's output streams. Keeps its first bytes (enough for the
// 24,000-character cut) and its last few (where the exit-code marker is);
// the middle of a huge output is read and dropped so memory stays bounded.
class CappedStream {
public:
    void append(std::string_view bytes);
    std::uint64_t size() const { return total_; }
    bool is_whole() const { return total_ == head_.size(); }
    // The first bytes kept: the whole stream when is_whole().
    const std::string& head() const { return head_; }
    // Where `needle` last occurs, when the kept bytes show it.
    std::optional<std::uint64_t> rfind(std::string_view needle) const;
    // The kept bytes of [from, to); a dropped middle is left out.
    std::string kept(std::uint64_t from, std::uint64_t to) const;

private:
    std::string head_;
    std::string tail_;  // the stream's last bytes, possibly overlapping head_
    std::uint64_t total_ = 0;
};

enum class SshEnd : std::uint8_t { Exited, Stopped, TimedOut, Failed };

struct SshRun {
    SshEnd end = SshEnd::Exited;
    std::string failure;  // with Failed: "<ssh failed: …>" or "<ssh error: …>"
    int exit_code = 0;    // ssh's own status, with Exited
    CappedStream out;
    CappedStream err;
};

// Optional bounds of a run: a set stop flag or the passing of the time limit
// kills ssh's process group.
struct SshBounds {
    const std::atomic<bool>* stop = nullptr;
    std::optional<std::chrono::milliseconds> time_limit;
};

// Runs ssh to its end. `input`, when given, is written to its standard input
// while both output pipes are drained, so neither side can block the other;
// without it standard input is the null device.
SshRun run_ssh(const turn::SshTarget& target, std::string_view remote_command, const std::optional<std::string>& input,
               SshBounds bounds = {});

// Standard output then standard error, each decoded as UTF-8 with
// replacement, cut to the first 24,000 characters; the failure text for a
// failed run.
std::string ssh_answer_text(const SshRun& run);

// The remote command's output then its errors, whatever its exit status,
// cut to 24,000 characters; or a text starting "<ssh" when ssh could not be
// started or waited for. What ssh itself reports (an unknown host, a refused
// key) comes back as output. With bounds, a set stop flag gives
// "<ssh stopped>" and the time limit "<ssh timed out after {s}s>".
std::string run_over_ssh(const turn::SshTarget& target, std::string_view command, const std::optional<std::string>& input,
                         SshBounds bounds = {});

// ssh exits with this when it failed itself (a host it cannot reach, a
// refused key), and passes the remote command's status on otherwise.
constexpr int kSshOwnFailure = 255;

// "ssh to {host} failed: {ssh's message}" when ssh exited with its own
// failure status; none when it ran the remote command.
std::optional<std::string> ssh_own_failure(const turn::SshTarget& target, const SshRun& run);

// run_over_ssh for a tool call, which must tell a command that ran from ssh
// that could not run it: an error text "ssh to {host} failed: {why}" when
// ssh could not be started, was stopped, timed out or failed itself (its
// message as the reason), else the remote command's answer and status.
Result<turn::SshReply, std::string> ssh_call(const turn::SshTarget& target, std::string_view command,
                                       const std::optional<std::string>& input, SshBounds bounds = {});

} // namespace qov::agent::tools
