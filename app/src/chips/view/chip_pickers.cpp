// app/src/chips/view/chip_pickers.cpp
#include "app/src/chips/view/chip_pickers.hpp"

#include <algorithm>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/chips/chip_bar.hpp"
#include "ui/src/text_field.hpp"

namespace qov::chips::view {

namespace {

// Draws the popups of the chips one frame at a time and reports what the user did. Both pickers
// take the same path: bring `selected` back into range, take the arrow and Enter keys, then give
// show_modal a body that lays out a header and draws the rows through scroll_rows. The answer is
// settled after the modal returns: closing comes first, then a click, then Enter on the selected
// row. Selection, search text and focus request belong to the caller, as nothing is kept here
// between frames. The read-only menu only answers whether it was closed.
const widgets::Themed kCardFill = widgets::theme_pair(widgets::Token::surface_popup);
const widgets::Themed kCardBorder = widgets::theme_pair(widgets::Token::border_popup);
const widgets::Themed kStrong = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kSelectedFill = widgets::theme_pair(widgets::Token::fill_picker_current);
const widgets::Themed kLightFill = widgets::theme_pair(widgets::Token::fill_hover_blue);
const widgets::Themed kSeparator = widgets::theme_pair(widgets::Token::separator_popup);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
// Read once at start-up, while the Themed values above are called again at each use.
const ImU32 kWhite = widgets::theme_colour(widgets::Token::white);

constexpr float kRowHeight = 30;
constexpr std::size_t kMostRows = 12;
constexpr float kBranchWidth = 300, kCardWidth = 292;

struct PickerKeys {
    bool moved = false;
    bool enter = false;
};

// Before the body: arrows wrap over the rows; Enter is taken so the search
// field never sees it.
PickerKeys list_picker_keys(ui::Frame& f, std::size_t& selected, std::size_t n) {
    const bool down = f.consume_key(ui::kNoModifiers, ImGuiKey_DownArrow);
    const bool up = f.consume_key(ui::kNoModifiers, ImGuiKey_UpArrow);
    // The step comes before any drawing, so the highlight, the scrolling and an Enter in the same
    // frame all go by the new row.
    selected = chips::list_picker_step(selected, n, up, down);
    const bool enter = f.consume_key(ui::kNoModifiers, ImGuiKey_Enter) || f.consume_key(ui::kNoModifiers, ImGuiKey_KeypadEnter);
    return {up || down, enter};
}

// Gives both pickers the same colours, row height and row limit. `below` stays false because the
// popups open above their chips.
widgets::ModalSpec picker_spec(std::string name, std::uint64_t pane_id, const ui::Rect& anchor, float width, std::size_t selected) {
    widgets::ModalSpec spec;
    spec.selected = selected;
    spec.id_salt = pane_id;
    spec.name = std::move(name);
    spec.anchor = anchor;
    spec.max_rows = kMostRows;
    spec.fill = kCardFill();
    spec.stroke = kCardBorder();
    spec.width = width;
    spec.row_height = kRowHeight;
    spec.below = false;
    return spec;
}

// One clickable row; true when clicked.
bool row_button(ui::Frame& f, std::size_t i, float width, bool& hovered) {
    // Every row's button has the label "row", so the index must be part of the id; without it
    // ImGui could not tell the rows apart.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(width, kRowHeight));
    ImGui::PopID();
    // Asks about the last submitted item, so no other item may come between the button and this
    // call.
    hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    return clicked;
}

// A short stroke down and a long one up, meeting at one point. For a row at (0, 100) the middle is
// 115 and the tick runs (16.5, 115.5), (19.5, 118.5), (25.5, 111.5), which is clear of the label
// at x 44.
void paint_check(ImDrawList& d, ImVec2 row_min) {
    const float middle = row_min.y + kRowHeight / 2;
    d.AddLine(ImVec2(row_min.x + 16.5f, middle + 0.5f), ImVec2(row_min.x + 19.5f, middle + 3.5f), kWhite, 1.6f);
    d.AddLine(ImVec2(row_min.x + 19.5f, middle + 3.5f), ImVec2(row_min.x + 25.5f, middle - 3.5f), kWhite, 1.6f);
}

// Centres by font size, not by measured height: size 13 in a 30 pixel row starts 8.5 below its
// top.
void row_text(ui::Frame& f, ImDrawList& d, ImVec2 at, float size, ImU32 ink, const std::string& text) {
    d.AddText(f.font(ui::FontFamily::Proportional, size), size, ImVec2(at.x, at.y + (kRowHeight - size) / 2), ink,
              text.c_str());
}

// The scroll list of a picker; `row` draws row i at the cursor and reports
// a click.
template <class Row>
std::optional<std::size_t> scroll_rows(std::uint64_t pane_id, float width, float height, std::size_t n, std::size_t selected,
                                       bool moved, Row&& row) {
    std::optional<std::size_t> clicked;
    // With no spacing, n rows take exactly n * kRowHeight, which the scrollbar test below relies
    // on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The bar is left out when all rows fit: a height of 360 holds 12 rows, while 13 need 390. No
    // background, so the card's fill shows through.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | (height >= kRowHeight * n ? ImGuiWindowFlags_NoScrollbar : 0);
    if (ImGui::BeginChild(("scroll" + std::to_string(pane_id)).c_str(), ImVec2(width, height), 0, flags)) {
        for (std::size_t i = 0; i < n; ++i) {
            // Scrolls only in a frame where an arrow key was pressed; doing it every frame would
            // undo the user's own scrolling.
            if (i == selected && moved) ImGui::SetScrollHereY();
            if (row(i)) clicked = i;
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the `if`.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    return clicked;
}

} // namespace

// The offsets are fixed pixels and do not scale. In a 12 pixel square at the origin the rings sit
// at (2.5, 2.2), (2.5, 9.8) and (9.8, 2.2), and the trunk runs from y 4.4 to 7.6. At a height
// below 8.8 the trunk's ends would cross over.
void paint_branch_icon(ImDrawList& d, const ui::Rect& s) {
    const ImU32 ink = kAccent();
    const float middle = (s.min.y + s.max.y) / 2;
    for (ImVec2 c : {ImVec2(s.min.x + 2.5f, s.min.y + 2.2f), ImVec2(s.min.x + 2.5f, s.max.y - 2.2f),
                     ImVec2(s.max.x - 2.2f, s.min.y + 2.2f)})
        d.AddCircle(c, 1.9f, ink, 12, 1.2f);
    d.AddLine(ImVec2(s.min.x + 2.5f, s.min.y + 4.4f), ImVec2(s.min.x + 2.5f, s.max.y - 4.4f), ink, 1.2f);
    d.AddLine(ImVec2(s.min.x + 3.7f, middle + 1.0f), ImVec2(s.max.x - 3.0f, s.min.y + 4.0f), ink, 1.2f);
}

// `selected` is the keyboard row and moves with the arrows, while `current` is the ticked row and
// is only compared. An empty `current` ticks nothing and lets any row be chosen.
ListPickerResult show_list_picker(ui::Frame& f, std::uint64_t pane_id, std::string_view list_name, const ui::Rect& anchor,
                                  std::string_view title, const std::vector<std::string>& rows,
                                  std::optional<std::size_t> current, std::size_t& selected, float width) {
    PickerKeys keys;
    if (rows.empty()) selected = 0;
    else {
        // The list may have shrunk since the last frame: with 3 rows, a kept selection of 5 goes
        // back to 0 before the arrows move it.
        if (selected >= rows.size()) selected = 0;
        keys = list_picker_keys(f, selected, rows.size());
    }
    std::optional<std::size_t> chosen;
    // The list name is part of the id, so two lists of the same pane do not share one popup.
    const std::string name = "list_picker" + std::to_string(pane_id) + ":" + std::string(list_name);
    const widgets::ModalOutcome outcome =
        show_modal(f, picker_spec(name, pane_id, anchor, width, selected), rows.size(), [&](const widgets::ModalBody& body) {
            ImGui::Dummy(ImVec2(width, 10));
            const ImVec2 header = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(width, 16));
            // Painted straight onto the draw list, which moves no cursor; the 16 pixel Dummy above
            // is what reserves the room. The copy into a std::string supplies the terminating null
            // a string_view may lack.
            ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, 13), 13,
                                                ImVec2(header.x + 14, header.y + 1.5f), kMuted(), std::string(title).c_str());
            ImGui::Dummy(ImVec2(width, 2));
            chosen = scroll_rows(pane_id, width, body.list_height, rows.size(), selected, keys.moved, [&](std::size_t i) {
                // Taken before the button, which moves the cursor on to the next row.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                bool hovered = false;
                const bool clicked = row_button(f, i, width, hovered);
                ImDrawList& d = *ImGui::GetWindowDrawList();
                const ImVec2 end(at.x + width, at.y + kRowHeight);
                if (i == selected) d.AddRectFilled(at, end, kSelectedFill());
                else if (hovered) d.AddRectFilled(at, end, kLightFill());
                if (current == i) paint_check(d, at);
                row_text(f, d, ImVec2(at.x + 44, at.y), 13.5f, i == selected ? kWhite : kStrong(), rows[i]);
                return clicked;
            });
            ImGui::Dummy(ImVec2(width, 8));
        });
    // Closing wins, so a row clicked or entered in the same frame is dropped.
    if (outcome.closed) return {ListPickerResult::Kind::Closed, 0};
    if (!chosen && keys.enter && !rows.empty()) chosen = selected;
    // With row 2 current, picking row 2 returns None and picking row 0 returns Chosen with index
    // 0.
    if (chosen && chosen != current) return {ListPickerResult::Kind::Chosen, *chosen};
    return {};
}

