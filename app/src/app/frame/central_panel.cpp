// app/src/app/frame/central_panel.cpp
#include <string>

#include "imgui_internal.h"

#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/session_menu/orchestration_strip.hpp"
#include "app/src/app/frame/pane_view.hpp"
#include "app/src/app/frame/review_session.hpp"
#include "app/src/review/view/review_paint.hpp"
#include "app/src/review/view/review_view.hpp"
#include "app/src/agent/ui/panel/layout.hpp"
#include "app/src/app/session_menu/runs_dashboard.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/app/frame/tools_session.hpp"
#include "app/src/tools/view/tools_header.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/settings_view/settings_view.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/app/vertical_tabs/tab_bar.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/review/review_page.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {

namespace {

// Fills the window below the title bar with one of three things: the settings page, the agent-runs
// page, or the working layout of tools, tab bar, panes and code review. The working layout asks
// central_layout for rectangles once, then draws the columns that received one. A tab or pane to
// focus or close is mostly noted in CentralRequests for the caller, while other actions change App
// on the spot. Along the way view_headers is rebuilt with the header strips of the views drawn.
// Key holding is switched on and off around the parts, so the drawing order matters.
const widgets::Themed kPanelFill = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kToolsFill = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kToolsBorder = widgets::theme_pair(widgets::Token::border);

ui::Rect to_ui(const pane::Rect& r) { return ui::Rect{ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y)}; }

// The session menu of a pane: closed when it was open for that same pane,
// else open there.
void toggle_pane_menu(App& app, std::uint64_t pane_id, ImVec2 at) {
    // Must be worked out before pane_menu is overwritten. With the menu open on pane 7, a second
    // request for 7 closes it, while one for 9 leaves it open but moves it to pane 9.
    const bool same = app.pane_menu.open && app.pane_menu.pane_id == pane_id;
    app.pane_menu = PaneMenu{!same, pane_id, Position{at.x, at.y}};
}

// The vertical tab bar and what its action asks for; a finished rename is
// stored after the bar has drawn.
void draw_tab_bar(ui::Frame& f, App& app, const ui::Rect& rect, CentralRequests& requests) {
    const std::vector<TabRow> rows = collect_bar_rows(app.ws, app.tab_settings);
    RenameArgs rename{app.ws.renaming, app.ws.rename_text, app.ws.rename_focus};
    const TabBarAction action =
        show_vertical_tab_bar(f, rect, rows, TabBarState{app.tab_bar_filter, app.tab_bar_hovered, app.tab_bar_options_open},
                              app.tab_settings, rename, app.tab_bar_holds_keys);
    // Brings the focus flag the bar left in rename back to the workspace, where the next frame's
    // RenameArgs picks it up.
    app.ws.rename_focus = rename.focus;
    if (rename.committed) commit_rename(app.ws);
    using Kind = TabBarAction::Kind;
    switch (action.kind) {
    case Kind::NoAction: break;
    case Kind::OpenNewTabMenu:
        app.new_session_menu = MenuAt{true, {action.position.x, action.position.y}};
        app.repos.refresh_repos = true;
        break;
    case Kind::SettingsChanged:
        write_tab_settings_file(app.tab_settings);
        f.request_repaint();
        break;
    // Noted rather than applied, so this choice does not switch the active tab between the bar and
    // the panes drawn later in the same frame.
    case Kind::Select: requests.focus = std::pair(action.tab_index, action.pane_id); break;
    case Kind::Close: requests.close = action.pane_id; break;
    case Kind::Rename: begin_rename_pane(app.ws, action.pane_id); break;
    case Kind::OpenSessionMenu: toggle_pane_menu(app, action.pane_id, action.position); break;
    }
}

// The agent-runs page over the whole central area; every action closes it.
void draw_runs_dashboard(ui::Frame& f, App& app, const ui::Rect& page, CentralRequests& requests) {
    std::vector<AgentPaneRow> live;
    // Passes the tab's index along with its panes, because a Focus action has to answer with both
    // a tab index and a pane id.
    for (std::size_t i = 0; i < app.ws.tabs.size(); ++i) collect_agent_panes(app.ws.tabs[i], i, live);
    const std::optional<DashboardAction> action =
        show_agent_runs_dashboard(f, page, app.runs_dashboard, live, agent::convo::list_conversations());
    if (!action) return;
    // Cleared before the switch, so no action can leave the page open; the working layout is back
    // on the next frame.
    app.agent_runs_open = false;
    using Kind = DashboardAction::Kind;
    switch (action->kind) {
    case Kind::Close:
        // Hands typing back to the prompt of the focused pane, if there is one.
        if (pane::Pane* pane = focused_pane(app)) pane->focus_prompt = true;
        break;
    case Kind::OpenConversation: open_conversation_in_tab(app.ws, action->conversation); break;
    case Kind::Focus: requests.focus = std::pair(action->tab_index, action->pane_id); break;
    case Kind::NewAgent: new_agent_tab(app.ws); break;
    }
}

