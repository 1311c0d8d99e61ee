// app/src/slash/slash_menu.cpp
#include "app/src/slash/slash_menu.hpp"

#include <algorithm>
#include <string>

#include "app/src/history/completion.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/text.hpp"

namespace qov::slash {

namespace {

// A light / dark colour pair, chosen when painting.
using Pair = widgets::Themed;

// Filters the slash commands by what is typed and paints them as a popup menu above an anchor
// rectangle. slash_query strips the typed text, slash_menu_rows turns it into an ordered list of
// rows, and next_slash_row and previous_slash_row move the selection through that list.
// show_slash_menu draws the same list and reports a row picked with the mouse. The selection
// belongs to the caller, and since it is an index, it has to refer to the very rows passed for
// drawing.
const Pair kMenuFill = widgets::theme_pair(widgets::Token::fill_code);
const Pair kMenuBorder = widgets::theme_pair(widgets::Token::border);
const Pair kText = widgets::theme_pair(widgets::Token::text_primary);
const Pair kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const Pair kSelectedRow = widgets::theme_pair(widgets::Token::fill_selected);
const Pair kHoveredRow = widgets::theme_pair(widgets::Token::fill_hover);

constexpr float kMinWidth = 420, kHeaderHeight = 26, kRowHeight = 30, kGap = 8;
// Horizontal offsets from the menu's left edge, which leave 170 points for a name before its
// description starts.
constexpr float kNameX = 44, kDescriptionX = 214, kPadding = 7;

std::string_view stripped(std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    return name;
}

const Pair kCapFill = widgets::theme_pair(widgets::Token::fill_neutral);
const Pair kCapBorder = widgets::theme_pair(widgets::Token::border_strong);
const Pair kCapText = widgets::theme_pair(widgets::Token::text_on_neutral);
// Both footer sizes enter the menu's total height in show_slash_menu as well as the drawing, so a
// change here moves the two together.
constexpr float kFooterHeight = 16, kFooterGap = 7, kStroke = 1.4f;

// Nine dots, 3.5 points apart from centre to centre, about 9 points across in all.
void paint_dot_grid(ImDrawList& d, ImVec2 c, ImU32 ink) {
    for (int row = -1; row <= 1; ++row)
        for (int col = -1; col <= 1; ++col) d.AddCircleFilled(ImVec2(c.x + col * 3.5f, c.y + row * 3.5f), 1.1f, ink);
}

void paint_page(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddRect(ImVec2(c.x - 5.5f, c.y - 7), ImVec2(c.x + 5.5f, c.y + 7), ink, 2, 0, kStroke);
}

// The glyph of a row's action, about 12 to 15 points across, centred on c.
void paint_slash_glyph(ImDrawList& d, std::uint8_t action, ImVec2 c, ImU32 ink) {
    // Every action above 6 gets the sliders of the default case, so an action without a glyph of
    // its own still paints something.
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
        d.AddTriangleFilled(ImVec2(c.x - 4, c.y + 4), ImVec2(c.x, c.y + 4), ImVec2(c.x - 4.5f, c.y + 7.5f), ink);
        break;
    case 4:  // a page of text
        paint_page(d, c, ink);
        for (float dy : {-3.0f, 0.0f}) d.AddLine(ImVec2(c.x - 3, c.y + dy), ImVec2(c.x + 3, c.y + dy), ink, kStroke);
        d.AddLine(ImVec2(c.x - 3, c.y + 3), ImVec2(c.x + 1, c.y + 3), ink, kStroke);
        break;
    case 5: {  // a bookmark
        // The fourth point lies 3.5 points above the bottom corners and makes the notch; the
        // closed flag joins the last point to the first.
        const ImVec2 points[] = {ImVec2(c.x - 5, c.y - 7), ImVec2(c.x + 5, c.y - 7), ImVec2(c.x + 5, c.y + 7),
                                 ImVec2(c.x, c.y + 3.5f), ImVec2(c.x - 5, c.y + 7)};
        d.AddPolyline(points, 5, ink, ImDrawFlags_Closed, kStroke);
        break;
    }
    case 6: {  // a page with a folded corner
        // Drawn as its own outline and not with paint_page, because the upper right corner is cut
        // off where the fold goes.
        const ImVec2 points[] = {ImVec2(c.x - 5.5f, c.y - 7), ImVec2(c.x + 1.5f, c.y - 7), ImVec2(c.x + 5.5f, c.y - 3),
                                 ImVec2(c.x + 5.5f, c.y + 7), ImVec2(c.x - 5.5f, c.y + 7)};
        d.AddPolyline(points, 5, ink, ImDrawFlags_Closed, kStroke);
        d.AddLine(ImVec2(c.x + 1.5f, c.y - 7), ImVec2(c.x + 1.5f, c.y - 3), ink, kStroke);
        d.AddLine(ImVec2(c.x + 1.5f, c.y - 3), ImVec2(c.x + 5.5f, c.y - 3), ink, kStroke);
        break;
    }
    default: {  // sliders: three lines, each with a knob
        const float knobs[] = {2.5f, -2.5f, 1};
        for (int i = 0; i < 3; ++i) {
            // i - 1 runs from -1 to 1, so the lines lie 3.5 points above the centre, on it and 3.5
            // below.
            const float y = c.y + (i - 1) * 3.5f;
            d.AddLine(ImVec2(c.x - 6, y), ImVec2(c.x + 6, y), ink, kStroke);
            d.AddCircleFilled(ImVec2(c.x + knobs[i], y), i == 0 ? 1.9f : 1.2f, ink);
        }
    }
    }
}

// Takes `y` as the middle of the line, not its top, and returns the right end of the text so that
// the next piece can be placed after it.
float label(ui::Frame& f, ImDrawList& d, float x, float y, const char* text, bool light) {
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(x, y - 11.5f / 2 - 1), kMuted(light), text);
    return x + f.text_extent(ui::FontFamily::Proportional, 11.5f, text).x;
}

