// app/src/app/vertical_tabs/rows.cpp
#include "app/src/app/vertical_tabs/rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"

namespace qov::app {

namespace {

using records::Density;
using records::TabInfo;

// These are called at the moment of painting to get an ImU32, so no colour value is stored here.
const widgets::Themed kPrimary = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kUnselectedTitle = widgets::theme_pair(widgets::Token::text_tab_unselected);
const widgets::Themed kSelectedFill = widgets::theme_pair(widgets::Token::fill_selected);
const widgets::Themed kSelectedOutline = widgets::theme_pair(widgets::Token::border_segment);
const widgets::Themed kHoveredFill = widgets::theme_pair(widgets::Token::fill_hover);
const widgets::Themed kIconDisc = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kBlue = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kAmber = widgets::theme_pair(widgets::Token::warning);
const widgets::Themed kRed = widgets::theme_pair(widgets::Token::danger_ink);
const widgets::Themed kRunningBadge = widgets::theme_pair(widgets::Token::running_badge);
const widgets::Themed kCloseHoverFill = widgets::theme_pair(widgets::Token::danger_fill);
const widgets::Themed kSecondLine = widgets::theme_pair(widgets::Token::text_tab_second_line);
const widgets::Themed kOutline = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kCardFill = widgets::theme_pair(widgets::Token::surface_card);

// The values of a row's activity. They decide the icon's colours, the mark before the title, the
// status line's ink and the state named in the hover card.
constexpr std::uint8_t kIdle = 0, kRunning = 1, kNeedsApproval = 2;
// The values of a row's lone field: 2 removes the close button, 1 keeps it and only changes its
// tooltip, and any other value gives the ordinary button.
constexpr std::uint8_t kHiddenClose = 2, kReplacingClose = 1;

// The layout names its inks by role and holds no colours, so tab_row_layout needs no theme; the
// role becomes a colour here, when the text is painted.
ImU32 ink(RowInk role) {
    switch (role) {
    case RowInk::Primary: return kPrimary();
    case RowInk::Muted: return kMuted();
    case RowInk::UnselectedTitle: return kUnselectedTitle();
    case RowInk::Blue: return kBlue();
    case RowInk::Amber: return kAmber();
    case RowInk::Red: return kRed();
    case RowInk::SecondLine: return kSecondLine();
    }
    return kMuted();
}

ImU32 to_u32(pane::Rgba c) { return widgets::rgb(c.r, c.g, c.b, c.a); }

// The branch falls back to the directory for a row outside a repository.
const std::string& branch_or_directory(const TabRow& row) { return row.branch ? *row.branch : row.directory; }

// Returns a reference into the row, so the row must outlive the result. A row without a branch
// answers Branch with its directory.
const std::string& info_text(const TabRow& row, TabInfo info) {
    switch (info) {
    case TabInfo::Command: return row.title;
    case TabInfo::WorkingDirectory: return row.directory;
    case TabInfo::Branch: return branch_or_directory(row);
    }
    return row.title;
}

void text_at(ui::Frame& f, ImDrawList& d, ui::FontFamily family, float size, float x, float centre_y, ImU32 colour,
             std::string_view text) {
    const ImVec2 ext = f.text_extent(family, size, text);
    // The end pointer is passed because a string_view need not end in a zero byte.
    d.AddText(f.font(family, size), size, ImVec2(x, centre_y - ext.y / 2), colour, text.data(), text.data() + text.size());
}

// A warning sign centred on x = w: the outline reaches from 5 above ty to 4 below it, and the
// short line with the dot under it forms the exclamation mark.
void paint_failed_triangle(ImDrawList& d, float w, float ty, ImU32 colour) {
    constexpr float kStroke = 1.4f;
    const ImVec2 apex(w, ty - 5), left(w - 4.75f, ty + 4), right(w + 4.75f, ty + 4);
    d.AddTriangle(apex, left, right, colour, kStroke);
    d.AddLine(ImVec2(w, ty - 1.75f), ImVec2(w, ty + 1.25f), colour, kStroke);
    d.AddCircleFilled(ImVec2(w, ty + 2.75f), 0.8f, colour);
}

// The icon fills a 30-point box that starts 8 points inside the row, so its centre is at 8 + 15 =
// 23. Agents show a star, terminals a ">_" prompt; activity changes the colour or adds a small
// mark.
void paint_icon(ui::Frame& f, ImDrawList& d, const TabRow& row, const ui::Rect& inner, float cy) {
    const float left = inner.min.x + 8, top = cy - 15, right = left + 30, bottom = top + 30;
    const ImVec2 c(inner.min.x + 23, cy);
    d.AddCircleFilled(c, 15, kIconDisc());
    const ImU32 quiet = row.focused ? kPrimary() : kMuted();
    if (row.is_agent) {
        // A live state outranks focus: the focused or muted colour shows only when the agent is
        // neither running nor waiting for approval.
        const ImU32 star = row.activity == kRunning ? kBlue() : row.activity == kNeedsApproval ? kAmber() : quiet;
        paint_agent_star(d, c, 5.4f, star);
        if (row.activity != kIdle) {
            const ImVec2 min(right - 7.5f, bottom - 7.5f), max(right - 0.5f, bottom - 0.5f);
            d.AddRectFilled(min, max, row.activity == kNeedsApproval ? kAmber() : kRunningBadge(), 2);
            // The outline has the disc's own colour, which sets the 7-point square apart from the
            // star and the disc's edge.
            d.AddRect(min, max, kIconDisc(), 2, 0, 1.5f);
        }
        return;
    }
    const ImVec2 ext = f.text_extent(ui::FontFamily::Monospace, 11, ">_");
    d.AddText(f.font(ui::FontFamily::Monospace, 11), 11, ImVec2(c.x - ext.x / 2, c.y - ext.y / 2), quiet, ">_");
    if (row.activity == kRunning) d.AddCircleFilled(ImVec2(right - 2, top + 2), 3, kBlue());
}

void hover_card_field(ui::Frame& f, const char* label, const std::string& value) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kMuted()), "%s", label);
    ImGui::PopFont();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 240);
    // Printed unformatted, since a directory or branch name may contain a percent sign.
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 4));
}

