#include "shell/src/pty.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/src/process_tree.hpp"
#include "platform/src/pseudo_terminal.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"
#include "shell/src/base_env.hpp"

namespace qov::shell {

namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::size_t kReadSize = 4096;
// Output bound for a block is taken in chunks of all that waits, up to this:
// the terminal hands over a few kilobytes per read, and a reader that woke,
// fed, decoded and sent for each piece spent more on that than on the bytes.
constexpr std::size_t kGatherSize = 64 * 1024;
// Keys typed into a program that quits are the user's next prompt input;
// more than this was not typed by hand.
constexpr std::size_t kMaxUnreadInput = 64 * 1024;
// More than a terminal's input queue holds, so all of what it holds is read
// and the offsets of its bytes are known from where the writes ended.
constexpr std::size_t kMaxTerminalInput = 256 * 1024;
// A write to a terminal whose child has gone lands at once; this only bounds
// a writer stuck behind a grandchild that holds the terminal and never reads.
constexpr auto kWriteLandingWait = std::chrono::milliseconds(200);
// How often a writer waiting for room in a full terminal looks whether the
// child has exited.
constexpr auto kWritePoll = std::chrono::milliseconds(20);

// The waiter's settle rule after the child has exited: poll every 50 ms, stop
// once output has been idle for more than 199 ms, and never wait past 2 s.
constexpr auto kSettlePoll = 50ms;
constexpr std::uint64_t kIdleThresholdMs = 199;
constexpr auto kSettleDeadline = 2s;
constexpr const char* kTermValue = "xterm-256color";
constexpr const char* kColorTermValue = "truecolor";
constexpr const char* kFallbackShell = "/bin/sh";
constexpr char32_t kReplacement = 0xFFFD;

// A holder that runs command after command keeps this many of them for
// what they left running; the oldest is let go first.
constexpr std::size_t kMaxCommandsLeftRunning = 1024;

// A second handle of a child: the same child, no pipes.
platform::Process handle_of(const platform::Process& process) {
    platform::Process handle;
    handle.child = process.child;
    return handle;
}

// Shared by the reader and the waiter of one session, and nobody else.
struct SettleState {
    SteadyTime session_start;
    std::atomic<std::uint64_t> last_output_ms{0};
    std::atomic<bool> reader_done{false};
    std::atomic<bool> is_reader_held{false};  // waiting for the holder to take output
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
    return platform::lower_unicode(std::filesystem::path(program).filename().string()) == "cmd.exe" ? "/C" : "-c";
}

platform::SpawnOptions shell_command(std::string_view command, std::string_view cwd,
                                     const platform::EnvList& extra_env) {
    std::string program = shell_program();
    std::string flag = shell_flag(program);
    platform::SpawnOptions options{.argv = {std::move(program), std::move(flag), std::string(command)},
                                   .cwd = std::string(cwd),
                                   .env_mode = platform::EnvMode::Exact};
    platform::EnvList over(base_environment().begin(), base_environment().end());
    const platform::EnvList setup = shell_setup_env(options.argv[0], command);
    over.insert(over.end(), setup.begin(), setup.end());
    over.insert(over.end(), extra_env.begin(), extra_env.end());
    over.emplace_back("TERM", kTermValue);
    over.emplace_back("COLORTERM", kColorTermValue);
    options.env = command_env(over);
    return options;
}

// What the child's environment holds as it starts: ours, then the options'
// overrides (a later entry wins).
platform::EnvList started_environment(const platform::SpawnOptions& options) {
    platform::EnvList env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t eq = text.find('=');
        if (eq != std::string_view::npos) env.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    return env;
}

// A child asking for reports without reading its input must not make the
// backlog grow for ever: answers past this many queued bytes are dropped.
constexpr std::size_t kMaxQueuedReplies = 64 * 1024;
// Output the holder has not taken may reach this many bytes per session;
// then the reader waits, looking this often whether the session was closed.
constexpr std::size_t kMaxUntakenOutput = 4u << 20;
constexpr auto kRoomCheck = 50ms;
// A flood of output wakes the UI at most this often per session.
constexpr auto kWakeInterval = 8ms;
// A flood styled into a block is handed over at most this often: the frames
// it wakes then stay under 30 a second.
constexpr auto kPublishInterval = 34ms;

// Leaked: reader threads may still wake the holder during exit.
struct OutputWaker {
    std::mutex mutex;
    std::function<void()> wake;
};
OutputWaker& output_waker() {
    static auto* waker = new OutputWaker;
    return *waker;
}

void wake_holder() {
    OutputWaker& waker = output_waker();
    std::lock_guard lock(waker.mutex);
    if (waker.wake) waker.wake();
}

// Wakes the holder at once after a quiet spell; within a burst it owes one
// wake and pays it when the interval has passed, so the burst's last output
// is never left undrawn.
class OutputWake {
public:
    explicit OutputWake(bool wakes_holder) : wakes_holder_(wakes_holder) {}
    void after_send() {
        if (SteadyClock::now() - last_wake_ >= kWakeInterval) wake();
        else is_owed_ = true;
    }
    // How long the reader may wait for more output before paying the wake.
    std::chrono::milliseconds read_timeout() const {
        if (!is_owed_) return std::chrono::milliseconds(-1);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(last_wake_ + kWakeInterval - SteadyClock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }
    void on_timeout() { wake(); }

private:
    void wake() {
        if (wakes_holder_) wake_holder();
        last_wake_ = SteadyClock::now();
        is_owed_ = false;
    }
    using SteadyClock = std::chrono::steady_clock;
    bool wakes_holder_;
    SteadyTime last_wake_{};
    bool is_owed_ = false;
};

// The terminal's lock is not fair: a reader that locks again right after
// unlocking can keep a waiting holder out for a long time during a flood.
// So feeding pauses briefly after every few milliseconds without a pause
// (a read that had to wait for output counts as one), and the holder gets
// its turn well within a frame.
constexpr auto kFeedBudget = 4ms;
constexpr auto kFeedPause = 500us;

class FeedPacer {
public:
    void before_read() { read_started_ = std::chrono::steady_clock::now(); }
    void after_read() {
        auto now = std::chrono::steady_clock::now();
        if (now - read_started_ >= kFeedPause) busy_since_ = now;
    }
    void after_feed() {
        if (std::chrono::steady_clock::now() - busy_since_ < kFeedBudget) return;
        std::this_thread::sleep_for(kFeedPause);
        busy_since_ = std::chrono::steady_clock::now();
    }

private:
    SteadyTime read_started_{};
    SteadyTime busy_since_ = std::chrono::steady_clock::now();
};

enum class InputKind : bool { Keys, Paste };

void queue_input(PtyWriter& writer, std::string_view bytes, InputKind kind = InputKind::Keys) {
    std::lock_guard lock(writer.mutex);
    if (writer.is_closed || bytes.empty()) return;
    if (kind == InputKind::Paste) {
        // Only what is still within reach of the unread input's bound matters.
        std::erase_if(writer.pastes, [&](const PtyWriter::Paste& p) { return p.end + kMaxTerminalInput < writer.written_total; });
        writer.pastes.push_back({writer.queued_total, writer.queued_total + bytes.size()});
    }
    writer.backlog.append(bytes);
    writer.queued_total += bytes.size();
    writer.wake.notify_one();
}

// The terminal's answers queue behind any input already queued, like input.
void queue_replies(PtyWriter& writer, std::string_view replies) {
    std::lock_guard lock(writer.mutex);
    if (writer.is_closed || writer.queued_replies + replies.size() > kMaxQueuedReplies) return;
    writer.backlog.append(replies);
    writer.queued_total += replies.size();
    writer.queued_replies += replies.size();
    writer.wake.notify_one();
}

// Lines of pasted text: its line breaks (a paste sends CR, the terminal may
// have made it LF), and a last line without one.
std::size_t line_count(std::string_view text) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        ++lines;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') ++lines;
    return lines;
}

struct UnreadInput {
    std::string keys;
    std::size_t paste_lines = 0;
};

// `unread` is the end of the child's input: the terminal's unread bytes,
// which end where the writer's taken bytes end, then the backlog. Its pasted
// bytes are taken out and counted.
UnreadInput split_unread(const std::string& unread, std::uint64_t ends_at, const std::vector<PtyWriter::Paste>& pastes) {
    UnreadInput out;
    const std::uint64_t starts_at = ends_at >= unread.size() ? ends_at - unread.size() : 0;
    std::string pasted;
    for (std::size_t i = 0; i < unread.size(); ++i) {
        const std::uint64_t at = starts_at + i;
        const bool is_pasted = std::any_of(pastes.begin(), pastes.end(),
                                           [&](const PtyWriter::Paste& p) { return at >= p.start && at < p.end; });
        (is_pasted ? pasted : out.keys) += unread[i];
    }
    out.paste_lines = line_count(pasted);
    return out;
}

void close_input(PtyWriter& writer) {
    std::lock_guard lock(writer.mutex);
    writer.is_closed = true;
    writer.is_writing = false;
    writer.backlog.clear();
    writer.wake.notify_all();
}

// What was queued for a child and never written, and where its input stood.
struct ClosedInput {
    std::string backlog;
    std::uint64_t written_total = 0;
    std::vector<PtyWriter::Paste> pastes;
};

// The child has exited: nothing more goes to its terminal. Returns what was
// queued and never written, once a write under way has stopped (so the
// terminal's unread bytes end where the backlog starts).
ClosedInput close_input_after_exit(PtyWriter& writer) {
    std::unique_lock lock(writer.mutex);
    writer.is_closed = true;
    writer.wake.notify_all();
    writer.wake.wait_for(lock, kWriteLandingWait, [&] { return !writer.is_writing; });
    return {std::exchange(writer.backlog, std::string()), writer.written_total, std::exchange(writer.pastes, {})};
}

struct WriterJob {
    std::shared_ptr<PtyWriter> writer;
    std::shared_ptr<const platform::Fd> master;
    std::shared_ptr<const platform::PtyStopper> stopper;
};

// Writes `chunk` as the terminal takes it, counting what landed. Once input
// is closed (the child has exited) the rest goes back to the front of the
// backlog, so what the child never got is known to the byte. False when the
// writer is done.
bool write_chunk(PtyWriter& writer, const WriterJob& job, std::string_view chunk) {
    while (!chunk.empty()) {
        const std::optional<std::size_t> written = platform::write_pty_some(*job.master, chunk, *job.stopper, kWritePoll);
        if (!written) {  // the child's side is gone or the session is closed
            close_input(writer);
            return false;
        }
        chunk.remove_prefix(*written);
        std::lock_guard lock(writer.mutex);
        writer.written_total += *written;
        if (writer.is_closed) {
            writer.backlog.insert(0, chunk);
            writer.is_writing = false;
            writer.wake.notify_all();
            return false;
        }
    }
    std::lock_guard lock(writer.mutex);
    writer.is_writing = false;
    writer.wake.notify_all();
    return true;
}

void run_writer(WriterJob job) {
    PtyWriter& writer = *job.writer;
    for (;;) {
        std::string chunk;
        {
            std::unique_lock lock(writer.mutex);
            writer.wake.wait(lock, [&] { return writer.is_closed || !writer.backlog.empty(); });
            if (writer.is_closed) return;
            chunk.swap(writer.backlog);
            writer.queued_replies = 0;
            writer.is_writing = true;
        }
        if (!write_chunk(writer, job, chunk)) return;
    }
}

} // namespace

