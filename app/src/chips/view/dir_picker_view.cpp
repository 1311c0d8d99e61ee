// app/src/chips/view/dir_picker_view.cpp
#include "app/src/chips/view/dir_picker_view.hpp"

#include <algorithm>

#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "ui/src/text_field.hpp"

namespace qov::chips::view {

namespace {

using chips::DirRow;

// Runs the directory popup for one frame, from a fresh listing to a single result. Keys are taken
// and the selection is settled before drawing, because the popup's height depends on the rows and
// the filter field must not get those keys first. The backdrop, the rows, the footer and the keys
// each only record what happened; the end of show_dir_picker turns that into one answer by a fixed
// priority. Filter, selection and focus request stay in the caller's DirPickerState between
// frames.
constexpr float kWidth = 360, kRowHeight = 26;
constexpr std::size_t kVisibleRows = 14;

struct Colours {
    ImU32 fill, border, search_fill, text, muted, hover, accent, selected_text;
};
Colours colours(bool light) {
    // Filled by position, so the order must match the members of Colours. Hover gets the
    // fill_selected token, while the selected row itself is filled with the accent.
    return {widgets::theme_colour(widgets::Token::surface_note, light), widgets::theme_colour(widgets::Token::stroke, light),
            widgets::theme_colour(widgets::Token::fill_search, light), widgets::theme_colour(widgets::Token::text_primary, light),
            widgets::theme_colour(widgets::Token::text_dir_muted, light),
            widgets::theme_colour(widgets::Token::fill_selected, light), widgets::theme_colour(widgets::Token::accent, light),
            widgets::theme_colour(widgets::Token::text_on_accent, light)};
}

// An invisible button over the whole screen; a click that reaches it counts as a click beside the
// popup. end_area is called whether or not begin_area returned true.
bool modal_backdrop(ui::Frame& f, std::uint64_t pane_id) {
    const ui::Rect screen = f.screen_rect();
    bool clicked = false;
    const std::string id = "dir_picker_bd_" + std::to_string(pane_id);
    if (f.begin_area(ui::area(id, ui::Layer::Foreground).at(ImVec2(0, 0)).sized(ImVec2(screen.width(), screen.height())))) {
        ImGui::SetCursorScreenPos(screen.min);
        clicked = ImGui::InvisibleButton("##backdrop", ImVec2(screen.width(), screen.height()));
    }
    f.end_area();
    return clicked;
}

// One row; true when it was picked.
bool draw_dir_row(ui::Frame& f, const Colours& c, const DirRow& row, std::size_t index, bool selected) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImFont* small = f.font(ui::FontFamily::Proportional, 12.5f);
    // Info rows take the same height as the others but have no button, so they can be neither
    // hovered nor clicked.
    if (row.kind == DirRow::Kind::Info) {
        ImGui::Dummy(ImVec2(kWidth, kRowHeight));
        d.AddText(small, 12.5f, ImVec2(at.x + 14, at.y + (kRowHeight - 12.5f) / 2), c.muted, row.text.c_str());
        return false;
    }
    const bool clicked = ImGui::InvisibleButton(("dir_row" + std::to_string(index)).c_str(), ImVec2(kWidth, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    const ImVec2 end(at.x + kWidth, at.y + kRowHeight);
    ImU32 ink = c.text;
    // Selection wins over hover and also changes the ink, which the folder glyph and the text
    // below share.
    if (selected) d.AddRectFilled(at, end, c.accent), ink = c.selected_text;
    else if (hovered) d.AddRectFilled(at, end, c.hover);
    ImFont* font = f.font(ui::FontFamily::Proportional, 13);
    const float text_y = at.y + (kRowHeight - 13) / 2;
    if (row.kind == DirRow::Kind::Parent) {
        d.AddText(font, 13, ImVec2(at.x + 14, text_y), ink, "↑  .. (Parent Directory)");
    } else {
        const ImVec2 icon(at.x + 14, at.y + (kRowHeight - 11) / 2);
        widgets::paint_folder_glyph(d, ImVec2(icon.x, icon.y + 2), ImVec2(icon.x + 12, icon.y + 11), ink, 1.1f);
        // Long names are cut at the row's edge. `true` intersects with the clip already set;
        // otherwise a row half scrolled out would paint beyond the list.
        d.PushClipRect(at, end, true);
        d.AddText(font, 13, ImVec2(at.x + 34, text_y), ink, row.text.c_str());
        d.PopClipRect();
        // The text starts at 34, so a name wider than 326 pixels is cut off and gets a tooltip.
        // The "%s" keeps a percent sign in a directory name from being read as a format.
        if (hovered && 34 + f.text_extent(ui::FontFamily::Proportional, 13, row.text).x > kWidth)
            ImGui::SetTooltip("%s", row.text.c_str());
    }
    return clicked;
}

void separator(const Colours& c) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + kWidth, at.y), c.border);
    ImGui::Dummy(ImVec2(kWidth, 1));
}

} // namespace

