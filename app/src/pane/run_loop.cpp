// app/src/pane/run_loop.cpp
#include "app/src/pane/run_loop.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "app/src/agent/session/poll.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "app/src/pane/run_command.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::pane {
namespace {

using platform::RecvStatus;

shell::Block* block_with_id(Pane& pane, std::uint64_t id) {
    auto found = std::find_if(pane.blocks.begin(), pane.blocks.end(), [&](const shell::Block& b) { return b.id == id; });
    return found == pane.blocks.end() ? nullptr : &*found;
}

struct ProgramEnd {
    std::int32_t exit_code = -1;
    std::string unread_input;  // typed into the program as it quit
    std::size_t unread_paste_lines = 0;  // pasted into it and never read
    std::optional<std::uint64_t> run_ms;  // measured by the session; none when it vanished
    std::string start_error;  // the command never started
};

ProgramEnd end_of(shell::PtyEvent& exit) {
    return ProgramEnd{exit.exit_code, std::move(exit.unread_input), exit.unread_paste_lines, exit.run_ms,
                      std::move(exit.start_error)};
}

// The end once the run has ended; none while it is live. Its output lives in
// the grid, so Output events are only drained: the session wakes the frame
// when the grid changes, and an idle program asks for no frame.
std::optional<ProgramEnd> drain_interactive(InteractiveRun& run) {
    for (;;) {
        auto event = run.session.events.try_recv();
        if (event.status == RecvStatus::Empty) return std::nullopt;
        if (event.status == RecvStatus::Disconnected) return ProgramEnd{};
        if (event->kind == shell::PtyEvent::Kind::Exit) return end_of(*event);
    }
}

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Keys the user typed that the command never read, put back in the prompt
// that comes back, before what was typed there since: text and Backspace
// act, line breaks stay line breaks of the prompt's text (a trailing one is
// dropped), and nothing runs until the user presses Enter. Pasted text
// (between bracketed-paste markers) was meant for the program and is
// dropped, as are other control bytes and escape sequences (arrows and the
// like).
void type_unread_input(Pane& pane, std::string_view bytes) {
    const std::string typed_since = std::exchange(pane.prompt, std::string());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes.substr(i).starts_with(kPasteStart)) {
            const std::size_t end = bytes.find(kPasteEnd, i);
            if (end == std::string_view::npos) return;
            i = end + kPasteEnd.size() - 1;
        } else if (byte == '\r' || byte == '\n') {
            if (!pane.prompt.empty() && pane.prompt.back() != '\n') pane.prompt += '\n';
        } else if (byte == 0x7f || byte == 0x08) {
            pane.prompt.erase(platform::previous_utf8_char(pane.prompt, pane.prompt.size()));
        } else if (byte == 0x1b) {
            // ESC [ or ESC O, parameters, one final byte.
            if (i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) ++i;
            while (i + 1 < bytes.size() && bytes[i + 1] >= 0x20 && bytes[i + 1] < 0x40) ++i;
            if (i + 1 < bytes.size()) ++i;
        } else if (byte >= 0x20) {
            pane.prompt += static_cast<char>(byte);
        }
    }
    while (!pane.prompt.empty() && pane.prompt.back() == '\n') pane.prompt.pop_back();
    if (!pane.prompt.empty() && !typed_since.empty()) pane.prompt += '\n';
    pane.prompt += typed_since;
}

// The end, once the session sent it. The output comes styled through the
// session's feed, which holds all of it before the end is sent.
std::optional<ProgramEnd> take_end(shell::PtySession& session) {
    for (;;) {
        auto event = session.events.try_recv();
        if (event.status == RecvStatus::Empty) return std::nullopt;
        if (event.status == RecvStatus::Disconnected) return ProgramEnd{};
        if (event->kind == shell::PtyEvent::Kind::Exit) return end_of(*event);
    }
}

// A command that never started says why in its block.
void note_failed_start(Pane& pane, std::uint64_t block_id, const ProgramEnd& end) {
    if (end.start_error.empty()) return;
    if (shell::Block* block = block_with_id(pane, block_id)) note_start_error(*block, end.start_error);
}

// What the feed styled since the last frame goes into the block in one move;
// what the program draws on the alternate screen stays out of it. True when
// anything came.
bool take_block_output(Pane& pane, shell::PtySession& session, std::uint64_t block_id) {
    shell::Block* block = block_with_id(pane, block_id);
    shell::Block gone;  // the block was dropped from the list: its output goes nowhere
    return shell::take_feed(*session.feed, block ? *block : gone, pane.screen_modes);
}