// Answers with the branch name, because an index would only hold for the rows left by the current
// search. Unlike the list picker, it also reports the branch that is already current.
BranchPickerResult show_branch_picker(ui::Frame& f, std::uint64_t pane_id, const ui::Rect& anchor,
                                      const project::GitInfo& git, std::string& search, bool& focus,
                                      std::size_t& selected) {
    // Filtered by the search text from before this frame's typing, so an edit shows in the next
    // frame. The same vector serves the keys, the drawing and the result, which keeps the chosen
    // index valid throughout.
    const std::vector<std::string> rows = chips::branch_rows(git, search);
    PickerKeys keys;
    if (rows.empty()) selected = 0;
    else {
        if (selected >= rows.size()) selected = 0;
        keys = list_picker_keys(f, selected, rows.size());
    }
    std::optional<std::size_t> chosen;
    const widgets::ModalOutcome outcome = show_modal(
        f, picker_spec("branch_picker" + std::to_string(pane_id), pane_id, anchor, kBranchWidth, selected), rows.size(),
        [&](const widgets::ModalBody& body) {
            ImGui::Dummy(ImVec2(kBranchWidth, 8));
            const ImVec2 header = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(header.x + 14, header.y));
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
            ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
            ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
            // Starting 14 pixels in, the field ends at 286 and leaves 14 free on the right of the
            // 300 pixel popup.
            ImGui::SetNextItemWidth(272);
            // A one-time request: it is cleared as it is read, or the field would ask for the
            // focus again in every frame.
            if (std::exchange(focus, false)) f.focus_next_field();
            ui::input_string(("##branch_search" + std::to_string(pane_id)).c_str(), "Search branches...", search);
            ImGui::PopStyleColor(2);
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(kBranchWidth, 6));
            const ImVec2 line = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(header.x, line.y), ImVec2(header.x + kBranchWidth, line.y + 1),
                                                      kSeparator());
            ImGui::SetCursorScreenPos(ImVec2(header.x, line.y));
            ImGui::Dummy(ImVec2(kBranchWidth, 1 + 4));
            chosen = scroll_rows(pane_id, kBranchWidth, body.list_height, rows.size(), selected, keys.moved, [&](std::size_t i) {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                bool hovered = false;
                const bool clicked = row_button(f, i, kBranchWidth, hovered);
                ImDrawList& d = *ImGui::GetWindowDrawList();
                const ImVec2 end(at.x + kBranchWidth, at.y + kRowHeight);
                // Hovered and selected rows look alike here; the lighter fill marks the current
                // branch only while it is neither.
                const bool filled = hovered || i == selected;
                if (filled) d.AddRectFilled(at, end, kSelectedFill());
                else if (rows[i] == git.branch) d.AddRectFilled(at, end, kLightFill());
                const float middle = at.y + kRowHeight / 2;
                paint_branch_icon(d, ui::Rect{ImVec2(at.x + 14, middle - 6), ImVec2(at.x + 26, middle + 6)});
                row_text(f, d, ImVec2(at.x + 36, at.y), 13, filled ? kWhite : kStrong(), rows[i]);
                return clicked;
            });
            ImGui::Dummy(ImVec2(kBranchWidth, 8));
        });
    if (outcome.closed) return {BranchPickerResult::Kind::Closed, {}};
    if (!chosen && keys.enter && !rows.empty()) chosen = selected;
    if (chosen) return {BranchPickerResult::Kind::Chosen, rows[*chosen]};
    return {};
}