void draw_footer(ui::Frame& f, ImDrawList& d, ImVec2 at, bool light) {
    // Each piece starts where the one before it ended plus a gap, so a change in a text or font
    // moves everything to its right.
    const float y = at.y + kFooterHeight / 2;
    float x = draw_key_cap(f, d, at.x + 18, y, "↑", light);
    x = draw_key_cap(f, d, x + 3, y, "↓", light);
    x = label(f, d, x + 6, y, "to navigate", light);
    x = draw_key_cap(f, d, x + 14, y, "↵", light);
    x = label(f, d, x + 6, y, "to run", light);
    x = draw_key_cap(f, d, x + 14, y, "esc", light);
    label(f, d, x + 6, y, "to dismiss", light);
}

// The description cut with "…" to what fits `room` points: a menu as narrow
// as 420 leaves the longer ones less than their width.
std::string fitted_description(ui::Frame& f, std::string_view text, float room) {
    // Measures in the same font and size as draw_row_text paints with; if the two differed, the
    // cut would come at the wrong place.
    auto width = [&](std::string_view t) { return f.text_extent(ui::FontFamily::Proportional, 12.5f, t).x; };
    if (width(text) <= room) return std::string(text);
    // Shortens from the end, one character at a time so that no UTF-8 sequence is split, and
    // measures with the "…" included. When not even one character fits, the "…" alone remains.
    std::size_t keep = text.size();
    while (keep > 0 && width(std::string(text.substr(0, keep)) + "…") > room) keep = platform::previous_utf8_char(text, keep);
    return std::string(text.substr(0, keep)) + "…";
}

void draw_row_text(ui::Frame& f, ImDrawList& d, const SlashCommand& row, ImVec2 at, float width, bool light) {
    const float middle = at.y + kRowHeight / 2;
    paint_slash_glyph(d, row.action, ImVec2(at.x + 24, middle), kMuted(light));
    // Copied because the command's name is a string_view, while AddText is given a zero-terminated
    // text.
    const std::string name(row.name);
    // Keeps 14 points free on the right: a menu 420 wide leaves 420 - 214 - 14 = 192 for the
    // description.
    const std::string description = fitted_description(f, row.description, width - kDescriptionX - 14);
    d.AddText(f.font(ui::FontFamily::Monospace, 13), 13, ImVec2(at.x + kNameX, middle - 13.0f / 2), kText(light), name.c_str());
    // This row alone also shows a key combination, placed from the measured end of its name.
    if (row.name == "/agent") {
        const float or_x = at.x + kNameX + f.text_extent(ui::FontFamily::Monospace, 13, name).x + 9;
        label(f, d, or_x, middle, "or", light);
        const float cap = draw_key_cap(f, d, or_x + 17, middle, "ctrl", light);
        draw_key_cap(f, d, cap + 4, middle, "↵", light);
    }
    d.AddText(f.font(ui::FontFamily::Proportional, 12.5f), 12.5f, ImVec2(at.x + kDescriptionX, middle - 12.5f / 2),
              kMuted(light), description.c_str());
}

} // namespace

