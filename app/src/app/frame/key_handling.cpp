// app/src/app/frame/key_handling.cpp
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/project_scan.hpp"

namespace qov::app {

namespace {

// A press of `key` this frame with exactly these modifiers; only looks.
bool pressed(ui::Frame& f, ui::Modifiers modifiers, ImGuiKey key) {
    for (const ui::InputEvent& e : f.events())
        if (e.kind == ui::InputEvent::Kind::Key && e.key == key && e.modifiers == modifiers) return true;
    return false;
}

void end_rename(App& app) {
    app.rename.pane_id.reset();
    app.rename.text.clear();
    app.rename.focus = false;
}

} // namespace

void handle_global_keys(App& app, ui::Frame& f) {
    Pane* pane = focused_pane(app);
    const bool busy = pane && pane_is_busy(*pane);
    if (!busy) {
        if (pressed(f, ui::kCtrl, ImGuiKey_Slash)) app.shortcuts_pane_open = !app.shortcuts_pane_open;
        if (pressed(f, ui::kCtrl, ImGuiKey_P)) {
            app.pane_menu.open = false;
            end_rename(app);
            spawn_project_scan(app.palette, pane ? std::optional(pane->cwd) : std::nullopt);
            app.palette.focus_query = true;
        }
    }
    if (!app.palette.open && f.key_pressed(ImGuiKey_Escape)) {
        if (app.pane_menu.open) app.pane_menu.open = false;
        else if (app.rename.pane_id) end_rename(app);
    }
    if (app.pane_menu.open || app.rename.pane_id || app.palette.open || app.tab_bar_holds_keys) return;

    if (!busy) {
        // Consumed, so the focused prompt never sees them.
        if (f.consume_key(ui::kCtrl, ImGuiKey_T)) open_terminal_tab(app);
        if (f.consume_key(ui::kCtrl, ImGuiKey_W)) close_pane_by_id(app, active_tab(app).focused_pane);
        if (pressed(f, ui::kCtrl, ImGuiKey_D)) split_focused(app, SplitDir::Right);
        if (pressed(f, ui::kCtrlShift, ImGuiKey_D)) split_focused(app, SplitDir::Down);
    }
    if (f.consume_key(ui::kCtrlShift, ImGuiKey_Tab)) cycle_visible_tabs(app, false);
    if (f.consume_key(ui::kCtrl, ImGuiKey_Tab)) cycle_visible_tabs(app, true);
    if (pressed(f, ui::kCtrlShift, ImGuiKey_Equal) || pressed(f, ui::kCtrlShift, ImGuiKey_KeypadAdd))
        run_command(app, CommandCode::CodeReview);
    if (!busy && pressed(f, ui::kCtrl, ImGuiKey_Backslash)) toggle_tools_panel(app);
    if (pressed(f, ui::kCtrlShift, ImGuiKey_B)) toggle_vertical_tabs(app);
    if (pressed(f, ui::kCtrlShift, ImGuiKey_M)) app.agent_runs_open = !app.agent_runs_open;
    if (!busy) {
        if (pressed(f, ui::kCtrlShift, ImGuiKey_F)) run_command(app, CommandCode::GlobalSearch);
        if (pressed(f, ui::kCtrlShift, ImGuiKey_Y)) run_command(app, CommandCode::ContinueConversation);
    }
}

} // namespace qov::app