// The session's directory, branch and state beside the row, on the tooltip layer.
void show_tab_row_hover_card(ui::Frame& f, const TabRow& row, const ui::Rect& row_rect) {
    // The id comes from the row's top edge cut to a whole number, so rows at different heights
    // have separate cards. A row that moves, for instance by scrolling, gets another id.
    const std::string id = "vrow_card" + std::to_string(static_cast<long>(row_rect.min.y));
    if (f.begin_area(ui::area(id, ui::Layer::Tooltip).at(ImVec2(row_rect.max.x + 6, row_rect.min.y)).passive())) {
        // A new card is measured in its first frame and shown in the next.
        if (ImGui::IsWindowAppearing()) f.request_repaint();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        widgets::card_behind(240, ImVec2(10, 10), 6, kCardFill(), kOutline(), [&] {
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
            ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 240);
            ImGui::TextUnformatted(row.title.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 6));
            hover_card_field(f, "Directory", row.directory);
            if (row.branch) hover_card_field(f, "Branch", *row.branch);
            ImGui::Dummy(ImVec2(0, 2));
            const char* state = "Idle";
            ImU32 colour = kMuted();
            // The live states come first, so an earlier failure is named only once the session
            // neither runs nor waits for approval.
            if (row.activity == kRunning) state = "Running", colour = kBlue();
            else if (row.activity == kNeedsApproval) state = "Needs your approval", colour = kAmber();
            else if (row.last_failed) state = "Failed", colour = kRed();
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(colour), "%s", state);
            ImGui::PopFont();
        });
        // Matches the push made inside this branch; ImGui's style stack must be balanced on both
        // paths.
        ImGui::PopStyleVar();
    }
    f.end_area();
}

