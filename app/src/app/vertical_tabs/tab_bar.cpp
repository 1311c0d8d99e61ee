// app/src/app/vertical_tabs/tab_bar.cpp
#include "app/src/app/vertical_tabs/tab_bar.hpp"

#include <algorithm>

#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/app/vertical_tabs/rows.hpp"
#include "app/src/app/vertical_tabs/view_options.hpp"
#include "imgui_internal.h"
#include "platform/src/text.hpp"

namespace qov::app {

namespace {

// Draws the vertical tab bar and turns pointer input into one action per frame. Rows are gathered
// from the workspace beforehand by collect_bar_rows; show_vertical_tab_bar then filters them by
// the search text, splits them into agent and terminal sections, and draws them beneath a fixed
// header. Header, rows and options panel write to the same action in that order, so a later writer
// replaces an earlier one. The view state lives outside the bar and is changed through references,
// although TabBarState itself is passed by value.
const widgets::Themed kBarFill = widgets::theme_pair(widgets::Token::surface_bar);
const widgets::Themed kDivider = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kPrimary = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kIconDisc = widgets::theme_pair(widgets::Token::surface);

constexpr float kIconCell = 20, kStroke = 1.3f;

// A 20 x 20 clickable cell whose id comes from its text alone.
bool icon_button(const char* id) {
    // The override replaces the id stack's seed, so the id doesn't depend on the enclosing window.
    // Both buttons use the inner name "icon" and differ only through this seed.
    ImGui::PushOverrideID(ImHashStr(id));
    const bool clicked = ImGui::InvisibleButton("icon", ImVec2(kIconCell, kIconCell));
    ImGui::PopID();
    return clicked;
}

// Reads the rectangle of the last submitted item, so call it before submitting another one.
ImVec2 item_centre() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
}

void paint_sliders_icon(ImDrawList& d, ImVec2 c, ImU32 colour) {
    d.AddLine(ImVec2(c.x - 7, c.y - 3), ImVec2(c.x + 7, c.y - 3), colour, kStroke);
    d.AddLine(ImVec2(c.x - 7, c.y + 3), ImVec2(c.x + 7, c.y + 3), colour, kStroke);
    for (ImVec2 knob : {ImVec2(c.x + 3, c.y - 3), ImVec2(c.x - 3, c.y + 3)}) {
        d.AddCircleFilled(knob, 2.4f, colour);
        // The ring in the disc colour separates each knob visually from the line running through
        // it.
        d.AddCircle(knob, 2.4f, kIconDisc(), 0, 1.0f);
    }
}

struct HeaderResult {
    bool sliders_clicked = false;
    bool search_active = false;
};

// The search field between its icon and the two buttons.
HeaderResult draw_tab_bar_sliders(ui::Frame& f, TabBarState& state, TabBarAction& action) {
    HeaderResult result;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImGui::Dummy(ImVec2(16, 16));
    widgets::paint_magnifier(d, item_centre(), 4.0f, 3.5f, kMuted(), kStroke);
    ImGui::SameLine(0, 2);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    // Leaves room for two 20-wide buttons, their spacing and 8 spare, but never goes below 40.
    // With 200 available and a spacing of 8, the field gets 200 - 56 - 8 = 136.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 2 * (spacing + kIconCell) - 8));
    widgets::input_text("##vt_search", state.search, 0, "Search tabs…");
    // Refers to the last item, so it has to follow the field before anything else is submitted.
    result.search_active = ImGui::IsItemActive();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    if (icon_button("vt_sliders")) {
        // Toggled before the icon is painted, so its colour shows the new state in the same frame.
        // The click is also reported, because the closing test must tell it from a click
        // elsewhere.
        state.options_open = !state.options_open;
        result.sliders_clicked = true;
    }
    paint_sliders_icon(d, item_centre(), state.options_open ? kPrimary() : kMuted());
    ImGui::SameLine();
    if (icon_button("vt_plus"))
        action = TabBarAction{TabBarAction::Kind::OpenNewTabMenu, 0, 0,
                              ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 4)};
    // Hover and centre still refer to the plus button, since setting the action submits no item.
    const ImU32 plus = ImGui::IsItemHovered() ? kPrimary() : kMuted();
    const ImVec2 c = item_centre();
    d.AddLine(ImVec2(c.x - 6.5f, c.y), ImVec2(c.x + 6.5f, c.y), plus, kStroke);
    d.AddLine(ImVec2(c.x, c.y - 6.5f), ImVec2(c.x, c.y + 6.5f), plus, kStroke);
    return result;
}

