// app/src/agent/relay_client/commands.cpp
#include "app/src/agent/relay_client/commands.hpp"

#include <cerrno>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/src/agent/relay_client/tool_text.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/utf8.hpp"

namespace qov::agent {
namespace {

// Runs a shell command as a child process and collects its output while watching for a stop
// request, the exit and the time limit. A detached reader thread cuts the pipe into lines and
// sends them over a channel; the calling thread drains that channel between its checks. Collector
// passes each line to the live sink and to HeadTailText, which bounds the text kept for the answer
// by holding its beginning and end. When the loop ends, late lines are gathered before a stop note
// is added and the text is finished.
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
    // Adding 1000 keeps the leading zeros of the fraction: 1050 ms gives "1050", whose substr(1)
    // is "050", so "1.050" and then "1.05". The remainder is not zero here, so the loop below
    // stops at a digit before it reaches the point.
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    while (text.back() == '0') text.pop_back();
    return text;
}

struct Collector {
    const ToolOutputSink& sink;
    HeadTailText output;

    void take(std::string line) {
        output.append(line);
        output.append("\n");
        // The sink comes last because it takes the line by move; it gets the line without the line
        // feed that the stored text has.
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
        // Looked at after a line is taken, so even a slow pass makes progress when something is
        // waiting.
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return took;
}

// The command can exit while its last output is still in the pipe or the channel, so an empty
// channel is not yet the end. Disconnected is: the reader has finished and dropped its sender. A
// descendant that keeps the pipe open delays that, hence the deadline.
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

// The kill must come first, or the wait would last as long as the command.
void stop_command(const platform::Process& process) {
    platform::kill_process_tree(process);
    platform::wait_process(process);
}

} // namespace

std::chrono::milliseconds foreground_time_limit(std::optional<std::uint64_t> timeout_ms) {
    // Compared as unsigned before the cast, so a huge request becomes the standard limit instead
    // of a negative duration. Zero is passed on as zero.
    if (!timeout_ms || *timeout_ms >= static_cast<std::uint64_t>(kCommandTimeLimit.count())) return kCommandTimeLimit;
    return std::chrono::milliseconds(static_cast<std::int64_t>(*timeout_ms));
}

CommandShell command_shell() {
    if (::access("/bin/bash", X_OK) == 0) return {"/bin/bash", "bash"};
    return {"/bin/sh", "sh"};
}

// Blocks until end of file or a read error, calling `on_line` without the line feed. Text is
// decoded per line, not per read, so a character split between two reads is joined first. Reads of
// "a\nb" and "c\n" give "a", then "bc".
void read_pipe_lines(int fd, const std::function<void(std::string line)>& on_line) {
    std::string pending;
    std::vector<char> buffer(kReadBufferBytes);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            on_line(utf8_lossy(std::string_view(pending).substr(start, end - start)));
        pending.erase(0, start);
        if (pending.size() >= kMaxLineBytes) {
            // If a three-byte character starts one byte before the limit, pending[cut] is its
            // second byte, so the cut moves back by one and the whole character stays for the next
            // piece.
            std::size_t cut = kMaxLineBytes;  // moved back to a character's start
            while (cut > 0 && cut < pending.size() && platform::is_utf8_continuation(pending[cut])) --cut;
            // Nothing but continuation bytes up to the limit: cut there anyway, since a cut of 0
            // would remove nothing and `pending` would keep growing.
            if (cut == 0) cut = kMaxLineBytes;
            on_line(utf8_lossy(std::string_view(pending).substr(0, cut)));
            pending.erase(0, cut);
        }
    }
    // Output that ends without a line feed still gives its last line.
    if (!pending.empty()) on_line(utf8_lossy(pending));
}

