// app/src/app/vertical_tabs/view_options.cpp
#include "app/src/app/vertical_tabs/view_options.hpp"

#include <cmath>
#include <string>

#include "app/src/widgets/theme.hpp"

namespace qov::app {

namespace {

using records::Density;
using records::TabInfo;
using records::TabItem;
using records::ViewAs;

// Builds the content of the view options panel from a few small immediate-mode controls. Each
// control draws itself, edits the setting it is bound to in place, and returns true only if the
// value really changed; show_tab_view_options_area combines those results for the bar. Layout
// follows the ImGui cursor with item spacing set to zero, so the gaps come from explicit spacers.
// Controls derive their ids from labels or positions, which is why repeated labels need separate
// id scopes.
const widgets::Themed kOutline = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kSectionLabel = widgets::theme_pair(widgets::Token::text_section_label);
const widgets::Themed kOptionInk = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kHint = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kHovered = widgets::theme_pair(widgets::Token::fill_hover);
const widgets::Themed kTrack = widgets::theme_pair(widgets::Token::fill_track);
const widgets::Themed kSelectedSegment = widgets::theme_pair(widgets::Token::border_segment);

// The track is 34 high so that a 28-high segment fits with 3 above and 3 below.
constexpr float kContentWidth = 255, kRowHeight = 26, kTrackHeight = 34;

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

void hint(ui::Frame& f, float size, const char* text) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kHint()), "%s", text);
    ImGui::PopFont();
}

// A full-width row with the check mark while `checked`; true when clicked.
bool check_row(ui::Frame& f, bool checked, std::string_view label) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The label is also the id, so two rows with the same label need different id scopes. It is
    // copied into a string because a string_view need not end in a null character.
    const bool clicked = ImGui::InvisibleButton(std::string(label).c_str(), ImVec2(width, kRowHeight));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) d.AddRectFilled(ImVec2(at.x - 6, at.y), ImVec2(at.x + width + 6, at.y + kRowHeight), kHovered(), 5);
    const float middle = at.y + kRowHeight / 2;
    if (checked) {
        const ImVec2 points[] = {ImVec2(at.x + 3, middle + 0.5f), ImVec2(at.x + 6, middle + 3.5f),
                                 ImVec2(at.x + 12, middle - 3.5f)};
        d.AddPolyline(points, 3, kOptionInk(), 0, 1.8f);
    }
    // Drawn straight into the draw list, so the text submits no item and the button remains the
    // last one.
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 13.5f, label);
    d.AddText(f.font(ui::FontFamily::Proportional, 13.5f), 13.5f, ImVec2(at.x + 26, middle - ext.y / 2), kOptionInk(),
              label.data(), label.data() + label.size());
    return clicked;
}

enum class SegmentIcon : std::uint8_t { None, List, Grid };
// One choice of a segmented_choice: the value it stores and how it is shown. With an icon set, the
// text isn't drawn.
template <class T> struct Segment {
    T value;
    std::string_view text;  // shown when there is no icon
    SegmentIcon icon = SegmentIcon::None;
};

// Paints the grid for anything but List, so callers must rule out None first.
void paint_segment_icon(ImDrawList& d, SegmentIcon icon, ImVec2 c, ImU32 colour) {
    if (icon == SegmentIcon::List) {
        for (float dy : {-4.0f, 0.0f, 4.0f}) d.AddLine(ImVec2(c.x - 7, c.y + dy), ImVec2(c.x + 7, c.y + dy), colour, 1.6f);
        return;
    }
    // Offsets of the top left corners from the centre. With sides of 4.8 the squares cover -6 to
    // -1.2 and 1.2 to 6, which leaves a gap of 2.4 and keeps the icon centred.
    for (ImVec2 corner : {ImVec2(-6, -6), ImVec2(1.2f, -6), ImVec2(-6, 1.2f), ImVec2(1.2f, 1.2f)})
        d.AddRect(ImVec2(c.x + corner.x, c.y + corner.y), ImVec2(c.x + corner.x + 4.8f, c.y + corner.y + 4.8f), colour,
                  1.2f, 0, 1.4f);
}

void options_section_label(ui::Frame& f, std::string_view text) {
    space(6);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
    ImGui::PushStyleColor(ImGuiCol_Text, kSectionLabel());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    space(8);
}

void options_divider() {
    space(12);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, 1));
    // Across the panel's side margins as well, past the body's own clipping.
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // The final false replaces the current clip rectangle rather than intersecting with it;
    // otherwise the 18 on either side would still be cut off. The matching pop restores the body's
    // clipping.
    d.PushClipRect(ImVec2(at.x - 18, at.y - 1), ImVec2(at.x + width + 18, at.y + 2), false);
    d.AddLine(ImVec2(at.x - 18, at.y + 0.5f), ImVec2(at.x + width + 18, at.y + 0.5f), kOutline(), 1);
    d.PopClipRect();
    space(4);
}

// One row of an exclusive choice: rows bound to the same variable show a single check mark, on the
// row whose value it holds. Clicking the checked row changes nothing and returns false, so no
// change is reported. check_row comes first in the condition because it also does the drawing.
template <class T> bool option_check_row(ui::Frame& f, T& bound, T value, std::string_view label) {
    if (!check_row(f, bound == value, label) || bound == value) return false;
    bound = value;
    return true;
}