DirPickerResult show_dir_picker(ui::Frame& f, std::uint64_t pane_id, const ui::Rect& anchor,
                                const std::filesystem::path& working_directory, chips::DirPickerState& state,
                                bool light) {
    // Must come before dir_picker_rows, which would otherwise build its rows from the old listing.
    if (chips::dir_picker_stale(state, working_directory)) chips::load_dir_picker(state, working_directory);
    DirPickerResult result;
    const bool outside = modal_backdrop(f, pane_id);
    const std::vector<DirRow> rows = chips::dir_picker_rows(state, working_directory);
    bool moved = false, enter = false;
    // With nothing but Info rows, or no rows, the arrows and Enter are not taken and there is
    // nothing to pick.
    const bool any_selectable =
        std::any_of(rows.begin(), rows.end(), [](const DirRow& r) { return r.kind != DirRow::Kind::Info; });
    if (any_selectable) {
        const bool down = f.consume_key(ui::kNoModifiers, ImGuiKey_DownArrow);
        const bool up = f.consume_key(ui::kNoModifiers, ImGuiKey_UpArrow);
        moved = up || down;
        // Runs even when no arrow was pressed, so the kept index is checked against this frame's
        // rows.
        state.selected = chips::dir_picker_selection(rows, state.selected, up, down);
        enter = f.consume_key(ui::kNoModifiers, ImGuiKey_Enter) || f.consume_key(ui::kNoModifiers, ImGuiKey_KeypadEnter);
    } else {
        state.selected = 0;
    }
    const Colours c = colours(light);
    const float list_height = kRowHeight * static_cast<float>(std::min(rows.size(), kVisibleRows));
    // Adds up the parts in drawing order: margin, field, gap, line, gap, list, gap, line, footer,
    // margin. With 3 rows the list is 78 and the popup 162; from 14 rows on they stay at 364 and
    // 448. A change to the layout below must be made here too.
    const float height = 8 + 28 + 4 + 1 + 4 + list_height + 4 + 1 + kRowHeight + 8;
    // Sits 8 pixels above the chip but never higher than 8 from the top: a chip at 600 with height
    // 162 gives 430, and one at 300 with height 448 would give -156, so 8 is used.
    const ImVec2 at(anchor.min.x, std::max(8.0f, anchor.min.y - 8 - height));
    bool reveal = false;
    std::optional<std::size_t> picked;
    const std::string area_id = "dir_picker_" + std::to_string(pane_id);
    if (f.begin_area(ui::area(area_id, ui::Layer::Foreground).at(at).sized(ImVec2(kWidth, height)))) {
        ImGui::PushID(area_id.c_str());
        // Rows and gaps are laid out exactly, not with the toolkit's spacing.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // The popup's own draw list, used for frame, field and footer; draw_dir_row fetches the
        // list of the scrolling child instead.
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(at, ImVec2(at.x + kWidth, at.y + height), c.fill, 6);
        d.AddRect(at, ImVec2(at.x + kWidth, at.y + height), c.border, 6);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 8));
        const ImVec2 search = ImGui::GetCursorScreenPos();
        d.AddRectFilled(ImVec2(search.x + 8, search.y), ImVec2(search.x + kWidth - 8, search.y + 28), c.search_fill, 4);
        ImGui::SetCursorScreenPos(ImVec2(search.x + 16, search.y + 4));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
        ImGui::PushStyleColor(ImGuiCol_Text, c.text);
        ImGui::SetNextItemWidth(328);
        // Cleared once served, so that the field is not given the focus again in every frame.
        if (state.focus_request) {
            f.focus_next_field();
            state.focus_request = false;
        }
        // `rows` still holds the old filter's result here; the next frame filters anew and starts
        // from the top row.
        if (ui::input_string(("##dir_search" + std::to_string(pane_id)).c_str(), "Search directories...", state.filter))
            state.selected = 0;
        ImGui::PopStyleColor(2);
        ImGui::PopFont();
        ImGui::SetCursorScreenPos(ImVec2(at.x, search.y + 28 + 4));
        separator(c);
        ImGui::Dummy(ImVec2(0, 4));
        const ImGuiWindowFlags scroll_flags = rows.size() <= kVisibleRows ? ImGuiWindowFlags_NoScrollbar : 0;
        if (ImGui::BeginChild(("scroll" + std::to_string(pane_id)).c_str(), ImVec2(kWidth, list_height), 0, scroll_flags)) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const bool selected = i == state.selected && rows[i].kind != DirRow::Kind::Info;
                if (selected && moved) ImGui::SetScrollHereY();
                if (draw_dir_row(f, c, rows[i], i, selected)) picked = i;
            }
        }
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 4));
        separator(c);
        const ImVec2 footer = ImGui::GetCursorScreenPos();
        reveal = ImGui::InvisibleButton("reveal", ImVec2(kWidth, kRowHeight));
        if (ImGui::IsItemHovered()) {
            d.AddRectFilled(footer, ImVec2(footer.x + kWidth, footer.y + kRowHeight), c.hover);
            f.set_cursor(ui::CursorIcon::PointingHand);
        }
        d.AddText(f.font(ui::FontFamily::Proportional, 12.5f), 12.5f,
                  ImVec2(footer.x + 14, footer.y + (kRowHeight - 12.5f) / 2), c.muted, "Reveal in file manager");
        ImGui::PopStyleVar(2);
        ImGui::PopID();
    }
    f.end_area();
    // A click wins over Enter. any_selectable also means `rows` is not empty, so even a selection
    // just reset to 0 is a valid index.
    if (!picked && enter && any_selectable) picked = state.selected;
    // Closing beats the footer, and the footer beats a picked row. If the picked row is an Info
    // row, no branch matches and the result keeps its default kind.
    if (outside || f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) result.kind = DirPickerResult::Kind::Close;
    else if (reveal) result.kind = DirPickerResult::Kind::Reveal;
    else if (picked && rows[*picked].kind == DirRow::Kind::Parent) result.kind = DirPickerResult::Kind::Parent;
    else if (picked && rows[*picked].kind == DirRow::Kind::Directory) result = {DirPickerResult::Kind::Directory, rows[*picked].text};
    return result;
}

} // namespace qov::chips::view
