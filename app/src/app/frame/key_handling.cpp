// app/src/app/frame/key_handling.cpp
#include <optional>
#include <string>

#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/surfaces.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/markdown_view/links.hpp"

namespace qov::app {

namespace {

// A press of `key` this frame whose modifiers match the pattern; only looks.
bool pressed(ui::Frame& f, ui::Modifiers modifiers, ImGuiKey key) {
    for (const ui::InputEvent& e : f.events())
        if (e.kind == ui::InputEvent::Kind::Key && e.key == key && ui::modifiers_match(modifiers, e.modifiers))
            return true;
    return false;
}

// Like pressed, for shortcuts that must not fire with Shift held.
bool pressed_without_shift(ui::Frame& f, ui::Modifiers modifiers, ImGuiKey key) {
    for (const ui::InputEvent& e : f.events())
        if (e.kind == ui::InputEvent::Kind::Key && e.key == key && !e.modifiers.shift &&
            ui::modifiers_match(modifiers, e.modifiers))
            return true;
    return false;
}

// The pane's shortcut keys of this frame, with the modifiers of the first
// such press itself (a chord typed within one frame has let go of Ctrl by
// the time the frame runs); a press with other modifiers in the same frame
// is left out. Ctrl+C arrives as the toolkit's copy command.
pane::PaneKeys pane_keys(ui::Frame& f) {
    pane::PaneKeys keys;
    std::optional<ui::Modifiers> chord;
    for (const ui::InputEvent& e : f.events()) {
        const bool copy = e.kind == ui::InputEvent::Kind::Copy;
        const bool letter = e.kind == ui::InputEvent::Kind::Key && e.modifiers.ctrl &&
                            (e.key == ImGuiKey_C || e.key == ImGuiKey_B);
        if (!copy && !letter) continue;
        const ui::Modifiers held = copy ? ui::kCtrl : e.modifiers;
        if (!chord) chord = held;
        if (!(held == *chord)) continue;
        if (copy || e.key == ImGuiKey_C) keys.c = true;
        else keys.b = true;
    }
    if (chord) keys.ctrl = chord->ctrl, keys.shift = chord->shift, keys.alt = chord->alt;
    return keys;
}

void run_pane_keys(pane::Pane& pane, ui::Frame& f) {
    // Alt+Up and Alt+Down walk the bookmarked blocks.
    if (!pane.bookmarks.empty() && !pane.interactive) {
        if (f.consume_key(ui::kAlt, ImGuiKey_UpArrow)) pane::select_bookmark(pane, pane::BookmarkStep::Previous);
        if (f.consume_key(ui::kAlt, ImGuiKey_DownArrow)) pane::select_bookmark(pane, pane::BookmarkStep::Next);
    }
    const bool interrupt = pane.session.has_value();
    const pane::PaneKeys keys = pane_keys(f);
    if (!keys.c && !keys.b) return;
    if (std::optional<std::string> clipboard = pane::handle_pane_keys(pane, keys)) f.copy_text(std::move(*clipboard));
    // A focused prompt would copy its whole line on the same Ctrl+C.
    if (interrupt && keys.c && !keys.shift && !keys.alt) f.consume_command(ui::InputEvent::Kind::Copy);
}

} // namespace

KeyHolder key_holder(App& app, ui::Frame& f) {
    sync_open_surfaces(app, f);
    const Surface* top = top_surface(app);
    const KeyHolder surface = top ? surface_row(*top).holder : KeyHolder::Pane;
    // A field clicked outside the panes takes the keys from a picker in one.
    if ((surface == KeyHolder::Pane || surface == KeyHolder::PanePicker) &&
        (app.tab_bar_holds_keys || app.field_outside_panes))
        return KeyHolder::TextField;
    return surface;
}

void handle_global_keys(App& app, ui::Frame& f) {
    // The runs page's own shortcut closes it again.
    if (app.key_holder == KeyHolder::Page && app.agent_runs_open && pressed(f, ui::kCtrlShift, ImGuiKey_M))
        app.agent_runs_open = false;
    if (app.key_holder != KeyHolder::Pane) return;
    pane::Pane* pane = focused_pane(app);
    const bool busy = pane && pane_is_busy(*pane);
    if (!busy) {
        if (pressed_without_shift(f, ui::kCtrl, ImGuiKey_Slash)) app.shortcuts_pane_open = !app.shortcuts_pane_open;
        if (pressed_without_shift(f, ui::kCtrl, ImGuiKey_P)) {
            spawn_project_scan(app.palette, pane ? std::optional(pane->cwd) : std::nullopt);
            app.palette.focus_query = true;
        }
    }
    if (!busy) {
        if (pane) run_pane_keys(*pane, f);
        // Consumed, so the focused prompt never sees them.
        if (f.consume_key(ui::kCtrl, ImGuiKey_T)) open_new_tab(app);
        // With text at the prompt or in the agent input Ctrl+W is the line
        // editor's: it deletes the word before the caret there.
        if (!(pane && pane::typed_text_takes_ctrl_w(*pane)) && f.consume_key(ui::kCtrl, ImGuiKey_W) && pane)
            request_close_pane(app, pane->id);
        // Ctrl+D at an empty prompt ends a running command's input, as in a terminal.
        if (pressed_without_shift(f, ui::kCtrl, ImGuiKey_D) && !(pane && pane::end_input_of_running_command(*pane)))
            split_focused_pane(app.ws, pane::SplitDir::Right);
        if (pressed(f, ui::kCtrlShift, ImGuiKey_D)) split_focused_pane(app.ws, pane::SplitDir::Down);
    }
    if (f.consume_key(ui::kCtrlShift, ImGuiKey_Tab)) cycle_visible_tabs(app, TabStep::Previous);
    if (f.consume_key(ui::kCtrl, ImGuiKey_Tab)) cycle_visible_tabs(app, TabStep::Next);
    if (pressed(f, ui::kCtrlShift, ImGuiKey_Equal) || pressed(f, ui::kCtrlShift, ImGuiKey_KeypadAdd))
        run_command(app, palette::CommandCode::CodeReview);
    if (!busy && pressed(f, ui::kCtrl, ImGuiKey_Backslash)) toggle_tools_panel(app);
    if (pressed(f, ui::kCtrlShift, ImGuiKey_B)) toggle_vertical_tabs(app);
    if (pressed(f, ui::kCtrlShift, ImGuiKey_M)) app.agent_runs_open = !app.agent_runs_open;
    if (!busy) {
        if (pressed(f, ui::kCtrlShift, ImGuiKey_F)) run_command(app, palette::CommandCode::GlobalSearch);
        if (pressed(f, ui::kCtrlShift, ImGuiKey_Y)) run_command(app, palette::CommandCode::ContinueConversation);
    }
}

} // namespace qov::app
