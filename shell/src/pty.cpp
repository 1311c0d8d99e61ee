#include "shell/src/pty.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/src/pseudo_terminal.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/utf8.hpp"
#include "shell/src/base_env.hpp"

namespace qov::shell {

namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::size_t kReadSize = 4096;
// The waiter's settle rule after the child has exited: poll every 50 ms, stop
// once output has been idle for more than 199 ms, and never wait past 2 s.
constexpr auto kSettlePoll = 50ms;
constexpr std::uint64_t kIdleThresholdMs = 199;
constexpr auto kSettleDeadline = 2s;
constexpr const char* kTermValue = "xterm-256color";
constexpr const char* kColorTermValue = "truecolor";
constexpr const char* kFallbackShell = "/bin/sh";
constexpr char32_t kReplacement = 0xFFFD;

// Shared by the reader and the waiter of one session, and nobody else.
struct SettleState {
    SteadyTime session_start;
    std::atomic<std::uint64_t> last_output_ms{0};
    std::atomic<bool> reader_done{false};
};

std::uint64_t elapsed_ms(SteadyTime since) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
}

// Length of the sequence a lead byte starts, and the range its second byte
// must lie in (Unicode's table of well-formed byte sequences); 0 for a byte
// that cannot start one.
struct LeadByte {
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
};

LeadByte lead_byte(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

std::string shell_program() {
    const char* shell = std::getenv("SHELL");
    return shell != nullptr && *shell != '\0' ? shell : kFallbackShell;
}

std::string shell_flag(const std::string& program) {
    std::string name = std::filesystem::path(program).filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "cmd.exe" ? "/C" : "-c";
}

platform::SpawnOptions shell_command(std::string_view command, std::string_view cwd,
                                     const platform::EnvList& extra_env) {
    std::string program = shell_program();
    std::string flag = shell_flag(program);
    platform::SpawnOptions options{.argv = {std::move(program), std::move(flag), std::string(command)},
                                   .cwd = std::string(cwd),
                                   .env_mode = platform::EnvMode::InheritWithOverrides};
    for (const auto& [name, value] : base_environment()) options.env.emplace_back(name, value);
    options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
    options.env.emplace_back("TERM", kTermValue);
    options.env.emplace_back("COLORTERM", kColorTermValue);
    return options;
}

void queue_input(PtyWriter& writer, std::string_view bytes) {
    std::lock_guard lock(writer.mutex);
    if (writer.is_closed) return;
    writer.backlog.append(bytes);
    writer.wake.notify_one();
}

// The terminal's answers go out at once, before the text that asked for them
// is sent, unless user input is queued ahead of them.
void answer_child(PtyWriter& writer, std::string_view replies) {
    std::lock_guard lock(writer.mutex);
    if (writer.is_closed) return;
    if (writer.backlog.empty() && !writer.is_writing) {
        platform::write_all(*writer.fd, replies);  // errors are dropped, as for every write
        return;
    }
    writer.backlog.append(replies);
    writer.wake.notify_one();
}

void close_input(PtyWriter& writer) {
    std::lock_guard lock(writer.mutex);
    writer.is_closed = true;
    writer.backlog.clear();
    writer.wake.notify_one();
}

void run_writer(std::shared_ptr<PtyWriter> writer) {
    for (;;) {
        std::string chunk;
        {
            std::unique_lock lock(writer->mutex);
            writer->wake.wait(lock, [&] { return writer->is_closed || !writer->backlog.empty(); });
            if (writer->is_closed) return;
            chunk.swap(writer->backlog);
            writer->is_writing = true;
        }
        platform::write_all(*writer->fd, chunk);  // ends in an error once the child's side is gone
        std::lock_guard lock(writer->mutex);
        writer->is_writing = false;
    }
}

struct ReaderJob {
    platform::Sender<PtyEvent> events;
    std::shared_ptr<SettleState> settle;
    std::shared_ptr<const platform::Fd> master;
    std::shared_ptr<SharedTerminal> terminal;
    std::shared_ptr<PtyWriter> writer;
    platform::ProcessKiller killer;
};

void run_reader(ReaderJob job) {
    std::string pending;
    char buffer[kReadSize];
    for (;;) {
        std::size_t n = platform::read_pty(*job.master, buffer, sizeof buffer);
        if (n == 0) break;
        job.settle->last_output_ms.store(elapsed_ms(job.settle->session_start));
        std::string_view bytes(buffer, n);
        // The terminal sees each chunk before its text leaves, and the
        // child's queries are answered before anyone sees the text.
        std::string replies = feed_terminal(*job.terminal, bytes);
        if (!replies.empty()) answer_child(*job.writer, replies);
        std::string text = decode_utf8_stream(pending, bytes);
        if (!text.empty() && !job.events.send(PtyEvent{.kind = PtyEvent::Kind::Output, .text = std::move(text)})) {
            job.killer.kill_tree(platform::KillWhen::WhileRunning);
            break;
        }
    }
    close_input(*job.writer);
    job.settle->reader_done.store(true);
}

struct WaiterJob {
    platform::Sender<PtyEvent> events;
    std::shared_ptr<SettleState> settle;
    platform::Process child;
    std::shared_ptr<PtyMaster> master;
};

// Idle time counts from the later of the last read and the child's exit: the
// last chunk a child writes before exiting may not have been read yet when
// the waiter wakes, and the holder drops the session at Exit, so counting
// from an older read would lose that output. A child that leaves nobody
// holding the terminal still gets Exit at once, through the end of output.
bool has_settled(const SettleState& settle, std::uint64_t exit_ms, SteadyTime deadline) {
    if (settle.reader_done.load()) return true;
    std::uint64_t now_ms = elapsed_ms(settle.session_start);
    std::uint64_t quiet_since = std::max(settle.last_output_ms.load(), exit_ms);
    std::uint64_t idle = now_ms > quiet_since ? now_ms - quiet_since : 0;
    return idle > kIdleThresholdMs || std::chrono::steady_clock::now() >= deadline;
}

void run_waiter(WaiterJob job) {
    int code = platform::wait_process(job.child);
    std::uint64_t exit_ms = elapsed_ms(job.settle->session_start);
    SteadyTime deadline = std::chrono::steady_clock::now() + kSettleDeadline;
    while (!has_settled(*job.settle, exit_ms, deadline)) std::this_thread::sleep_for(kSettlePoll);
    job.events.send(PtyEvent{.kind = PtyEvent::Kind::Exit, .exit_code = code});
}

} // namespace