// "14,000": a count as people read it.
std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The program a command line runs, by its file name: past variable
// assignments and the words that run another program (`exec`, `sudo`).
std::string program_name(std::string_view command) {
    std::string_view rest = platform::trim_unicode(command);
    for (;;) {
        const std::size_t end = std::min(rest.find_first_of(" \t\n"), rest.size());
        const std::string_view word = rest.substr(0, end);
        const bool runs_another = word == "exec" || word == "env" || word == "sudo" || word == "command" || word == "nohup";
        const bool assigns = word.find('=') != std::string_view::npos && word.front() != '=';
        if ((!runs_another && !assigns) || end == rest.size()) return std::filesystem::path(word).filename().string();
        rest = platform::trim_unicode(rest.substr(end));
    }
}

// A paste the program never read was meant for it, not for the prompt:
// dropped, and the user told.
void tell_of_unread_paste(const Pane& pane, std::uint64_t block_id, std::size_t lines) {
    if (lines == 0) return;
    const auto block = std::find_if(pane.blocks.begin(), pane.blocks.end(), [&](const shell::Block& b) { return b.id == block_id; });
    const std::string program = block == pane.blocks.end() ? "the program" : program_name(block->command);
    core::push_notice("A paste of " + with_thousands(lines) + (lines == 1 ? " line" : " lines") + " was not read by " +
                     program + " and was dropped");
}

// The command ended: its block takes its status, the pane the folder and
// variables its shell ended with. What it left unread comes back to the
// prompt, unless it was typed while the echo was off.
void finish_command_block(Pane& pane, const shell::PtySession& session, std::uint64_t block_id,
                          std::int32_t code, std::string_view unread, std::optional<std::uint64_t> run_ms,
                          FrameContext& ctx) {
    const bool followed = apply_shell_state(pane, session, code);
    if (shell::Block* block = block_with_id(pane, block_id)) {
        shell::finish_block(*block, code, *ctx.clock, run_ms);
        if (code == 0 && !followed) apply_cd(pane, std::string(block->command));
    }
    const bool secret = pane.is_prompt_secret;
    forget_secret_prompt(pane);
    if (!secret) type_unread_input(pane, unread);
    pane.focus_prompt = true;
    pane.detect_project = true;
}

// The command has ended: what it left running runs on, hung up with the
// pane, and what that writes still reaches the command's block.
void keep_what_it_left(Pane& pane, shell::PtySession session, std::uint64_t block_id) {
    pane.left_running.keep(session);
    if (session.feed) pane.writing_on.push_back(WritingOn{std::move(session), block_id});
}

// The running block's program began to draw a screen of its own: the pane
// shows it in the program view, which takes its keys, size and paste.
void enter_program_view(Pane& pane) {
    shell::PtySession session = std::move(*pane.session);
    pane.session.reset();
    std::uint16_t cols = 0, rows = 0;
    {
        std::lock_guard lock(session.terminal->mutex);
        cols = session.terminal->terminal.grid.cols;
        rows = session.terminal->terminal.grid.rows;
    }
    pane.interactive.emplace(InteractiveRun{.session = std::move(session),
                                            .composer_text = {},
                                            .kind = FullScreen{},
                                            .block_id = pane.running_block,
                                            .cols = cols,
                                            .rows = rows,
                                            .returns_to_block = true,
                                            .block_cols = cols,
                                            .block_rows = rows});
}

// The program stopped drawing: its block shows the rest of the output again,
// at the block's own size.
void return_to_block(Pane& pane) {
    InteractiveRun run = std::move(*pane.interactive);
    pane.interactive.reset();
    shell::pty_resize(run.session, {.cols = run.block_cols, .rows = run.block_rows});
    pane.running_block = run.block_id;
    pane.session = std::move(run.session);
    pane.focus_prompt = true;
}

void step_plain_command(Pane& pane, FrameContext& ctx) {
    if (!pane.session) return;
    // The session wakes the frame when it has output for it, at its own
    // pace; this frame draws what it took, so only the end asks for another.
    std::optional<ProgramEnd> end = take_end(*pane.session);
    take_block_output(pane, *pane.session, pane.running_block);
    if (end) ctx.repaint_now();
    if (!end) {
        if (pane.screen_modes.draws_screen()) enter_program_view(pane);
        return;
    }
    shell::PtySession session = std::move(*pane.session);
    pane.session.reset();
    note_failed_start(pane, pane.running_block, *end);
    finish_command_block(pane, session, pane.running_block, end->exit_code, end->unread_input, end->run_ms, ctx);
    tell_of_unread_paste(pane, pane.running_block, end->unread_paste_lines);
    keep_what_it_left(pane, std::move(session), pane.running_block);
}

