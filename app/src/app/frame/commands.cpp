// app/src/app/frame/commands.cpp
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/session_overlays.hpp"
#include "app/src/app/session_menu/open_config.hpp"

#include <filesystem>
#include <system_error>

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/core/settings_store.hpp"
#include "platform/src/thread.hpp"

namespace qov::app {

namespace {

// Carries out the window's commands by changing App and its workspace. run_command is the
// dispatcher: it maps a command code to a workspace operation or to one of the helpers here, which
// other callers can use directly as well. Closing a pane passes through request_close_pane, which
// turns it into a question while a command runs. Toggles of the tools panel and tab bar are also
// written to storage at once. Continuing a conversation opens the pane's last file, or else leaves
// a worker thread to compose a hint.
void continue_last_conversation(App& app) {
    const pane::Pane* pane = focused_pane(app);
    const std::optional<std::filesystem::path> file = pane ? pane::last_conversation_ref(*pane) : std::nullopt;
    // A remembered file may have been deleted since; that is nothing to continue.
    std::error_code error;
    if (file && std::filesystem::is_regular_file(*file, error)) {
        open_conversation_in_tab(app.ws, *file);
        return;
    }
    // Counting the saved conversations reads folders: a worker's job, its
    // text a notice.
    platform::spawn_detached(
        [] {
            // The lambda captures nothing, so the worker does not touch App, which belongs to the
            // UI thread. The repaint request is what brings the notice to the screen without
            // waiting for input.
            core::push_notice(nothing_to_continue_text());
            core::request_repaint();
        },
        "continue hint");
}

} // namespace

// Takes the first case that applies: a summary of the counts, then files in this account's own
// folder, and last the text for no conversations at all. The browsing hint ends all three.
std::string nothing_to_continue_text() {
    const std::string hint = "Browse every saved conversation from the Tools panel (Ctrl+\\).";
    const std::optional<std::string> summary =
        agent::convo::conversation_counts_summary(agent::convo::conversation_counts(), agent::convo::current_account_id().has_value());
    if (summary) return "Nothing to continue in this pane. " + *summary + " " + hint;
    // The counts name only the other folders; this account's own may hold some.
    if (agent::convo::count_conversation_files(agent::convo::account_dir() / "conversations") > 0)
        return "Nothing to continue in this pane. " + hint;
    return "No saved conversations yet — start one with Ctrl+Enter. " + hint;
}

void open_new_tab(App& app) {
    if (const tab_configs::LoadedTabConfig* config = default_tab_config(app.ws)) {
        // Copied before opening, so the configuration stays valid even if opening the tab changes
        // the workspace the pointer came from.
        const tab_configs::LoadedTabConfig copy = *config;
        open_tab_config(session_refs(app), copy);
    } else {
        new_terminal_tab(app.ws);
    }
}

// Works on positions among the visible tabs, then maps back to a tab index. With tabs 0, 2 and 3
// visible and 3 active, at is 2: Next gives (2 + 1) % 3 = 0, so tab 0, and Previous gives (2 + 2)
// % 3 = 1, so tab 2.
void cycle_visible_tabs(App& app, TabStep step) {
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < app.ws.tabs.size(); ++i)
        if (!app.ws.tabs[i].background) visible.push_back(i);
    if (visible.size() < 2) return;
    // Stays 0 when the active tab is a background one, so Next then goes to the second visible tab
    // and Previous to the last.
    std::size_t at = 0;
    for (std::size_t k = 0; k < visible.size(); ++k)
        if (visible[k] == app.ws.active_tab) at = k;
    // Adds size - 1 instead of subtracting 1, because the index is unsigned and would wrap below
    // zero at the first tab.
    at = step == TabStep::Next ? (at + 1) % visible.size() : (at + visible.size() - 1) % visible.size();
    app.ws.active_tab = visible[at];
}

bool pane_is_busy(const pane::Pane& pane) {
    // A running block (session) does not count here, unlike in pane_runs_command; a pane can
    // therefore run a command without being busy.
    return pane.interactive.has_value() || (pane.agent && pane.agent->interactive_run.has_value());
}