// Draws one section and passes on what its rows report. An action from a row overwrites whatever
// `action` held, while a row with nothing to report leaves it alone.
void draw_tab_section(ui::Frame& f, const char* header, const std::vector<const TabRow*>& rows, float row_height,
                      const records::TabSettings& settings, TabBarState& state, RenameArgs& rename,
                      TabBarAction& action) {
    if (rows.empty()) return;
    if (header) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 22));
        const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 10, header);
        ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, 10), 10,
                                            ImVec2(at.x + 14, at.y + 11 - ext.y / 2), kMuted(), header);
    }
    for (const TabRow* row : rows) {
        // An empty rename.pane_id equals no id, so outside rename mode every row is drawn
        // normally.
        const bool renaming = rename.pane_id == row->pane_id;
        const TabBarAction got = draw_tab_row(f, *row, row_height, settings, state, rename, renaming);
        if (got.kind != TabBarAction::Kind::NoAction) action = got;
        // The caller has set vertical item spacing to 0, so rows sit exactly 3 apart: 66-high rows
        // start every 69.
        ImGui::Dummy(ImVec2(0, 3));
    }
}

} // namespace

std::vector<TabRow> collect_bar_rows(const Workspace& ws, const records::TabSettings& settings) {
    // Counted before the loop because each row needs the total: a session is only marked as lone
    // when at most one foreground tab exists.
    const std::size_t foreground =
        std::count_if(ws.tabs.begin(), ws.tabs.end(), [](const pane::Tab& tab) { return !tab.background; });
    const tab_configs::LoadedTabConfig* config = default_tab_config(ws);
    std::vector<TabRow> rows;
    for (std::size_t i = 0; i < ws.tabs.size(); ++i) {
        const pane::Tab& tab = ws.tabs[i];
        if (tab.background) continue;
        RowContext context;
        context.one_row_per_tab = settings.view_as == records::ViewAs::Tabs;
        context.summary_rows = settings.tab_item == records::TabItem::Summary;
        context.tab = &tab;
        // The index counts background tabs too, so it addresses ws.tabs directly. If tab 0 is in
        // the background, the first row carries index 1.
        context.tab_index = i;
        context.is_active = i == ws.active_tab;
        context.plain_tab = !tab.title && !tab.colour;
        // True when there is no default configuration or when the default one has parameters.
        context.no_instant_default = !config || !config->config.params.empty();
        context.foreground_tabs = foreground;
        collect_session_rows(tab.root, context, rows);
    }
    return rows;
}

bool tab_row_matches(const TabRow& row, std::string_view lowered_query) {
    if (lowered_query.empty()) return true;
    // Joining the fields lets a query run across them: title "Build", directory "~/app" and branch
    // "main" become "build ~/app main", which "app main" matches. The query must already be
    // lower-cased, as only the row's text is converted here.
    const std::string joined = row.title + " " + row.directory + " " + row.branch.value_or("");
    return platform::lower_unicode(joined).find(lowered_query) != std::string::npos;
}

// The sections hold pointers into `rows`, so that vector must outlive them and must not be resized
// meanwhile. Headers depend on the filtered agents: a search that hides every agent row also
// removes the headings.
TabSections tab_sections(const std::vector<TabRow>& rows, std::string_view lowered_query) {
    TabSections sections;
    for (const TabRow& row : rows) {
        if (!tab_row_matches(row, lowered_query)) continue;
        (row.is_agent ? sections.agents : sections.terminals).push_back(&row);
    }
    sections.headers = !sections.agents.empty();
    return sections;
}