// The rename field over the text area; Enter or leaving it commits.
void draw_rename_field(ui::Frame& f, RenameArgs& rename, float x0, float x1, float cy) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    // The frame height depends on the current font, so this comes after the push; half of it
    // centres the field on the row.
    ImGui::SetCursorScreenPos(ImVec2(x0, cy - ImGui::GetFrameHeight() / 2));
    ImGui::SetNextItemWidth(x1 - x0);
    // Focus is asked for again each frame until the field reports itself active. Clearing the flag
    // then stops it from taking the focus back once the user leaves.
    if (rename.focus) f.focus_next_field();
    const bool entered = widgets::input_text(kRenameFieldId, rename.text, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemActive()) rename.focus = false;
    // Deactivation counts even when nothing was typed, so leaving an untouched field also ends the
    // rename. The caller acts on the flag; nothing is stored here.
    if (entered || ImGui::IsItemDeactivated()) rename.committed = true;
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The 26 points on the right stay free for the close button, whose square starts 22 from the edge.
// With inner.max.x at 200 and a width of 20, the badge runs from 154 to 174 and the button starts
// at 178.
float badge_left(const ui::Rect& inner, float width) { return inner.max.x - 26 - width; }

// The text cut with "…" to `room` points in that font.
std::string fitted(ui::Frame& f, ui::FontFamily family, float size, const std::string& text, float room) {
    ImGui::PushFont(f.font(family, size));
    std::string out = widgets::fit_to_width(text, room);
    ImGui::PopFont();
    return out;
}

void paint_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& inner, float cy, float width, std::size_t count) {
    // The badge spans 17 to 2 points above the row's centre, level with the title and not with the
    // lines under it.
    const ImVec2 min(badge_left(inner, width), cy - 17), max(inner.max.x - 26, cy - 2);
    d.AddRectFilled(min, max, kSelectedFill(), 4);
    d.AddRect(min, max, kOutline(), 4, 0, 1);
    const std::string text = std::to_string(count);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Monospace, 9.5f, text);
    d.AddText(f.font(ui::FontFamily::Monospace, 9.5f), 9.5f,
              ImVec2((min.x + max.x) / 2 - ext.x / 2, (min.y + max.y) / 2 - ext.y / 2), kMuted(), text.c_str());
}

} // namespace

