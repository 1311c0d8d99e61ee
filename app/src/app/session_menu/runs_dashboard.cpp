// app/src/app/session_menu/runs_dashboard.cpp
#include "app/src/app/session_menu/runs_dashboard.hpp"

#include <utility>
#include <array>
#include <cstdio>

#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {

namespace {

// Draws the runs page: live agent panes first, then saved conversations, both narrowed by a title
// search, with saved ones also narrowed by source. Nothing is carried out here; a click becomes a
// DashboardAction that travels back through the draw helpers to the caller of
// show_agent_runs_dashboard. Filter choices live in the caller's RunsDashboard, so they last
// between frames. The search text must pass through run_needle before run_title_matches sees it.
const widgets::Themed kPageFill = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kPrimary = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kLine = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kPill = widgets::theme_pair(widgets::Token::fill_hover);
const widgets::Themed kRowFill = widgets::theme_pair(widgets::Token::surface_card_cool);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kAmber = widgets::theme_pair(widgets::Token::warning);
const widgets::Themed kGreen = widgets::theme_pair(widgets::Token::success);
const widgets::Themed kRed = widgets::theme_pair(widgets::Token::danger);
// Tall enough for two text lines, centred 17 and 34 below the row's top.
constexpr float kRowHeight = 48;

// One clickable card row: a dot, the title and the subtitle. True when clicked.
bool run_row(ui::Frame& f, const std::string& id, ImU32 dot, float dot_radius, std::string_view title,
             std::string_view subtitle, std::string_view right_text) {
    // Read before the button is placed, since the button moves the cursor below the row.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The invisible button supplies the layout space, click and hover; the visible row is then
    // painted over the same rectangle. The id must differ between rows, or their clicks would be
    // confused.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    const ImVec2 max(at.x + width, at.y + kRowHeight);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, max, hovered ? kPill() : kRowFill(), 8);
    d.AddRect(at, max, kLine(), 8, 0, 1);
    d.AddCircleFilled(ImVec2(at.x + 14, at.y + 17), dot_radius, dot);
    const ImVec2 title_ext = f.text_extent(ui::FontFamily::Bold, 12, title);
    // Subtracting half the measured height centres the text on y 17: a 14-high title starts at 10.
    // The end pointer is passed because a string_view need not end in a null.
    d.AddText(f.font(ui::FontFamily::Bold, 12), 12, ImVec2(at.x + 28, at.y + 17 - title_ext.y / 2), kPrimary(),
              title.data(), title.data() + title.size());
    const ImVec2 sub_ext = f.text_extent(ui::FontFamily::Proportional, 10.5f, subtitle);
    d.AddText(f.font(ui::FontFamily::Proportional, 10.5f), 10.5f, ImVec2(at.x + 28, at.y + 34 - sub_ext.y / 2), kMuted(),
              subtitle.data(), subtitle.data() + subtitle.size());
    if (!right_text.empty()) {
        const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 10.5f, right_text);
        // Right-aligned: the text ends 12 before the row's edge, on the title's line.
        d.AddText(f.font(ui::FontFamily::Proportional, 10.5f), 10.5f, ImVec2(max.x - 12 - ext.x, at.y + 17 - ext.y / 2),
                  kMuted(), right_text.data(), right_text.data() + right_text.size());
    }
    return clicked;
}

// `right` is a screen coordinate, the edge the close button ends at. `action` is written only on a
// click, so an earlier value otherwise survives.
void draw_header(ui::Frame& f, float right, std::optional<DashboardAction>& action) {
    ImGui::PushFont(f.font(ui::FontFamily::Bold, 17));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kPrimary()), "Runs");
    ImGui::PopFont();
    ImGui::SameLine(0, 10);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 11, "Personal");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The padding is 8 on each side and 3 above and below, matching the text offset used below.
    const ImVec2 max(at.x + ext.x + 16, at.y + ext.y + 6);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, max, kPill(), 5);
    d.AddText(f.font(ui::FontFamily::Proportional, 11), 11, ImVec2(at.x + 8, at.y + 3), kPrimary(), "Personal");
    // Draw-list shapes take no layout space, so this reserves the pill's area for the items that
    // follow.
    ImGui::Dummy(ImVec2(max.x - at.x, max.y - at.y));
    // The button's width is worked out before it is drawn, because its left edge depends on it.
    const float new_width = f.text_extent(ui::FontFamily::Proportional, 12, "New agent").x + 2 * ImGui::GetStyle().FramePadding.x;
    // SameLine wants an offset from the window, hence the subtraction. With right 1000, a window
    // at 24 and a button 80 wide, the offset is 868: the button covers 892 to 972, leaving a gap
    // of 6 before the close button at 978.
    ImGui::SameLine(right - 22 - 6 - new_width - ImGui::GetWindowPos().x);
    if (widgets::primary_button(f, "New agent")) action = DashboardAction{DashboardAction::Kind::NewAgent};
    ImGui::SameLine(right - 22 - ImGui::GetWindowPos().x);
    if (widgets::close_button(f, "runs_close", 22, 13)) action = DashboardAction{DashboardAction::Kind::Close};
}