float popup_left(const ui::Rect& anchor, float width) {
    const float screen = ImGui::GetIO().DisplaySize.x;
    // Moves the menu left when it would pass the right edge: an anchor at 900 with width 420 on a
    // 1200 screen gives 780. The outer max comes last, so on a screen narrower than the menu the
    // left edge stays visible and the right one is cut.
    return std::max(0.0f, std::min(anchor.min.x, screen - width));
}

float draw_key_cap(ui::Frame& f, ImDrawList& d, float x, float y, std::string_view key, bool light) {
    const ImVec2 text = f.text_extent(ui::FontFamily::Proportional, 9.5f, key);
    // `y` is the cap's middle. The box is 16 high and 9 wider than its text, 4.5 on each side; its
    // right edge is returned for placing what follows.
    const ImVec2 min(x, y - 8), max(x + text.x + 9, y + 8);
    d.AddRectFilled(min, max, kCapFill(light), 3);
    d.AddRect(min, max, kCapBorder(light), 3);
    const std::string shown(key);
    d.AddText(f.font(ui::FontFamily::Proportional, 9.5f), 9.5f, ImVec2(x + 4.5f, y - text.y / 2), kCapText(light), shown.c_str());
    return max.x;
}

void paint_arrow_caret_badge(ui::Frame& f, ImDrawList& d, float x, float y, bool light) {
    // The size is fixed at 36 by 17, unlike draw_key_cap, so a caller can reserve the space
    // without measuring.
    d.AddRectFilled(ImVec2(x, y - 8.5f), ImVec2(x + 36, y + 8.5f), kCapFill(light), 4);
    d.AddRect(ImVec2(x, y - 8.5f), ImVec2(x + 36, y + 8.5f), kCapBorder(light), 4, 0, 1);
    // Centres a glyph on its measured size, since the two glyphs differ in font size and extent.
    auto centred = [&](const char* glyph, float size, float cx) {
        const ImVec2 ext = f.text_extent(ui::FontFamily::Monospace, size, glyph);
        d.AddText(f.font(ui::FontFamily::Monospace, size), size, ImVec2(cx - ext.x / 2, y - ext.y / 2), kCapText(light),
                  glyph);
    };
    centred("→", 11, x + 10);
    d.AddLine(ImVec2(x + 19.5f, y - 5), ImVec2(x + 19.5f, y + 5), kCapBorder(light), 1);
    centred("⌄", 9.5f, x + 28);
}

bool match_slash_command(const SlashCommand& row, std::string_view query) {
    // The query must arrive lower-cased and without its slash. The name is compared as written,
    // only the description is lower-cased here. An empty query matches every row.
    return stripped(row.name).find(query) != std::string_view::npos ||
           platform::lower_unicode(row.description).find(query) != std::string::npos;
}

std::string_view slash_query(std::string_view text) { return stripped(text); }

// Wraps from the last row to the first. The remainder also brings an index left over from a longer
// list back into range; no rows give 0.
std::size_t next_slash_row(std::size_t selected, std::size_t rows) { return rows == 0 ? 0 : (selected + 1) % rows; }

std::size_t previous_slash_row(std::size_t selected, std::size_t rows) {
    // Adding `rows` before taking 1 away keeps the unsigned value from going below zero: row 0 of
    // 3 gives (0 + 3 - 1) % 3 = 2. An index past the end first becomes the last row, so 9 of 3
    // gives (2 + 2) % 3 = 1.
    return rows == 0 ? 0 : (std::min(selected, rows - 1) + rows - 1) % rows;
}