struct OutputBacklog {
    std::mutex mutex;
    std::condition_variable taken;
    std::size_t bytes = 0;
};

struct OutputCredit {
    std::shared_ptr<OutputBacklog> backlog;
    std::size_t bytes = 0;
    OutputCredit(std::shared_ptr<OutputBacklog> owner, std::size_t size) : backlog(std::move(owner)), bytes(size) {
        std::lock_guard lock(backlog->mutex);
        backlog->bytes += bytes;
    }
    OutputCredit(const OutputCredit&) = delete;
    OutputCredit& operator=(const OutputCredit&) = delete;
    ~OutputCredit() {
        std::lock_guard lock(backlog->mutex);
        backlog->bytes -= bytes;
        backlog->taken.notify_all();
    }
};

namespace {

bool is_full(OutputBacklog& backlog) {
    std::lock_guard lock(backlog.mutex);
    return backlog.bytes >= kMaxUntakenOutput;
}

// False once the session was closed while its holder took nothing.
bool wait_for_room(OutputBacklog& backlog, const platform::PtyStopper& stopper) {
    std::unique_lock lock(backlog.mutex);
    while (backlog.bytes >= kMaxUntakenOutput) {
        if (stopper.is_stopped()) return false;
        backlog.taken.wait_for(lock, kRoomCheck);
    }
    return true;
}

// Output bound for a block goes from the reader to the styler through this,
// and the waiter's Exit after it. The reader adds each read to what waits
// and wakes the styler only when it sleeps; the styler takes all that waits
// at once. However small the terminal's reads, the styler so works through
// all that came while it styled the last batch in one go, and a flood costs
// a wake-up per batch rather than per read.
struct StylerInbox {
    std::mutex mutex;
    std::condition_variable has_work;  // for the styler
    std::condition_variable has_room;  // for a reader held at the bound
    std::string text;                  // read before the Exit came
    std::optional<PtyEvent> exit;
    std::string after_exit;            // read after it: a job the command left writes on
    int producers = 2;                 // the reader and the waiter, until each is done
    bool is_styler_asleep = false;
    bool is_styler_owed = false;       // text came since the sleeping styler was last woken
    bool is_closed = false;            // the styler stopped: the holder let go