bool toggle_check_row(ui::Frame& f, bool& flag, std::string_view label) {
    if (!check_row(f, flag, label)) return false;
    flag = !flag;
    return true;
}

// Lays equal segments over one track and stores the clicked value in `bound`. The track is first
// reserved as a single item, then the cursor is moved back for each segment's button. Two segments
// in a width of 255 get (255 - 6) / 2 = 124.5 each.
template <class T> bool segmented_choice(ui::Frame& f, T& bound, const std::vector<Segment<T>>& segments) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, kTrackHeight));
    // Remembers where layout goes on below the track, since placing the segments moves the cursor.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, ImVec2(at.x + width, at.y + kTrackHeight), kTrack(), 8);
    const float w = (width - 6) / static_cast<float>(segments.size());
    bool changed = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment<T>& segment = segments[i];
        const ImVec2 min(at.x + 3 + i * w, at.y + 3), max(min.x + w, min.y + 28);
        ImGui::SetCursorScreenPos(min);
        // The track's vertical position is part of the id, so several segmented controls in one
        // panel don't share ids.
        const std::string id = "seg" + std::to_string(static_cast<long>(at.y)) + "_" + std::to_string(i);
        const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(w, 28));
        // Taken before the click is applied, so a newly chosen segment gets its fill in the next
        // frame.
        const bool selected = bound == segment.value;
        if (selected) d.AddRectFilled(min, max, kSelectedSegment(), 6);
        else if (ImGui::IsItemHovered()) d.AddRectFilled(min, max, kHovered(), 6);
        const ImU32 colour = selected ? kOptionInk() : kHint();
        const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
        if (segment.icon != SegmentIcon::None) {
            paint_segment_icon(d, segment.icon, c, colour);
        } else {
            const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 13.5f, segment.text);
            d.AddText(f.font(ui::FontFamily::Proportional, 13.5f), 13.5f, ImVec2(c.x - ext.x / 2, c.y - ext.y / 2), colour,
                      segment.text.data(), segment.text.data() + segment.text.size());
        }
        if (clicked && !selected) {
            bound = segment.value;
            changed = true;
        }
    }
    // Without this, the next control would be placed relative to the last segment instead of below
    // the track.
    ImGui::SetCursorScreenPos(after);
    return changed;
}

} // namespace

bool show_tab_view_options_area(ui::Frame& f, records::TabSettings& s, bool no_split, bool has_branch) {
    bool changed = false;
    // Zero spacing makes the heights passed to space() the exact gaps between items.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushID("tab_view_options");
    // The width is fixed, while the height follows the content, which varies with the optional
    // section and the hints.
    ImGui::BeginChild("options_body", ImVec2(kContentWidth, 0), ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    options_section_label(f, "View as");
    // The results are combined with |= throughout, which always evaluates its right side. A
    // short-circuiting || would stop drawing the remaining controls once one had changed.
    changed |= segmented_choice<ViewAs>(f, s.view_as, {{ViewAs::Panes, "Panes"}, {ViewAs::Tabs, "Tabs"}});
    if (no_split) {
        space(5);
        hint(f, 10.5f, "Applies once a session is split.");
    }
    options_divider();
    // Tests the value the control above may just have written, so this section appears or
    // disappears in the same frame as the click.
    if (s.view_as == ViewAs::Tabs) {
        options_section_label(f, "Tab item");
        changed |= option_check_row(f, s.tab_item, TabItem::FocusedSession, "Focused session");
        changed |= option_check_row(f, s.tab_item, TabItem::Summary, "Summary");
        options_divider();
    }
    options_section_label(f, "Density");
    changed |= segmented_choice<Density>(
        f, s.density, {{Density::Compact, "", SegmentIcon::List}, {Density::Expanded, "", SegmentIcon::Grid}});
    options_divider();
    options_section_label(f, "Pane title as");
    // "Branch" and "Working Directory" occur here and again under the metadata section; the two
    // scopes keep their ids apart.
    ImGui::PushID("title");
    changed |= option_check_row(f, s.primary_info, TabInfo::Command, "Command / Conversation");
    changed |= option_check_row(f, s.primary_info, TabInfo::WorkingDirectory, "Working Directory");
    changed |= option_check_row(f, s.primary_info, TabInfo::Branch, "Branch");
    ImGui::PopID();
    options_divider();
    options_section_label(f, "Additional metadata");
    ImGui::PushID("subtitle");
    changed |= option_check_row(f, s.compact_subtitle, TabInfo::Branch, "Branch");
    changed |= option_check_row(f, s.compact_subtitle, TabInfo::WorkingDirectory, "Working Directory");
    ImGui::PopID();
    if (!has_branch) {
        space(4);
        hint(f, 10, "No repo: Branch shows the directory.");
    }
    options_divider();
    changed |= toggle_check_row(f, s.show_details_on_hover, "Show details on hover");
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar();
    return changed;
}

} // namespace qov::app
