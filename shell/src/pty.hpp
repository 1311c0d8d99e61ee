// shell/src/pty.hpp
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/channel.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/process.hpp"
#include "platform/src/pseudo_terminal.hpp"
#include "platform/src/result.hpp"
#include "shell/src/ansi.hpp"
#include "shell/src/grid.hpp"
#include "shell/src/output_feed.hpp"
#include "shell/src/shell_state.hpp"

namespace qov::shell {

// One shell command running in a pseudo-terminal of its own. A reader thread
// feeds the output to the session's terminal, queues the terminal's replies
// for the child and sends the decoded text as Output events; a writer
// thread writes what the holder and the reader queued; a waiter
// thread sends one Exit event once the child has exited and its output has
// settled (idle 200 ms, end of output, or 2 s after the exit). Output events
// may follow Exit. The holder drains `events` without blocking and locks
// `terminal` for every read of the screen; it must not call pty_resize while
// holding that lock. No operation here holds two of the locks at once.

// An Output event's bytes count against its session until the event (its
// last copy) is gone. Past a bound the reader stops reading, so a flood the
// holder cannot keep up with holds the command back instead of filling
// memory: a holder drops or moves on from the events it has taken.
struct OutputCredit;

struct PtyEvent {
    enum class Kind : std::uint8_t { Output, Exit };
    Kind kind = Kind::Output;
    std::string text{};          // Output: decoded UTF-8, never empty
    std::shared_ptr<const OutputCredit> credit{};  // Output
    std::int32_t exit_code = 0;  // Exit: the child's status, 128 + signal, or -1 when waiting failed
    std::string unread_input{};  // Exit: keys queued for the child that it never read
    std::size_t unread_paste_lines = 0;  // Exit: lines of pasted text it never read, left out of unread_input
    std::uint64_t run_ms = 0;    // Exit: from the child's start to its exit, whole milliseconds
    std::string start_error{};   // Exit: why the command never started (exit_code -1); empty once it ran
};

// The master side of the pseudo-terminal. The descriptor itself is shared
// with the reader thread, so it is closed only after the last read. A
// session started in the background has no descriptor until its terminal is
// open; the size last asked for is the one it opens at.
struct PtyMaster {
    std::mutex mutex;  // held only to resize, or to set or copy `fd`
    std::shared_ptr<const platform::Fd> fd;
    ScreenSize size{0, 0};
};

// What only the child's start brings, set by the thread that starts it:
// the holder's own for spawn_pty_command, a worker's for start_pty_command.
struct PtyLaunch {
    std::mutex mutex;
    std::optional<platform::Process> child;  // ended by CloseOnDrop while it runs
    std::shared_ptr<const platform::PtyStopper> stopper;
    std::shared_ptr<const ShellStateFile> state;  // set when the command's shell records its state
    platform::Process command{};  // the child, for what it leaves running
    bool is_let_go = false;       // the holder dropped the session: nothing more starts
};

// The child's input. A child that is not reading fills the terminal's input
// buffer after a few kilobytes, so the holder and the reader only queue
// bytes and the session's writer thread writes them, in order. Nobody but
// the writer thread ever waits on the child.
struct PtyWriter {
    std::mutex mutex;          // held only to queue or take bytes
    std::condition_variable wake;
    std::string backlog;       // queued, not yet written
    std::size_t queued_replies = 0;  // bytes of the backlog that are the terminal's answers
    // Every byte queued has an offset in the child's input, counted from
    // its start: what was queued in all, what landed in the terminal, and
    // where the recent pastes lie, so the pasted part of what is left
    // unread can be told from keys.
    std::uint64_t queued_total = 0;
    std::uint64_t written_total = 0;
    struct Paste {
        std::uint64_t start = 0, end = 0;
    };
    std::vector<Paste> pastes;
    bool is_closed = false;    // output has ended: nothing more is written
    bool is_writing = false;   // the writer thread is writing what it took
};

// Ends a session when its holder lets go: while the child still runs, kills
// its process group and hangs up the rest of its session (the jobs a shell
// with job control put in groups of their own), then stops the reader and
// writer threads, so the master closes even while a daemon the command
// started keeps the terminal open. After the child has exited, what it left
// running is its holder's to hang up (LeftRunning). Dropped before its
// child started, the child never starts, or is ended as soon as it has. A
// moved-from guard does nothing.
class CloseOnDrop {
public:
    explicit CloseOnDrop(std::shared_ptr<PtyLaunch> launch) : launch_(std::move(launch)) {}
    CloseOnDrop(CloseOnDrop&& other) noexcept : launch_(std::move(other.launch_)) {}
    CloseOnDrop& operator=(CloseOnDrop&& other) noexcept;
    CloseOnDrop(const CloseOnDrop&) = delete;
    CloseOnDrop& operator=(const CloseOnDrop&) = delete;
    ~CloseOnDrop() { close(); }

private:
    void close();
    std::shared_ptr<PtyLaunch> launch_;
};

// Owned by whoever started the command; movable, not copyable. Dropping it
// closes `events`, kills a still running child's process group, hangs up
// the rest of its session and closes the pseudo-terminal, so a pane closed
// while a command runs leaves no thread and nothing of it running but what
// a closed terminal leaves (`nohup`, `setsid`). A session kept after its
// Exit (by a block whose command left a job writing) still brings the
// job's output as Output events, also with OutputTo::Block, until the end of
// output closes `events`.
struct PtySession {
    platform::Receiver<PtyEvent> events;
    std::shared_ptr<PtyMaster> master;
    std::shared_ptr<PtyWriter> writer;
    std::shared_ptr<SharedTerminal> terminal;
    std::shared_ptr<PtyLaunch> launch;
    CloseOnDrop close_on_drop;
    std::shared_ptr<OutputFeed> feed;  // set when the output is styled into a block: `events` then carry Exit and the output after it
};

// Where the command's shell records the state it ends with; none for a
// shell that does not, or while the command has not started.
std::shared_ptr<const ShellStateFile> shell_state_file(const PtySession& session);

// What a holder's finished commands left running (`sleep 30 &`, a server
// started with `&`): it runs on after its command ends, and gets SIGHUP once
// this is hung up or dropped, as when a terminal closes, so `nohup`-ed jobs
// and `setsid` daemons run on. Move-only; the holder's thread.
class LeftRunning {
public:
    LeftRunning() = default;
    LeftRunning(LeftRunning&& other) noexcept : commands_(std::exchange(other.commands_, {})) {}
    LeftRunning& operator=(LeftRunning&& other) noexcept;
    LeftRunning(const LeftRunning&) = delete;
    LeftRunning& operator=(const LeftRunning&) = delete;
    ~LeftRunning() { hang_up(); }

