// app/src/app/frame/slash_menu.cpp
#include "app/src/app/frame/slash_menu.hpp"

#include <algorithm>
#include <string>

#include "app/src/app/frame/theme.hpp"
#include "app/src/history/completion.hpp"

namespace qov::app {

namespace {

// Filters the slash commands by what was typed and draws the matches as a menu above the prompt.
// The prompt's text loses its slashes in slash_query, slash_menu_rows turns the rest into an
// ordered list of pointers into the static command table, and show_slash_menu draws that list and
// reports a clicked row. The caller keeps the selected index between frames and must pass the same
// list that the index refers to. Painting works on absolute screen positions, with helpers that
// return their right edge so that the next piece can follow.
const Themed kMenuFill{rgb(236, 238, 241), rgb(18, 18, 18)};
const Themed kMenuBorder{rgb(216, 217, 220), rgb(36, 36, 36)};
const Themed kText{rgb(23, 24, 27), rgb(225, 225, 225)};
const Themed kMuted{rgb(95, 97, 103), rgb(128, 128, 128)};
const Themed kSelectedRow{rgb(223, 225, 230), rgb(46, 46, 46)};
const Themed kHoveredRow{rgb(235, 236, 239), rgb(28, 28, 28)};

// The heights and gaps here are summed for the menu's total height and used again to place each
// part, so a new part must be added in both places.
constexpr float kMinWidth = 420, kHeaderHeight = 26, kRowHeight = 30, kGap = 8;
// Both X values count from the row's left edge: names start at 44, right of the glyph centred at
// 24, and descriptions share a column at 214.
constexpr float kNameX = 44, kDescriptionX = 214, kPadding = 7;

// Drops all leading slashes, so "//plan" and "plan" give the same result, and a text of slashes
// alone gives an empty one. The result is a view into the caller's text, which must outlive it.
std::string_view stripped(std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    return name;
}

const Themed kCapFill{rgb(228, 229, 232), rgb(62, 62, 62)};
const Themed kCapBorder{rgb(201, 203, 208), rgb(74, 74, 74)};
const Themed kCapText{rgb(36, 38, 43), rgb(240, 240, 240)};
constexpr float kFooterHeight = 16, kFooterGap = 7, kStroke = 1.4f;

// Nine dots at steps of 3.5 around c; with the radius of 1.1 the grid reaches 4.6 points from the
// centre each way.
void paint_dot_grid(ImDrawList& d, ImVec2 c, ImU32 ink) {
    for (int row = -1; row <= 1; ++row)
        for (int col = -1; col <= 1; ++col) d.AddCircleFilled(ImVec2(c.x + col * 3.5f, c.y + row * 3.5f), 1.1f, ink);
}

void paint_page(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddRect(ImVec2(c.x - 5.5f, c.y - 7), ImVec2(c.x + 5.5f, c.y + 7), ink, 2, 0, kStroke);
}

// The glyph of a row's action, about 12 to 15 points across, centred on c.
void paint_slash_glyph(ImDrawList& d, std::uint8_t action, ImVec2 c, ImU32 ink) {
    // Coordinates are offsets from c, so a glyph moves as a whole with its row. Each case sets its
    // own shape and none falls through to the next.
    switch (action) {
    case 0:  // a four-pointed star of two thin diamonds
        d.AddQuadFilled(ImVec2(c.x, c.y - 6), ImVec2(c.x + 1.3f, c.y), ImVec2(c.x, c.y + 6), ImVec2(c.x - 1.3f, c.y), ink);
        d.AddQuadFilled(ImVec2(c.x - 6, c.y), ImVec2(c.x, c.y - 1.3f), ImVec2(c.x + 6, c.y), ImVec2(c.x, c.y + 1.3f), ink);
        break;
    case 1: {  // three joined circles
        const ImVec2 a(c.x, c.y - 5), b(c.x - 5, c.y + 4), e(c.x + 5, c.y + 4);
        d.AddTriangle(a, b, e, ink, kStroke);
        for (ImVec2 p : {a, b, e}) d.AddCircleFilled(p, 2, ink);
        break;
    }
    case 2:  // a terminal window with a prompt chevron
        d.AddRect(ImVec2(c.x - 7.5f, c.y - 6), ImVec2(c.x + 7.5f, c.y + 6), ink, 2, 0, kStroke);
        d.AddLine(ImVec2(c.x - 4, c.y - 2.5f), ImVec2(c.x - 1, c.y), ink, kStroke);
        d.AddLine(ImVec2(c.x - 1, c.y), ImVec2(c.x - 4, c.y + 2.5f), ink, kStroke);
        break;
    case 3:  // a speech bubble
        d.AddRect(ImVec2(c.x - 7, c.y - 6), ImVec2(c.x + 7, c.y + 5), ink, 3, 0, kStroke);
        // The tail starts at c.y + 4, one point inside the bubble's lower edge at c.y + 5, so the
        // two shapes join without a gap.
        d.AddTriangleFilled(ImVec2(c.x - 4, c.y + 4), ImVec2(c.x, c.y + 4), ImVec2(c.x - 4.5f, c.y + 7.5f), ink);
        break;
    case 4:  // a page of text
        paint_page(d, c, ink);
        for (float dy : {-3.0f, 0.0f}) d.AddLine(ImVec2(c.x - 3, c.y + dy), ImVec2(c.x + 3, c.y + dy), ink, kStroke);
        d.AddLine(ImVec2(c.x - 3, c.y + 3), ImVec2(c.x + 1, c.y + 3), ink, kStroke);
        break;
    case 5: {  // a bookmark
        // The fourth point lies 3.5 points above the two bottom corners and cuts the notch; the
        // closed flag draws the last side back to the first point.
        const ImVec2 points[] = {ImVec2(c.x - 5, c.y - 7), ImVec2(c.x + 5, c.y - 7), ImVec2(c.x + 5, c.y + 7),
                                 ImVec2(c.x, c.y + 3.5f), ImVec2(c.x - 5, c.y + 7)};
        d.AddPolyline(points, 5, ink, ImDrawFlags_Closed, kStroke);
        break;
    }
    case 6: {  // a page with a folded corner
        const ImVec2 points[] = {ImVec2(c.x - 5.5f, c.y - 7), ImVec2(c.x + 1.5f, c.y - 7), ImVec2(c.x + 5.5f, c.y - 3),
                                 ImVec2(c.x + 5.5f, c.y + 7), ImVec2(c.x - 5.5f, c.y + 7)};
        d.AddPolyline(points, 5, ink, ImDrawFlags_Closed, kStroke);
        d.AddLine(ImVec2(c.x + 1.5f, c.y - 7), ImVec2(c.x + 1.5f, c.y - 3), ink, kStroke);
        d.AddLine(ImVec2(c.x + 1.5f, c.y - 3), ImVec2(c.x + 5.5f, c.y - 3), ink, kStroke);
        break;
    }
    // Any action above 6 lands here, so a new code without a case of its own shows the sliders.
    default: {  // sliders: three lines, each with a knob
        const float knobs[] = {2.5f, -2.5f, 1};
        for (int i = 0; i < 3; ++i) {
            // The index less one puts the three lines at -3.5, 0 and +3.5 from the centre.
            const float y = c.y + (i - 1) * 3.5f;
            d.AddLine(ImVec2(c.x - 6, y), ImVec2(c.x + 6, y), ink, kStroke);
            d.AddCircleFilled(ImVec2(c.x + knobs[i], y), i == 0 ? 1.9f : 1.2f, ink);
        }
    }
    }
}

// Draws small muted text around the middle line y and returns its right edge, from which the
// caller places what follows.
float label(ui::Frame& f, ImDrawList& d, float x, float y, const char* text) {
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(x, y - 11.5f / 2 - 1), kMuted(), text);
    return x + f.text_extent(ui::FontFamily::Proportional, 11.5f, text).x;
}

void draw_footer(ui::Frame& f, ImDrawList& d, ImVec2 at) {
    const float y = at.y + kFooterHeight / 2;
    // Each call returns where it ended and x carries that on, so a longer label pushes the rest to
    // the right. The gaps are 3 between paired caps, 6 before a label and 14 between groups.
    float x = draw_key_cap(f, d, at.x + 18, y, "↑");
    x = draw_key_cap(f, d, x + 3, y, "↓");
    x = label(f, d, x + 6, y, "to navigate");
    x = draw_key_cap(f, d, x + 14, y, "↵");
    x = label(f, d, x + 6, y, "to run");
    x = draw_key_cap(f, d, x + 14, y, "esc");
    label(f, d, x + 6, y, "to dismiss");
}

void draw_row_text(ui::Frame& f, ImDrawList& d, const SlashCommand& row, ImVec2 at) {
    const float middle = at.y + kRowHeight / 2;
    paint_slash_glyph(d, row.action, ImVec2(at.x + 24, middle), kMuted());
    // A string_view need not end in a null character, which the text calls rely on through c_str,
    // so both are copied into strings first.
    const std::string name(row.name), description(row.description);
    d.AddText(f.font(ui::FontFamily::Monospace, 13), 13, ImVec2(at.x + kNameX, middle - 13.0f / 2), kText(), name.c_str());
    if (row.name == "/agent") {
        // The hint starts 9 points after the measured end of the name, so it follows the name if
        // that changes. The word "or" then has a fixed 17 points before the first key cap.
        const float or_x = at.x + kNameX + f.text_extent(ui::FontFamily::Monospace, 13, name).x + 9;
        label(f, d, or_x, middle, "or");
        const float cap = draw_key_cap(f, d, or_x + 17, middle, "ctrl");
        draw_key_cap(f, d, cap + 4, middle, "↵");
    }
    d.AddText(f.font(ui::FontFamily::Proportional, 12.5f), 12.5f, ImVec2(at.x + kDescriptionX, middle - 12.5f / 2),
              kMuted(), description.c_str());
}

} // namespace