KillOnDrop& KillOnDrop::operator=(KillOnDrop&& other) noexcept {
    if (this != &other) {
        if (killer_) killer_->kill_tree(platform::KillWhen::WhileRunning);
        killer_ = std::exchange(other.killer_, std::nullopt);
    }
    return *this;
}

KillOnDrop::~KillOnDrop() {
    if (killer_) killer_->kill_tree(platform::KillWhen::WhileRunning);
}

std::string decode_utf8_stream(std::string& pending, std::string_view bytes) {
    pending.append(bytes);
    std::string out;
    std::size_t i = 0;
    const std::size_t size = pending.size();
    while (i < size) {
        auto b = static_cast<unsigned char>(pending[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        LeadByte lead = lead_byte(b);
        if (lead.length == 0) {
            platform::append_utf8(out, kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < lead.length && i + k < size; ++k) {
            auto c = static_cast<unsigned char>(pending[i + k]);
            unsigned char low = k == 1 ? lead.second_low : 0x80;
            unsigned char high = k == 1 ? lead.second_high : 0xBF;
            if (c < low || c > high) break;
        }
        if (k == lead.length) {
            out.append(pending, i, lead.length);
        } else if (i + k == size) {
            break;  // a valid start cut off by the end of the bytes: wait for the rest
        } else {
            platform::append_utf8(out, kReplacement);
        }
        i += k;
    }
    pending.erase(0, i);
    return out;
}

Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, std::uint16_t cols,
                                     std::uint16_t rows) {
    return spawn_pty_command(command, cwd, cols, rows, {});
}

Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, std::uint16_t cols,
                                     std::uint16_t rows, const platform::EnvList& extra_env) {
    cols = std::max(cols, kMinScreenSide);
    rows = std::max(rows, kMinScreenSide);
    auto pair = platform::open_pty(cols, rows);
    if (!pair) return pair.error();
    auto child = platform::spawn_on_pty(pair->slave, shell_command(command, cwd, extra_env));
    if (!child) return child.error();
    pair->slave.reset();  // the end of output comes once the child's side is all closed

    auto master_fd = std::make_shared<const platform::Fd>(std::move(pair->master));
    auto master = std::make_shared<PtyMaster>();
    master->fd = master_fd;
    auto writer = std::make_shared<PtyWriter>();
    writer->fd = master_fd;
    auto [sender, receiver] = platform::make_channel<PtyEvent>();
    auto terminal = new_terminal(cols, rows);
    auto settle = std::make_shared<SettleState>();
    settle->session_start = std::chrono::steady_clock::now();
    platform::ProcessKiller killer = platform::killer_of(*child);

    platform::spawn_detached([job = ReaderJob{sender, settle, master_fd, terminal, writer, killer}]() mutable {
        run_reader(std::move(job));
    });
    platform::spawn_detached([writer] { run_writer(writer); });
    platform::spawn_detached([job = WaiterJob{std::move(sender), settle, std::move(*child), master}]() mutable {
        run_waiter(std::move(job));
    });
    return PtySession{std::move(receiver), std::move(master), std::move(writer), std::move(terminal),
                      KillOnDrop(std::move(killer))};
}

void pty_write(PtySession& session, std::string_view bytes) { queue_input(*session.writer, bytes); }

void write_to_pty(PtySession& session, std::string_view bytes) { pty_write(session, bytes); }

void pty_resize(PtySession& session, std::uint16_t rows, std::uint16_t cols) {
    cols = std::max(cols, kMinScreenSide);
    rows = std::max(rows, kMinScreenSide);
    {
        std::lock_guard lock(session.master->mutex);
        (void)platform::resize_pty(*session.master->fd, cols, rows);
    }
    std::lock_guard lock(session.terminal->mutex);
    grid_resize(session.terminal->terminal.grid, cols, rows);
}

} // namespace qov::shell