    std::size_t waiting() const { return text.size() + after_exit.size(); }
    bool has_news() const { return !text.empty() || exit || !after_exit.empty() || producers == 0; }
};

// A sleeping styler is woken once a batch has gathered, or when the output
// pauses (the reader waits this long for more): a flood then costs a wake-up
// per batch, whatever the size of the terminal's reads.
constexpr std::size_t kStylerBatch = kGatherSize;
constexpr auto kStylerPause = 2ms;

void wake_styler(StylerInbox& inbox) {
    inbox.is_styler_owed = false;
    if (inbox.is_styler_asleep) inbox.has_work.notify_one();
}

// The reader waited for output that did not come: the styler takes what
// gathered.
void pay_styler(StylerInbox& inbox) {
    std::lock_guard lock(inbox.mutex);
    wake_styler(inbox);
}

bool is_styler_owed(StylerInbox& inbox) {
    std::lock_guard lock(inbox.mutex);
    return inbox.is_styler_owed;
}

void leave_inbox(StylerInbox& inbox) {
    std::lock_guard lock(inbox.mutex);
    --inbox.producers;
    inbox.has_work.notify_one();
}

struct ReaderJob {
    platform::Sender<PtyEvent> events;
    std::shared_ptr<SettleState> settle;
    std::shared_ptr<const platform::Fd> master;
    std::shared_ptr<const platform::PtyStopper> stopper;
    std::shared_ptr<SharedTerminal> terminal;
    std::shared_ptr<PtyWriter> writer;
    platform::ProcessKiller killer;
    bool wakes_holder = true;  // false when a styler takes the output
    std::shared_ptr<StylerInbox> inbox;  // set when a styler takes the output
    std::shared_ptr<OutputBacklog> backlog = std::make_shared<OutputBacklog>();
};

enum class Handed : std::uint8_t { Yes, StylerGone, Stopped };

// Adds the read to what waits for the styler, decoded; past the bound waits
// until the styler has taken it, as output the holder has yet to take.
Handed hand_to_styler(ReaderJob& job, std::string& pending, std::string_view bytes) {
    StylerInbox& inbox = *job.inbox;
    std::unique_lock lock(inbox.mutex);
    if (inbox.is_closed) return Handed::StylerGone;
    append_decoded_utf8(pending, bytes, inbox.exit ? inbox.after_exit : inbox.text);
    if (inbox.waiting() >= kStylerBatch || inbox.exit) wake_styler(inbox);
    else inbox.is_styler_owed = inbox.is_styler_asleep;
    if (inbox.waiting() < kMaxUntakenOutput) return Handed::Yes;
    job.settle->is_reader_held.store(true);
    Handed handed = Handed::Yes;
    while (inbox.waiting() >= kMaxUntakenOutput && handed == Handed::Yes) {
        if (inbox.is_closed) handed = Handed::StylerGone;
        else if (job.stopper->is_stopped()) handed = Handed::Stopped;
        else inbox.has_room.wait_for(lock, kRoomCheck);
    }
    job.settle->last_output_ms.store(elapsed_ms(job.settle->session_start));
    job.settle->is_reader_held.store(false);
    return handed;
}

// The output still to come counts as fresh while the reader waits, so the
// waiter does not send Exit ahead of it.
bool hold_until_taken(ReaderJob& job, OutputWake& output_wake) {
    if (!is_full(*job.backlog)) return true;
    output_wake.on_timeout();  // the holder must hear of what waits for it
    job.settle->is_reader_held.store(true);
    const bool is_open = wait_for_room(*job.backlog, *job.stopper);
    job.settle->last_output_ms.store(elapsed_ms(job.settle->session_start));
    job.settle->is_reader_held.store(false);
    return is_open;
}

void run_reader(ReaderJob job) {
    // Output bound for a block streams behind the frames; a program's screen
    // and the agent's runs keep their pace.
    if (!job.wakes_holder) platform::yield_to_the_window();
    const bool gathers = !job.wakes_holder;
    std::string pending;
    std::vector<char> buffer(gathers ? kGatherSize : kReadSize);
    OutputWake output_wake(job.wakes_holder);
    FeedPacer pacer;
    for (;;) {
        pacer.before_read();
        const bool owes_styler = job.inbox && is_styler_owed(*job.inbox);
        platform::PtyRead read = platform::read_pty(*job.master, buffer.data(), buffer.size(), *job.stopper,
                                                    owes_styler ? kStylerPause : output_wake.read_timeout());
        if (gathers && read.bytes > 0)
            read.bytes += platform::read_pty_waiting(*job.master, buffer.data() + read.bytes, buffer.size() - read.bytes);
        pacer.after_read();
        if (read.is_timed_out) {
            if (job.inbox) pay_styler(*job.inbox);
            else output_wake.on_timeout();
            continue;
        }
        if (read.has_ended()) break;
        job.settle->last_output_ms.store(elapsed_ms(job.settle->session_start));
        std::string_view bytes(buffer.data(), read.bytes);
        // The terminal sees each chunk before its text leaves, and the
        // child's queries are answered before anyone sees the text. The
        // terminal's lock is held for one chunk only, whose work the
        // emulator bounds, so the holder never waits long for it.
        std::string replies = feed_terminal(*job.terminal, bytes);
        pacer.after_feed();
        if (!replies.empty()) queue_replies(*job.writer, replies);
        if (job.inbox) {
            const Handed handed = hand_to_styler(job, pending, bytes);
            if (handed == Handed::StylerGone) job.killer.kill_tree(platform::KillWhen::WhileRunning);
            if (handed != Handed::Yes) break;
            continue;
        }
        std::string text = decode_utf8_stream(pending, bytes);
        if (text.empty()) continue;
        auto credit = std::make_shared<const OutputCredit>(job.backlog, text.size());
        if (!job.events.send(PtyEvent{.kind = PtyEvent::Kind::Output, .text = std::move(text), .credit = std::move(credit)})) {
            job.killer.kill_tree(platform::KillWhen::WhileRunning);
            break;
        }
        output_wake.after_send();
        if (!hold_until_taken(job, output_wake)) break;
    }
    close_input(*job.writer);
    job.settle->reader_done.store(true);
    if (job.inbox) leave_inbox(*job.inbox);
}

struct WaiterJob {
    platform::Sender<PtyEvent> events;
    std::shared_ptr<SettleState> settle;
    platform::Process child;
    std::shared_ptr<PtyMaster> master;
    std::shared_ptr<PtyWriter> writer;
    platform::Fd slave;  // ours, kept until the child exits to take back what it never read
    bool wakes_holder = true;
    std::shared_ptr<StylerInbox> inbox;  // set when a styler takes the output: Exit goes there
};


// Idle time counts from the later of the last read and the child's exit: the
// last chunk a child writes before exiting may not have been read yet when
// the waiter wakes, and the holder drops the session at Exit, so counting
// from an older read would lose that output. A child that leaves nobody
// holding the terminal still gets Exit at once, through the end of output.
bool has_settled(const SettleState& settle, std::uint64_t exit_ms, SteadyTime deadline) {
    if (settle.reader_done.load()) return true;
    if (settle.is_reader_held.load()) return false;  // output the holder has yet to take comes first
    std::uint64_t now_ms = elapsed_ms(settle.session_start);
    std::uint64_t quiet_since = std::max(settle.last_output_ms.load(), exit_ms);
    std::uint64_t idle = now_ms > quiet_since ? now_ms - quiet_since : 0;
    return idle > kIdleThresholdMs || std::chrono::steady_clock::now() >= deadline;
}

void run_waiter(WaiterJob job) {
    int code = platform::wait_process(job.child);
    const std::uint64_t exit_ms = elapsed_ms(job.settle->session_start);
    const ClosedInput queued = close_input_after_exit(*job.writer);
    UnreadInput unread = split_unread(platform::take_unread_input(job.slave, kMaxTerminalInput) + queued.backlog,
                                      queued.written_total + queued.backlog.size(), queued.pastes);
    unread.keys.resize(std::min(unread.keys.size(), kMaxUnreadInput));
    job.slave.reset();  // the end of output comes once the child's side is all closed
    SteadyTime deadline = std::chrono::steady_clock::now() + kSettleDeadline;
    while (!has_settled(*job.settle, exit_ms, deadline)) {
        std::this_thread::sleep_for(kSettlePoll);
        // Time spent waiting on a slow holder is not the child's idling.
        if (job.settle->is_reader_held.load()) deadline += kSettlePoll;
    }
    PtyEvent exit{.kind = PtyEvent::Kind::Exit, .exit_code = code, .unread_input = unread.keys,
                  .unread_paste_lines = unread.paste_lines, .run_ms = exit_ms};
    if (job.inbox) {
        {
            std::lock_guard lock(job.inbox->mutex);
            job.inbox->exit = std::move(exit);
        }
        leave_inbox(*job.inbox);
        return;
    }
    if (job.events.send(std::move(exit)) && job.wakes_holder) wake_holder();
}

struct StylerJob {
    std::shared_ptr<StylerInbox> inbox;  // from the reader and the waiter
    platform::Sender<PtyEvent> events;   // the holder's: Exit, then the output that follows it
    std::shared_ptr<OutputFeed> feed;
    ScreenSize screen;
    std::shared_ptr<const platform::PtyStopper> stopper;
    std::shared_ptr<OutputBacklog> backlog = std::make_shared<OutputBacklog>();  // output sent after Exit
};

// What the styler takes from its inbox in one go.
struct StylerBatch {
    std::string text;
    std::optional<PtyEvent> exit;
    std::string after_exit;
    bool has_ended = false;  // nothing more comes
};

// Waits for work, until `due` while a publication is owed; takes all that
// waits, keeping the batch's buffers for the next one.
void take_batch(StylerInbox& inbox, StylerBatch& batch, std::optional<SteadyTime> due) {
    std::unique_lock lock(inbox.mutex);
    inbox.is_styler_asleep = true;
    if (due) inbox.has_work.wait_until(lock, *due, [&] { return inbox.has_news(); });
    else inbox.has_work.wait(lock, [&] { return inbox.has_news(); });
    inbox.is_styler_asleep = false;
    batch.text.swap(inbox.text);
    batch.exit = std::exchange(inbox.exit, std::nullopt);
    batch.after_exit.swap(inbox.after_exit);
    batch.has_ended = inbox.producers == 0;
    inbox.has_room.notify_all();
}

// Styles the reader's output as it comes. Within a flood it owes the holder
// a publication and pays it once the interval has passed, or when the
// output pauses that long; Exit goes out after the whole block, closed.
class Styler {
public:
    explicit Styler(StylerJob& job) : job_(job) { styler_.block.styled = LineStore(job.screen); }