// Decides what a row shows, without drawing or measuring. Character limits are applied here;
// draw_tab_row then cuts the texts again to the points really available.
RowLayout tab_row_layout(const TabRow& row, const records::TabSettings& settings, bool hovered) {
    RowLayout layout;
    const bool expanded = settings.density == Density::Expanded;
    // The distance from the row's centre up to the title and down to the last line: 14 when
    // expanded, 9 when compact.
    layout.half = expanded ? 14 : 9;
    // In panes view too: the rows of one tab carry its pane count, which
    // marks them as one tab.
    const bool badge = row.pane_count >= 2;
    layout.badge_width = !badge ? 0 : row.pane_count < 10 ? 20 : 26;
    // Hovering and the badge each cost four characters, so the limit runs from 24 for a plain row
    // to 16 for a hovered one with a badge.
    layout.max_title_chars = badge ? (hovered ? 16 : 20) : (hovered ? 20 : 24);
    layout.title_ink = row.focused ? RowInk::Primary : RowInk::UnselectedTitle;
    // Approval outranks failure, and a failure is marked only on an idle row, so a new run hides
    // the previous one's result.
    if (row.activity == kNeedsApproval) layout.mark = LeadMark::ApprovalDot;
    else if (row.activity == kIdle && row.last_failed) layout.mark = LeadMark::FailedTriangle;
    // The 15 points make room for the mark, which is painted 5 points after the text's left edge.
    layout.title_indent = layout.mark == LeadMark::None ? 0 : 15;
    layout.title = platform::ellipsize(info_text(row, settings.primary_info), layout.max_title_chars);

    const std::size_t line_chars = hovered ? 24 : 30;
    const std::string& chosen = info_text(row, settings.compact_subtitle);
    // A status takes the first line, and the chosen subtitle moves to the second, which only the
    // expanded density has.
    if (row.status) {
        const RowInk status_ink = row.activity == kRunning ? RowInk::Blue
                                  : row.activity == kNeedsApproval ? RowInk::Amber
                                                                   : RowInk::Muted;
        layout.lines.push_back(RowLine{*row.status, status_ink});
    } else {
        layout.lines.push_back(RowLine{chosen, RowInk::Muted});
    }
    if (expanded) {
        // Picks what the first line doesn't already say. Without a status, a Branch subtitle with
        // branch "main" and directory "src" gives "main" over "src"; any other subtitle is
        // followed by the branch.
        const std::string& second = row.status                                      ? chosen
                                     : settings.compact_subtitle == TabInfo::Branch ? row.directory
                                                                                   : branch_or_directory(row);
        // Drops a repeated text: outside a repository, branch and directory are the same string,
        // so one line remains. The full texts are compared, before the cut below.
        if (second != layout.lines.front().text) layout.lines.push_back(RowLine{second, RowInk::SecondLine});
    }
    for (RowLine& line : layout.lines) line.text = platform::ellipsize(line.text, line_chars);
    // Offsets are from the row's centre. Two lines lie at 0 and 14 under a title at -14; a single
    // line lies at +14 or +9, mirroring the title.
    if (layout.lines.size() == 2) layout.line_offsets = {0, layout.half};
    else layout.line_offsets = {layout.half};
    return layout;
}

// Alpha is scaled along with the colour channels, and each result is rounded and kept within a
// byte: 255 * 0.18 = 45.9 becomes 46.
pane::Rgba scale_colour(pane::Rgba colour, float factor) {
    const auto channel = [factor](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v * factor), 0L, 255L));
    };
    return pane::Rgba{channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a)};
}

// A focused row looks the same hovered or not, and a hovered row gets the same fill as a focused
// one; the outline, drawn for the focused row alone, tells them apart.
pane::Rgba coloured_row_fill(pane::Rgba colour, bool selected, bool hovered) {
    return scale_colour(colour, selected || hovered ? 0.5f : 0.18f);
}

pane::Rgba coloured_row_outline(pane::Rgba colour) { return scale_colour(colour, 0.75f); }

// Turns one frame's pointer state into at most one action. The order of the tests is the priority,
// since several flags can be set in the same frame.
TabBarAction row_pointer_action(const TabRow& row, const RowPointer& p, ImVec2 menu_at) {
    using Kind = TabBarAction::Kind;
    if (p.has_close && p.close_clicked) return TabBarAction{Kind::Close, 0, row.pane_id};
    // ImGui reports the close button's click on release but the mouse press at once. Without this
    // line, pressing the button would first select the row under it.
    if (p.has_close && p.in_close_square) return {};
    // Tested before the single click because ImGui reports the second press of a double click as a
    // click too.
    if (p.double_clicked && !p.in_close_square) return TabBarAction{Kind::Rename, 0, row.pane_id};
    if (p.secondary_clicked) return TabBarAction{Kind::OpenSessionMenu, 0, row.pane_id, menu_at};
    if (p.middle_clicked) return TabBarAction{Kind::Close, 0, row.pane_id};
    // Pressing the row that already has the focus asks for nothing.
    if (p.primary_clicked && !row.focused) return TabBarAction{Kind::Select, row.tab_index, row.pane_id};
    return {};
}

