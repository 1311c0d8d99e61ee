// app/src/app/vertical_tabs/rows.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/src/app/vertical_tabs/tab_bar.hpp"

namespace qov::app {

// One row of the tab bar: the session's icon, title, subtitles, the pane
// count badge and the close button; the rename field in its place while the
// session is renamed; and the hover card. UI thread.

enum class RowInk : std::uint8_t { Primary, Muted, UnselectedTitle, Blue, Amber, Red, SecondLine };
enum class LeadMark : std::uint8_t { None, ApprovalDot, FailedTriangle };

struct RowLine {
    std::string text;
    RowInk ink = RowInk::Muted;
};

// What a row shows, worked out without a window.
struct RowLayout {
    std::string title;            // cut to max_title_chars
    std::size_t max_title_chars = 24;
    RowInk title_ink = RowInk::UnselectedTitle;
    LeadMark mark = LeadMark::None;
    float title_indent = 0;       // 15 after a mark
    float badge_width = 0;        // 0 without a badge
    float half = 9;               // the title sits half above the middle
    std::vector<RowLine> lines;   // one or two subtitles, each cut
    std::vector<float> line_offsets;  // centres from the middle
};
RowLayout tab_row_layout(const TabRow& row, const records::TabSettings& settings, bool hovered);

// A colour with all four channels scaled, each rounded and kept in 0..255.
pane::Rgba scale_colour(pane::Rgba colour, float factor);
// The fill of a coloured row (0.5 selected or hovered, 0.18 otherwise) and
// the outline of a selected one (0.75).
pane::Rgba coloured_row_fill(pane::Rgba colour, bool selected, bool hovered);
pane::Rgba coloured_row_outline(pane::Rgba colour);

// What the pointer did on a row this frame.
struct RowPointer {
    bool close_clicked = false;
    bool has_close = true;
    bool in_close_square = false;
    bool double_clicked = false;  // primary
    bool primary_clicked = false;
    bool secondary_clicked = false;
    bool middle_clicked = false;
};
// First match wins: the close button, a double click (rename), a secondary
// click (the menu at `menu_at`), a middle click (close), a primary click on
// a row that is not selected (select). Inside the close square only the
// close button acts, and a double click there never renames.
TabBarAction row_pointer_action(const TabRow& row, const RowPointer& pointer, ImVec2 menu_at);

// The agent mark: a filled four-pointed star, first point straight up.
void paint_agent_star(ImDrawList& d, ImVec2 centre, float radius, ImU32 colour);

// Draws the row at the cursor, `height` high across the available width.
TabBarAction draw_tab_row(ui::Frame& f, const TabRow& row, float height, const records::TabSettings& settings,
                          TabBarState& state, RenameArgs& rename, bool renaming);

// The id the rename field of a row takes; the bar asks for focus on it.
inline constexpr const char* kRenameFieldId = "##vt_rename";

} // namespace qov::app
