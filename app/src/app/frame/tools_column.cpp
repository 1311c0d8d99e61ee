// app/src/app/frame/tools_column.cpp
#include "app/src/app/frame/tools_column.hpp"

#include "app/src/app/frame/drive_view.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "imgui.h"
#include "platform/src/clock.hpp"

namespace qov::app {
namespace {

// The tab row takes the top of the column.
constexpr float kBodyTop = 38;

// What a finished Load of an environment set asks for, once.
std::optional<tools::ToolsAction> take_env_load(tools::DrivePanel& drive) {
    // No load is under way. The receiver exists only from the start of a load until its result is
    // taken.
    if (!drive.env_load) return std::nullopt;
    platform::RecvResult<std::optional<tools::ToolsAction>> got = drive.env_load->try_recv();
    if (got.status == platform::RecvStatus::Empty) return std::nullopt;
    // Dropped once a result or a disconnect has come, so the outcome is reported a single time;
    // got already holds the value.
    drive.env_load.reset();
    if (got.status == platform::RecvStatus::Disconnected)
        return tools::ToolsAction{tools::ToolsAction::Kind::Status, "Could not load the variables", {}};
    // May itself be empty: the load then finished with nothing to apply.
    return std::move(*got);
}

} // namespace

void apply_tools_action(App& app, const tools::ToolsAction& action) {
    using Kind = tools::ToolsAction::Kind;
    // May be null, so cases that need a pane check it and otherwise leave the panes alone.
    Pane* pane = focused_pane(app);
    switch (action.kind) {
    case Kind::SetPrompt:
        if (pane) pane::set_prompt_text(*pane, action.text);
        break;
    case Kind::LoadEnv:
        if (pane) {
            pane::load_env_into_pane(*pane, action.vars);
            // The pane's notice also names what could not be resolved.
            if (!action.text.empty()) pane::set_pane_notice(*pane, action.text);
        }
        // Outside the pane check, so the message reaches the status line even with no pane
        // focused.
        if (!action.text.empty()) app.status.status = action.text;
        break;
    case Kind::NewConversation: new_agent_tab(app.ws); break;
    case Kind::AttachContext:
        if (pane) pane::drop_into_pane(*pane, action.text);
        break;
    case Kind::Status: app.status.status = action.text; break;
    }
}

// Actions wait until both the tab and the editor are drawn, so applying one cannot change the app
// halfway through drawing them.
void draw_tools_column(ui::Frame& f, App& app, const ui::Rect& tools, const std::optional<ui::Rect>& editor) {
    tools::DrivePanel& drive = app.tools_panel.drive;
    const platform::SteadyTime now = platform::steady_clock().now();
    std::optional<tools::ToolsAction> action;
    const ui::Rect body{ImVec2(tools.min.x, tools.min.y + kBodyTop), ImVec2(tools.max.x - 1, tools.max.y)};
    // A column no taller than the tab row leaves no body, and the tab is skipped.
    if (app.tools_panel.view == ToolsView::Drive && body.height() > 0) {
        ImGui::PushID("tools_drive");
        action = draw_drive_tab(f, drive, body, now);
        ImGui::PopID();
    }
    if (tools::editor_open(drive.editor)) {
        if (editor) {
            ImGui::PushID("drive_editor_column");
            draw_drive_editor(f, drive, *editor, now);
            ImGui::PopID();
        } else if (const auto wait = tools::autosave_step(drive.editor, now)) {
            // Out of sight, a notebook still saves itself.
            f.request_repaint_after(*wait);
        }
    }
    if (action) apply_tools_action(app, *action);
    // Applied last: if both actions set the status in one frame, the load's text remains.
    if (std::optional<tools::ToolsAction> loaded = take_env_load(drive)) apply_tools_action(app, *loaded);
}

} // namespace qov::app
