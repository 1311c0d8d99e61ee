// app/src/agent/tools/commands.cpp
#include "app/src/agent/tools/commands.hpp"

#include <cerrno>
#include <charconv>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/src/agent/tools/file_tools.hpp"
#include "app/src/agent/tools/ssh_tools.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/process.hpp"
#include "platform/src/process_tree.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"
#include "shell/src/base_env.hpp"

namespace qov::agent::tools {
namespace {

// Runs a shell command to its end while the caller waits and returns its text and exit code,
// either from a local process or through ssh. Locally, a detached reader thread cuts the pipe into
// lines and sends them over a channel; the calling thread takes them, feeds the sink and the
// size-limited text, and looks at the stop flag, the process and the clock in turn. Over ssh the
// run ends first, the exit code is read from behind a marker in the output, and only then do the
// lines reach the sink. On both roads a stop or time-out note comes last.
constexpr std::size_t kReadBufferBytes = 8192;
// A line without a line feed is cut here so that `yes | tr -d '\n'` cannot
// fill memory.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
// Lines still arriving after the command ended are taken for this long.
constexpr std::chrono::milliseconds kLateLinesWindow{250};
constexpr std::chrono::milliseconds kLateLinesStep{10};

std::string seconds_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    // Adding 1000 before cutting the first digit keeps leading zeros: 1050 ms gives "1." and
    // "050", then "1.05" once the closing zero is dropped. The remainder is not zero here, so the
    // loop stops before the point.
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    while (text.back() == '0') text.pop_back();
    return text;
}

// Holds the sink by reference, so it must not outlive the caller's sink.
struct Collector {
    const ToolOutputSink& sink;
    HeadTailText output;