// The header row of each agent view among the panes, as laid out this frame.
void note_agent_headers(std::vector<pane::Rect>& headers, const pane::PaneTree& tree) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        // Plain terminal panes and background agent views contribute no header.
        if (!pane.agent || pane.agent->background_view) return;
        const pane::Rect& r = pane.pane_rect;
        headers.push_back(pane::Rect{r.min_x, r.min_y, r.max_x, r.min_y + agent::ui::panel::kHeaderHeight + 1});
    });
}

// Draws the columns in the order tools, tab bar, panes, review. The layout is computed once at the
// start, so a divider dragged or a panel toggled during the drawing takes effect on the next
// frame.
void draw_working_layout(App& app, ui::Frame& f, pane::FrameContext& ctx, CentralRequests& requests, const pane::Rect& area) {
    LayoutOptions options;
    options.review_fraction = app.review_split;
    options.tools_width = app.tools_width;
    options.tab_bar = app.tab_settings.use_vertical_tabs;
    options.tools = app.tools_panel.open;
    options.drive_editor = tools::editor_open(app.tools_panel.drive.editor);
    // Without a review there is no column for it. A review takes the full width if it asks for
    // that itself, or if its editor is open and set to editor only; otherwise it shares the space
    // with the panes.
    options.mode = !app.ws.review             ? ReviewMode::None
                   : app.ws.review->full_width || (app.ws.review->editor && app.ws.review->editor_only) ? ReviewMode::Full
                                               : ReviewMode::Split;
    const CentralLayout layout = central_layout(area, options);
    // Closed for this window's width only: the next start opens it again.
    if (app.tools_panel.open && !layout.tools_rect) {
        app.tools_panel.open = false;
        app.status.status = "Window too narrow for the tools panel";
    }
    if (layout.tools_rect) {
        const ui::Rect tools = to_ui(*layout.tools_rect);
        ImGui::GetWindowDrawList()->AddRectFilled(tools.min, tools.max, kToolsFill());
        // Half a pixel inside the right edge, so that a one-pixel line falls within the column.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(tools.max.x - 0.5f, tools.min.y), ImVec2(tools.max.x - 0.5f, tools.max.y),
                                            kToolsBorder());
        // Remembered before the header is drawn, since the header is given the whole panel and may
        // switch its view; run_tools_column gets the earlier view to tell a change by.
        const tools::ToolsView view_before = app.tools_panel.view;
        tools::view::draw_tools_header(f, app.tools_panel, tools);
        app.view_headers.push_back(pane::Rect{tools.min.x, tools.min.y, tools.max.x, tools.min.y + tools::view::kToolsHeaderHeight});
        run_tools_column(f, app, tools, layout.drive_editor_rect ? std::optional(to_ui(*layout.drive_editor_rect)) : std::nullopt,
                         view_before);
        if (std::optional<float> fraction = widgets::drag_column_divider(f, "tools_divider", to_ui(area), tools.max.x, widgets::DividerAxis::Vertical))
            app.tools_width = tools_width_from_drag(*fraction, area.max_x - area.min_x);
    }
    if (layout.sidebar_rect) draw_tab_bar(f, app, to_ui(*layout.sidebar_rect), requests);
    if (layout.panes_rect) {
        ui::Rect panes = to_ui(*layout.panes_rect);
        const std::uint64_t focused = active_tab(app).focused_pane;
        if (std::optional<std::vector<WorkerRow>> rows = orchestration_rows(app.ws, focused)) {
            const ui::Rect strip{panes.min, ImVec2(panes.max.x, panes.min.y + kStripHeight)};
            if (auto target = draw_orchestration_panel(f, strip, *rows, focused)) requests.focus = target;
            app.view_headers.push_back(pane::Rect{strip.min.x, strip.min.y, strip.max.x, strip.max.y});
            // The strip takes its height and one more pixel from the top of the panes. This has to
            // happen before draw_pane_tree, which lays the panes out in what is left.
            panes.min.y += kStripHeight + 1;
        }
        pane::Tab& tab = active_tab(app);
        const bool show_close = count_panes(tab.root) >= 2;
        // Under another holder the panes see no keys; whether the field
        // holding the keys is one of theirs shows by its being drawn here.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        // ImGui marks the active item as alive once it is submitted in the current frame. If that
        // has already happened here, the field belongs to something drawn earlier, such as the
        // tools column.
        const bool alive_before = g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId;
        f.hold_keys(app.key_holder != KeyHolder::Pane && app.key_holder != KeyHolder::PanePicker);
        const PaneTreeResult r = draw_pane_tree(f, tab.root, tab.focused_pane, panes, "pane_tree", show_close, ctx);
        // Goes back to the rule set in draw_central_panel, so the review drawn next is held off
        // only by an overlay and not because the panes lack the keys.
        f.hold_keys(app.key_holder == KeyHolder::Overlay);
        // True only if the active field came alive between the two checks. A tools field that was
        // alive before gives false; a prompt first submitted by draw_pane_tree gives true.
        app.active_field_in_panes = !alive_before && g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId;
        if (r.focus) tab.focused_pane = *r.focus;
        // Reads the panes' rectangles, so it has to follow draw_pane_tree, which places them for
        // this frame.
        note_agent_headers(app.view_headers, tab.root);
        // A close already asked for in the tab bar wins; the pane's own request is dropped for
        // this frame.
        if (r.close && !requests.close) requests.close = r.close;
    }
    // The divider needs a column on both sides, so a full-width review has none to drag.
    if (layout.review_rect && layout.panes_rect) {
        const float left = layout.review_rect->min_x;
        if (std::optional<float> fraction = widgets::drag_column_divider(f, "review_divider", to_ui(area), left, widgets::DividerAxis::Vertical))
            app.review_split = review_split_from_drag(*fraction);
    }
    if (layout.review_rect && app.ws.review) {
        const pane::Rect& page = *layout.review_rect;
        // Noted before draw_code_review, whose result may close the review these values are read
        // from.
        const float header = app.ws.review->editor ? review::view::review_paint::kTitleHeight + review::view::review_paint::kEditorHeader
                                                  : review::view::review_paint::kSummaryBottom;
        app.view_headers.push_back(pane::Rect{page.min_x, page.min_y, page.max_x, page.min_y + header});
    }
    // A false result means the page is done, and the workspace's review is closed right after its
    // drawing has returned.
    if (layout.review_rect && app.ws.review && !review::view::draw_code_review(f, *app.ws.review, to_ui(*layout.review_rect)))
        close_code_review(app.ws);
    // Takes the workspace rather than the review itself, which the line before may just have
    // closed.
    if (layout.review_rect) carry_dragged_review_file(f, app.ws, to_ui(*layout.review_rect));
}