float tab_row_height(records::Density density) { return density == records::Density::Expanded ? 66 : 52; }

// The click on the toggle button lies outside the panel, so without the last condition the click
// that opens the panel would close it in the same frame.
bool options_panel_closes(bool escape, bool clicked, bool pointer_inside_panel, bool sliders_clicked) {
    return escape || (clicked && !pointer_inside_panel && !sliders_clicked);
}

TabBarAction show_vertical_tab_bar(ui::Frame& f, const ui::Rect& bar_rect, const std::vector<TabRow>& rows,
                                   TabBarState state, records::TabSettings& settings, RenameArgs& rename,
                                   bool& holds_keys) {
    // With no rows this is true and has_branch is false. Both are taken from the unfiltered rows,
    // so a search doesn't change the panel's hints.
    const bool no_split = std::none_of(rows.begin(), rows.end(), [](const TabRow& r) { return r.pane_count >= 2; });
    const bool has_branch = std::any_of(rows.begin(), rows.end(), [](const TabRow& r) { return r.branch.has_value(); });
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(bar_rect.min, bar_rect.max, kBarFill());
    d.AddLine(ImVec2(bar_rect.max.x - 0.5f, bar_rect.min.y), ImVec2(bar_rect.max.x - 0.5f, bar_rect.max.y), kDivider(), 1);

    TabBarAction action;
    HeaderResult header;
    ImGui::SetCursorScreenPos(ImVec2(bar_rect.min.x + 8, bar_rect.min.y + 8));
    // The size is kept at 1 or more because ImGui reads a zero or negative child size as relative
    // to the space left.
    const ImVec2 inner(std::max(1.0f, bar_rect.width() - 16), std::max(1.0f, bar_rect.height() - 16));
    if (ImGui::BeginChild("vt_bar", inner, ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
        header = draw_tab_bar_sliders(f, state, action);
        ImGui::Dummy(ImVec2(0, 6));
        // Read before the options panel runs, so a density change made there reaches the rows in
        // the next frame.
        const float row_height = tab_row_height(settings.density);
        const std::string query = platform::lower_unicode(state.search);
        const TabSections sections = tab_sections(rows, query);
        // A child of its own, filling the remaining space, so the rows scroll while the header
        // stays in place.
        if (ImGui::BeginChild("vt_rows", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground)) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
            if (sections.headers) {
                draw_tab_section(f, "A G E N T S", sections.agents, row_height, settings, state, rename, action);
                draw_tab_section(f, "T E R M I N A L S", sections.terminals, row_height, settings, state, rename, action);
            } else {
                draw_tab_section(f, nullptr, sections.terminals, row_height, settings, state, rename, action);
            }
            ImGui::PopStyleVar();
        }
        ImGui::EndChild();
    }
    // EndChild is required whatever BeginChild returned, hence its place outside the if; the same
    // holds for the inner child.
    ImGui::EndChild();
    // When the outer child is skipped, `header` keeps its defaults and this becomes false.
    holds_keys = header.search_active;

    if (state.options_open) {
        const widgets::TabViewOptionsPopup popup = widgets::show_tab_view_options_popup(
            f, bar_rect, [&] { return show_tab_view_options_area(f, settings, no_split, has_branch); });
        // Runs after the rows, so a changed setting takes precedence over a row or header action
        // of the same frame.
        if (popup.changed) action = TabBarAction{TabBarAction::Kind::SettingsChanged};
        const bool escape = f.consume_key(ui::kNoModifiers, ImGuiKey_Escape);
        // Tested on release, the moment the toggle button also reports its click, so both are seen
        // in the same frame.
        const bool clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Right) ||
                             ImGui::IsMouseReleased(ImGuiMouseButton_Middle);
        // An empty panel rectangle counts as outside.
        const bool inside = !popup.rect.is_empty() && popup.rect.contains(ImGui::GetIO().MousePos);
        if (options_panel_closes(escape, clicked, inside, header.sliders_clicked)) state.options_open = false;
    }
    return action;
}

} // namespace qov::app