    void take(std::string line) {
        // The text is copied into the output first, because the sink call below moves the line
        // away.
        output.append(line);
        output.append("\n");
        if (sink) sink(std::move(line));
    }
    void note(const std::string& text) {  // "<stopped>" and the time-out
        if (sink) sink(text);
        output.append("\n" + text + "\n");
    }
};

// Takes the lines waiting now, for at most one pause, so that the stop flag
// and the limit are looked at while a flood goes on; true when there was one.
bool drain_waiting(platform::Receiver<std::string>& lines, Collector& collector) {
    const auto until = std::chrono::steady_clock::now() + kCommandPollPause;
    bool took = false;
    while (auto line = lines.try_recv()) {
        collector.take(std::move(*line));
        took = true;
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return took;
}

// The shell can end while its last lines are still in the pipe or the channel. Returns as soon as
// the reader has finished and its sender is gone; a background child that keeps the pipe open
// without writing costs no more than the window.
void take_late_lines(platform::Receiver<std::string>& lines, Collector& collector) {
    const auto deadline = std::chrono::steady_clock::now() + kLateLinesWindow;
    for (;;) {
        auto line = lines.try_recv();
        if (line) {
            collector.take(std::move(*line));
            continue;
        }
        if (line.status == platform::RecvStatus::Disconnected) return;
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(kLateLinesStep);
    }
}

void stop_command(const platform::Process& process) {
    platform::kill_process_tree(process);
    platform::wait_process(process);
}

// The remote shell prints this, then the command's exit status, on a line of
// its own after the command's output.
constexpr std::string_view kExitMarker = "__QOV_RC=";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
// Enough of what follows the marker for its number.
constexpr std::uint64_t kMarkerValueBytes = 64;

// The first line of the trimmed text as a signed 32-bit number, else -1.
std::int32_t marker_exit_code(std::string_view text) {
    // Blank lines before the number are skipped, so "\n137\nmore" gives 137.
    const std::size_t begin = text.find_first_not_of(kWhiteSpace);
    if (begin == std::string_view::npos) return -1;
    text = text.substr(begin, text.find_last_not_of(kWhiteSpace) - begin + 1);
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    // from_chars accepts "-" but not "+", so a plus is removed by hand. The check below then
    // refuses "+-5", which would otherwise be read as -5.
    const bool has_plus = text.starts_with('+');
    if (has_plus) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (has_plus && text.front() == '-')) return -1;
    std::int32_t code = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    // The number must fill the line and fit 32 bits: "12abc" and an overflowing value both give
    // -1.
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    return code;
}

std::string without_trailing_space(std::string text) {
    const std::size_t end = text.find_last_not_of(kWhiteSpace);
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

} // namespace

std::chrono::milliseconds foreground_time_limit(std::optional<std::uint64_t> timeout_ms) {
    // Compared as unsigned before the cast, so a huge value cannot turn negative: 700000 becomes
    // 600000, 1500 stays 1500.
    if (!timeout_ms || *timeout_ms >= static_cast<std::uint64_t>(kCommandTimeLimit.count())) return kCommandTimeLimit;
    return std::chrono::milliseconds(static_cast<std::int64_t>(*timeout_ms));
}

CommandShell command_shell() {
    if (::access("/bin/bash", X_OK) == 0) return {"/bin/bash", "bash"};
    return {"/bin/sh", "sh"};
}

void read_pipe_lines(int fd, const std::function<void(std::string line)>& on_line) {
    std::string pending;
    std::vector<char> buffer(kReadBufferBytes);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the pipe; an error other than an interrupted read ends the loop in
        // the same way.
        if (n <= 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            on_line(text::utf8_lossy(std::string_view(pending).substr(start, end - start)));
        // Keeps just the unfinished line: after "a\nb\nc" the callback has had "a" and "b", and
        // "c" waits for the next read.
        pending.erase(0, start);
        if (pending.size() >= kMaxLineBytes) {
            std::size_t cut = platform::utf8_head(pending, kMaxLineBytes).size();
            // Without a fallback a cut of zero would erase nothing, and the pending text would
            // keep growing.
            if (cut == 0) cut = kMaxLineBytes;
            on_line(text::utf8_lossy(std::string_view(pending).substr(0, cut)));
            pending.erase(0, cut);
        }
    }
    // The last line may come without a line feed.
    if (!pending.empty()) on_line(text::utf8_lossy(pending));
}

CommandOutcome exec_run_command(std::string_view command, const std::filesystem::path& cwd,
                                const std::atomic<bool>& stop, const ToolOutputSink& send_tool_output,
                                std::chrono::milliseconds time_limit) {
    const CommandShell shell = command_shell();
    Result<platform::Process> process = platform::spawn_process({
        .argv = {shell.path, "-c", std::string(command)},
        .cwd = cwd.string(),
        .env_mode = platform::EnvMode::Exact,
        .env = shell::command_env({}),
        .stdin_mode = platform::StdioMode::Null,
        .stdout_mode = platform::StdioMode::Pipe,
        .stderr_mode = platform::StdioMode::MergeIntoStdout,
    });
    // Here alone `started` is false, which tells a shell that never ran from a command that ended
    // with -1.
    if (!process) return {"<failed to spawn " + shell.name + ": " + process.error().detail + ">", -1, false};
    // What it leaves running (`nohup … &`, a daemon) ends with the program.
    platform::bind_tree_to_exit(*process);

    auto [line_sender, lines] = platform::make_channel<std::string>();
    // The thread owns the pipe and the sender. When reading ends both are destroyed, and that
    // disconnect is what take_late_lines waits for. It is not joined, so a child holding the pipe
    // open cannot hold up the caller.
    platform::spawn_detached([pipe = std::move(process->stdout_pipe), sender = std::move(line_sender)] {
        read_pipe_lines(pipe.get(), [&](std::string line) { sender.send(std::move(line)); });
    });

    Collector collector{send_tool_output, {}};
    const auto started = std::chrono::steady_clock::now();
    std::int32_t exit_code = -1;
    std::optional<std::string> stop_note;
    for (;;) {
        const bool took = drain_waiting(lines, collector);
        // Looked at before the limit, so a stop wins when both apply.
        if (stop.load()) {
            stop_command(*process);
            stop_note = "<stopped>";
            break;
        }
        // Past the limit the timeout decides the answer, also when the
        // process was seen to end (killed, 137) before this look.
        const std::optional<int> code = platform::try_wait_process(*process);
        if (std::chrono::steady_clock::now() - started > time_limit) {
            // With a code the process has already been waited for, so it is not killed or waited
            // for again. The result keeps exit code -1 either way.
            if (!code) stop_command(*process);
            stop_note = "<command timed out after " + seconds_text(time_limit) + "s>";
            break;
        }
        if (code) {
            exit_code = *code;
            break;
        }
        // Sleeps just when nothing arrived, so a steady stream is taken without pauses.
        if (!took) std::this_thread::sleep_for(kCommandPollPause);
    }
    // Also runs after a stop or time-out, so lines read before the kill are kept.
    take_late_lines(lines, collector);
    // Last, so that the middle cut of a flood can never hide it.
    if (stop_note) collector.note(*stop_note);
    return {std::move(collector.output).finish(), exit_code};
}

std::string remote_command_line(std::string_view command, const std::optional<std::string>& workdir) {
    std::string line = "exec 2>&1\n";
    if (workdir) line += "cd " + shell_quote(*workdir) + " && ";
    line.append(command);
    // The remote printf, not this program, turns these escapes into line feeds. The first one puts
    // the marker on a line of its own even if the output ends without a line feed. "$?" is the
    // command's status because nothing runs in between.
    line += "\nprintf '\\n";
    line.append(kExitMarker);
    line += "%s\\n' \"$?\"";
    return line;
}

CommandOutcome exec_run_command_over_ssh(const turn::SshTarget& target, std::string_view command,
                                         const std::optional<std::string>& workdir, const std::atomic<bool>& stop,
                                         const ToolOutputSink& send_tool_output,
                                         std::chrono::milliseconds time_limit) {
    const SshRun run = run_ssh(target, remote_command_line(command, workdir), std::nullopt, {&stop, time_limit});
    CommandOutcome outcome;
    // Searched from the end, so the same text printed earlier by the command is not taken for the
    // marker.
    const std::optional<std::uint64_t> marker =
        run.end == SshEnd::Exited ? run.out.rfind(kExitMarker) : std::nullopt;
    if (marker) {
        const std::uint64_t value_at = *marker + kExitMarker.size();
        std::string after = run.out.kept(value_at, value_at + kMarkerValueBytes);
        // The printf ends the number with a line feed, so error text added here falls on a later
        // line, which marker_exit_code ignores.
        after += run.err.head().substr(0, kMarkerValueBytes);
        outcome.exit_code = marker_exit_code(after);
        std::string before = text::utf8_lossy(run.out.kept(0, *marker));
        before.resize(platform::first_chars(before, kSshOutputChars).size());
        // Also removes the line feed that printf puts before the marker.
        outcome.output = without_trailing_space(std::move(before));
    } else if (auto failed = ssh_own_failure(target, run)) {
        // On this branch and the next the exit code keeps its default of -1.
        outcome.output = "<error: " + *failed + ">";
    } else {
        outcome.output = ssh_answer_text(run);
    }
    if (send_tool_output)
        for (std::string_view line : platform::split_lines(outcome.output)) send_tool_output(std::string(line));
    std::optional<std::string> note;
    if (run.end == SshEnd::Stopped) note = "<stopped>";
    if (run.end == SshEnd::TimedOut) note = "<command timed out after " + seconds_text(time_limit) + "s>";
    if (note) {
        if (send_tool_output) send_tool_output(*note);
        outcome.output += "\n" + *note + "\n";
    }
    return outcome;
}

CommandOutcome exec_run_command(std::string_view command, const std::filesystem::path& cwd,
                                const std::optional<turn::SshTarget>& ssh, const std::optional<std::string>& workdir,
                                const std::atomic<bool>& stop, const ToolOutputSink& send_tool_output,
                                std::chrono::milliseconds time_limit) {
    if (ssh) return exec_run_command_over_ssh(*ssh, command, workdir, stop, send_tool_output, time_limit);
    return exec_run_command(command, workdir ? resolve_tool_path(*workdir, cwd) : cwd, stop, send_tool_output,
                            time_limit);
}

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // written and the quoting opened again: it's becomes 'it'\''s'. An empty text gives '',
        // still one argument.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

void HeadTailText::append(std::string_view text) {
    if (!is_cut_) {
        whole_.append(text);
        whole_chars_ += platform::char_count(text);
        if (whole_chars_ <= kCommandOutputChars) return;
        is_cut_ = true;
        // Reached once, when the count first passes 16,000. With 16,001 characters the head takes
        // 8,000, the tail gets 8,001, and trim_tail drops one from its front.
        const std::size_t head_bytes = platform::first_chars(whole_, kCommandOutputEdgeChars).size();
        head_ = whole_.substr(0, head_bytes);
        tail_ = whole_.substr(head_bytes);
        tail_chars_ = whole_chars_ - kCommandOutputEdgeChars;
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(whole_);
        trim_tail();
        return;
    }
    tail_.append(text);
    tail_chars_ += platform::char_count(text);
    // Trimming at twice the need keeps appends cheap.
    if (tail_chars_ > 2 * kCommandOutputEdgeChars) trim_tail();
}

void HeadTailText::trim_tail() {
    // Also keeps the unsigned subtraction below from wrapping.
    if (tail_chars_ <= kCommandOutputEdgeChars) return;
    tail_.erase(0, platform::first_chars(tail_, tail_chars_ - kCommandOutputEdgeChars).size());
    tail_chars_ = kCommandOutputEdgeChars;
}

std::string HeadTailText::finish() && {
    if (!is_cut_) return std::move(whole_);
    // Between trims the tail may hold up to 16,000 characters, so it is brought down to 8,000
    // before joining.
    trim_tail();
    return head_ + "\n…[middle truncated]…\n" + tail_;
}

} // namespace qov::agent::tools