using records::ConversationSource;
// Also the order of the choices in the source menu.
constexpr std::array<ConversationSource, 4> kSources{ConversationSource::App, ConversationSource::Orchestrator,
                                                     ConversationSource::Worker, ConversationSource::Remote};

void draw_filters(ui::Frame& f, RunsDashboard& state) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::SetNextItemWidth(130);
    const std::string face =
        state.source_filter ? std::string(conversation_source_label(*state.source_filter)) : std::string("Source: All");
    if (ImGui::BeginCombo("##runs_source", face.c_str())) {
        // "All" is stored as an empty filter, not as a source of its own.
        if (ImGui::Selectable("All", !state.source_filter)) state.source_filter.reset();
        for (ConversationSource source : kSources)
            if (ImGui::Selectable(std::string(conversation_source_label(source)).c_str(), state.source_filter == source))
                state.source_filter = source;
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
    ImGui::SetNextItemWidth(220);
    // The request is cleared as it is read, so focus is taken once and the user can leave the
    // field afterwards. It has to come before the field it applies to.
    if (std::exchange(state.focus_query, false)) f.focus_next_field();
    widgets::input_text("##runs_query", state.query, 0, "Search runs");
    ImGui::PopFont();
}

// `needle` must already be trimmed and lower-cased. Live rows keep the order given, as do saved
// ones.
void draw_agent_run_rows(ui::Frame& f, const std::vector<AgentPaneRow>& live,
                         const std::vector<agent::convo::ConversationEntry>& saved, const std::string& needle,
                         std::optional<ConversationSource> source, std::optional<DashboardAction>& action) {
    std::vector<const AgentPaneRow*> active;
    for (const AgentPaneRow& row : live)
        if (run_title_matches(needle, row.title.value_or(""))) active.push_back(&row);
    // A chosen source is a saved conversation's: live agents have none.
    const bool any_active = !active.empty() && !source;
    if (any_active) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kMuted()), "ACTIVE");
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0, 4));
        for (const AgentPaneRow* row : active) {
            // Tested in the same order as agent_run_subtitle, so dot and words agree: a pane that
            // is both busy and needs attention is amber.
            const ImU32 dot = row->needs_attention ? kAmber() : row->busy ? kAccent() : row->failure ? kRed() : kGreen();
            // The "live" and "saved" prefixes keep the two lists' widget ids apart.
            if (run_row(f, "live" + std::to_string(row->pane_id), dot, 4, row->title.value_or(""), agent_run_subtitle(*row), ""))
                action = DashboardAction{DashboardAction::Kind::Focus, {}, row->tab_index, row->pane_id};
        }
        ImGui::Dummy(ImVec2(0, 12));
    }
    // Tracks rows that passed the filters, not the size of the list, so the empty message also
    // appears when everything was filtered out.
    bool any_saved = false;
    for (const agent::convo::ConversationEntry& entry : saved) {
        if ((source && entry.source != *source) || !run_title_matches(needle, entry.title)) continue;
        any_saved = true;
        if (run_row(f, "saved" + entry.path.string(), kAccent(), 3.5f, entry.title, saved_run_subtitle(entry),
                    core::format_time_ago(entry.updated)))
            action = DashboardAction{DashboardAction::Kind::OpenConversation, entry.path};
    }
    if (any_saved || any_active) return;
    ImGui::Dummy(ImVec2(0, 30));
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12, "No runs match");
    // Centres the message: with 600 available and text 80 wide, it moves right by 260.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - ext.x) / 2);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kMuted()), "No runs match");
    ImGui::PopFont();
}

} // namespace