    // Called once the session's child has exited.
    void keep(const PtySession& session);
    void hang_up();

private:
    std::vector<platform::Process> commands_;
};

// Called by a session's threads after they send an event, so the UI draws
// output the moment it arrives without polling. A flood wakes at most about
// every 8 ms per session, the first output after a quiet spell at once, and
// the last output of a burst always wakes. Thread-safe; an empty function
// disconnects, and once that returns the old waker is no longer called.
void set_pty_output_waker(std::function<void()> waker);

// Runs `command` as one argument of the user's shell: $SHELL -c (a SHELL
// naming cmd.exe gets /C), else /bin/sh -c; an empty SHELL counts as unset.
// The child gets the program's environment, then the base environment and
// the interactive shell's set-up (shell_setup_env), then
// TERM=xterm-256color and COLORTERM=truecolor. The screen is named by its
// fields (`{.cols = 80, .rows = 24}`); sides below 2 are raised to 2;
// an empty cwd runs in the program's own working directory.
// Fails with the platform's error when the pseudo-terminal cannot be opened
// or the shell cannot be started (a bad cwd included).
Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen);

// The same, with `extra_env` set in the child after the base environment and
// before TERM and COLORTERM (a later entry wins). The variables travel in the
// environment, never in the command line, so they stay out of the process list.
Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen,
                                     const platform::EnvList& extra_env);

// The same, run by an sh-compatible shell with the prologue that records the
// folder and exported environment it ends with (`session.state`); another
// shell runs the command as the overload above does.
// With OutputTo::Block the output never reaches `events`: a feeder thread of
// the session styles it into `feed` (on a screen of the command's size) as
// fast as the command writes, publishing at most about every 33 ms during a
// flood, at once after a quiet spell or when the command starts or stops
// drawing a screen of its own, and always after a burst's last output. It
// wakes the holder after each publication, and sends Exit once everything
// before it is published. The holder takes the feed with take_feed.
enum class RecordShellState : bool { No, Yes };
enum class OutputTo : bool { Events, Block };
Result<PtySession> spawn_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen,
                                     const platform::EnvList& extra_env, RecordShellState record,
                                     OutputTo output = OutputTo::Events);

// The same, started on a worker thread, so the caller never waits for the
// terminal, the shell's set-up or the fork: the session comes back at once
// with its events, input and screen. Keys, pastes and resizes given before
// the child runs are queued in order and reach it once it does. A start
// that fails sends one Exit with exit_code -1 and `start_error` (what was
// typed meanwhile in unread_input) and wakes the holder. Dropping the
// session ends the child, or keeps it from ever starting.
PtySession start_pty_command(std::string_view command, std::string_view cwd, ScreenSize screen,
                             const platform::EnvList& extra_env, RecordShellState record, OutputTo output);

// Queues all bytes for the child's input; never waits on the child, and
// write errors are dropped.
void pty_write(PtySession& session, std::string_view bytes);
void write_to_pty(PtySession& session, std::string_view bytes);
// The same for pasted text: what the child leaves of it unread when it
// exits is dropped (counted in Exit's unread_paste_lines), never handed back
// as keys.
void pty_paste(PtySession& session, std::string_view bytes);

// True while the command has the terminal's echo off, so what it reads now
// must not be shown (a password); false once the child has exited. Cheap
// enough to ask every frame.
bool pty_echo_off(const PtySession& session);

// True while the command reads single keys rather than whole lines, so each
// key must reach it as it is typed; false once the child has exited.
bool pty_reads_single_keys(const PtySession& session);

// True once the child has exited: nothing more reaches its input.
bool pty_input_closed(const PtySession& session);

// Resizes the pseudo-terminal (the child gets SIGWINCH), then the grid;
// sides below 2 are raised to 2.
void pty_resize(PtySession& session, ScreenSize screen);

// Decodes `pending` + `bytes` as UTF-8: each invalid sequence becomes one
// U+FFFD per maximal invalid subpart; an incomplete sequence at the very end
// (at most three bytes that valid bytes could still complete) is left in
// `pending` for the next call.
std::string decode_utf8_stream(std::string& pending, std::string_view bytes);
// The same, appending the text to `out`.
void append_decoded_utf8(std::string& pending, std::string_view bytes, std::string& out);

} // namespace qov::shell