// A block's program in the program view: it ends as a plain command does.
void step_drawing_block(Pane& pane, FrameContext& ctx) {
    InteractiveRun& run = *pane.interactive;
    std::optional<ProgramEnd> end = take_end(run.session);
    take_block_output(pane, run.session, run.block_id);
    if (!end && pane.screen_modes.draws_screen()) return;
    ctx.repaint_now();  // the pane shows its blocks again
    if (!end) {
        return_to_block(pane);
        return;
    }
    const std::string typed = end->unread_input + run.typed_after_close;
    InteractiveRun ended = std::move(run);
    pane.interactive.reset();
    finish_command_block(pane, ended.session, ended.block_id, end->exit_code, typed, end->run_ms, ctx);
    tell_of_unread_paste(pane, ended.block_id, end->unread_paste_lines);
    keep_what_it_left(pane, std::move(ended.session), ended.block_id);
}

// What jobs the finished commands left write goes into their blocks; a
// session goes once its output has ended.
void step_writing_on(Pane& pane) {
    std::erase_if(pane.writing_on, [&](WritingOn& left) {
        shell::Block* block = block_with_id(pane, left.block_id);
        for (;;) {
            auto event = left.session.events.try_recv();
            if (event.status == RecvStatus::Empty) return false;
            if (event.status == RecvStatus::Disconnected) return true;
            if (event->kind == shell::PtyEvent::Kind::Output && block) shell::push_output(*block, event->text);
        }
    });
}

// Panes in one directory detect it alike, so detections of it that overlap
// share one run: a run that began after a pane asked serves that pane as
// well as a run of its own would, and several panes cost one run of git.
struct SharedDetection {
    std::mutex running;  // one run of the directory at a time; guards the rest
    std::optional<std::chrono::steady_clock::time_point> started;
    project::ProjectLanguages result;
};

// A run stays on hand this long, for panes whose threads start late.
constexpr auto kSharedDetectionKept = std::chrono::seconds(10);

std::shared_ptr<SharedDetection> shared_detection_of(const std::filesystem::path& dir,
                                                     const std::optional<std::string>& node_version) {
    static std::mutex mutex;
    // Leaked: detection threads are detached and may still run at exit.
    static auto* of_key = new std::map<std::string, std::shared_ptr<SharedDetection>>;
    const std::string key = dir.string() + '\0' + (node_version ? "node " + *node_version : std::string());
    std::lock_guard lock(mutex);
    // An entry only the map holds is used by no thread, so it is safe to read.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(*of_key, [&](const auto& entry) {
        return entry.second.use_count() == 1 && (!entry.second->started || now - *entry.second->started > kSharedDetectionKept);
    });
    std::shared_ptr<SharedDetection>& shared = (*of_key)[key];
    if (!shared) shared = std::make_shared<SharedDetection>();
    return shared;
}

project::ProjectLanguages detect_shared(const ProjectDetector& detector, const std::filesystem::path& dir,
                                       const std::optional<std::string>& node_version,
                                       const std::optional<project::ProjectLanguages>& previous,
                                       std::chrono::steady_clock::time_point asked) {
    const std::shared_ptr<SharedDetection> shared = shared_detection_of(dir, node_version);
    std::lock_guard lock(shared->running);
    if (shared->started && *shared->started >= asked) return shared->result;
    shared->started = std::chrono::steady_clock::now();
    shared->result = detector(dir, node_version, previous);
    return shared->result;
}

void start_detection(Pane& pane, FrameContext& ctx) {
    std::optional<project::ProjectLanguages> previous;
    if (!pane.detect_project) previous = pane.project;
    pane.detect_project = false;
    pane.last_detect = ctx.clock->now();
    auto [sender, receiver] = platform::make_channel<project::ProjectLanguages>();
    pane.project_rx = std::move(receiver);
    platform::spawn_detached([sender = std::move(sender), detector = ctx.detector, dir = pane.cwd,
                              node = pane.node_version, previous = std::move(previous), shown = pane.project,
                              asked = std::chrono::steady_clock::now()]() mutable {
        // git and the toolchain probes start from here, and take its priority.
        platform::yield_to_the_window();
        project::ProjectLanguages found = detect_shared(detector, dir, node, previous, asked);
        // The same as shown changes nothing on screen: the frame takes it when it next runs.
        const bool changed = found != shown;
        if (sender.send(std::move(found)) && changed) core::request_repaint();  // a gone receiver drops it
    }, "detect-project");
}