    void run() {
        StylerBatch batch;
        for (;;) {
            const std::optional<SteadyTime> due =
                styler_.has_news ? std::optional(last_publish_ + kPublishInterval) : std::nullopt;
            take_batch(*job_.inbox, batch, due);
            const bool took = !batch.text.empty() || batch.exit || !batch.after_exit.empty();
            if (!took && batch.has_ended) return;
            if (!took) {
                publish();
                continue;
            }
            if (!add(batch.text) || (batch.exit && !end(std::move(*batch.exit))) || !add(batch.after_exit)) return;
            batch.text.clear();
            batch.after_exit.clear();
        }
    }

private:
    void publish() {
        styler_.publish(*job_.feed);
        last_publish_ = std::chrono::steady_clock::now();
        wake_holder();
    }

    // Styles the output in pieces the size the reader reads at most, as a
    // block grows by; false once the holder let go.
    bool add(std::string_view text) {
        if (text.empty()) return true;
        if (closed_) return send_after_exit(text);
        for (std::size_t at = 0; at < text.size(); at += kGatherSize) {
            const bool switched = styler_.add(text.substr(at, kGatherSize));
            if (switched || std::chrono::steady_clock::now() - last_publish_ >= kPublishInterval) {
                if (!job_.events.is_wanted()) return false;
                publish();
            }
        }
        return true;
    }