bool pane_runs_command(const pane::Pane& pane) {
    return pane.session.has_value() || pane.interactive.has_value() || (pane.agent && pane.agent->interactive_run.has_value());
}

void request_close_pane(App& app, std::uint64_t pane_id) {
    const pane::Pane* pane = find_pane_anywhere(app.ws, pane_id);
    // An id that no longer names a pane is ignored.
    if (!pane) return;
    // Keeps the id rather than a pointer, since the pane may be gone by the time the user answers.
    if (pane_runs_command(*pane)) app.close_confirm = CloseConfirm{pane_id};
    else close_pane(app.ws, pane_id);
}

void toggle_tools_panel(App& app) {
    app.tools_panel.open = !app.tools_panel.open;
    // Stored at once, whereas the closing for a narrow window in draw_working_layout changes the
    // flag in memory only.
    tools::save_tools_panel_state(app.tools_panel);
}

void open_tools_search(App& app) {
    tools::show_tools_view(app.tools_panel, tools::ToolsView::Search);
    // What is typed next is a query, never a command at the prompt.
    app.tools_panel.focus_search = true;
}

void toggle_vertical_tabs(App& app) {
    app.pane_menu.open = false;
    // The fields for the rename and the filter live in the bar, so their state is dropped on
    // either toggle and the bar comes back without a half-finished rename.
    app.ws.renaming.reset();
    app.ws.rename_text.clear();
    app.ws.rename_focus = false;
    app.tab_bar_filter.clear();
    app.tab_settings.use_vertical_tabs = !app.tab_settings.use_vertical_tabs;
    write_tab_settings_file(app.tab_settings);
}

void run_command(App& app, palette::CommandCode code) {
    Workspace& ws = app.ws;
    switch (code) {
    case palette::CommandCode::SplitRight: split_focused_pane(ws, pane::SplitDir::Right); break;
    case palette::CommandCode::SplitDown: split_focused_pane(ws, pane::SplitDir::Down); break;
    case palette::CommandCode::ClosePane:
        if (const pane::Pane* pane = focused_pane(app)) request_close_pane(app, pane->id);
        break;
    case palette::CommandCode::NewTab: open_new_tab(app); break;
    // As Ctrl+Tab: hidden worker tabs are skipped.
    case palette::CommandCode::NextTab: cycle_visible_tabs(app, TabStep::Next); break;
    case palette::CommandCode::PreviousTab: cycle_visible_tabs(app, TabStep::Previous); break;
    case palette::CommandCode::ToggleTools: toggle_tools_panel(app); break;
    case palette::CommandCode::ToggleVerticalTabs: toggle_vertical_tabs(app); break;
    case palette::CommandCode::AgentRuns: app.agent_runs_open = !app.agent_runs_open; break;
    case palette::CommandCode::CodeReview: toggle_code_review(ws); break;
    case palette::CommandCode::GlobalSearch: open_tools_search(app); break;
    case palette::CommandCode::AttachLastOutput:
        if (pane::Pane* pane = focused_pane(app)) qov::pane::attach_last_output(*pane);
        break;
    case palette::CommandCode::NewAgentChat: new_agent_tab(ws); break;
    case palette::CommandCode::ContinueConversation: continue_last_conversation(app); break;
    case palette::CommandCode::SignedOutConversations: open_adoption_dialog(app); break;
    case palette::CommandCode::NewWorkflow:
        tools::show_tools_view(app.tools_panel, tools::ToolsView::Drive);
        if (!tools::replace_drive_editor(app.tools_panel.drive.editor, tools::new_workflow_editor(),
                                         tools::personal_folder(app.tools_panel.drive)))
            app.status.status = *app.tools_panel.drive.editor.error;
        break;
    case palette::CommandCode::PermissionsSetup: app.show_permissions_setup = true; break;
    }
}

} // namespace qov::app
