// app/src/agent/tools/ssh_tools.cpp
#include "app/src/agent/tools/ssh_tools.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "shell/src/base_env.hpp"

namespace qov::agent::tools {
namespace {

// Every character takes at most four bytes; the few more make sure a
// sequence broken by the cap lies beyond the 24,000th character.
constexpr std::size_t kHeadBytes = 4 * kSshOutputChars + 8;
// Room for the marker line and whatever a remote process printed after it.
constexpr std::size_t kTailBytes = 4096;
// How often the stop flag and the time limit are looked at.
constexpr int kPollPauseMs = 60;
// Larger than kTailBytes, so a full read replaces the stream's tail in one step.
constexpr std::size_t kReadBufferBytes = 8192;

// Killing comes first so that the wait does not block on a running ssh; the wait then collects the
// ended process.
void stop_ssh(const platform::Process& process) {
    platform::kill_process_tree(process);
    platform::wait_process(process);
}

// Reads what is ready; closes the pipe at its end or on an error.
void read_ready(platform::Fd& pipe, CappedStream& stream) {
    std::array<char, kReadBufferBytes> buffer;
    // One read per call, after poll has reported the pipe, so the loop soon gets back to the stop
    // flag and the time limit.
    const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
    if (n > 0) stream.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) pipe.reset();
}

// Writes what the pipe takes now; closes it once all is written, and drops
// the rest when ssh no longer reads (its errors are ignored).
void write_ready(platform::Fd& pipe, std::string_view& pending) {
    // A write may take just part of the input: with 100,000 bytes pending and 65,536 taken, 34,464
    // stay for the next round.
    const ssize_t n = ::write(pipe.get(), pending.data(), pending.size());
    if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno != EINTR && errno != EAGAIN) pending = {};
    // Closing the pipe is how the remote command learns that its input has ended. A failed write
    // empties pending and so ends here too.
    if (pending.empty()) pipe.reset();
}

bool is_past_limit(std::chrono::steady_clock::time_point started, const SshBounds& bounds) {
    // Without a limit this is false. The steady clock keeps changes of the system time from
    // shortening or stretching the run.
    return bounds.time_limit && std::chrono::steady_clock::now() - started > *bounds.time_limit;
}

} // namespace

std::vector<std::string> ssh_argv(const turn::SshTarget& target, std::string_view remote_command) {
    // ssh reads what follows the host as the remote command, so the target's own arguments must
    // come before the host. For a repeated option ssh keeps the first value, so these two settings
    // win over the same ones in target.args.
    std::vector<std::string> argv{"ssh", "-o", std::string(kSshBatchMode), "-o", std::string(kSshConnectTimeout)};
    argv.insert(argv.end(), target.args.begin(), target.args.end());
    argv.push_back(target.host);
    argv.emplace_back(remote_command);
    return argv;
}

