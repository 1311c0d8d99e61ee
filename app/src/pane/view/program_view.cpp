// app/src/pane/view/program_view.cpp
#include "app/src/pane/view/program_view.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/src/pane/view/composer.hpp"
#include "app/src/pane/view/grid_paint.hpp"
#include "app/src/pane/view/harness_belt.hpp"
#include "app/src/pane/view/program_mouse.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/core/settings_store.hpp"
#include "platform/src/text.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/cell_metrics.hpp"

namespace qov::pane::view {

namespace {

constexpr float kBeltHeight = 34;
constexpr float kComposerHeight = 116;
constexpr float kLineSpacing = 1.1f;
constexpr float kGridMarginsX = 12, kGridMarginsY = 8;
constexpr std::size_t kMinCols = 20, kMinRows = 6;
const widgets::Themed kPaneFill = widgets::theme_pair(widgets::Token::surface);

using Kind = ui::InputEvent::Kind;

// The program has closed its terminal: what is typed now is meant for the
// prompt that is about to come back.
bool program_input_closed(shell::PtySession& session) {
    std::lock_guard<std::mutex> lock(session.writer->mutex);
    return session.writer->is_closed;
}

InputModes input_modes(shell::PtySession& session) {
    if (!session.terminal) return {};
    std::lock_guard lock(session.terminal->mutex);
    const shell::Grid& g = session.terminal->terminal.grid;
    return {g.app_cursor_keys, g.bracketed_paste, g.new_line_mode};
}

// The key a paste came with: its bytes are the paste's own.
bool is_paste_key(const ui::InputEvent& e) {
    if (e.kind != Kind::Key && e.kind != Kind::Paste) return false;
    const ui::Modifiers m = e.modifiers;
    return (e.key == ImGuiKey_V && m.ctrl && m.shift && !m.alt) || (e.key == ImGuiKey_Insert && m == ui::kShift);
}

// Each event's bytes in order (see encode_each_terminal_event).
std::vector<std::string> encode_each(std::span<const ui::InputEvent> events, InputModes modes) {
    std::vector<std::string> out;
    out.reserve(events.size());
    std::string alt_sent;  // the character an Alt chord sent after its ESC
    for (const ui::InputEvent& event : events) {
        std::string bytes = encode_terminal_event(event, modes);
        if (event.kind == Kind::Text && !alt_sent.empty() && bytes.starts_with(alt_sent)) bytes.erase(0, alt_sent.size());
        const bool alt_char = event.kind == Kind::Key && event.modifiers.alt && bytes.size() == 2 && bytes[0] == '\x1b' &&
                              static_cast<unsigned char>(bytes[1]) >= 0x20;
        alt_sent = alt_char ? bytes.substr(1) : std::string();
        out.push_back(std::move(bytes));
    }
    return out;
}

// This frame's keys as the bytes a terminal sends, taken out of the input.
std::string take_program_bytes(ui::Frame& f, std::span<const ui::InputEvent> events, InputModes modes) {
    const std::vector<std::string> each = encode_each(events, modes);
    std::string bytes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // A paste the program does not take (Ctrl+V's) is still the program's.
        if (each[i].empty() && events[i].kind != Kind::Paste && !is_paste_key(events[i])) continue;
        f.consume(events[i]);
        bytes += each[i];
    }
    f.consume_text();
    return bytes;
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4.
int modifier_parameter(ui::Modifiers m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.ctrl ? 4 : 0); }

// Arrows, Home and End: ESC [ or, in cursor-key mode, ESC O and the final
// byte; with modifiers ESC [1;m and the final byte.
std::string cursor_key(InputModes modes, char final_byte, ui::Modifiers m) {
    const int p = modifier_parameter(m);
    if (p > 1) return "\x1b[1;" + std::to_string(p) + final_byte;
    return std::string("\x1b") + (modes.app_cursor_keys ? 'O' : '[') + final_byte;
}

// F1 to F4: ESC O and the final byte; with modifiers ESC [1;m and it.
std::string ss3_key(char final_byte, ui::Modifiers m) {
    const int p = modifier_parameter(m);
    if (p > 1) return "\x1b[1;" + std::to_string(p) + final_byte;
    return std::string("\x1bO") + final_byte;
}

// Editing keys and F5 on: ESC [ code ~, with modifiers ESC [ code;m ~.
std::string tilde_key(int code, ui::Modifiers m) {
    const int p = modifier_parameter(m);
    return "\x1b[" + std::to_string(code) + (p > 1 ? ";" + std::to_string(p) : std::string()) + "~";
}

// The character a key types on a US layout, for Alt chords, which bring no
// text of their own; none for keys without one.
std::optional<char> key_character(ImGuiKey key, bool shift) {
    if (key >= ImGuiKey_A && key <= ImGuiKey_Z) return static_cast<char>((shift ? 'A' : 'a') + (key - ImGuiKey_A));
    if (key >= ImGuiKey_0 && key <= ImGuiKey_9 && !shift) return static_cast<char>('0' + (key - ImGuiKey_0));
    struct Punctuation {
        ImGuiKey key;
        char plain, shifted;
    };
    static constexpr Punctuation kPunctuation[] = {
        {ImGuiKey_Apostrophe, '\'', '"'}, {ImGuiKey_Comma, ',', '<'},     {ImGuiKey_Minus, '-', '_'},
        {ImGuiKey_Period, '.', '>'},      {ImGuiKey_Slash, '/', '?'},     {ImGuiKey_Semicolon, ';', ':'},
        {ImGuiKey_Equal, '=', '+'},       {ImGuiKey_LeftBracket, '[', '{'}, {ImGuiKey_Backslash, '\\', '|'},
        {ImGuiKey_RightBracket, ']', '}'}, {ImGuiKey_GraveAccent, '`', '~'}, {ImGuiKey_Space, ' ', ' '},
    };
    for (const Punctuation& p : kPunctuation)
        if (p.key == key) return shift ? p.shifted : p.plain;
    return std::nullopt;
}

std::string key_bytes(const ui::InputEvent& e, InputModes modes) {
    const ui::Modifiers m = e.modifiers;
    const bool ctrl = m.ctrl, shift = m.shift, alt = m.alt;
    const std::string meta = alt ? "\x1b" : "";
    switch (e.key) {
    case ImGuiKey_UpArrow: return cursor_key(modes, 'A', m);
    case ImGuiKey_DownArrow: return cursor_key(modes, 'B', m);
    case ImGuiKey_RightArrow: return cursor_key(modes, 'C', m);
    case ImGuiKey_LeftArrow: return cursor_key(modes, 'D', m);
    case ImGuiKey_Home: return cursor_key(modes, 'H', m);
    case ImGuiKey_End: return cursor_key(modes, 'F', m);
    case ImGuiKey_Insert: return m == ui::kShift ? "" : tilde_key(2, m);  // Shift+Insert is a paste
    case ImGuiKey_Delete: return tilde_key(3, m);
    case ImGuiKey_PageUp: return tilde_key(5, m);
    case ImGuiKey_PageDown: return tilde_key(6, m);
    case ImGuiKey_F1: return ss3_key('P', m);
    case ImGuiKey_F2: return ss3_key('Q', m);
    case ImGuiKey_F3: return ss3_key('R', m);
    case ImGuiKey_F4: return ss3_key('S', m);
    case ImGuiKey_F5: return tilde_key(15, m);
    case ImGuiKey_F6: return tilde_key(17, m);
    case ImGuiKey_F7: return tilde_key(18, m);
    case ImGuiKey_F8: return tilde_key(19, m);
    case ImGuiKey_F9: return tilde_key(20, m);
    case ImGuiKey_F10: return tilde_key(21, m);
    case ImGuiKey_F11: return tilde_key(23, m);
    case ImGuiKey_F12: return tilde_key(24, m);
    case ImGuiKey_Escape: return meta + "\x1b";
    case ImGuiKey_Tab: return shift ? "\x1b[Z" : meta + "\t";
    case ImGuiKey_Backspace: return meta + (ctrl ? "\x08" : "\x7f");
    case ImGuiKey_Enter: case ImGuiKey_KeypadEnter: return ctrl ? "" : meta + (modes.new_line_mode ? "\r\n" : "\r");
    default: break;
    }
    if (ctrl && !shift) {
        if (e.key >= ImGuiKey_A && e.key <= ImGuiKey_Z) return meta + static_cast<char>(e.key - ImGuiKey_A + 1);
        if (e.key == ImGuiKey_Space) return meta + std::string(1, '\0');
        return {};
    }
    // Alt chords bring no text of their own: ESC and the key's character.
    if (alt && !ctrl) {
        if (const std::optional<char> c = key_character(e.key, shift)) return meta + *c;
    }
    return {};
}

// The grid that fits `grid_area`, no smaller than the view's least.
shell::ScreenSize fitted_screen(const ui::Rect& grid_area, const ui::CellMetrics& cell) {
    auto fitted = [](float room, float unit, std::size_t minimum) {
        const float n = unit > 0 ? std::floor(room / unit) : 0;
        constexpr std::size_t kMaxSide = 65535;
        return static_cast<std::uint16_t>(
            std::min(std::max(n > 0 ? static_cast<std::size_t>(n) : std::size_t{0}, minimum), kMaxSide));
    };
    return {fitted(grid_area.width() - kGridMarginsX, cell.width, kMinCols),
            fitted(grid_area.height() - kGridMarginsY, cell.height * kLineSpacing, kMinRows)};
}

bool resize_to(ProgramTerminal t, const ui::Rect& grid_area, const ui::CellMetrics& cell) {
    const shell::ScreenSize size = fitted_screen(grid_area, cell);
    if (size.cols == t.cols && size.rows == t.rows) return false;
    shell::pty_resize(t.session, size);
    t.cols = size.cols;
    t.rows = size.rows;
    return true;
}

void append_inputs(pane::PtyInputs& to, pane::PtyInputs&& more) {
    for (pane::PtyInput& input : more) to.push_back(std::move(input));
}

bool content_shown(shell::PtySession& session) {
    if (!session.terminal) return false;
    std::lock_guard lock(session.terminal->mutex);
    return grid_has_content(session.terminal->terminal.grid);
}

// The composer and belt state a run keeps for its view.
struct ProgramChrome {
    std::string& composer_text;
    bool& composer_open;
    bool& composer_focus;
    std::string composer_id;
    bool listening = false;
    bool voice_enabled = false;
};

struct ProgramFrame {
    pane::InteractiveOutcome outcome;
    ui::Rect grid_area;
};

void toggle_composer(ProgramChrome& chrome) {
    chrome.composer_open = !chrome.composer_open;
    chrome.composer_focus = chrome.composer_open;
}

// Ctrl+Enter in an SSH run, taken out of the input so the program never
// sees it.
std::optional<pane::SshHandover> take_ssh_handover(ui::Frame& f, const shell::InteractiveKind& kind) {
    const auto* ssh = std::get_if<shell::SshTarget>(&kind);
    if (!ssh || ssh->host.empty() || !core::current_settings()->ssh_qovt) return std::nullopt;
    if (!f.consume_key(ui::kCtrl, ImGuiKey_Enter) && !f.consume_key(ui::kCtrl, ImGuiKey_KeypadEnter))
        return std::nullopt;
    return pane::SshHandover{ssh->user.empty() ? ssh->host : ssh->user + "@" + ssh->host, ssh->options};
}

// One frame of a program's view over `rect`: the grid, and for agent tools
// the composer and the belt under it; `take_keys` takes the focused pane's
// keys for the program while the composer is closed.
template <class TakeKeys>
ProgramFrame program_ui(ui::Frame& f, ProgramTerminal terminal, ProgramChrome chrome, const ui::Rect& rect,
                        bool focused, TakeKeys&& take_keys) {
    ProgramFrame out;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.PushClipRect(rect.min, rect.max, false);
    d.AddRectFilled(rect.min, rect.max, kPaneFill());
    const auto* harness = std::get_if<shell::HarnessKind>(&terminal.kind);
    if (harness && focused && f.consume_key(ui::kCtrl, ImGuiKey_G)) toggle_composer(chrome);
    const float belt = harness ? kBeltHeight : 0;
    const float composer = chrome.composer_open ? kComposerHeight : 0;
    out.grid_area = rect;
    out.grid_area.max.y = std::max(rect.min.y, rect.max.y - belt - composer);
    out.outcome.input = paint_program_terminal(f, d, terminal, out.grid_area, focused, focused && !chrome.composer_open);
    d.PopClipRect();

    if (focused && !chrome.composer_open) {
        out.outcome.handover = take_ssh_handover(f, terminal.kind);
        append_inputs(out.outcome.input, take_keys());
    }
    if (chrome.composer_open) {
        const float top = out.grid_area.max.y;
        if (std::optional<pane::PtyInput> sent = draw_composer(
                f,
                ComposerTarget{terminal.session, chrome.composer_text, chrome.composer_open, chrome.composer_focus,
                               chrome.composer_id},
                ui::Rect{ImVec2(rect.min.x, top), ImVec2(rect.max.x, top + composer)}))
            out.outcome.input.push_back(std::move(*sent));
    }
    if (harness) {
        const BeltClicks clicks = draw_belt(f, chrome.listening, chrome.composer_open, *harness,
                                            ui::Rect{ImVec2(rect.min.x, rect.max.y - belt), rect.max},
                                            chrome.voice_enabled);
        if (clicks.compose) toggle_composer(chrome);
        out.outcome.voice_clicked = clicks.voice;
        out.outcome.open_explorer = clicks.explorer;
        out.outcome.open_review = clicks.changes;
    }
    return out;
}

} // namespace

