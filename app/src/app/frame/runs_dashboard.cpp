// app/src/app/frame/runs_dashboard.cpp
#include "app/src/app/frame/runs_dashboard.hpp"

#include "app/src/app/frame/shortcuts.hpp"
#include "app/src/app/frame/theme.hpp"
#include "app/src/app/frame/widgets.hpp"
#include "app/src/core/text_helpers.hpp"

namespace qov::app {

namespace {

// Draws a searchable page of live agent panes and saved conversations and reports what the user
// picked. Apart from the search text it changes no state: the header and the rows write into one
// shared optional action, which show_agent_runs_dashboard returns for the caller to carry out. The
// search field is drawn before the rows, so an edit filters them in the same frame.
const Themed kPageFill{rgb(245, 245, 246), rgb(12, 12, 12)};
const Themed kPrimary{rgb(23, 24, 27), rgb(225, 225, 225)};
const Themed kMuted{rgb(95, 97, 103), rgb(128, 128, 128)};
const Themed kLine{rgb(216, 217, 220), rgb(36, 36, 36)};
const Themed kPill{rgb(235, 236, 239), rgb(28, 28, 28)};
const Themed kRowFill{rgb(255, 255, 255), rgb(22, 24, 27)};
const Themed kAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kAmber{rgb(125, 88, 0), rgb(232, 180, 76)};
const Themed kGreen{rgb(15, 110, 42), rgb(61, 191, 88)};
constexpr float kRowHeight = 48;

// One clickable card row: a dot, the title and the subtitle. True when clicked.
bool run_row(ui::Frame& f, const std::string& id, ImU32 dot, float dot_radius, std::string_view title,
             std::string_view subtitle, std::string_view right_text) {
    // Read before the button is placed, since that moves the cursor; the card is then painted by
    // hand over the button's area.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    const ImVec2 max(at.x + width, at.y + kRowHeight);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, max, hovered ? kPill() : kRowFill(), 8);
    d.AddRect(at, max, kLine(), 8, 0, 1);
    d.AddCircleFilled(ImVec2(at.x + 14, at.y + 17), dot_radius, dot);
    // Texts are centred on fixed lines, 17 and 34 below the card's top: a title 14 high starts at
    // 10.
    const ImVec2 title_ext = f.text_extent(ui::FontFamily::Bold, 12, title);
    d.AddText(f.font(ui::FontFamily::Bold, 12), 12, ImVec2(at.x + 28, at.y + 17 - title_ext.y / 2), kPrimary(),
              title.data(), title.data() + title.size());
    const ImVec2 sub_ext = f.text_extent(ui::FontFamily::Proportional, 10.5f, subtitle);
    d.AddText(f.font(ui::FontFamily::Proportional, 10.5f), 10.5f, ImVec2(at.x + 28, at.y + 34 - sub_ext.y / 2), kMuted(),
              subtitle.data(), subtitle.data() + subtitle.size());
    if (!right_text.empty()) {
        const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 10.5f, right_text);
        // Aligned to end 12 short of the right edge: in a row 400 wide, a text 60 wide starts at
        // 328.
        d.AddText(f.font(ui::FontFamily::Proportional, 10.5f), 10.5f, ImVec2(max.x - 12 - ext.x, at.y + 17 - ext.y / 2),
                  kMuted(), right_text.data(), right_text.data() + right_text.size());
    }
    return clicked;
}

void draw_header(ui::Frame& f, float right, std::optional<DashboardAction>& action) {
    ImGui::PushFont(f.font(ui::FontFamily::Bold, 17));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kPrimary()), "Runs");
    ImGui::PopFont();
    ImGui::SameLine(0, 10);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 11, "Personal");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Leaves 8 on each side of the text and 3 above and below it.
    const ImVec2 max(at.x + ext.x + 16, at.y + ext.y + 6);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, max, kPill(), 5);
    d.AddText(f.font(ui::FontFamily::Proportional, 11), 11, ImVec2(at.x + 8, at.y + 3), kPrimary(), "Personal");
    // Draw-list shapes take no room in the layout, so this reserves the pill's space for the
    // SameLine calls that follow.
    ImGui::Dummy(ImVec2(max.x - at.x, max.y - at.y));
    // Measured in advance to place the button from the right; it has to agree with the font and
    // padding primary_button uses.
    const float new_width = f.text_extent(ui::FontFamily::Proportional, 12, "New agent").x + 2 * ImGui::GetStyle().FramePadding.x;
    // SameLine wants an offset inside the window while right is a screen position, hence the
    // window's own position is taken off. With right at 1000, the window at 100 and a button 90
    // wide: 1000 - 22 - 6 - 90 - 100 = 782.
    ImGui::SameLine(right - 22 - 6 - new_width - ImGui::GetWindowPos().x);
    if (primary_button(f, "New agent")) action = DashboardAction{DashboardAction::Kind::NewAgent};
    ImGui::SameLine(right - 22 - ImGui::GetWindowPos().x);
    if (close_button(f, "runs_close", 22, 13)) action = DashboardAction{DashboardAction::Kind::Close};
}

