// app/src/app/frame/program_view.cpp
#include "app/src/app/frame/program_view.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "app/src/app/frame/composer.hpp"
#include "app/src/app/frame/grid_paint.hpp"
#include "app/src/app/frame/harness_belt.hpp"
#include "app/src/app/frame/theme.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/unicode_text.hpp"
#include "app/src/core/settings_store.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/cell_metrics.hpp"

namespace qov::app {

namespace {

// Paints a full-screen program's terminal into its pane and turns the frame's input into the bytes
// the program reads. interactive_pane_ui and agent_run_ui wrap their own kind of run in a
// ProgramTerminal and a ProgramChrome and share program_ui, which differs between them by the
// key-sending callback and the voice setting. Within a frame the grid is painted first, then
// shortcuts and keys are taken, then the composer and belt are drawn. Clicks and an SSH handover
// come back as an InteractiveOutcome, and only after drawing do draw_program_screen and
// take_agent_run_outcome apply it to the pane.
constexpr float kBeltHeight = 34;
constexpr float kComposerHeight = 116;
constexpr float kLineSpacing = 1.1f;
constexpr float kGridMarginsX = 12, kGridMarginsY = 8;
// The smallest size the program is told about; in a tighter area the grid keeps this size and is
// larger than its room.
constexpr std::size_t kMinCols = 20, kMinRows = 6;
const Themed kPaneFill{rgb(245, 245, 246), rgb(12, 12, 12)};

using Kind = ui::InputEvent::Kind;

// The program has closed its terminal: what is typed now is meant for the
// prompt that is about to come back.
bool program_input_closed(shell::PtySession& session) {
    std::lock_guard<std::mutex> lock(session.writer->mutex);
    return session.writer->is_closed;
}

InputModes input_modes(shell::PtySession& session) {
    // A session without a terminal gets default modes; otherwise one lock covers both flags, so
    // they belong to the same moment.
    if (!session.terminal) return {};
    std::lock_guard lock(session.terminal->mutex);
    const shell::Grid& g = session.terminal->terminal.grid;
    return {g.app_cursor_keys, g.bracketed_paste};
}

bool has_paste(std::span<const ui::InputEvent> events) {
    return std::any_of(events.begin(), events.end(), [](const ui::InputEvent& e) { return e.kind == Kind::Paste; });
}

// This frame's keys as the bytes a terminal sends, taken out of the input.
std::string take_program_bytes(ui::Frame& f, std::span<const ui::InputEvent> events, InputModes modes) {
    // Looked up over the whole span before the loop, because the Ctrl+V key may come ahead of the
    // Paste event it belongs to.
    const bool pasting = has_paste(events);
    std::string bytes;
    for (const ui::InputEvent& event : events) {
        const bool paste_key =
            event.kind == Kind::Key && event.key == ImGuiKey_V && event.modifiers.ctrl && !event.modifiers.shift;
        std::string sent = encode_terminal_event(event, modes, pasting);
        // Keys that encode to nothing stay in the input for other handlers. Ctrl+V is the
        // exception: beside a Paste event it encodes to nothing, yet it must be taken out, since
        // its paste was already sent.
        if (sent.empty() && !paste_key) continue;
        f.consume(event);
        bytes += sent;
    }
    f.consume_text();
    return bytes;
}

// Up is ESC [ A in normal mode and ESC O A once the program has switched on application cursor
// keys.
std::string cursor_key(InputModes modes, char final_byte) {
    return std::string("\x1b") + (modes.app_cursor_keys ? 'O' : '[') + final_byte;
}

// The switch runs before the Ctrl+letter rule, and its arrows, function keys and editing keys
// ignore modifiers; only Tab looks at Shift and only Enter at Ctrl.
std::string key_bytes(const ui::InputEvent& e, InputModes modes, bool frame_has_paste) {
    const bool ctrl = e.modifiers.ctrl, shift = e.modifiers.shift;
    switch (e.key) {
    case ImGuiKey_UpArrow: return cursor_key(modes, 'A');
    case ImGuiKey_DownArrow: return cursor_key(modes, 'B');
    case ImGuiKey_RightArrow: return cursor_key(modes, 'C');
    case ImGuiKey_LeftArrow: return cursor_key(modes, 'D');
    case ImGuiKey_Home: return cursor_key(modes, 'H');
    case ImGuiKey_End: return cursor_key(modes, 'F');
    case ImGuiKey_Insert: return "\x1b[2~";
    case ImGuiKey_Delete: return "\x1b[3~";
    case ImGuiKey_PageUp: return "\x1b[5~";
    case ImGuiKey_PageDown: return "\x1b[6~";
    case ImGuiKey_F1: return "\x1bOP";
    case ImGuiKey_F2: return "\x1bOQ";
    case ImGuiKey_F3: return "\x1bOR";
    case ImGuiKey_F4: return "\x1bOS";
    case ImGuiKey_F5: return "\x1b[15~";
    case ImGuiKey_F6: return "\x1b[17~";
    case ImGuiKey_F7: return "\x1b[18~";
    case ImGuiKey_F8: return "\x1b[19~";
    case ImGuiKey_F9: return "\x1b[20~";
    case ImGuiKey_F10: return "\x1b[21~";
    case ImGuiKey_F11: return "\x1b[23~";
    case ImGuiKey_F12: return "\x1b[24~";
    case ImGuiKey_Escape: return "\x1b";
    case ImGuiKey_Tab: return shift ? "\x1b[Z" : "\t";
    case ImGuiKey_Backspace: return "\x7f";
    // Ctrl+Enter encodes to nothing, so take_program_bytes leaves it in the input.
    case ImGuiKey_Enter: case ImGuiKey_KeypadEnter: return ctrl ? "" : "\r";
    default: break;
    }
    // Control bytes count from A: Ctrl+A is 1, Ctrl+C is 3, Ctrl+Z is 26. This needs the toolkit's
    // letter keys to be consecutive.
    if (ctrl && !shift && e.key >= ImGuiKey_A && e.key <= ImGuiKey_Z) {
        // The pasted text already goes out through its own event; byte 22 is sent only when Ctrl+V
        // brought no paste.
        if (e.key == ImGuiKey_V && frame_has_paste) return {};
        return std::string(1, static_cast<char>(e.key - ImGuiKey_A + 1));
    }
    // Plain letters end here with nothing, as their characters arrive as Text events.
    return {};
}

// Fits whole cells into the area less its margins and tells the pty only when the count changes.
// With cells 8 wide, an area 812 wide gives 800 / 8 = 100 columns, while one 100 wide gives 11,
// raised to 20. Returns whether the size changed.
bool resize_to(ProgramTerminal t, const ui::Rect& grid_area, const ui::CellMetrics& cell) {
    auto fitted = [](float room, float unit, std::size_t minimum) {
        // A zero cell size or an area smaller than the margins counts as no cells; a negative
        // float must not reach the cast to an unsigned type.
        const float n = unit > 0 ? std::floor(room / unit) : 0;
        return std::max(n > 0 ? static_cast<std::size_t>(n) : std::size_t{0}, minimum);
    };
    const std::size_t cols = fitted(grid_area.width() - kGridMarginsX, cell.width, kMinCols);
    const std::size_t rows = fitted(grid_area.height() - kGridMarginsY, cell.height * kLineSpacing, kMinRows);
    if (cols == t.cols && rows == t.rows) return false;
    constexpr std::size_t kMaxSide = 65535;
    // Clamped before narrowing to 16 bits: 70000 columns become 65535 instead of wrapping to 4464.
    // The unclamped counts are stored below, so the comparison above still matches on the next
    // frame.
    shell::pty_resize(t.session, static_cast<std::uint16_t>(std::min(rows, kMaxSide)),
                      static_cast<std::uint16_t>(std::min(cols, kMaxSide)));
    t.cols = cols;
    t.rows = rows;
    return true;
}

bool content_shown(shell::PtySession& session) {
    if (!session.terminal) return false;
    std::lock_guard lock(session.terminal->mutex);
    return grid_has_content(session.terminal->terminal.grid);
}

// First click arms; the second starts the command, which records and
// transcribes off the UI thread; a click while it runs stops it.
void click_voice(pane::InteractiveRun& run) {
    if (run.voice) {
        // The command stays in run.voice after a stop, so take_voice_result can still collect its
        // result.
        pane::stop_voice_command(*run.voice);
    } else if (!run.listening) {
        run.listening = true;
    } else {
        run.voice = pane::start_voice_command();
    }
}

void take_voice_result(pane::InteractiveRun& run) {
    if (!run.voice) return;
    auto result = run.voice->result.try_recv();
    // Nothing received and still connected means the command is working, so ask again next frame.
    // A disconnect without a result falls through and clears the voice state, or the run would
    // stay listening.
    if (!result && result.status != platform::RecvStatus::Disconnected) return;
    // Read before the reset below destroys the command.
    const bool stopped = run.voice->is_stopped;
    run.voice.reset();
    run.listening = false;
    if (!result) return;
    // Text from a stopped command is only trimmed; a command that ended by itself has its result
    // read by voice_text.
    std::string text = stopped ? std::string(pane::trim_unicode(*result)) : pane::voice_text(*result);
    if (text.empty()) return;
    // Sent in paste form under the program's current paste mode; no Enter is added here.
    shell::pty_write(run.session, paste_bytes(text, input_modes(run.session).bracketed_paste));
}

// The composer and belt state a run keeps for its view.
struct ProgramChrome {
    // References into the run, so typing and toggles outlast the frame even through a const
    // ProgramChrome; listening and voice_enabled are copies taken before drawing.
    std::string& composer_text;
    bool& composer_open;
    bool& composer_focus;
    std::string composer_id;
    bool listening = false;
    bool voice_enabled = false;
};

// The voice click is kept out of the outcome because interactive_pane_ui handles it itself; the
// grid area tells it where the listening indicator goes.
struct ProgramFrame {
    InteractiveOutcome outcome;
    bool voice_clicked = false;
    ui::Rect grid_area;
};

void toggle_composer(ProgramChrome& chrome) {
    chrome.composer_open = !chrome.composer_open;
    // Opening asks for the keyboard focus; closing also withdraws a request not yet met.
    chrome.composer_focus = chrome.composer_open;
}

// Ctrl+Enter in an SSH run, taken out of the input so the program never
// sees it.
std::optional<SshHandover> take_ssh_handover(ui::Frame& f, const shell::InteractiveKind& kind) {
    const auto* ssh = std::get_if<shell::SshTarget>(&kind);
    // Checked before the key is consumed, so when a handover is not possible Ctrl+Enter stays in
    // the input.
    if (!ssh || ssh->host.empty() || !current_settings()->ssh_qovt) return std::nullopt;
    if (!f.consume_key(ui::kCtrl, ImGuiKey_Enter) && !f.consume_key(ui::kCtrl, ImGuiKey_KeypadEnter))
        return std::nullopt;
    // User "dev" on host "box" gives "dev@box"; without a user the target is just "box".
    return SshHandover{ssh->user.empty() ? ssh->host : ssh->user + "@" + ssh->host, ssh->options};
}

constexpr std::string_view kHandedOverLine = "(qovted into an agent session)\n";

// One frame of a program's view over `rect`: the grid, and for agent tools
// the composer and the belt under it; `send_keys` hands the focused pane's
// keys to the program while the composer is closed.
template <class SendKeys>
ProgramFrame program_ui(ui::Frame& f, ProgramTerminal terminal, ProgramChrome chrome, const ui::Rect& rect,
                        bool focused, SendKeys&& send_keys) {
    ProgramFrame out;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.PushClipRect(rect.min, rect.max, false);
    d.AddRectFilled(rect.min, rect.max, kPaneFill());
    const auto* harness = std::get_if<shell::HarnessKind>(&terminal.kind);
    // Taken before the keys are sent, or Ctrl+G would reach the program as byte 7, and before the
    // heights are worked out, so the composer opens or closes in this same frame.
    if (harness && focused && f.consume_key(ui::kCtrl, ImGuiKey_G)) toggle_composer(chrome);
    const float belt = harness ? kBeltHeight : 0;
    const float composer = chrome.composer_open ? kComposerHeight : 0;
    out.grid_area = rect;
    // Belt and composer take 34 + 116 = 150: a pane 600 high leaves 450 for the grid, and one 100
    // high leaves zero rather than an upside-down rectangle.
    out.grid_area.max.y = std::max(rect.min.y, rect.max.y - belt - composer);
    paint_program_terminal(f, d, terminal, out.grid_area, focused);
    d.PopClipRect();

    // While the composer is open the keys are left for it. The handover chord is looked for before
    // send_keys empties the input.
    if (focused && !chrome.composer_open) {
        out.outcome.handover = take_ssh_handover(f, terminal.kind);
        send_keys();
    }
    if (chrome.composer_open) {
        const float top = out.grid_area.max.y;
        draw_composer(f,
                      ComposerTarget{terminal.session, chrome.composer_text, chrome.composer_open,
                                     chrome.composer_focus, chrome.composer_id},
                      ui::Rect{ImVec2(rect.min.x, top), ImVec2(rect.max.x, top + composer)});
    }
    if (harness) {
        const BeltClicks clicks = draw_belt(f, chrome.listening, chrome.composer_open, *harness,
                                            ui::Rect{ImVec2(rect.min.x, rect.max.y - belt), rect.max},
                                            chrome.voice_enabled);
        // The layout above is already fixed, so a toggle from the belt shows on the next frame.
        if (clicks.compose) toggle_composer(chrome);
        out.voice_clicked = clicks.voice;
        out.outcome.open_explorer = clicks.explorer;
        out.outcome.open_review = clicks.changes;
    }
    // Program output arrives without any user input, so the view asks to be redrawn about 30 times
    // a second.
    f.request_repaint_after(std::chrono::milliseconds(33));
    return out;
}

} // namespace

std::string encode_terminal_event(const ui::InputEvent& event, InputModes modes, bool frame_has_paste) {
    switch (event.kind) {
    case Kind::Copy: return "\x03";  // the toolkit's copy command is Ctrl+C
    case Kind::Cut: return "\x18";
    case Kind::Paste: return paste_bytes(event.text, modes.bracketed_paste);
    case Kind::Text: return event.text;
    case Kind::Key: return key_bytes(event, modes, frame_has_paste);
    }
    return {};
}

// Same bytes as take_program_bytes, but the events are not consumed.
std::string encode_terminal_events(std::span<const ui::InputEvent> events, InputModes modes) {
    const bool pasting = has_paste(events);
    std::string bytes;
    for (const ui::InputEvent& event : events) bytes += encode_terminal_event(event, modes, pasting);
    return bytes;
}

// In one write, so a chord's bytes arrive together.
void send_keys_to_program(ui::Frame& f, shell::PtySession& session, std::span<const ui::InputEvent> events) {
    if (std::string bytes = take_program_bytes(f, events, input_modes(session)); !bytes.empty())
        shell::pty_write(session, bytes);
}

// Resizes before painting, so the grid is asked to fit the area it is about to be drawn in.
void paint_program_terminal(ui::Frame& f, ImDrawList& d, ProgramTerminal t, const ui::Rect& grid_area, bool focused) {
    const ui::CellMetrics cell = ui::cell_metrics(f);
    resize_to(t, grid_area, cell);
    // Set before the banner test below, so the banner goes in the very frame content appears. With
    // the flag set the grid is no longer scanned, and a cleared screen does not bring the banner
    // back.
    if (!t.has_output && content_shown(t.session)) t.has_output = true;
    if (t.session.terminal)
        paint_terminal_grid(f, d, *t.session.terminal, grid_area, cell, cell.height * kLineSpacing, focused);
    if (!t.has_output) harness_banner(f, d, grid_area, t.kind, f.time());
}

InteractiveOutcome interactive_pane_ui(ui::Frame& f, pane::InteractiveRun& run, const ui::Rect& rect, bool focused) {
    const ProgramChrome chrome{run.composer_text, run.composer_open, run.composer_focus,
                               "compose_edit_" + std::to_string(run.block_id), run.listening,
                               current_settings()->voice_enabled};
    const ProgramFrame drawn =
        program_ui(f, ProgramTerminal{run.session, run.kind, run.cols, run.rows, run.has_output}, chrome, rect, focused,
                   [&] {
                       // Kept in order behind what the program never read; both
                       // reach the prompt when its exit is seen.
                       if (program_input_closed(run.session))
                           run.typed_after_close += take_program_bytes(f, f.events(), input_modes(run.session));
                       else send_keys_to_program(f, run.session, f.events());
                   });
    // The click must act before the result is taken. Otherwise a click meant to stop a command
    // that has just finished would find none running and arm listening again.
    if (drawn.voice_clicked) click_voice(run);
    take_voice_result(run);
    // Reads the run, not the copy in chrome, so the indicator follows this frame's click and
    // result.
    if (run.listening) listening_indicator(f, *ImGui::GetWindowDrawList(), drawn.grid_area, f.time());
    return drawn.outcome;
}

InteractiveOutcome agent_run_ui(ui::Frame& f, agent::InteractiveRun& run, const ui::Rect& rect, bool focused) {
    // No voice here: its capture belongs to the pane's own runs.
    const ProgramChrome chrome{run.composer_text, run.composer_open, run.composer_focus, "agent_run_compose", false,
                               false};
    return program_ui(f, ProgramTerminal{run.pty, run.kind, run.cols, run.rows, run.has_output}, chrome, rect, focused,
                      [&] { send_keys_to_program(f, run.pty, f.events()); })
        .outcome;
}

// The pane must have an interactive run; it is dereferenced unchecked. On a handover the run is
// ended, its block is closed with a note, and an SSH agent session takes its place.
void draw_program_screen(ui::Frame& f, Pane& pane, const ui::Rect& rect, bool focused,
                         const platform::Clock& clock) {
    InteractiveOutcome out = interactive_pane_ui(f, *pane.interactive, rect, focused);
    if (out.open_explorer) pane.explorer_request = true;
    if (out.open_review) pane.review_request = true;
    if (!out.handover) return;
    {
        // Dropping the run ends the ssh process group.
        const pane::InteractiveRun run = std::move(*pane.interactive);
        // A moved-from optional still holds a value, so without the reset the pane would still
        // count as running a program.
        pane.interactive.reset();
        auto block = std::find_if(pane.blocks.begin(), pane.blocks.end(),
                                  [&](const shell::Block& b) { return b.id == run.block_id; });
        // The block may no longer be in the list; the handover goes on without it.
        if (block != pane.blocks.end()) {
            shell::push_output(*block, kHandedOverLine);
            shell::finish_block(*block, 0, clock);
        }
    }
    // The scope above has closed, so the old run is destroyed before the new session is created.
    pane::close_agent_session(pane);
    pane.agent = agent::new_ssh_agent_session(pane.cwd, pane.id, std::move(out.handover->target),
                                              std::move(out.handover->options));
}

// The counterpart for a program run inside an agent session: the session is kept and switched to
// SSH, and the run leaves a Shell item in its history.
void take_agent_run_outcome(Pane& pane, const InteractiveOutcome& outcome) {
    if (outcome.open_explorer) pane.explorer_request = true;
    if (outcome.open_review) pane.review_request = true;
    if (!outcome.handover || !pane.agent || !pane.agent->interactive_run) return;
    agent::AgentSession& session = *pane.agent;
    {
        agent::InteractiveRun run = std::move(*session.interactive_run);
        session.interactive_run.reset();
        // Copies the command while the run still exists; the run is destroyed at the end of this
        // scope, before the switch.
        session.items.push_back({records::ChatItem::Shell{run.command, std::string(kHandedOverLine), 0}});
    }
    agent::switch_to_ssh(session, outcome.handover->target, outcome.handover->options);
    session.focus_input = true;
}

} // namespace qov::app