    // The holder finishes the block at Exit: styled whole here, it only swaps it in.
    bool end(PtyEvent exit) {
        styler_.close(*job_.feed);
        closed_ = true;
        if (!job_.events.send(std::move(exit))) return false;
        wake_holder();
        return true;
    }

    // A job the command left writes on: the holder adds it to the finished
    // block, and what it has yet to take holds the reader back.
    bool send_after_exit(std::string_view text) {
        auto credit = std::make_shared<const OutputCredit>(job_.backlog, text.size());
        if (!job_.events.send(PtyEvent{.kind = PtyEvent::Kind::Output, .text = std::string(text), .credit = std::move(credit)}))
            return false;
        wake_holder();
        return wait_for_room(*job_.backlog, *job_.stopper);
    }

    StylerJob& job_;
    FeedStyler styler_;
    SteadyTime last_publish_{};
    bool closed_ = false;
};

void run_styler(StylerJob job) {
    platform::yield_to_the_window();
    Styler(job).run();
    // The reader stops at its next read, and a child still writing is ended.
    std::lock_guard lock(job.inbox->mutex);
    job.inbox->is_closed = true;
    job.inbox->has_room.notify_all();
}

// While the child still runs, kills its process group and hangs up the rest
// of its session; then stops the session's threads.
void end_session(const std::optional<platform::Process>& child,
                 const std::shared_ptr<const platform::PtyStopper>& stopper) {
    if (child && !platform::try_wait_process(*child)) {
        platform::killer_of(*child).kill_tree(platform::KillWhen::WhileRunning);
        std::vector<platform::Process> session;
        session.push_back(handle_of(*child));
        platform::hang_up_sessions(session);
    }
    if (stopper) stopper->stop();
}

} // namespace