std::string encode_terminal_event(const ui::InputEvent& event, InputModes modes) {
    switch (event.kind) {
    // The toolkit's copy and cut: Ctrl+C and Ctrl+X are the program's control
    // bytes; Ctrl+Insert copies and sends nothing; Shift+Delete is the key.
    case Kind::Copy: return event.key == ImGuiKey_Insert ? "" : "\x03";
    case Kind::Cut: return event.key == ImGuiKey_Delete ? tilde_key(3, event.modifiers) : "\x18";
    // Ctrl+V's paste serves qov's own fields; the program gets 0x16.
    case Kind::Paste:
        return event.key == ImGuiKey_V && event.modifiers == ui::kCtrl ? ""
                                                                       : pane::paste_bytes(event.text, modes.bracketed_paste);
    case Kind::Text: return event.text;
    case Kind::Key: return key_bytes(event, modes);
    }
    return {};
}

std::vector<std::string> encode_each_terminal_event(std::span<const ui::InputEvent> events, InputModes modes) {
    return encode_each(events, modes);
}

// Keys between pastes in one write, so a chord's bytes arrive together;
// each paste as a paste.
static pane::PtyInputs take_keys_for_program(ui::Frame& f, std::span<const ui::InputEvent> events, InputModes modes) {
    pane::PtyInputs out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= events.size(); ++i) {
        if (i < events.size() && events[i].kind != Kind::Paste) continue;
        if (std::string keys = take_program_bytes(f, events.subspan(from, i - from), modes); !keys.empty())
            out.push_back({pane::PtyInput::Kind::Keys, std::move(keys)});
        if (i == events.size()) break;
        if (std::string pasted = take_program_bytes(f, events.subspan(i, 1), modes); !pasted.empty())
            out.push_back({pane::PtyInput::Kind::Paste, std::move(pasted)});
        from = i + 1;
    }
    return out;
}