// The next periodic detection is due this long from now.
std::chrono::milliseconds until_next_detection(const Pane& pane, FrameContext& ctx) {
    const auto due = pane.last_detect + kDetectInterval - ctx.clock->now();
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(due), std::chrono::milliseconds(0));
}

void step_detection(Pane& pane, FrameContext& ctx) {
    if (pane.project_rx) {
        auto result = pane.project_rx->try_recv();
        if (result.status == RecvStatus::Empty) {
            // The detection wakes the frame when its result changes what
            // shows; one that is slower than the interval is not polled.
            ctx.repaint(std::chrono::duration_cast<std::chrono::milliseconds>(kDetectInterval));
            return;
        }
        pane.project_rx.reset();
        if (result.status == RecvStatus::Value && *result.value != pane.project) {
            pane.project = std::move(*result.value);
            ctx.repaint_now();
        }
        // The next one starts from a later frame.
        if (pane.detect_project) ctx.repaint_now();
        else ctx.repaint(until_next_detection(pane, ctx));
        return;
    }
    if (!pane.detect_project && ctx.clock->now() - pane.last_detect <= kDetectInterval) {
        ctx.repaint(until_next_detection(pane, ctx));
        return;
    }
    start_detection(pane, ctx);
}

void step_agent(Pane& pane, FrameContext& ctx, std::optional<std::uint64_t> details_pane) {
    if (!pane.agent) return;
    agent::session::RepaintRequest repaint;
    agent::session::poll_turn(*pane.agent, repaint);
    if (repaint.after) ctx.repaint(*repaint.after);
    settle_resume(pane);
    if (!pane.agent) return;
    if (auto cd = std::exchange(pane.agent->pending_cd, std::nullopt)) {
        apply_cd(pane, *cd);
        pane.detect_project = true;
    }
    if (pane.agent) pane.agent->details_open = details_pane == pane.id;
}

} // namespace

void forget_secret_prompt(Pane& pane) {
    if (!std::exchange(pane.is_prompt_secret, false)) return;
    pane.prompt.clear();
    pane.pending_selection.reset();
}

void end_interactive_run(Pane& pane, std::int32_t exit_code, const platform::Clock& clock) {
    if (!pane.interactive) return;
    InteractiveRun run = std::move(*pane.interactive);
    pane.interactive.reset();
    std::string screen;
    {
        std::lock_guard lock(run.session.terminal->mutex);
        screen = shell::screen_text(run.session.terminal->terminal.grid);
    }
    if (shell::Block* block = block_with_id(pane, run.block_id)) {
        if (!platform::trim_unicode(screen).empty()) shell::push_output(*block, screen + "\n");
        shell::finish_block(*block, exit_code, clock);
    }
    pane.left_running.keep(run.session);
    pane.focus_prompt = true;
    pane.detect_project = true;
}  // the run drops here, closing its pseudo-terminal

void pane_run_loop(Pane& pane, FrameContext& ctx, std::optional<std::uint64_t> details_pane) {
    if (pane.interactive && pane.interactive->returns_to_block) {
        step_drawing_block(pane, ctx);
    } else if (pane.interactive) {
        if (std::optional<ProgramEnd> end = drain_interactive(*pane.interactive)) {
            ctx.repaint_now();
            const std::string typed = end->unread_input + pane.interactive->typed_after_close;
            const std::uint64_t block_id = pane.interactive->block_id;
            note_failed_start(pane, block_id, *end);
            end_interactive_run(pane, end->exit_code, *ctx.clock);
            tell_of_unread_paste(pane, block_id, end->unread_paste_lines);
            type_unread_input(pane, typed);
        }
    }
    step_plain_command(pane, ctx);
    step_writing_on(pane);
    step_detection(pane, ctx);
    step_agent(pane, ctx, details_pane);
    if (!pane::is_prompt_masked(pane)) forget_secret_prompt(pane);  // the echo is back on
}

} // namespace qov::pane