CloseOnDrop& CloseOnDrop::operator=(CloseOnDrop&& other) noexcept {
    if (this != &other) {
        close();
        launch_ = std::move(other.launch_);
    }
    return *this;
}

void CloseOnDrop::close() {
    if (!launch_) return;
    std::optional<platform::Process> child;
    std::shared_ptr<const platform::PtyStopper> stopper;
    {
        std::lock_guard lock(launch_->mutex);
        launch_->is_let_go = true;
        child = std::exchange(launch_->child, std::nullopt);
        stopper = launch_->stopper;
    }
    end_session(child, stopper);
    launch_.reset();
}

LeftRunning& LeftRunning::operator=(LeftRunning&& other) noexcept {
    if (this != &other) {
        hang_up();
        commands_ = std::exchange(other.commands_, {});
    }
    return *this;
}

void LeftRunning::keep(const PtySession& session) {
    if (!session.launch) return;
    platform::Process command;
    {
        std::lock_guard lock(session.launch->mutex);
        command = handle_of(session.launch->command);
    }
    if (!command.child) return;
    if (commands_.size() >= kMaxCommandsLeftRunning) commands_.erase(commands_.begin());
    commands_.push_back(std::move(command));
}

std::shared_ptr<const ShellStateFile> shell_state_file(const PtySession& session) {
    if (!session.launch) return nullptr;
    std::lock_guard lock(session.launch->mutex);
    return session.launch->state;
}

void LeftRunning::hang_up() {
    if (commands_.empty()) return;
    platform::hang_up_sessions(std::exchange(commands_, {}));
}

void set_pty_output_waker(std::function<void()> waker) {
    OutputWaker& slot = output_waker();
    std::lock_guard lock(slot.mutex);
    slot.wake = std::move(waker);
}

namespace {

// Decodes `in` onto `out`; returns how much of it was taken: all but an
// incomplete sequence at its very end that valid bytes could still complete.
std::size_t decode_utf8_onto(std::string_view in, std::string& out) {
    std::size_t i = 0;
    const std::size_t size = in.size();
    while (i < size) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            // Output is mostly ASCII: a run of it goes over in one copy.
            std::size_t end = i + 1;
            while (end < size && static_cast<unsigned char>(in[end]) < 0x80) ++end;
            out.append(in, i, end - i);
            i = end;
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
            auto c = static_cast<unsigned char>(in[i + k]);
            unsigned char low = k == 1 ? lead.second_low : 0x80;
            unsigned char high = k == 1 ? lead.second_high : 0xBF;
            if (c < low || c > high) break;
        }
        if (k == lead.length) {
            out.append(in, i, lead.length);
        } else if (i + k == size) {
            break;  // a valid start cut off by the end of the bytes: wait for the rest
        } else {
            platform::append_utf8(out, kReplacement);
        }
        i += k;
    }
    return i;
}

} // namespace