pane::PtyInputs take_keys_for_program(ui::Frame& f, shell::PtySession& session, std::span<const ui::InputEvent> events) {
    return take_keys_for_program(f, events, input_modes(session));
}

pane::PtyInputs paint_program_terminal(ui::Frame& f, ImDrawList& d, ProgramTerminal t, const ui::Rect& grid_area,
                                       bool focused, bool takes_input) {
    pane::PtyInputs out;
    const ui::CellMetrics cell = ui::cell_metrics(f);
    resize_to(t, grid_area, cell);
    if (!t.has_output && content_shown(t.session)) t.has_output = true;
    if (t.session.terminal) {
        const GridPlace place{grid_area, cell.width, cell.height * kLineSpacing};
        ProgramPointer& pointer = f.memory<ProgramPointer>(ImGui::GetID("program_pointer"));
        // Before the keys of this frame, so a click and the typing after it arrive in order.
        if (std::string bytes = take_program_pointer(f, pointer, *t.session.terminal, place, takes_input); !bytes.empty())
            out.push_back({pane::PtyInput::Kind::Keys, std::move(bytes)});
        paint_terminal_grid(f, d, *t.session.terminal, grid_area, cell, place.line_height, focused,
                            pointer.selection());
    }
    if (!t.has_output) harness_banner(f, d, grid_area, t.kind, f.time());
    return out;
}

