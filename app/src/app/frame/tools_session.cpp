// app/src/app/frame/tools_session.cpp
#include "app/src/app/frame/tools_session.hpp"

#include <algorithm>

#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/surfaces.hpp"
#include "app/src/tools/view/tools_column.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "imgui_internal.h"
#include "platform/src/clock.hpp"

namespace qov::app {
namespace {

// What a finished Load of an environment set asks for, once.
std::optional<tools::ToolsAction> take_env_load(tools::DrivePanel& drive) {
    if (!drive.env_load) return std::nullopt;
    platform::RecvResult<std::optional<tools::ToolsAction>> got = drive.env_load->try_recv();
    if (got.status == platform::RecvStatus::Empty) return std::nullopt;
    drive.env_load.reset();
    if (got.status == platform::RecvStatus::Disconnected)
        return tools::ToolsAction{tools::ToolsAction::Kind::Status, "Could not load the variables", {}};
    return std::move(*got);
}

// The jobs the panel's views started, drained whether the panel shows or
// not; a failed file operation's Status.
std::optional<tools::ToolsAction> step_panel_jobs(ui::Frame& f, tools::ToolsPanel& panel, const std::filesystem::path& cwd,
                                                  platform::SteadyTime now) {
    // The explorer follows the focused pane's folder only while it shows.
    tools::RepaintAfter wait = panel.open ? tools::step_working_directory(panel.files, cwd, panel.file_jobs) : std::nullopt;
    wait = tools::sooner(wait, tools::step_listings(panel.files, panel.file_jobs));
    tools::FileOpsStep ops = tools::step_file_ops(panel.files, panel.file_jobs, now);
    wait = tools::sooner(wait, ops.repaint);
    wait = tools::sooner(wait, tools::step_search(panel.files, now, panel.file_jobs));
    wait = tools::sooner(wait, tools::step_memory(panel.memory, panel.open && panel.view == tools::ToolsView::Memory, cwd, now));
    // A notebook saves itself, in sight or not.
    if (tools::editor_open(panel.drive.editor)) wait = tools::sooner(wait, tools::autosave_step(panel.drive.editor, now));
    if (wait) f.request_repaint_after(*wait);
    return std::move(ops.status);
}

// A path dragged out of the explorer lands, as text, in the pane whose
// prompt it is released at, named from that pane's folder.
void drop_dragged_path(App& app) {
    tools::ExplorerState& explorer = app.tools_panel.files.explorer;
    if (!explorer.drag_path) return;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    const ImVec2 at = ImGui::GetIO().MousePos;
    std::error_code error;
    const std::filesystem::path dragged = std::filesystem::absolute(*explorer.drag_path, error);
    drop_text_on_pane(active_tab(app).root, at.x, at.y, (error ? *explorer.drag_path : dragged).string());
    explorer.drag_path.reset();
    explorer.drag_label.clear();
}

// The memory tab shows and flips the focused conversation's switch and its
// recalled notes; a delete-all that asked for it removes the saved
// conversations here.
void sync_memory_with_session(App& app) {
    tools::MemoryTab& memory = app.tools_panel.memory;
    pane::Pane* pane = focused_pane(app);
    agent::session::AgentSession* session = pane && pane->agent ? &*pane->agent : nullptr;
    if (std::exchange(memory.memory_toggled, false) && session) session->memory_enabled = !session->memory_enabled;
    memory.memory_on = session ? session->memory_enabled : true;
    if (session) memory.recalled = session->memories;
    else memory.recalled.clear();
    if (session && session->memories_changed && app.tools_panel.view == tools::ToolsView::Memory && !memory.rx) {
        tools::spawn_memory_list(memory);
        session->memories_changed = false;
    }
    if (std::exchange(memory.delete_conversations_pending, false)) {
        // By the id of the account that confirmed: a switch since then keeps
        // the new account's conversations and its panes.
        agent::convo::delete_all_conversations_of(memory.clear_account);
        if (memory.clear_account == agent::convo::current_account_id())
            for (pane::Tab& tab : app.ws.tabs) forget_pane_conversations(tab.root);
    }
}

std::filesystem::path focused_directory(App& app) {
    pane::Pane* pane = focused_pane(app);
    return pane ? pane->cwd : std::filesystem::path(".");
}

// A click on a tab without a search box gives no field the keys: they go
// back to the focused pane, so what is typed next is not lost. A tab with a
// search box hands them to it; a menu the click opened keeps them.
void return_keys_after_tab_click(ui::Frame& f, App& app, tools::ToolsView view_before) {
    tools::ToolsPanel& panel = app.tools_panel;
    if (panel.view == view_before) return;
    const bool has_search = panel.view == tools::ToolsView::Conversations || panel.view == tools::ToolsView::Search ||
                            (panel.view == tools::ToolsView::Memory && panel.memory.consent);
    if (has_search) return;
    panel.focus_search = false;
    const ImGuiID active = ImGui::GetActiveID();
    if (active != 0 && ImGui::GetInputTextState(active)) return;
    sync_open_surfaces(app, f);
    if (!app.open_surfaces.stack.empty()) return;
    if (pane::Pane* pane = focused_pane(app)) {
        pane->focus_prompt = true;
        if (pane->agent && !pane->agent->background_view) pane->agent->focus_input = true;
    }
}

} // namespace

void apply_tools_action(App& app, const tools::ToolsAction& action) {
    using Kind = tools::ToolsAction::Kind;
    pane::Pane* pane = focused_pane(app);
    switch (action.kind) {
    case Kind::SetPrompt:
        if (pane) qov::pane::set_typing_text(*pane, action.text);
        break;
    case Kind::LoadEnv:
        if (pane) {
            qov::pane::load_env_into_pane(*pane, action.vars);
            // The pane's notice also names what could not be resolved.
            if (!action.text.empty()) qov::pane::set_pane_notice(*pane, action.text);
        }
        if (!action.text.empty()) app.status.status = action.text;
        break;
    case Kind::NewConversation: new_agent_tab(app.ws); break;
    case Kind::AttachContext:
        if (pane) qov::pane::drop_into_pane(*pane, action.text, app.tools_panel.files.explorer.root);
        break;
    case Kind::Status: app.status.status = action.text; break;
    case Kind::OpenConversation: open_conversation_in_tab(app.ws, action.text); break;
    case Kind::SplitConversation: open_conversation_in_split(app.ws, action.text); break;
    case Kind::OpenInNewPane:
        if (pane && split_focused_pane(app.ws, pane::SplitDir::Right))
            if (pane::Pane* opened = focused_pane(app)) opened->cwd = action.text;
        break;
    case Kind::OpenInNewTab:
        new_terminal_tab(app.ws);
        if (pane::Pane* opened = focused_pane(app)) opened->cwd = action.text;
        break;
    case Kind::OpenFile: {
        const std::filesystem::path file(action.text);
        open_file_beside_panes(app.ws, file.parent_path(), file, static_cast<std::uint32_t>(std::max<std::size_t>(action.line, 1)));
        break;
    }
    case Kind::OfferAdoption: open_adoption_dialog(app); break;
    }
}

void run_tools_column(ui::Frame& f, App& app, const ui::Rect& tools, const std::optional<ui::Rect>& editor,
                      tools::ToolsView view_before) {
    tools::DrivePanel& drive = app.tools_panel.drive;
    const bool was_loading = drive.env_load.has_value();
    const platform::SteadyTime now = platform::steady_clock().now();
    tools::view::ToolsColumnResult drawn = tools::view::draw_tools_column(f, app.tools_panel, tools, editor, now);
    if (drawn.explorer) {
        tools::ExplorerOutcome outcome = tools::apply_explorer_input(app.tools_panel.files.explorer, std::move(*drawn.explorer));
        if (outcome.copy) f.copy_text(*outcome.copy);
        drawn.action = std::move(outcome.action);
    }
    if (drawn.drive_editor)
        if (const auto wait = tools::apply_drive_editor_requests(drive, *drawn.drive_editor, now)) f.request_repaint_after(*wait);
    if (!was_loading && drive.env_load) {
        const pane::Pane* pane = focused_pane(app);
        drive.env_load_pane = pane ? std::optional(pane->id) : std::nullopt;
    }
    drop_dragged_path(app);
    if (drawn.action) apply_tools_action(app, *drawn.action);
    return_keys_after_tab_click(f, app, view_before);
}

namespace {

// A finished Load goes to the pane it was clicked for, or is dropped.
void take_env_load_result(App& app, const tools::ToolsAction& loaded) {
    const std::optional<std::uint64_t> target = std::exchange(app.tools_panel.drive.env_load_pane, std::nullopt);
    if (loaded.kind != tools::ToolsAction::Kind::LoadEnv) return apply_tools_action(app, loaded);
    pane::Pane* pane = target ? find_pane_anywhere(app.ws, *target) : nullptr;
    if (!pane) {
        app.status.status = "The session the variables were loaded for is gone; nothing was exported";
        return;
    }
    qov::pane::load_env_into_pane(*pane, loaded.vars);
    // The pane's notice also names what could not be resolved.
    if (!loaded.text.empty()) {
        qov::pane::set_pane_notice(*pane, loaded.text);
        app.status.status = loaded.text;
    }
}

} // namespace

void step_tools_jobs(ui::Frame& f, App& app) {
    sync_memory_with_session(app);
    if (std::optional<tools::ToolsAction> failed =
            step_panel_jobs(f, app.tools_panel, focused_directory(app), platform::steady_clock().now()))
        apply_tools_action(app, *failed);
    if (std::optional<tools::ToolsAction> loaded = take_env_load(app.tools_panel.drive)) take_env_load_result(app, *loaded);
}

} // namespace qov::app