// The box is as wide as the text plus 4.5 points on each side, and 16 high around the middle line
// y. The right edge is returned without a gap, so callers add their own.
float draw_key_cap(ui::Frame& f, ImDrawList& d, float x, float y, std::string_view key) {
    const ImVec2 text = f.text_extent(ui::FontFamily::Proportional, 9.5f, key);
    const ImVec2 min(x, y - 8), max(x + text.x + 9, y + 8);
    d.AddRectFilled(min, max, kCapFill(), 3);
    d.AddRect(min, max, kCapBorder(), 3);
    const std::string shown(key);
    d.AddText(f.font(ui::FontFamily::Proportional, 9.5f), 9.5f, ImVec2(x + 4.5f, y - text.y / 2), kCapText(), shown.c_str());
    return max.x;
}

// The query must already be lower-cased: the description is lowered before the search, but the
// name is searched as it stands in the table. An empty query is found at position 0 and so matches
// each row.
bool match_slash_command(const SlashCommand& row, std::string_view query) {
    return stripped(row.name).find(query) != std::string_view::npos ||
           history::lower_unicode(row.description).find(query) != std::string::npos;
}

std::string_view slash_query(std::string_view prompt) { return stripped(prompt); }

// The pointers refer to the static command table, so they stay valid after the call and across
// frames.
std::vector<const SlashCommand*> slash_menu_rows(std::string_view query) {
    const std::string lowered = history::lower_unicode(query);
    std::vector<const SlashCommand*> rows;
    for (const SlashCommand& row : kSlashCommands)
        if (match_slash_command(row, lowered)) rows.push_back(&row);
    // A stable partition keeps table order within both groups. For "p" the matches are
    // /conversations, /plan, /prompts, /open-file and /explorer; /plan and /prompts move to the
    // front and the other three keep their order. An empty query has no prefix to rank by and
    // keeps the table as it is.
    if (!lowered.empty())
        std::stable_partition(rows.begin(), rows.end(),
                              [&](const SlashCommand* row) { return stripped(row->name).starts_with(lowered); });
    return rows;
}