// Keeps the first kHeadBytes and at least the last kTailBytes of a stream, while total_ counts all
// bytes, dropped ones included. Head and tail overlap as long as the stream is short.
void CappedStream::append(std::string_view bytes) {
    total_ += bytes.size();
    if (head_.size() < kHeadBytes) head_.append(bytes.substr(0, kHeadBytes - head_.size()));
    if (bytes.size() >= kTailBytes) {
        tail_.assign(bytes.substr(bytes.size() - kTailBytes));
        return;
    }
    tail_.append(bytes);
    // The tail may grow to twice its size before it is cut, so small appends do not shift it each
    // time. With 8,000 bytes held and 500 added, 8,500 exceeds 8,192 and the last 4,096 remain.
    if (tail_.size() > 2 * kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
}

std::optional<std::uint64_t> CappedStream::rfind(std::string_view needle) const {
    // Results are offsets from the start of the stream: with 100,000 bytes in total and 5,000 in
    // the tail, a match at 10 in the tail is 95,010.
    const std::uint64_t tail_start = total_ - tail_.size();
    // The tail is searched first because the last occurrence is wanted. A match that lay wholly in
    // the dropped middle is not found.
    if (std::size_t at = tail_.rfind(needle); at != std::string::npos) return tail_start + at;
    if (std::size_t at = head_.rfind(needle); at != std::string::npos) return at;
    return std::nullopt;
}

// Returns the bytes from `from` up to but excluding `to`, leaving out what was dropped. With a
// head of 96,008 bytes, 200,000 in total and a tail of 4,096, the tail starts at 195,904, so
// kept(96000, 196000) gives 8 head bytes followed by 96 tail bytes.
std::string CappedStream::kept(std::uint64_t from, std::uint64_t to) const {
    to = std::min(to, total_);
    std::string out;
    const std::uint64_t head_end = head_.size();
    const std::uint64_t tail_start = total_ - tail_.size();
    if (from < std::min(to, head_end)) out = head_.substr(from, std::min(to, head_end) - from);
    // Starting no earlier than the head's end keeps bytes held in both buffers from appearing
    // twice.
    const std::uint64_t tail_from = std::max({from, head_end, tail_start});
    if (tail_from < to) out += tail_.substr(tail_from - tail_start, to - tail_from);
    return out;
}

namespace {

// Serves ssh's three pipes until its output ends, the stop flag is set, the
// time limit passes or polling fails.
SshEnd pump_pipes(platform::Process& process, SshRun& run, std::string_view pending, const SshBounds& bounds) {
    const auto started = std::chrono::steady_clock::now();
    // The order matters: indexes 0 and 1 are read and match streams, index 2 is ssh's input.
    platform::Fd* const pipes[3] = {&process.stdout_pipe, &process.stderr_pipe, &process.stdin_pipe};
    CappedStream* const streams[2] = {&run.out, &run.err};
    // The input pipe is not part of the condition, so unsent input does not keep the loop going
    // once both outputs have closed.
    while (process.stdout_pipe.is_open() || process.stderr_pipe.is_open()) {
        if (bounds.stop && bounds.stop->load()) return SshEnd::Stopped;
        if (is_past_limit(started, bounds)) return SshEnd::TimedOut;
        std::array<pollfd, 3> polls{};
        for (int i = 0; i < 3; ++i) polls[i] = {pipes[i]->get(), static_cast<short>(i < 2 ? POLLIN : POLLOUT), 0};
        if (::poll(polls.data(), polls.size(), kPollPauseMs) < 0) {
            // An interrupted poll starts a new round, which checks the stop flag and the limit
            // again.
            if (errno == EINTR) continue;
            run.failure = std::string("<ssh error: ") + std::strerror(errno) + ">";
            return SshEnd::Failed;
        }
        // Any event counts, not just POLLIN: a hang-up may arrive alone, and the read that follows
        // sees the end and closes the pipe.
        for (int i = 0; i < 2; ++i)
            if (polls[i].revents != 0) read_ready(*pipes[i], *streams[i]);
        if (polls[2].revents != 0) write_ready(process.stdin_pipe, pending);
    }
    return SshEnd::Exited;
}

} // namespace

// Spawns ssh, pumps its pipes, then collects the exit code. run.end tells how it finished, and
// exit_code has meaning only when that is Exited.
SshRun run_ssh(const turn::SshTarget& target, std::string_view remote_command, const std::optional<std::string>& input,
               SshBounds bounds) {
    SshRun run;
    Result<platform::Process> process = platform::spawn_process({
        .argv = ssh_argv(target, remote_command),
        .env_mode = platform::EnvMode::Exact,
        .env = shell::command_env({}),
        .stdin_mode = input ? platform::StdioMode::Pipe : platform::StdioMode::Null,
        .stdout_mode = platform::StdioMode::Pipe,
        .stderr_mode = platform::StdioMode::Pipe,
    });
    if (!process) {
        run.end = SshEnd::Failed;
        run.failure = "<ssh failed: " + process.error().detail + ">";
        return run;
    }
    const std::string_view pending = input ? std::string_view(*input) : std::string_view();
    if (process->stdin_pipe.is_open()) {
        // Empty input is closed at once, so the remote side sees the end immediately. Other input
        // is sent non-blocking: a blocking write could wait on ssh while ssh waits for its output
        // to be read.
        if (pending.empty()) process->stdin_pipe.reset();
        else ::fcntl(process->stdin_pipe.get(), F_SETFL, ::fcntl(process->stdin_pipe.get(), F_GETFL) | O_NONBLOCK);
    }
    run.end = pump_pipes(*process, run, pending, bounds);
    if (run.end != SshEnd::Exited) {
        stop_ssh(*process);
        return run;
    }
    // The output can end with input still unsent; closing the pipe keeps ssh from waiting for more
    // while we wait for it.
    process->stdin_pipe.reset();
    run.exit_code = platform::wait_process(*process);
    if (run.exit_code == platform::kWaitFailed) {
        run.end = SshEnd::Failed;
        run.failure = "<ssh error: could not wait for ssh>";
    }
    return run;
}

std::string ssh_answer_text(const SshRun& run) {
    if (run.end == SshEnd::Failed) return run.failure;
    std::string text = text::utf8_lossy(run.out.head());
    // Error output follows standard output and is added only while there is room under the
    // character limit.
    if (platform::char_count(text) < kSshOutputChars) text += text::utf8_lossy(run.err.head());
    // The cut is made at the byte length of the first kSshOutputChars characters, so no character
    // is split.
    text.resize(platform::first_chars(text, kSshOutputChars).size());
    return text;
}

namespace {

std::string bounded_answer(const SshRun& run, const SshBounds& bounds) {
    if (run.end == SshEnd::Stopped) return "<ssh stopped>";
    if (run.end == SshEnd::TimedOut) {
        // TimedOut arises only when a limit is set, so the dereference holds. Fractions are cut
        // off: 1,500 ms reads as "1s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*bounds.time_limit).count();
        return "<ssh timed out after " + std::to_string(seconds) + "s>";
    }
    return ssh_answer_text(run);
}

// "<ssh stopped>" reads as "stopped".
std::string without_brackets(std::string text) {
    // "<ssh timed out after 30s>" becomes "timed out after 30s", which fits behind the caller's
    // "failed: ".
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') text = text.substr(1, text.size() - 2);
    if (text.starts_with("ssh ")) text.erase(0, 4);
    return text;
}

} // namespace

std::string run_over_ssh(const turn::SshTarget& target, std::string_view command, const std::optional<std::string>& input,
                         SshBounds bounds) {
    return bounded_answer(run_ssh(target, command, input, bounds), bounds);
}

std::optional<std::string> ssh_own_failure(const turn::SshTarget& target, const SshRun& run) {
    // ssh uses status 255 for its own errors, such as a failed connection; other codes belong to
    // the remote command.
    if (run.end != SshEnd::Exited || run.exit_code != kSshOwnFailure) return std::nullopt;
    std::string why(platform::trim_ascii(text::utf8_lossy(run.err.head())));
    if (why.empty()) why = "ssh exited with status 255";
    why.resize(platform::first_chars(why, kSshOutputChars).size());
    return "ssh to " + target.host + " failed: " + why;
}

Result<turn::SshReply, std::string> ssh_call(const turn::SshTarget& target, std::string_view command,
                                       const std::optional<std::string>& input, SshBounds bounds) {
    const SshRun run = run_ssh(target, command, input, bounds);
    // How the run ended is checked before the exit code, which a stopped or failed run does not
    // have.
    if (run.end != SshEnd::Exited)
        return "ssh to " + target.host + " failed: " + without_brackets(bounded_answer(run, bounds));
    if (auto failed = ssh_own_failure(target, run)) return std::move(*failed);
    // A remote command that exits with a non-zero code is still a reply; the caller gets its text
    // and the code.
    return turn::SshReply{ssh_answer_text(run), run.exit_code};
}

} // namespace qov::agent::tools