ProgramScreens program_screens(ui::Frame& f, const ui::Rect& rect) {
    const ui::CellMetrics cell = ui::cell_metrics(f);
    ui::Rect belted = rect;
    belted.max.y = std::max(rect.min.y, rect.max.y - kBeltHeight);
    return {fitted_screen(rect, cell), fitted_screen(belted, cell)};
}

pane::InteractiveOutcome interactive_pane_ui(ui::Frame& f, pane::InteractiveRun& run, const ui::Rect& rect, bool focused) {
    const ProgramChrome chrome{run.composer_text, run.composer_open, run.composer_focus,
                               "compose_edit_" + std::to_string(run.block_id), run.listening,
                               core::current_settings()->voice_enabled};
    const ProgramFrame drawn =
        program_ui(f, ProgramTerminal{run.session, run.kind, run.cols, run.rows, run.has_output}, chrome, rect, focused,
                   [&]() -> pane::PtyInputs {
                       // Kept in order behind what the program never read; both
                       // reach the prompt when its exit is seen.
                       if (!program_input_closed(run.session)) return take_keys_for_program(f, run.session, f.events());
                       run.typed_after_close += take_program_bytes(f, f.events(), input_modes(run.session));
                       return {};
                   });
    if (run.listening) listening_indicator(f, *ImGui::GetWindowDrawList(), drawn.grid_area, f.time());
    return drawn.outcome;
}

pane::InteractiveOutcome agent_run_ui(ui::Frame& f, agent::session::InteractiveRun& run, const ui::Rect& rect, bool focused) {
    // No voice here: its capture belongs to the pane's own runs.
    const ProgramChrome chrome{run.composer_text, run.composer_open, run.composer_focus, "agent_run_compose", false,
                               false};
    return program_ui(f, ProgramTerminal{run.pty, run.kind, run.cols, run.rows, run.has_output}, chrome, rect, focused,
                      [&] { return take_keys_for_program(f, run.pty, f.events()); })
        .outcome;
}

} // namespace qov::pane::view