// A frame that closes the menu returns before the card is drawn. The card hangs by its bottom left
// corner 8 pixels above the chip, so more rows make it grow upwards.
bool show_chip_menu(ui::Frame& f, std::uint64_t pane_id, const ui::Rect& anchor, std::string_view title,
                    const std::vector<std::string>& rows) {
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) return true;
    if (widgets::show_popup_area(f, "chip_menu_bd" + std::to_string(pane_id))) return true;
    if (f.begin_area(ui::area("info_card" + std::to_string(pane_id), ui::Layer::Tooltip)
                         .at(ImVec2(anchor.min.x, anchor.min.y - 8), ImVec2(0, 1)))) {
        widgets::card_behind(kCardWidth, ImVec2(14, 10), 8, kCardFill(), kCardBorder(), [&] {
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13.5f));
            ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
            // Passing both ends avoids relying on a terminating null in the string_view.
            ImGui::TextUnformatted(title.data(), title.data() + title.size());
            ImGui::PopStyleColor();
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
            ImGui::PushStyleColor(ImGuiCol_Text, kMuted());
            for (const std::string& row : rows) ImGui::TextUnformatted(row.c_str());
            ImGui::PopStyleColor();
            ImGui::PopFont();
        });
    }
    f.end_area();
    return false;
}

} // namespace qov::chips::view