void append_decoded_utf8(std::string& pending, std::string_view bytes, std::string& out) {
    if (!pending.empty()) {
        // The cut character needs three more bytes at most: it is decoded
        // with them, and the rest straight from `bytes`.
        constexpr std::size_t kMostMissing = 3;
        const std::string head = pending + std::string(bytes.substr(0, kMostMissing));
        const std::size_t taken = decode_utf8_onto(head, out);
        if (taken < pending.size()) {
            pending = head.substr(taken);  // still cut: `bytes` was all of what followed
            return;
        }
        bytes.remove_prefix(taken - pending.size());
        pending.clear();
    }
    const std::size_t taken = decode_utf8_onto(bytes, out);
    pending.assign(bytes.substr(taken));
}

std::string decode_utf8_stream(std::string& pending, std::string_view bytes) {
    std::string out;
    out.reserve(pending.size() + bytes.size());
    append_decoded_utf8(pending, bytes, out);
    return out;
}

Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen) {
    return spawn_pty_command(command, cwd, screen, {});
}

Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen,
                                     const platform::EnvList& extra_env) {
    return spawn_pty_command(command, cwd, screen, extra_env, RecordShellState::No);
}

namespace {

// Everything a start needs, copied from the caller: the worker that runs it
// shares nothing else with the holder.
struct StartJob {
    std::string command;
    std::string cwd;
    platform::EnvList extra_env;
    RecordShellState record = RecordShellState::No;
    OutputTo output = OutputTo::Events;
    platform::Sender<PtyEvent> events;
    std::shared_ptr<PtyMaster> master;
    std::shared_ptr<PtyWriter> writer;
    std::shared_ptr<SharedTerminal> terminal;
    std::shared_ptr<PtyLaunch> launch;
    std::shared_ptr<OutputFeed> feed;
};

// The session's shared parts, before anything starts; the start job gets
// the sender.
std::pair<PtySession, StartJob> new_session(std::string_view command, std::string_view cwd, ScreenSize screen,
                                            const platform::EnvList& extra_env, RecordShellState record,
                                            OutputTo output) {
    const ScreenSize size{std::max(screen.cols, kMinScreenSide), std::max(screen.rows, kMinScreenSide)};
    auto [sender, receiver] = platform::make_channel<PtyEvent>();
    auto master = std::make_shared<PtyMaster>();
    master->size = size;
    auto writer = std::make_shared<PtyWriter>();
    auto terminal = new_terminal(size.cols, size.rows);
    auto launch = std::make_shared<PtyLaunch>();
    std::shared_ptr<OutputFeed> feed = output == OutputTo::Block ? std::make_shared<OutputFeed>() : nullptr;
    StartJob job{std::string(command), std::string(cwd), extra_env, record, output, std::move(sender),
                 master, writer, terminal, launch, feed};
    PtySession session{std::move(receiver), std::move(master), std::move(writer), std::move(terminal),
                       launch, CloseOnDrop(launch), std::move(feed)};
    return {std::move(session), std::move(job)};
}

bool is_let_go(PtyLaunch& launch) {
    std::lock_guard lock(launch.mutex);
    return launch.is_let_go;
}

// Opens the terminal at the size last asked for and starts the child and
// the session's threads. A holder that let go meanwhile finds nothing
// started, or the child ended at once.
Result<void> launch_session(const StartJob& job) {
    if (is_let_go(*job.launch)) return {};
    platform::SpawnOptions options = shell_command(job.command, job.cwd, job.extra_env);
    std::shared_ptr<ShellStateFile> state;
    if (job.record == RecordShellState::Yes && is_posix_shell(options.argv[0])) {
        state = ShellStateFile::create(started_environment(options));
        if (state) record_state_on_exit(options, *state);
    }
    ScreenSize size;
    {
        std::lock_guard lock(job.master->mutex);
        size = job.master->size;
    }
    auto pair = platform::open_pty(size.cols, size.rows);
    if (!pair) return pair.error();
    auto stopper = platform::PtyStopper::create();
    if (!stopper) return stopper.error();
    if (auto stoppable = platform::make_stoppable(pair->master); !stoppable) return stoppable.error();
    auto master_fd = std::make_shared<const platform::Fd>(std::move(pair->master));
    {
        // A resize asked for while the terminal opened lands before the child reads its size.
        std::lock_guard lock(job.master->mutex);
        job.master->fd = master_fd;
        if (job.master->size != size) (void)platform::resize_pty(*master_fd, job.master->size.cols, job.master->size.rows);
    }
    const SteadyTime started = std::chrono::steady_clock::now();  // run times count from here
    auto child = platform::spawn_on_pty(pair->slave, options);
    if (!child) return child.error();

    auto shared_stopper = std::make_shared<const platform::PtyStopper>(std::move(*stopper));
    std::shared_ptr<StylerInbox> inbox;
    const bool wakes_holder = job.output == OutputTo::Events;
    if (!wakes_holder) {
        inbox = std::make_shared<StylerInbox>();
        platform::spawn_detached(
            [styler = StylerJob{inbox, job.events, job.feed, size, shared_stopper}]() mutable {
                run_styler(std::move(styler));
            },
            "pty-feeder");
    }
    auto settle = std::make_shared<SettleState>();
    settle->session_start = started;
    platform::ProcessKiller killer = platform::killer_of(*child);
    platform::Process guarded = handle_of(*child), held = handle_of(*child);

    platform::spawn_detached(
        [reader = ReaderJob{job.events, settle, master_fd, shared_stopper, job.terminal, job.writer, killer,
                            wakes_holder, inbox}]() mutable {
            run_reader(std::move(reader));
        },
        "pty-reader");
    platform::spawn_detached(
        [writer = WriterJob{job.writer, master_fd, shared_stopper}]() mutable { run_writer(std::move(writer)); },
        "pty-writer");
    platform::spawn_detached(
        [waiter = WaiterJob{job.events, settle, std::move(*child), job.master, job.writer,
                            std::move(pair->slave), wakes_holder, inbox}]() mutable {
            run_waiter(std::move(waiter));
        },
        "pty-waiter");
    {
        std::lock_guard lock(job.launch->mutex);
        if (!job.launch->is_let_go) {
            job.launch->child = std::move(guarded);
            job.launch->stopper = std::move(shared_stopper);
            job.launch->state = std::move(state);
            job.launch->command = std::move(held);
            return {};
        }
    }
    end_session(std::optional(std::move(guarded)), shared_stopper);
    return {};
}

// A start that failed ends the session as an exit would: what was typed for
// the child comes back, and the holder hears of it.
void report_start_failure(const StartJob& job, const Failure& failure) {
    const ClosedInput queued = close_input_after_exit(*job.writer);
    UnreadInput unread = split_unread(queued.backlog, queued.written_total + queued.backlog.size(), queued.pastes);
    unread.keys.resize(std::min(unread.keys.size(), kMaxUnreadInput));
    PtyEvent exit{.kind = PtyEvent::Kind::Exit, .exit_code = -1, .unread_input = std::move(unread.keys),
                  .unread_paste_lines = unread.paste_lines, .start_error = failure.detail};
    if (job.events.send(std::move(exit))) wake_holder();
}

} // namespace

Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen,
                                     const platform::EnvList& extra_env, RecordShellState record, OutputTo output) {
    auto [session, job] = new_session(command, cwd, screen, extra_env, record, output);
    if (Result<void> launched = launch_session(job); !launched) return launched.error();
    return std::move(session);
}