void draw_rows(ui::Frame& f, const std::string& search, const std::vector<AgentPaneRow>& live,
               const std::vector<convo::ConversationEntry>& saved, std::optional<DashboardAction>& action) {
    bool heading = false;
    for (const AgentPaneRow& row : live) {
        const std::string title = row.title.value_or("");
        if (!run_title_matches(search, title)) continue;
        // Drawn with the first matching row, so a search that hides all live rows hides the
        // heading too.
        if (!heading) {
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10));
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kMuted()), "ACTIVE");
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 4));
            heading = true;
        }
        // Attention wins over busy, in the same order as agent_run_subtitle, so dot and text
        // agree.
        const ImU32 dot = row.needs_attention ? kAmber() : row.busy ? kAccent() : kGreen();
        // The id is built from the pane id, and for saved rows from the path, so rows with equal
        // titles are still separate buttons.
        if (run_row(f, "live" + std::to_string(row.pane_id), dot, 4, title, agent_run_subtitle(row), ""))
            action = DashboardAction{DashboardAction::Kind::Focus, {}, row.tab_index, row.pane_id};
    }
    if (heading) ImGui::Dummy(ImVec2(0, 12));
    bool any_saved = false;
    for (const convo::ConversationEntry& entry : saved) {
        if (!run_title_matches(search, entry.title)) continue;
        any_saved = true;
        if (run_row(f, "saved" + entry.path.string(), kAccent(), 3.5f, entry.title, "", format_time_ago(entry.updated)))
            action = DashboardAction{DashboardAction::Kind::OpenConversation, entry.path};
    }
    if (any_saved) return;
    ImGui::Dummy(ImVec2(0, 30));
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12, "No runs match");
    // Centres the text: with 500 available and a text 80 wide it moves right by 210.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - ext.x) / 2);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kMuted()), "No runs match");
    ImGui::PopFont();
}

} // namespace

// A busy row with model "m1" reads "running · m1"; without a model the separator is left out too.
std::string agent_run_subtitle(const AgentPaneRow& row) {
    std::string text = row.needs_attention ? "blocked — waiting for approval" : row.busy ? "running" : "idle";
    if (!row.model.empty()) text += " · " + row.model;
    return text;
}

bool run_title_matches(std::string_view search, std::string_view title) {
    // Both sides go through the same preparation before the substring search. A query that is
    // empty after it matches every title, even an empty one.
    const std::string needle = prepare_shortcut_query(search);
    return needle.empty() || prepare_shortcut_query(title).find(needle) != std::string::npos;
}

std::optional<DashboardAction> show_agent_runs_dashboard(ui::Frame& f, const ui::Rect& page, RunsDashboard& state,
                                                         const std::vector<AgentPaneRow>& live,
                                                         const std::vector<convo::ConversationEntry>& saved) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(page.min, page.max, kPageFill());
    // Returns before any widget is drawn, so on this frame the page is only its background.
    if (f.key_pressed(ImGuiKey_Escape)) return DashboardAction{DashboardAction::Kind::Close};
    std::optional<DashboardAction> action;
    const ImVec2 inner_min(page.min.x + 24, page.min.y + 16), inner_max(page.max.x - 24, page.max.y - 12);
    ImGui::SetCursorScreenPos(inner_min);
    // Held at zero because the toolkit reads a negative child size as a distance from the far
    // edge.
    if (ImGui::BeginChild("runs_page", ImVec2(std::max(0.0f, inner_max.x - inner_min.x), std::max(0.0f, inner_max.y - inner_min.y)))) {
        draw_header(f, inner_max.x, action);
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
        ImGui::SetNextItemWidth(220);
        input_text("##runs_query", state.query, 0, "Search runs");
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0, 12));
        // The rows have their own child window, so they scroll while the header and search field
        // stay put.
        if (ImGui::BeginChild("runs_rows")) draw_rows(f, state.query, live, saved, action);
        // EndChild must be called even when BeginChild returned false, so both calls stand outside
        // their if.
        ImGui::EndChild();
    }
    ImGui::EndChild();
    // The half pixel centres the one-pixel line on a pixel row.
    d.AddLine(ImVec2(page.min.x, page.min.y + 0.5f), ImVec2(page.max.x, page.min.y + 0.5f), kLine(), 1);
    return action;
}

} // namespace qov::app