SlashMenuResult show_slash_menu(ui::Frame& f, const ui::Rect& anchor, std::uint64_t pane_id,
                                const std::vector<const SlashCommand*>& rows, std::size_t selected) {
    SlashMenuResult result;
    // Without rows no area is begun and is_shown stays false, so the caller can tell that there is
    // no menu.
    if (rows.empty()) return result;
    result.is_shown = true;
    const float width = std::max(anchor.width(), kMinWidth);
    const float list_height = kRowHeight * static_cast<float>(rows.size());
    // The fixed parts come to 71 points (14 + 26 + 14 + 1 + 16), so nine rows of 30 give a height
    // of 341.
    const float height = kPadding * 2 + kHeaderHeight + list_height + 2 * kFooterGap + 1 + kFooterHeight;
    // The pane id keeps the menus of two panes apart as separate areas.
    const std::string id = "slash_menu_" + std::to_string(pane_id);
    // The pivot (0, 1) pins the bottom-left corner, so the menu's top edge moves as the number of
    // rows changes and the edge near the prompt stays put.
    if (f.begin_area(ui::area(id, ui::Layer::Foreground)
                         .at(ImVec2(anchor.min.x, anchor.min.y - kGap), ImVec2(0, 1))
                         .sized(ImVec2(width, height)))) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), kMenuFill(), 8);
        d.AddRect(origin, ImVec2(origin.x + width, origin.y + height), kMenuBorder(), 8);
        ImFont* mono_small = f.font(ui::FontFamily::Monospace, 10.5f);
        const float header_y = origin.y + kPadding;
        d.AddText(mono_small, 10.5f, ImVec2(origin.x + 18, header_y + (kHeaderHeight - 10.5f) / 2), kMuted(),
                  "/COMMANDS");
        paint_dot_grid(d, ImVec2(origin.x + width - 22, header_y + kHeaderHeight / 2), kMuted());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float top = header_y + kHeaderHeight + kRowHeight * static_cast<float>(i);
            ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
            // Rows share the button label "slash_row", so the name on the ID stack tells them
            // apart. Its data pointer serves as a C string because the table's names are literals.
            ImGui::PushID(rows[i]->name.data());
            // The invisible button comes before the painting so that this frame's hover state is
            // known when the background is chosen; the text is then drawn over that background.
            const bool clicked = ImGui::InvisibleButton("slash_row", ImVec2(width, kRowHeight));
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            // Selection wins over hover where both fall on one row. A selected index past the end
            // highlights nothing and is not an error here.
            if (i == selected || hovered)
                d.AddRectFilled(ImVec2(origin.x + 6, top + 2), ImVec2(origin.x + width - 6, top + kRowHeight - 2),
                                i == selected ? kSelectedRow() : kHoveredRow(), 5);
            draw_row_text(f, d, *rows[i], ImVec2(origin.x, top));
            // The view points at the table's literal, so it can be kept after rows is gone.
            if (clicked) result.chosen = rows[i]->name;
        }
        const float line_y = header_y + kHeaderHeight + list_height + kFooterGap;
        d.AddLine(ImVec2(origin.x, line_y), ImVec2(origin.x + width, line_y), kMenuBorder());
        draw_footer(f, d, ImVec2(origin.x, line_y + 1 + kFooterGap));
    }
    // Called whether or not begin_area returned true, which is why it stands outside the if.
    f.end_area();
    return result;
}

} // namespace qov::app