std::vector<const SlashCommand*> slash_menu_rows(std::string_view query) {
    const std::string lowered = platform::lower_unicode(query);
    // Holds pointers into kSlashCommands, not copies, so the rows are valid as long as that table
    // is.
    std::vector<const SlashCommand*> rows;
    for (const SlashCommand& row : kSlashCommands)
        if (match_slash_command(row, lowered)) rows.push_back(&row);
    // Names that start with the query come first, ahead of matches inside a name or in a
    // description. The stable partition keeps the table's order within both groups, so rows do not
    // jump about between keystrokes.
    if (!lowered.empty())
        std::stable_partition(rows.begin(), rows.end(),
                              [&](const SlashCommand* row) { return stripped(row->name).starts_with(lowered); });
    return rows;
}

SlashMenuResult show_slash_menu(ui::Frame& f, const ui::Rect& anchor, std::uint64_t salt,
                                const std::vector<const SlashCommand*>& rows, std::size_t selected, bool light) {
    SlashMenuResult result;
    // Leaves before begin_area, so nothing is opened that end_area would have to close.
    if (rows.empty()) return result;
    result.is_shown = true;
    const float width = std::max(anchor.width(), kMinWidth);
    const float list_height = kRowHeight * static_cast<float>(rows.size());
    // Adds up the parts from top to bottom, the 1 being the dividing line: three rows give 14 + 26
    // + 90 + 14 + 1 + 16 = 161. A part added to the drawing below must be added here too.
    const float height = kPadding * 2 + kHeaderHeight + list_height + 2 * kFooterGap + 1 + kFooterHeight;
    // The salt keeps the ids of several menus apart, so each caller needs its own value, the same
    // on every frame.
    const std::string id = "slash_menu_" + std::to_string(salt);
    if (f.begin_area(ui::area(id, ui::Layer::Foreground)
                         .at(ImVec2(popup_left(anchor, width), anchor.min.y - kGap), ImVec2(0, 1))
                         .sized(ImVec2(width, height))
                         .leaves_keyboard())) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), kMenuFill(light), 8);
        d.AddRect(origin, ImVec2(origin.x + width, origin.y + height), kMenuBorder(light), 8);
        ImFont* mono_small = f.font(ui::FontFamily::Monospace, 10.5f);
        const float header_y = origin.y + kPadding;
        d.AddText(mono_small, 10.5f, ImVec2(origin.x + 18, header_y + (kHeaderHeight - 10.5f) / 2), kMuted(light),
                  "/COMMANDS");
        paint_dot_grid(d, ImVec2(origin.x + width - 22, header_y + kHeaderHeight / 2), kMuted(light));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float top = header_y + kHeaderHeight + kRowHeight * static_cast<float>(i);
            // Each row is placed by its computed position, so ImGui's own item spacing cannot
            // shift it away from the painted background.
            ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
            // All row buttons share one label, so the command's name tells them apart. PushID
            // reads up to a terminating zero, which the names in the table must therefore have.
            ImGui::PushID(rows[i]->name.data());
            const bool clicked = ImGui::InvisibleButton("slash_row", ImVec2(width, kRowHeight));
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            if (i == selected || hovered)
                d.AddRectFilled(ImVec2(origin.x + 6, top + 2), ImVec2(origin.x + width - 6, top + kRowHeight - 2),
                                i == selected ? kSelectedRow(light) : kHoveredRow(light), 5);
            draw_row_text(f, d, *rows[i], ImVec2(origin.x, top), width, light);
            // InvisibleButton reports on release, the second test on press, so a row is chosen as
            // soon as the mouse goes down. A menu still shown at the release can report the same
            // row again.
            if (clicked || (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))) result.chosen = rows[i]->name;
        }
        // With three rows the line lies 7 + 26 + 90 + 7 = 130 below the top and the footer runs
        // from 138 to 154, which leaves kPadding at the bottom of the 161.
        const float line_y = header_y + kHeaderHeight + list_height + kFooterGap;
        d.AddLine(ImVec2(origin.x, line_y), ImVec2(origin.x + width, line_y), kMenuBorder(light));
        draw_footer(f, d, ImVec2(origin.x, line_y + 1 + kFooterGap), light);
    }
    // Stands outside the `if` because it is called whichever way begin_area answered.
    f.end_area();
    return result;
}

} // namespace qov::slash