// Four outer points at the full radius alternate with four inner ones at 0.38 of it, 45 degrees
// further on. The first angle is -90, which points up because y grows downwards on screen.
void paint_agent_star(ImDrawList& d, ImVec2 centre, float radius, ImU32 colour) {
    constexpr float kPi = 3.14159265358979f;
    std::array<ImVec2, 8> points;
    for (int k = 0; k < 4; ++k) {
        const float outer = (k * 90.0f - 90.0f) * kPi / 180.0f, inner = outer + 45.0f * kPi / 180.0f;
        points[2 * k] = ImVec2(centre.x + radius * std::cos(outer), centre.y + radius * std::sin(outer));
        points[2 * k + 1] = ImVec2(centre.x + 0.38f * radius * std::cos(inner), centre.y + 0.38f * radius * std::sin(inner));
    }
    // Concave: filled as four triangles around the centre.
    for (int k = 0; k < 4; ++k) {
        d.AddTriangleFilled(centre, points[2 * k], points[2 * k + 1], colour);
        // The remainder closes the shape: for k = 3, index 8 wraps to 0, the first tip.
        d.AddTriangleFilled(centre, points[2 * k + 1], points[(2 * k + 2) % 8], colour);
    }
}

// Reserves the row's space with an invisible button, paints over it, and returns what the pointer
// asked for; the caller carries the action out. The cursor must end where that button left it, or
// the following rows would shift.
TabBarAction draw_tab_row(ui::Frame& f, const TabRow& row, float height, const records::TabSettings& settings,
                          TabBarState& state, RenameArgs& rename, bool renaming) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui doesn't accept an invisible button of zero width, which a very narrow panel could
    // otherwise ask for.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ui::Rect rect{at, ImVec2(at.x + width, at.y + height)};
    // Keyed by pane, not by position, so ImGui's state for a row follows its session when rows are
    // reordered.
    ImGui::PushID(("vrow" + std::to_string(row.pane_id)).c_str());
    // Lets the close button, submitted later on top of this one, receive the pointer.
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton("row", ImVec2(width, height),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    ImGui::PopID();
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Rows scrolled out of sight take no pointer and paint nothing.
    if (!ImGui::IsItemVisible() && !renaming) return {};
    // Tested against the rectangle rather than the row's item, which loses its hover to the close
    // button on top of it. The flag keeps the hover while a mouse button holds an item active.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMouseHoveringRect(rect.min, rect.max);
    if (hovered) state.hovered = row.pane_id;

    const ui::Rect inner{ImVec2(rect.min.x + 6, rect.min.y + 2), ImVec2(rect.max.x - 6, rect.max.y - 2)};
    const float cy = (inner.min.y + inner.max.y) / 2;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (row.colour) {
        d.AddRectFilled(inner.min, inner.max, to_u32(coloured_row_fill(*row.colour, row.focused, hovered)), 7);
        if (row.focused) d.AddRect(inner.min, inner.max, to_u32(coloured_row_outline(*row.colour)), 7, 0, 1);
    } else if (row.focused) {
        d.AddRectFilled(inner.min, inner.max, kSelectedFill(), 7);
        d.AddRect(inner.min, inner.max, kSelectedOutline(), 7, 0, 1);
    } else if (hovered) {
        d.AddRectFilled(inner.min, inner.max, kHoveredFill(), 7);
    }
    paint_icon(f, d, row, inner, cy);
    // The icon's box ends at 8 + 30 = 38, which leaves a gap of 10 before the text.
    const float x0 = inner.min.x + 48, x1 = inner.max.x - 10;
    // The field replaces title, lines, badge and close button, and the row takes no clicks
    // meanwhile.
    if (renaming) {
        draw_rename_field(f, rename, x0, x1, cy);
        ImGui::SetCursorScreenPos(after);
        return {};
    }

    const RowLayout layout = tab_row_layout(row, settings, hovered);
    const float ty = cy - layout.half;
    RowPointer pointer;
    pointer.has_close = row.lone != kHiddenClose;
    const ui::Rect close{ImVec2(inner.max.x - 22, cy - 9), ImVec2(inner.max.x - 4, cy + 9)};
    // Texts end short of the badge and of the close button shown on hover,
    // measured in their own fonts, so no zoom or font size runs them under.
    const float text_end = hovered && pointer.has_close ? close.min.x - 4 : x1;
    // The badge already keeps clear of the close button, so with a badge the title's end doesn't
    // depend on hovering: for a width of 20 it is 26 + 20 + 6 = 52 points from the inner edge.
    const float title_end = layout.badge_width > 0 ? badge_left(inner, layout.badge_width) - 6 : text_end;
    d.PushClipRect(inner.min, inner.max, true);
    if (layout.mark == LeadMark::ApprovalDot) d.AddCircleFilled(ImVec2(x0 + 5, ty), 3.6f, kAmber());
    if (layout.mark == LeadMark::FailedTriangle) paint_failed_triangle(d, x0 + 5, ty, kRed());
    const float title_x = x0 + layout.title_indent;
    text_at(f, d, ui::FontFamily::Bold, 13, title_x, ty, ink(layout.title_ink),
            fitted(f, ui::FontFamily::Bold, 13, layout.title, title_end - title_x));
    if (layout.badge_width > 0) paint_badge(f, d, inner, cy, layout.badge_width, row.pane_count);
    for (std::size_t i = 0; i < layout.lines.size(); ++i)
        text_at(f, d, ui::FontFamily::Proportional, 11, x0, cy + layout.line_offsets[i], ink(layout.lines[i].ink),
                fitted(f, ui::FontFamily::Proportional, 11, layout.lines[i].text, text_end - x0));
    d.PopClipRect();

    pointer.in_close_square = hovered && close.contains(ImGui::GetIO().MousePos);
    // The button is submitted even when the row isn't hovered, and only its cross waits for the
    // pointer. Its 18 by 18 size must match the close rectangle, which is used for painting and
    // for in_close_square.
    if (pointer.has_close) {
        ImGui::SetCursorScreenPos(close.min);
        ImGui::PushID(("vrow_close" + std::to_string(row.pane_id)).c_str());
        pointer.close_clicked = ImGui::InvisibleButton("close", ImVec2(18, 18));
        ImGui::PopID();
        const bool close_hovered = ImGui::IsItemHovered();
        if (hovered || close_hovered || pointer.in_close_square) {
            const ImVec2 c((close.min.x + close.max.x) / 2, (close.min.y + close.max.y) / 2);
            if (close_hovered) d.AddRectFilled(close.min, close.max, kCloseHoverFill(), 3);
            const ImU32 glyph = close_hovered ? kRed() : kMuted();
            constexpr float kArm = 3.36375f;
            d.AddLine(ImVec2(c.x - kArm, c.y - kArm), ImVec2(c.x + kArm, c.y + kArm), glyph, 1.3f);
            d.AddLine(ImVec2(c.x - kArm, c.y + kArm), ImVec2(c.x + kArm, c.y - kArm), glyph, 1.3f);
        }
        if (close_hovered)
            widgets::tooltip_below(f, close, row.lone == kReplacingClose ? "Close session and start a fresh one" : "Close session");
    }
    // The mouse queries are global to ImGui, so they are read only for the row under the pointer;
    // otherwise each visible row would answer the same click.
    if (hovered) {
        pointer.double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        pointer.primary_clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        pointer.secondary_clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
        pointer.middle_clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
        if (settings.show_details_on_hover) show_tab_row_hover_card(f, row, rect);
    }
    // Undoes the cursor move made for the close button.
    ImGui::SetCursorScreenPos(after);
    // A session menu would open 2 points to the right of the row, level with its top.
    return row_pointer_action(row, pointer, ImVec2(rect.max.x + 2, rect.min.y));
}

} // namespace qov::app