// The first state that holds wins: attention, then busy, then failure, then idle. The failure text
// is read only once it is known to be present.
std::string agent_run_subtitle(const AgentPaneRow& row) {
    std::string text = row.needs_attention ? "blocked — waiting for approval"
                       : row.busy          ? "running"
                       : row.failure       ? "failed — " + *row.failure
                                           : "idle";
    if (!row.model.empty()) text += " · " + row.model;
    return text;
}

// Trimming means a query of only spaces becomes empty and so matches every title.
std::string run_needle(std::string_view query) { return platform::lower_unicode(platform::trim_unicode(query)); }

// Only the title is lower-cased here, so a needle with capitals would not match; "fix" finds "Fix
// build". An empty needle also accepts untitled runs.
bool run_title_matches(std::string_view needle, std::string_view title) {
    return needle.empty() || platform::lower_unicode(title).find(needle) != std::string::npos;
}

std::string_view conversation_source_label(records::ConversationSource source) {
    switch (source) {
    case ConversationSource::App: return "App";
    case ConversationSource::Orchestrator: return "Orchestrator";
    case ConversationSource::Worker: return "Worker";
    case ConversationSource::Remote: return "Remote";
    }
    // Reached only by a value outside the listed enumerators; it is labelled as App.
    return "App";
}

std::string saved_run_subtitle(const agent::convo::ConversationEntry& entry) {
    std::string text = "Source: " + std::string(conversation_source_label(entry.source));
    if (!entry.cwd.empty()) text += " · " + shell::tilde_path(entry.cwd);
    if (!entry.model.empty()) text += " · " + entry.model;
    // Without turns, the token and time figures are left out.
    if (entry.turns == 0) return text;
    char tokens[32], seconds[32];
    // Exact up to 9999, then in thousands with one decimal: 12345 becomes "12.3k".
    if (entry.tokens <= 9999) std::snprintf(tokens, sizeof tokens, "%u", entry.tokens);
    else std::snprintf(tokens, sizeof tokens, "%.1fk", entry.tokens / 1000.0);
    // Milliseconds to seconds with one decimal: 1500 becomes "1.5s".
    std::snprintf(seconds, sizeof seconds, "%.1fs", static_cast<double>(entry.total_ms) / 1000.0);
    text += " · " + std::to_string(entry.turns) + (entry.turns == 1 ? " turn" : " turns") + " · " + tokens + " tokens · " + seconds;
    return text;
}

std::optional<DashboardAction> show_agent_runs_dashboard(ui::Frame& f, const ui::Rect& page, RunsDashboard& state,
                                                         const std::vector<AgentPaneRow>& live,
                                                         const std::vector<agent::convo::ConversationEntry>& saved) {
    // This is the outer window's draw list, fetched before the child regions begin, so the fill
    // and the top line are not clipped to a child.
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(page.min, page.max, kPageFill());
    // Escape returns before any widget is drawn, so no click from the same frame can compete with
    // Close.
    if (f.key_pressed(ImGuiKey_Escape)) return DashboardAction{DashboardAction::Kind::Close};
    std::optional<DashboardAction> action;
    const ImVec2 inner_min(page.min.x + 24, page.min.y + 16), inner_max(page.max.x - 24, page.max.y - 12);
    ImGui::SetCursorScreenPos(inner_min);
    // The clamps matter on a page smaller than its margins: ImGui reads a negative size as a
    // distance from the far edge.
    if (ImGui::BeginChild("runs_page", ImVec2(std::max(0.0f, inner_max.x - inner_min.x), std::max(0.0f, inner_max.y - inner_min.y)))) {
        draw_header(f, inner_max.x, action);
        ImGui::Dummy(ImVec2(0, 10));
        draw_filters(f, state);
        ImGui::Dummy(ImVec2(0, 12));
        // Computed after the filters are drawn, so text typed in this frame already narrows the
        // rows.
        const std::string needle = run_needle(state.query);
        // The rows scroll in their own child region, leaving the header and filters in place.
        if (ImGui::BeginChild("runs_rows")) draw_agent_run_rows(f, live, saved, needle, state.source_filter, action);
        ImGui::EndChild();
    }
    // Both EndChild calls sit outside their ifs because ImGui requires one for each BeginChild,
    // even when it returns false; EndCombo, by contrast, is called only for an open combo.
    ImGui::EndChild();
    d.AddLine(ImVec2(page.min.x, page.min.y + 0.5f), ImVec2(page.max.x, page.min.y + 0.5f), kLine(), 1);
    return action;
}

} // namespace qov::app