CommandOutcome exec_run_command(std::string_view command, const std::filesystem::path& cwd,
                                const std::atomic<bool>& stop, const ToolOutputSink& send_tool_output,
                                std::chrono::milliseconds time_limit) {
    const CommandShell shell = command_shell();
    Result<platform::Process> process = platform::spawn_process({
        .argv = {shell.path, "-c", std::string(command)},
        .cwd = cwd.string(),
        .stdin_mode = platform::StdioMode::Null,
        .stdout_mode = platform::StdioMode::Pipe,
        .stderr_mode = platform::StdioMode::MergeIntoStdout,
    });
    if (!process) return {"<failed to spawn " + shell.name + ": " + process.error().detail + ">", -1};

    auto [line_sender, lines] = platform::make_channel<std::string>();
    // The thread owns the pipe and the sender and refers to no local of this function, so it may
    // outlive the call when a descendant holds the pipe open. Joining it could block for that
    // long.
    platform::spawn_detached([pipe = std::move(process->stdout_pipe), sender = std::move(line_sender)] {
        read_pipe_lines(pipe.get(), [&](std::string line) { sender.send(std::move(line)); });
    });

    Collector collector{send_tool_output, {}};
    const auto started = std::chrono::steady_clock::now();
    std::int32_t exit_code = -1;
    std::optional<std::string> stop_note;
    for (;;) {
        // The order decides ties: a stop request wins over an exit seen in the same round, and an
        // exit wins over the time limit, so a command that ended keeps its real exit code. After a
        // stop or time-out the code stays -1.
        const bool took = drain_waiting(lines, collector);
        if (stop.load()) {
            stop_command(*process);
            stop_note = "<stopped>";
            break;
        }
        if (std::optional<int> code = platform::try_wait_process(*process)) {
            exit_code = *code;
            break;
        }
        if (std::chrono::steady_clock::now() - started > time_limit) {
            stop_command(*process);
            stop_note = "<command timed out after " + seconds_text(time_limit) + "s>";
            break;
        }
        // Sleeps when the channel was empty; during a flood the next round starts at once.
        if (!took) std::this_thread::sleep_for(kCommandPollPause);
    }
    take_late_lines(lines, collector);
    // Last, so that the middle cut of a flood can never hide it.
    if (stop_note) collector.note(*stop_note);
    return {std::move(collector.output).finish(), exit_code};
}

std::string command_answer(const CommandOutcome& outcome) {
    return "exit_code=" + std::to_string(outcome.exit_code) + "\n" + outcome.output;
}

// Inside single quotes the shell treats each character literally except the quote itself, so that
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text
// gives ''.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Keeps the whole text until it passes the limit, then fixes the head for good and lets just the
// tail move on. With a limit of 10 and an edge of 4, twelve characters would leave the first 4 and
// the last 4.
void HeadTailText::append(std::string_view text) {
    if (!is_cut_) {
        whole_.append(text);
        whole_chars_ += utf8_char_count(text);
        if (whole_chars_ <= kCommandOutputChars) return;
        is_cut_ = true;
        const std::size_t head_bytes = utf8_prefix_bytes(whole_, kCommandOutputEdgeChars);
        head_ = whole_.substr(0, head_bytes);
        tail_ = whole_.substr(head_bytes);
        tail_chars_ = whole_chars_ - kCommandOutputEdgeChars;
        // The swap releases the buffer; clear() would keep its capacity.
        std::string().swap(whole_);
        trim_tail();
        return;
    }
    tail_.append(text);
    tail_chars_ += utf8_char_count(text);
    // Trimming at twice the need keeps appends cheap.
    if (tail_chars_ > 2 * kCommandOutputEdgeChars) trim_tail();
}

void HeadTailText::trim_tail() {
    if (tail_chars_ <= kCommandOutputEdgeChars) return;
    // Limits count characters but erase() counts bytes, so the surplus is converted first and no
    // character is split.
    tail_.erase(0, utf8_prefix_bytes(tail_, tail_chars_ - kCommandOutputEdgeChars));
    tail_chars_ = kCommandOutputEdgeChars;
}

std::string HeadTailText::finish() && {
    if (!is_cut_) return std::move(whole_);
    // The tail may have grown to twice the edge since the last trim.
    trim_tail();
    return head_ + "\n…[middle truncated]…\n" + tail_;
}

} // namespace qov::agent
