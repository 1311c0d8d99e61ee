// app/src/agent/session/inline_shell.cpp
#include "app/src/agent/session/inline_shell.hpp"

#include <ctime>
#include <variant>

#include "platform/src/text.hpp"
#include "shell/src/interactive_kind.hpp"

namespace qov::agent::session {

namespace {

// "!! ls -l " becomes "ls -l", and "!" alone becomes empty, which run_inline_command takes as
// nothing to run.
std::string_view strip_command(std::string_view text) {
    while (!text.empty() && text.front() == '!') text.remove_prefix(1);
    return platform::trim_unicode(text);
}

std::uint64_t unix_seconds() {
    const std::time_t now = std::time(nullptr);
    // std::time reports failure as -1, which would turn into a huge number as an unsigned value; 0
    // stands for it instead.
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// The card is remembered by index because adding items can move them in memory. Look it up again
// after each change to items rather than keeping the pointer.
records::ChatItem::Shell* shell_card(AgentSession& session) {
    if (session.shell_card >= session.items.size()) return nullptr;
    return std::get_if<records::ChatItem::Shell>(&session.items[session.shell_card].value);
}

void start_plain(AgentSession& session, const std::string& command, const std::filesystem::path& cwd) {
    // The card goes in before the spawn, so a command that fails to start still has a place to
    // show the failure text and its exit of -1.
    session.items.push_back({records::ChatItem::Shell{command, "", std::nullopt}});
    session.shell_card = session.items.size() - 1;
    auto started = shell::spawn_pty_command(command, cwd.string(), {.cols = kInlineColumns, .rows = kInlineRows});
    if (started) {
        session.shell_run = std::move(*started);
    } else if (records::ChatItem::Shell* card = shell_card(session)) {
        card->output = kInlineSpawnFailure;
        card->exit = -1;
    }
    session.scroll_to_end = true;
}

void start_interactive(AgentSession& session, const std::string& command, const std::filesystem::path& cwd,
                       shell::InteractiveKind kind) {
    // No card is added at the start, unlike a plain command: the program draws on its own screen,
    // and drain_interactive makes the card from that screen at the end. A failed start leaves only
    // a notice.
    auto started = shell::spawn_pty_command(command, cwd.string(), {.cols = kInlineColumns, .rows = kInlineRows});
    if (!started) {
        session.items.push_back({records::ChatItem::Notice{"✗ failed to start " + command}});
        return;
    }
    session.interactive_run = InteractiveRun{std::move(*started), std::move(kind), kInlineColumns, kInlineRows, command};
    session.scroll_to_end = true;
}

// The interactive run's events: its output is on its screen already, and
// the session wakes the frame when the screen changes, so a run at rest asks
// for no frame.
bool drain_interactive(AgentSession& session, InlinePoll& poll) {
    InteractiveRun& run = *session.interactive_run;
    while (true) {
        auto event = run.pty.events.try_recv();
        if (event.status == platform::RecvStatus::Empty) return false;
        // A channel closed without an Exit event also counts as the end, with -1 as the exit code;
        // otherwise the run would stay in the session for good.
        const bool vanished = event.status == platform::RecvStatus::Disconnected;
        if (!vanished && event->kind != shell::PtyEvent::Kind::Exit) continue;
        const std::int32_t code = vanished ? -1 : event->exit_code;
        // run refers into the optional that is reset next, so the whole run is moved out first:
        // its terminal and command are still needed for the card.
        InteractiveRun ended = std::move(run);
        session.interactive_run.reset();
        std::string screen;
        {
            // A full-screen program's exit brings back the blank main screen:
            // keep what it showed last.
            std::lock_guard lock(ended.pty.terminal->mutex);
            // The grid is shared with the terminal's threads, so it is read under the lock. The
            // inner block releases the lock before the transcript is touched.
            const shell::Grid& grid = ended.pty.terminal->terminal.grid;
            screen = shell::screen_text(grid);
            if (platform::trim_unicode(screen).empty()) screen = grid.last_alternate_text;
        }
        session.items.push_back({records::ChatItem::Shell{ended.command, std::move(screen), code}});
        session.focus_input = true;
        session.scroll_to_end = true;
        poll.repaint = std::chrono::milliseconds(0);  // the card that keeps its screen
        return true;
    }
}

// A plain run's output wakes the frame as it lands; only its end asks for one.
bool drain_plain(AgentSession& session, InlinePoll& poll) {
    while (true) {
        auto event = session.shell_run->events.try_recv();
        if (event.status == platform::RecvStatus::Empty) return false;
        const bool vanished = event.status == platform::RecvStatus::Disconnected;
        records::ChatItem::Shell* card = shell_card(session);
        if (!vanished && event->kind == shell::PtyEvent::Kind::Output) {
            // The size is checked before the chunk is added, so the last one may pass the cap: at
            // 63,990 bytes a chunk of 100 still lands and makes 64,090. Later chunks are dropped
            // but still taken, so that the loop reaches the exit event.
            if (card && card->output.size() < kInlineOutputCap) card->output += event->text;
            continue;
        }
        const std::int32_t code = vanished ? -1 : event->exit_code;
        if (card) {
            card->exit = code;
            // A directory change is handed on only after exit code 0, so a failed cd does not move
            // anything.
            if (code == 0 && is_cd_command(card->command)) session.pending_cd = card->command;
        }
        // Frees the slot: run_inline_command refuses every command while shell_run is set.
        session.shell_run.reset();
        poll.repaint = std::chrono::milliseconds(0);  // the finished card
        return true;
    }
}

} // namespace

bool is_cd_command(std::string_view command) {
    // The bare word may have blanks on both sides. With an argument only leading spaces and tabs
    // are dropped, so "  cd src" counts and "cdx" does not.
    if (platform::trim_unicode(command) == "cd") return true;
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) command.remove_prefix(1);
    return command.starts_with("cd ");
}

void run_inline_command(AgentSession& session, std::string_view command_text, const std::filesystem::path& cwd) {
    const std::string command(strip_command(command_text));
    if (command.empty() || session.shell_run || is_opening(session)) return;
    // Only the newest entry is compared: running "ls" twice in a row gives one entry, while "ls",
    // "pwd", "ls" gives three.
    if (session.shell_history.empty() || session.shell_history.back().first != command)
        session.shell_history.emplace_back(command, unix_seconds());
    std::optional<shell::InteractiveKind> kind = shell::classify_interactive(command);
    if (!kind) {
        start_plain(session, command, cwd);
    } else if (!session.interactive_run) {
        // Reached only with the slot free, because start_interactive overwrites interactive_run.
        // While one interactive program runs, another one is not started, but plain commands still
        // are.
        start_interactive(session, command, cwd, std::move(*kind));
    }
}

InlinePoll poll_inline_shell(AgentSession& session) {
    InlinePoll poll;
    // Both runs can end in the same call. Either one sets save, so the caller saves once for both
    // cards.
    if (session.interactive_run && drain_interactive(session, poll)) poll.save = true;
    if (session.shell_run && drain_plain(session, poll)) poll.save = true;
    return poll;
}

} // namespace qov::agent::session