PtySession start_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen,
                             const platform::EnvList& extra_env, RecordShellState record, OutputTo output) {
    auto [session, job] = new_session(command, cwd, screen, extra_env, record, output);
    platform::spawn_detached(
        [job = std::move(job)] {
            if (Result<void> launched = launch_session(job); !launched) report_start_failure(job, launched.error());
        },
        "pty-start");
    return std::move(session);
}

void pty_write(PtySession& session, std::string_view bytes) { queue_input(*session.writer, bytes); }

void write_to_pty(PtySession& session, std::string_view bytes) { pty_write(session, bytes); }

void pty_paste(PtySession& session, std::string_view bytes) { queue_input(*session.writer, bytes, InputKind::Paste); }

bool pty_input_closed(const PtySession& session) {
    if (!session.writer) return false;
    std::lock_guard lock(session.writer->mutex);
    return session.writer->is_closed;
}

namespace {

// None until the terminal is open.
std::shared_ptr<const platform::Fd> master_fd(const PtySession& session) {
    if (!session.master) return nullptr;
    std::lock_guard lock(session.master->mutex);
    return session.master->fd;
}

} // namespace

bool pty_echo_off(const PtySession& session) {
    // Once the child has exited its terminal is read out raw and silent: that
    // echo is ours, not the command's.
    if (pty_input_closed(session)) return false;
    const auto fd = master_fd(session);
    return fd && platform::is_echo_off(*fd);
}

bool pty_reads_single_keys(const PtySession& session) {
    if (pty_input_closed(session)) return false;  // read out raw by us, as above
    const auto fd = master_fd(session);
    return fd && platform::is_line_editing_off(*fd);
}

void pty_resize(PtySession& session, ScreenSize screen) {
    const std::uint16_t cols = std::max(screen.cols, kMinScreenSide);
    const std::uint16_t rows = std::max(screen.rows, kMinScreenSide);
    {
        std::lock_guard lock(session.master->mutex);
        session.master->size = {cols, rows};
        if (session.master->fd) (void)platform::resize_pty(*session.master->fd, cols, rows);
    }
    std::lock_guard lock(session.terminal->mutex);
    grid_resize(session.terminal->terminal.grid, cols, rows);
}

} // namespace qov::shell