// Opens the settings file in the code-review page's editor, on a page for
// the process's directory when none is open (a plain one outside git).
void open_settings_file(App& app, const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload does not throw; if the directory cannot be read, an empty path is
    // passed on.
    open_file_in_review_editor(app.ws, std::filesystem::current_path(error), file);
}

void carry_out_settings_request(App& app, const settings::SettingsRequest& request) {
    using Kind = settings::SettingsRequest::Kind;
    switch (request.kind) {
    case Kind::None: break;
    case Kind::Close:
        app.settings_window.reset();
        ui::wipe_text_field_state();  // a password field may have had the keys
        break;
    case Kind::OpenSettingsFile:
        // The settings page is drawn in place of the working layout, so it has to go before the
        // review editor can be seen.
        app.settings_window.reset();
        ui::wipe_text_field_state();
        open_settings_file(app, request.text);
        break;
    case Kind::ShowShortcuts: app.shortcuts_editor_open = true; break;
    case Kind::OpenUrl: (void)core::open_external(request.text); break;
    case Kind::SignOut: sign_out(app); break;
    case Kind::SignedIn: on_signed_in(app, request.text); break;
    }
}

} // namespace

void draw_central_panel(App& app, ui::Frame& f, pane::FrameContext& ctx, CentralRequests& requests) {
    const ui::Rect screen = f.screen_rect();
    const ImVec2 origin(screen.min.x, screen.min.y + kTitleBarHeight);
    // A window shorter than the title bar would give a negative height; it is held at zero.
    const ImVec2 size(screen.width(), std::max(0.0f, screen.height() - kTitleBarHeight));
    // Each opening starts with an empty search.
    if (!app.agent_runs_open) app.runs_dashboard = RunsDashboard{};
    // A dialog over the window holds the keys of all below it.
    f.hold_keys(app.key_holder == KeyHolder::Overlay);
    // Cleared before the area begins, so headers from the last frame do not linger when begin_area
    // returns false and nothing is drawn.
    app.view_headers.clear();
    if (f.begin_area(ui::area("central_panel", ui::Layer::Background).at(origin).sized(size))) {
        ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), kPanelFill());
        const pane::Rect area{origin.x, origin.y, origin.x + size.x, origin.y + size.y};
        // Settings win over the agent-runs page: if both are open, the runs page shows once the
        // settings are closed.
        if (app.settings_window) {
            app.view_headers.push_back(pane::Rect{area.min_x, area.min_y, area.max_x, area.min_y + kSettingsHeaderHeight});
            const settings::SettingsRequest request = draw_settings_window(f, to_ui(area), *app.settings_window);
            // Runs after the drawing has returned, because closing resets the very window object
            // that draw_settings_window was given by reference.
            carry_out_settings_request(app, request);
        } else if (app.agent_runs_open) {
            // The page fills the whole area, tab bar and tools column included.
            draw_runs_dashboard(f, app, to_ui(area), requests);
        } else {
            draw_working_layout(app, f, ctx, requests, area);
        }
    }
    // Called whatever begin_area returned, so the two stay paired.
    f.end_area();
    // Lifts the hold for what is drawn after the panel, including an overlay that holds the keys
    // itself.
    f.hold_keys(false);
}

} // namespace qov::app
