// app/src/app/frame/frame_update.cpp
#include "app/src/app/frame/frame_update.hpp"

#include <chrono>

#include "imgui_internal.h"

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/session/session_context.hpp"
#include "app/src/markdown_view/links.hpp"
#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/settings_view/inbox_view.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/frame/overlays.hpp"
#include "app/src/app/frame/palette_session.hpp"
#include "app/src/app/settings_view/permissions_card.hpp"
#include "app/src/palette/view/whats_new.hpp"
#include "app/src/app/frame/review_session.hpp"
#include "app/src/review/view/review_view.hpp"
#include "app/src/app/frame/session_overlays.hpp"
#include "app/src/app/session_menu/refresh.hpp"
#include "app/src/app/session_menu/session_details.hpp"
#include "app/src/app/account_view/sign_in_card.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/frame/surfaces.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/app/frame/tools_session.hpp"
#include "app/src/widgets/toasts.hpp"
#include "update/view/update_dialog.hpp"
#include "app/src/app/frame/update_flow.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/app/notification_pane.hpp"
#include "app/src/app/orchestration.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/app/walks.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/core/permissions_ack.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/core/slow_frame.hpp"

namespace qov::app {

namespace {

// Runs one frame of the main window, with App as the state every step shares. update_frame first
// takes in finished background work and decides who owns the keyboard, then pumps the panes of all
// tabs. After that it draws the title bar, the central panel, the surfaces above it and the
// toasts. Panes, bar and surfaces don't act on clicks right away but leave requests, which are
// carried out between or after the drawing steps. The keyboard focus is settled last, by comparing
// what is open now with what was open at the start.
constexpr std::chrono::milliseconds kToastRepaint{250};
// How soon to look again while a background result is outstanding. Without such a request an idle
// window might not draw again until the next input.
constexpr std::chrono::milliseconds kScanRepaint{60};

// Goes through every tab, not just the shown one, so panes in the background keep being pumped
// too.
void run_pane_loops(App& app, pane::FrameContext& ctx) {
    for (pane::Tab& tab : app.ws.tabs) pump_panes(tab.root, ctx, app.ws.details_pane);
}

// The one-shot requests panes raised while drawn; those whose subsystem is
// not present yet are dropped.
void take_pane_requests(App& app) {
    // Flags from all tabs are gathered into one set first and then acted on once.
    PaneRequests requests;
    for (pane::Tab& tab : app.ws.tabs) take_pane_flags(tab.root, requests);
    // Asking for the pane already shown closes its card: with pane 7 open, a request for 7 clears
    // it, while one for 9 switches to 9.
    if (requests.details_pane)
        app.ws.details_pane = app.ws.details_pane == requests.details_pane ? std::nullopt : requests.details_pane;
    if (requests.review_dir) open_code_review(app.ws, *requests.review_dir);
    if (requests.show_explorer) tools::show_tools_view(app.tools_panel, tools::ToolsView::Explorer);
    if (requests.show_prompts) tools::show_tools_view(app.tools_panel, tools::ToolsView::Drive);
    // The agent's memory chip: the memory tab for that folder.
    if (requests.memory_dir) {
        tools::show_tools_view(app.tools_panel, tools::ToolsView::Memory);
        app.tools_panel.focus_search = true;
        tools::spawn_project_identity(app.tools_panel.memory, *requests.memory_dir);
    }
    take_account_requests(app, requests.sign_in, requests.sign_out);
    // The approval card's link: the permission defaults.
    if (requests.open_settings) app.settings_window = settings::new_settings_window(settings::SettingsPage::Profiles);
    if (requests.adoption) open_adoption_dialog(app);
    // "/open-file": the palette over the focused pane's files.
    if (requests.open_file) {
        pane::Pane* pane = focused_pane(app);
        // Without a focused pane the scan gets no directory. The scope limits this palette to
        // files, which the title bar's search doesn't do.
        spawn_project_scan(app.palette, pane ? std::optional(pane->cwd) : std::nullopt, palette::PaletteScope::ProjectFiles);
    }
}

// Agents that started waiting or finished become notifications.
void collect_attention(App& app) {
    std::vector<core::AttentionItem> items;
    for (std::size_t i = 0; i < app.ws.tabs.size(); ++i) {
        std::vector<AttentionRow> rows;
        // The tab's index travels with each row, so a notification can later be traced to its tab
        // as well as its pane.
        collect_attention_items(app.ws.tabs[i].root, pane_dir_label(app.ws.tabs[i]), i, rows);
        for (AttentionRow& row : rows)
            items.push_back(core::AttentionItem{std::move(row.tab_label), std::move(row.summary), row.pane_id, row.tab_index,
                                          row.background, static_cast<core::AttentionState>(std::min<std::uint8_t>(row.activity, 2)),
                                          std::move(row.failure)});
    }
    core::update_notifications(app.notifications, items, app.ws.active_tab, std::chrono::steady_clock::now());
}

// Called after the bar has been drawn, with the clicks it reported. The menus are toggled by
// negating their open state, and the button's anchor is stored with them so they appear beside it.
void apply_title_bar_actions(App& app, ui::Frame& f, const std::vector<TitleBarAction>& actions) {
    using Kind = TitleBarAction::Kind;
    for (const TitleBarAction& a : actions) {
        switch (a.kind) {
        case Kind::ToggleSidebar: toggle_vertical_tabs(app); break;
        case Kind::ToggleTools: toggle_tools_panel(app); break;
        case Kind::ToggleAgentRuns: app.agent_runs_open = !app.agent_runs_open; break;
        case Kind::OpenSearch: {
            pane::Pane* pane = focused_pane(app);
            spawn_project_scan(app.palette, pane ? std::optional(pane->cwd) : std::nullopt);
            app.palette.focus_query = true;
            break;
        }
        // The repository list is refreshed on every click of this button, also on the one that
        // closes the menu.
        case Kind::NewSession: app.repos.refresh_repos = true, app.new_session_menu = MenuAt{!app.new_session_menu.open, {a.anchor.x, a.anchor.y}}; break;
        case Kind::ToggleNotifications:
            app.inbox_open = !app.inbox_open;
            app.inbox_anchor = {a.anchor.x, a.anchor.y};
            // Notifications count as read when the inbox opens, not when it closes.
            if (app.inbox_open) core::mark_all_read(app.notifications);
            break;
        case Kind::ToggleAccountMenu: app.account_menu = MenuAt{!app.account_menu.open, {a.anchor.x, a.anchor.y}}; break;
        case Kind::InstallUpdate: spawn_update_install(app); break;
        case Kind::Minimize: f.window().minimize(); break;
        case Kind::ToggleMaximize: f.window().toggle_maximize(); break;
        case Kind::CloseWindow: f.window().close(); break;
        }
    }
}

// Checks for the scan's result without blocking. While the palette is closed the scan isn't polled
// and stays pending.
void poll_palette_scan(App& app, ui::Frame& f) {
    if (!app.palette.open || !app.palette.project_scan) return;
    platform::RecvResult<std::vector<std::string>> got = app.palette.project_scan->try_recv();
    if (got.status == platform::RecvStatus::Value) {
        app.palette.project_files = std::move(*got.value);
        app.palette.project_scan.reset();
        f.request_repaint();
    } else if (got.status == platform::RecvStatus::Disconnected) {
        // The worker ended without a result. Dropping the channel stops the polling, and the files
        // known so far stay as they are.
        app.palette.project_scan.reset();
    } else {
        f.request_repaint_after(kScanRepaint);
    }
}

// The session details card over its pane's right edge, rebuilt each frame;
// it waits while a dialog or a page covers the panes.
void draw_details_card(App& app, ui::Frame& f) {
    if (!app.ws.details_pane || app.key_holder == KeyHolder::Overlay || app.key_holder == KeyHolder::Page) return;
    std::size_t tab_index = 0;
    // Searches all tabs, because the card's pane may be in a tab other than the active one.
    pane::Pane* pane = find_pane_anywhere(app.ws, *app.ws.details_pane, &tab_index);
    if (!pane) {
        // The pane has been closed, so the card goes with it.
        app.ws.details_pane.reset();
        return;
    }
    // Its pane is laid out only while its tab is the one shown.
    if (tab_index != app.ws.active_tab) return;
    const std::optional<pane::Rect> card = details_card_rect(
        pane->pane_rect, pane->agent ? DetailsCardPane::Agent : DetailsCardPane::Terminal);
    if (!card) {
        // A width of 1 or less means the pane has not been laid out properly, so the card closes
        // without the message about a narrow pane.
        if (pane->pane_rect.max_x - pane->pane_rect.min_x > 1) app.status.status = "Pane too narrow for session details";
        app.ws.details_pane.reset();
        return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // Seconds since 1970, with a clock set before that date counted as 0.
    const SessionDetails details =
        collect_session_details(*pane, now.count() < 0 ? 0 : now.count(), agent::relay::load_auth_email());
    switch (show_session_details(f, details, *card, widgets::light_theme())) {
    case SessionCardAction::None: break;
    case SessionCardAction::Close: app.ws.details_pane.reset(); break;
    // Moves the keys to the pane and its prompt but leaves the card open, unlike the other two
    // actions.
    case SessionCardAction::ContinueLocally:
        focus_pane(app.ws, tab_index, pane->id);
        pane->focus_prompt = true;
        if (pane->agent) pane->agent->focus_input = true;
        break;
    case SessionCardAction::ViewRuns:
        app.ws.details_pane.reset();
        app.agent_runs_open = true;
        // Starts from a new dashboard, so nothing from an earlier visit carries over.
        app.runs_dashboard = RunsDashboard{};
        break;
    }
}

// The release check's result, then the installation's events; its dialog
// is one of the surfaces.
void poll_update_flow(App& app, ui::Frame& f) {
    // The check and the installation are polled independently, and either can ask for the next
    // look on its own.
    if (poll_update_check(app, f.time())) f.request_repaint_after(kUpdatePollInterval);
    if (app.update_install && update::take_install_events(*app.update_install)) f.request_repaint_after(kUpdatePollInterval);
}

// Runs every frame, so each value is applied only when it differs from the window's current one.
// The tolerance of 0.01 keeps float rounding from setting the same zoom or size again and again.
// The theme goes first, so the sizes are compared after any change it made.
void apply_settings_to_window(ui::Frame& f, const records::QovSettings& settings) {
    const float zoom = widgets::clamp_zoom(settings.zoom);
    if (std::abs(f.zoom() - zoom) > 0.01f) f.set_zoom(zoom);
    if (widgets::wants_light(settings.theme) != widgets::light_theme()) widgets::apply_theme(f, settings.theme, settings.font_size);
    const ui::TextSizes sizes = widgets::text_sizes_for(settings.font_size);
    if (std::abs(f.text_sizes().body - sizes.body) > 0.01f) f.set_text_sizes(sizes);
}

void draw_toasts(App& app, ui::Frame& f, const records::QovSettings& settings,
                 std::optional<std::uint64_t>& notification_pane) {
    // Ordinary notices appear only in the status toast. Kept ones are also entered in the
    // notification list as failures, so they outlast the toast.
    std::vector<std::string> notices = core::drain_notices();
    for (std::string& kept : core::drain_kept_notices()) {
        // The text is copied here and moved into the notices below; the other way round the
        // notification would be empty.
        core::push_notification(app.notifications, core::Notification{.text = kept, .time = std::chrono::steady_clock::now(),
                                                          .kind = core::NotificationKind::Failed});
        notices.push_back(std::move(kept));
    }
    if (std::optional<std::string> text = core::update_status_toast(app.status, std::move(notices), f.time())) {
        std::vector<ui::Rect> headers;
        for (const pane::Rect& r : app.view_headers) headers.push_back(ui::Rect{ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y)});
        widgets::show_status_toast(f, *text, headers);
        f.request_repaint_after(kToastRepaint);
    }
    if (const core::Notification* n =
            current_notification_toast(app.notifications, std::chrono::steady_clock::now(), settings.notif_toast_secs)) {
        const widgets::ToastClicks clicks = widgets::show_notification_toast(f, *n);
        f.request_repaint_after(kToastRepaint);
        // The click only records the pane, and carry_out_focus does the switching. It replaces a
        // pane already chosen from a surface in the same frame.
        if (clicks.clicked) notification_pane = n->pane_id;
        // The toast is dropped only after the pane id has been read from n, which may point into
        // it.
        if (clicks.dismissed || clicks.clicked) app.notifications.toast.reset();
    }
}

// The notification's pane comes first and an explicit focus request second, so the latter wins if
// both arrive in one frame. Closing comes last.
void carry_out_focus(App& app, const CentralRequests& requests, std::optional<std::uint64_t> notification_pane) {
    Workspace& ws = app.ws;
    if (notification_pane) show_notification_pane(ws, *notification_pane);
    // The tab index was noted while drawing, and tabs may have been closed since, so it is checked
    // before use.
    if (requests.focus && requests.focus->first < ws.tabs.size()) {
        focus_pane(ws, requests.focus->first, requests.focus->second);
        if (pane::Pane* pane = focused_pane(app)) {
            pane->focus_prompt = true;
            if (pane->agent) pane->agent->focus_input = true;
        }
    }
    if (requests.close) request_close_pane(app, *requests.close);
}

std::uint64_t total_panes(const App& app) {
    std::uint64_t panes = 0;
    for (const pane::Tab& tab : app.ws.tabs) panes += count_panes(tab.root);
    return panes;
}

// The workspace's operations report through their own slot.
void take_workspace_status(App& app) {
    if (app.ws.status) app.status.status = std::move(*app.ws.status);
    // Moving the text out leaves the optional filled with an empty string, so the reset is needed
    // to keep it from being reported again.
    app.ws.status.reset();
}

} // namespace

// The order of the steps carries meaning. Several values are noted early and compared at the end,
// so moving a step across one of those lines changes when the prompt gets the keyboard back.
void update_frame(App& app, ui::Frame& f, pane::FrameContext& ctx) {
    core::set_frame_phase("frame_start");
    // Notes the tab and pane counts and the start time before any work, so the log call at the end
    // measures the whole frame.
    const core::FrameRecord record{app.ws.tabs.size(), total_panes(app), std::chrono::steady_clock::now()};
    // Holding the shared pointer gives every step of the frame the same settings, even if they are
    // replaced meanwhile.
    std::shared_ptr<const records::QovSettings> settings = core::current_settings();
    ctx.settings = settings;
    // Emptied here so that the request read near the end stems from this frame and not from an
    // earlier one.
    ctx.repaint_after.reset();

    poll_repo_refresh(session_refs(app));
    // The agent's reminders read git and QOV.md facts of the focused pane's directory.
    if (const pane::Pane* pane = focused_pane(app)) agent::session::refresh_session_context(pane->cwd);
    poll_worktree_creation(session_refs(app));
    if (std::optional<std::size_t> unreadable = agent::convo::take_unreadable_conversations_report())
        core::push_notice(std::to_string(*unreadable) + " saved conversation(s) could not be read");
    const bool tools_were_open = app.tools_panel.open;
    const bool review_was_open = app.ws.review.has_value();
    // A pending link card answers Escape and Enter before any pane sees them.
    markdown_view::hold_keys_for_link_confirm(f);
    offer_adoption_once(app);
    // Decided after the adoption offer, which may open a dialog, and before the panes look at any
    // key.
    app.key_holder = key_holder(app, f);
    // Noted before Escape is handled, so a surface closed by that key still counts as having been
    // open.
    const bool overlay_was_open = overlay_open(app);
    // Reset each frame; the check for a field outside the panes at the end relies on it.
    app.active_field_in_panes = false;
    // The top surface is the target of Escape.
    close_top_on_escape(app, f);
    // The card is the topmost thing over its pane, but a program running in
    // the focused pane owns Escape.
    const pane::Pane* focused = focused_pane(app);
    // consume_key stands last, so Escape is taken only when it will close the card and otherwise
    // stays available to the pane.
    if (app.ws.details_pane && app.key_holder == KeyHolder::Pane && !(focused && pane_is_busy(*focused)) &&
        f.consume_key(ui::kNoModifiers, ImGuiKey_Escape))
        app.ws.details_pane.reset();
    core::set_frame_phase("pane_loops");
    run_pane_loops(app, ctx);
    orchestration_frame_step(app.ws, ctx);
    collect_attention(app);

    // A rename whose pane closed meanwhile has no field left to end it.
    if (app.ws.renaming && !find_pane_anywhere(app.ws, *app.ws.renaming)) commit_rename(app.ws);
    // Taken before the global keys, so a tab opened, closed or switched by a shortcut is noticed
    // in the comparison at the end.
    const std::size_t tabs_before = app.ws.tabs.size();
    const std::size_t active_before = app.ws.active_tab;
    handle_global_keys(app, f);
    // Noted after the global keys but before the surfaces, so the check below catches a palette
    // that closes while the surfaces are drawn.
    const bool palette_was_open = app.palette.open;

    core::set_frame_phase("title_bar");
    TitleBarInputs bar;
    bar.sidebar_on = app.tab_settings.use_vertical_tabs;
    bar.tools_on = app.tools_panel.open;
    bar.unread = core::unread_notifications(app.notifications);
    bar.notifications_open = app.inbox_open;
    bar.update_available = app.update_status.kind == update::UpdateStatus::Kind::Available;
    if (bar.update_available) bar.update_version = app.update_status.version;
    // The bar keeps only a pointer to the characters, so this string must live until
    // draw_title_bar has returned.
    const std::string initials = agent::relay::account_initials();
    bar.initials = initials.c_str();
    const std::vector<TitleBarAction> bar_actions = draw_title_bar(f, bar);
    apply_title_bar_actions(app, f, bar_actions);

    core::set_frame_phase("central_panel");
    if (poll_code_review_opening(app.ws)) f.request_repaint_after(kScanRepaint);
    // Filled while the panels are drawn and carried out after the toasts, so focus and closing
    // don't disturb the panes in mid-drawing.
    CentralRequests requests;
    draw_central_panel(app, f, ctx, requests);
    step_tools_jobs(f, app);
    hand_review_message_to_pane(app.ws);
    // Has to follow the central panel, because the panes raise these flags while being drawn
    // there.
    take_pane_requests(app);
    apply_split_request(app.ws);

    poll_palette_scan(app, f);
    poll_update_flow(app, f);
    // Before the session menu: the card it opens waits for its pane to be
    // laid out in the next frame.
    draw_details_card(app, f);
    apply_settings_to_window(f, *settings);
    draw_shortcuts_side_pane(f, app);

    core::set_frame_phase("surfaces");
    SurfaceOutputs surfaces;
    draw_window_surfaces(app, f, surfaces);
    if (palette_was_open && !app.palette.open)
        if (pane::Pane* pane = focused_pane(app)) pane->focus_prompt = true;

    core::set_frame_phase("toasts");
    // Starts with the pane chosen on a surface; a click on a toast may still replace it.
    std::optional<std::uint64_t> notification_pane = surfaces.notification_pane;
    // Comes before the toasts, so the workspace's message can be shown in this frame.
    take_workspace_status(app);
    draw_toasts(app, f, *settings, notification_pane);
    carry_out_focus(app, requests, notification_pane);
    const bool panel_closed = (tools_were_open && !app.tools_panel.open) || (review_was_open && !app.ws.review);
    // A click on the title bar or on a surface took the keys from the prompt;
    // once nothing is left open the user is back at it.
    sync_open_surfaces(app, f);
    // Opening a menu from the title bar also yields an action, but then an overlay is open and the
    // prompt stays without the keys.
    const bool back_at_prompt = (overlay_was_open || !bar_actions.empty()) && !overlay_open(app);
    if (app.ws.tabs.size() != tabs_before || app.ws.active_tab != active_before || panel_closed || back_at_prompt) {
        if (pane::Pane* pane = focused_pane(app)) {
            pane->focus_prompt = true;
            // An agent pane's keys belong to its input.
            if (pane->agent && !pane->agent->background_view) pane->agent->focus_input = true;
        }
        // The focus flags were set after the panes were drawn, so another frame is needed for them
        // to take effect.
        f.request_repaint();
    }
    if (ctx.repaint_after) f.request_repaint_after(*ctx.repaint_after);
    // A field not drawn this frame lets go of the keys before the next.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // ImGui marks the active id as alive only if its widget was submitted in this frame, and an
    // input state exists only for text fields. The flag is therefore true just when a text field
    // that was really drawn holds the keyboard and no pane has claimed it.
    app.field_outside_panes = g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId && ImGui::GetInputTextState(g.ActiveId) &&
                              !app.active_field_in_panes;
    core::log_slow_frame(record);
}

} // namespace qov::app
