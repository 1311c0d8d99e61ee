// app/src/widgets/widgets.cpp
#include "app/src/widgets/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/src/core/key_names.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/feature_info/feature_info.hpp"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"
#include "imgui_internal.h"

namespace qov::widgets {

namespace {

// These pairs are called at the point of drawing, as in kAccent(), instead of being kept as plain
// colours, so a colour is looked up anew each time something is painted.
const Themed kAccent = theme_pair(Token::accent);
const Themed kDividerLine = theme_pair(Token::border);
const Themed kCapFill = theme_pair(Token::fill_neutral);
const Themed kCapBorder = theme_pair(Token::border_strong);
const Themed kCapText = theme_pair(Token::text_on_neutral);
const Themed kCrossHover = theme_pair(Token::text_primary);
const Themed kCrossDim = theme_pair(Token::text_secondary);
// The tooltip pill: dark on the light palette, light on the dark one.
const Themed kPillFill = theme_pair(Token::fill_pill);
const Themed kPillInk = theme_pair(Token::text_pill);

// Pressed and released on the same item but moved past the toolkit's drag
// threshold in between: a drag (selecting text, moving a divider), not a click.
// A fast flick can move and release within one frame, which the toolkit's
// distance while held never sees, so the release point counts too.
bool dragged_before_release() {
    const ImGuiIO& io = ImGui::GetIO();
    // Squared once, because the toolkit keeps the held distance squared too, and no square root is
    // needed. With a threshold of 6 the limit is 36, so a move of 4 across and 5 down (16 + 25 =
    // 41) is a drag.
    const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
    const ImVec2 moved(io.MousePos.x - io.MouseClickedPos[ImGuiMouseButton_Left].x,
                       io.MousePos.y - io.MouseClickedPos[ImGuiMouseButton_Left].y);
    return io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold ||
           moved.x * moved.x + moved.y * moved.y >= threshold;
}

} // namespace

// Lays one invisible button over the whole screen and reports a click on it. The button is
// submitted whatever `sense` is; `sense` only decides whether a release on it is returned as a
// click.
bool show_backdrop(ui::Frame& f, const std::string& id, ui::Layer layer, std::uint8_t alpha, BackdropSense sense) {
    const ui::Rect screen = f.screen_rect();
    bool clicked = false;
    if (f.begin_area(ui::area(id, layer).at(ImVec2(0, 0)).sized(ImVec2(screen.width(), screen.height())))) {
        ImGui::SetCursorScreenPos(screen.min);
        const bool released = ImGui::InvisibleButton("##layer", ImVec2(screen.width(), screen.height()));
        // The toolkit calls it a press when the mouse is released over the same button, and here
        // the button is the whole screen, so a drag across it would count as a click without the
        // distance test.
        clicked = sense == BackdropSense::Clicks && released && !dragged_before_release();
        // With an alpha of 0 nothing is painted, but the button above is still there.
        if (alpha > 0) ImGui::GetWindowDrawList()->AddRectFilled(screen.min, screen.max, black_at(alpha));
    }
    // Called whether or not begin_area returned true, as for the other areas in this file. Keep it
    // outside the if.
    f.end_area();
    return clicked;
}

// Takes the chrome off the room, divides by the row height and caps the result by `count` and
// `max_rows`. A room of 200 with rows of 24 and chrome of 40 leaves 160, which is 6 whole rows;
// with 10 items and a maximum of 8 the answer is 6. It is at least 1, even for an empty list or a
// maximum of 0.
std::size_t modal_rows(float room, float row_height, float chrome_height, std::size_t count, std::size_t max_rows) {
    std::size_t fit = 0;
    // A row height of zero, below zero or NaN skips the division, leaves `fit` at 0 and ends as
    // one row.
    if (row_height > 0) {
        float avail = room - chrome_height;
        // Written as a negated comparison so that a NaN room also falls back to the height of one
        // row.
        if (!(avail >= row_height)) avail = row_height;
        const double rows = std::floor(static_cast<double>(avail) / row_height);
        // Converting a double beyond the range of size_t is undefined, so a huge or infinite room
        // is capped before the cast.
        fit = rows >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                  ? std::numeric_limits<std::size_t>::max()
                  : static_cast<std::size_t>(rows);
    }
    return std::max<std::size_t>(1, std::min(std::max<std::size_t>(count, 1), std::min(fit, max_rows)));
}

// Each frame first settles whether the modal closes, then sizes the list from what the last frame
// stored, runs `body`, paints the card behind it and stores the new measurements. On a closing
// frame it returns early, so `body` does not run and the rect is empty.
ModalOutcome show_modal(ui::Frame& f, const ModalSpec& spec, std::size_t count,
                        const std::function<void(const ModalBody&)>& body) {
    // The salt is on the id stack only while the popup's id is made, so it is popped before any
    // content. The mask keeps the low 31 bits, so the int is never negative, and salts that differ
    // only above those bits count as the same.
    ImGui::PushID(static_cast<int>(spec.id_salt & 0x7fffffff));
    const ImGuiID popup_id = f.id(spec.name);
    const std::string area_id = "modal_" + std::to_string(popup_id);
    ImGui::PopID();
    // Shift+Escape is tried only when plain Escape was not consumed; either one closes the modal.
    const bool escape = f.consume_key(ui::kNoModifiers, ImGuiKey_Escape) || f.consume_key(ui::kShift, ImGuiKey_Escape);
    const bool clicked_outside = show_popup_area(f, area_id + "_backdrop");
    if (escape || clicked_outside) {
        // Dropping the state makes the next opening start from a default ModalState, without the
        // old selection or chrome height.
        f.forget(popup_id);
        return ModalOutcome{true, ui::Rect{}, 0};
    }
    const std::uint64_t now = f.frame_nr();
    const ModalState* stored = f.find_memory<ModalState>(popup_id);
    const ModalState previous = stored ? *stored : ModalState{};
    // Open on consecutive frames means the stored number is one less than this one: stored 41 and
    // now 42 is still open, stored 39 and now 42 has just opened. Skipping the call for a frame
    // therefore counts as a new opening.
    const bool just_opened = previous.frame_nr + 1 != now;
    const ui::Rect screen = f.screen_rect();
    // Two gaps are taken off on either side: one between the anchor and the card, one between the
    // card and the screen's edge.
    const float room = spec.below ? (screen.max.y - kModalGap) - (spec.anchor.max.y + kModalGap)
                                  : (spec.anchor.min.y - kModalGap) - screen.min.y - kModalGap;
    // This frame's chrome is not known until `body` has run, so last frame's is used. A change in
    // the chrome's height reaches the row count one frame later.
    const std::size_t rows = modal_rows(room, spec.row_height, previous.chrome_height, count, spec.max_rows);
    const float list_height = spec.row_height * static_cast<float>(rows);

    const ImVec2 at = spec.below ? ImVec2(spec.anchor.min.x, spec.anchor.max.y + kModalGap)
                                 : ImVec2(spec.anchor.min.x, spec.anchor.min.y - kModalGap);
    ui::Rect rect;
    // Above the anchor the pivot is the card's bottom edge, so the card grows upwards and keeps
    // its gap to the anchor as its height changes.
    if (f.begin_area(ui::area(area_id, ui::Layer::Tooltip).at(at, ImVec2(0, spec.below ? 0.f : 1.f)))) {
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        // The card's size is known only after `body` has run, yet its fill must lie beneath. The
        // content goes to channel 1, the fill and outline to channel 0, and the merge puts 0
        // first. Splits of one draw list cannot be nested, so `body` must not split this list
        // itself, for example by calling themed_tooltip directly.
        draw.ChannelsSplit(2);
        draw.ChannelsSetCurrent(1);
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        body(ModalBody{spec, list_height, just_opened, count, previous, rows});
        ImGui::EndGroup();
        // Wide content widens the card past spec.width; narrow content does not shrink it below
        // that.
        const ImVec2 bottom_right(top_left.x + std::max(spec.width, ImGui::GetItemRectSize().x),
                                  ImGui::GetItemRectMax().y);
        rect.min = top_left;
        rect.max = bottom_right;
        draw.ChannelsSetCurrent(0);
        draw.AddRectFilled(rect.min, rect.max, spec.fill, spec.corner_radius);
        draw.AddRect(rect.min, rect.max, spec.stroke, spec.corner_radius, 0, 1.0f);
        draw.ChannelsMerge();
    }
    f.end_area();
    // When the area did not begin or the content took no space, callers get a zero-size rect at
    // the card's position instead of one at the origin.
    if (rect.is_empty()) rect = ui::Rect{at, at};
    // Chrome is whatever the body drew beyond the list: a card 190 high with a list of 150 stores
    // 40. It is held at zero or more, so a body shorter than the list cannot add room in the next
    // modal_rows call.
    f.memory<ModalState>(popup_id) = ModalState{spec.selected, now, rows, std::max(rect.height() - list_height, 0.0f)};
    return ModalOutcome{false, rect, rows};
}

// Puts a 7-point grab strip around a 1-point line and returns the pointer's place in `area` as a
// fraction while the strip is held, otherwise nothing. It does not move the divider: the caller
// has to turn the fraction into the next `position`.
std::optional<float> drag_column_divider(ui::Frame&, std::string_view id, const ui::Rect& area, float position,
                                         DividerAxis axis) {
    const bool vertical = axis == DividerAxis::Vertical;
    constexpr float kHalfStrip = 3.5f;
    const ImVec2 min = vertical ? ImVec2(position - kHalfStrip, area.min.y) : ImVec2(area.min.x, position - kHalfStrip);
    const ImVec2 size = vertical ? ImVec2(2 * kHalfStrip, area.height()) : ImVec2(area.width(), 2 * kHalfStrip);
    ImGui::SetCursorScreenPos(min);
    // Both ends are passed because a string_view need not end in a null character.
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::InvisibleButton("##divider", size);
    ImGui::PopID();
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImU32 line = hot ? kAccent() : kDividerLine();
    if (vertical) draw.AddRectFilled(ImVec2(position - 0.5f, area.min.y), ImVec2(position + 0.5f, area.max.y), line);
    else draw.AddRectFilled(ImVec2(area.min.x, position - 0.5f), ImVec2(area.max.x, position + 0.5f), line);
    // Still refers to the invisible button, since painting on the draw list submits no item. An
    // item added between the two would break the drag.
    if (!ImGui::IsItemActive() || !ImGui::IsMousePosValid()) return std::nullopt;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float extent = vertical ? area.width() : area.height();
    // Guards the division below against an empty area, and the negated form catches NaN as well.
    if (!(extent > 0)) return std::nullopt;
    // In an area starting at x = 100 and 800 wide, a pointer at 300 gives 200 / 800 = 0.25.
    // Outside the area the fraction falls below 0 or above 1, and the clamp brings it back within
    // the divider's limits.
    const float fraction = vertical ? (mouse.x - area.min.x) / extent : (mouse.y - area.min.y) / extent;
    return std::clamp(fraction, kDividerMinFraction, kDividerMaxFraction);
}

// Sizes the label from its text, with 8 points of padding at the sides and 4 above and below, and
// sets it off from the pointer by 12 and 8. Without a valid mouse position nothing is drawn and
// the cursor is left alone.
void show_drag_label(ui::Frame& f, std::string_view text) {
    if (!ImGui::IsMousePosValid()) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const Themed fill = theme_pair(Token::fill_accent_tint);
    const Themed outline = theme_pair(Token::border_accent_tint);
    const Themed ink = theme_pair(Token::text_primary);
    if (f.begin_area(ui::area("drag_label", ui::Layer::Tooltip).at(ImVec2(mouse.x + 12, mouse.y + 8)).passive())) {
        const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 11.5f, text);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        const ImVec2 max(at.x + size.x + 16, at.y + size.y + 8);
        draw.AddRectFilled(at, max, fill(), 5);
        draw.AddRect(at, max, outline(), 5);
        draw.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(at.x + 8, at.y + 4), ink(),
                     text.data(), text.data() + text.size());
        // Painting on the draw list takes up no layout space, so this gives the area its size.
        ImGui::Dummy(ImVec2(max.x - at.x, max.y - at.y));
    }
    f.end_area();
    f.set_cursor(ui::CursorIcon::Grabbing);
}

bool close_button(ui::Frame& f, std::string_view id, float box, float cross) {
    ImGui::PushID(id.data(), id.data() + id.size());
    const bool clicked = ImGui::InvisibleButton("##close", ImVec2(box, box));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    // Half of the cross's extent, measured from the centre: a `cross` of 12 gives about 3.5, so
    // each stroke spans about 7 points both ways. The clickable size comes from `box` alone.
    const float a = 0.2925f * cross;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImU32 ink = hovered ? kCrossHover() : kCrossDim();
    draw.AddLine(ImVec2(c.x - a, c.y - a), ImVec2(c.x + a, c.y + a), ink, 1.3f);
    draw.AddLine(ImVec2(c.x - a, c.y + a), ImVec2(c.x + a, c.y - a), ink, 1.3f);
    return clicked;
}

namespace {

// Draws a toolkit button with the given colours, the same fill at rest, hovered and pressed, so
// only the cursor changes on hover. The text is also the button's id, so two with the same text in
// one id scope need an id pushed around them.
bool framed_button(ui::Frame& f, const char* text, ImU32 fill, ImU32 ink, std::optional<ImU32> outline) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    ImGui::PushStyleColor(ImGuiCol_Border, outline.value_or(0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, outline ? 1.0f : 0.0f);
    const bool clicked = ImGui::Button(text);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    // The counts must match the pushes above, two variables and five colours, or the style leaks
    // into later widgets.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

const Themed kTooltipInk = theme_pair(Token::text_on_neutral);

} // namespace

// Reads the rect, id and hover state of the last submitted item, so call it straight after that
// item.
void show_item_feature_info(ui::Frame& f, std::string_view key) {
    const ui::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    feature_info::show_feature_info(f, ImGui::GetItemID(), rect, ImGui::IsItemHovered(), key, light_theme());
}

bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags, const char* hint) {
    return ui::input_string(id, hint, text, flags);
}

bool primary_button(ui::Frame& f, const char* text) {
    return framed_button(f, text, theme_colour(Token::accent), theme_colour(Token::black), std::nullopt);
}

bool secondary_button(ui::Frame& f, const char* text) {
    return framed_button(f, text, kCapFill(), theme_colour(Token::text_primary), kCapBorder());
}

// Measures with the font in force at the call, so push the font the text will be drawn in first.
// Text that fits comes back unchanged; otherwise a binary search finds the longest prefix that
// fits with its ellipsis, which keeps the number of measurements small for long text.
std::string fit_to_width(std::string_view text, float width) {
    const auto fits = [&](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x <= width; };
    if (fits(text)) return std::string(text);
    // The widths grow with the prefix: search the longest prefix that fits.
    std::vector<std::size_t> starts;
    // Cutting only at offsets where a character begins keeps a multi-byte character from being
    // split.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!platform::is_utf8_continuation(text[i])) starts.push_back(i);
    if (starts.empty()) return "…";
    const auto cut = [&](std::size_t chars) { return std::string(text.substr(0, starts[chars])) + "…"; };
    std::size_t lo = 0, hi = starts.size() - 1;  // cut(lo) is the fallback; cut(hi + 1) does not fit
    while (lo < hi) {
        // Rounded up so that the range always shrinks. With lo = 2 and hi = 3 this tests 3;
        // rounding down would test 2, set lo to 2 again and never end.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(cut(mid))) lo = mid;
        else hi = mid - 1;
    }
    // If no prefix fits, lo is still 0 and the result is the ellipsis alone, which may itself be
    // wider than `width`.
    return cut(lo);
}

// Drops words from the end until the rest fits. "open the file" is tried as "open the…" and then
// "open…"; if neither fits, fit_to_width cuts within a word. Uses the current font, as that method
// does.
std::string fit_words_to_width(std::string_view text, float width) {
    const auto fits = [&](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x <= width; };
    if (fits(text)) return std::string(text);
    // Stopping at a space in position 0 also keeps space - 1 from wrapping round to a huge offset.
    for (std::size_t space = text.rfind(' '); space != std::string_view::npos && space > 0; space = text.rfind(' ', space - 1)) {
        const std::string cut = std::string(platform::trim_ascii(text.substr(0, space))) + "…";
        if (fits(cut)) return cut;
    }
    return fit_to_width(text, width);
}

// Drops leading folders, since the end of a path tells more. "/home/u/src/a.cpp" is tried as
// "…/u/src/a.cpp", "…/src/a.cpp" and "…/a.cpp"; after that the bare file name is cut at its end by
// fit_to_width.
std::string fit_path_to_width(std::string_view path, float width) {
    const auto fits = [&](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x <= width; };
    if (fits(path)) return std::string(path);
    // The search starts at 1 so that a leading slash is passed over; cutting there would only put
    // an ellipsis before the whole path.
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string shorter = "…" + std::string(path.substr(slash));
        if (fits(shorter)) return shorter;
    }
    const std::size_t last = path.rfind('/');
    return fit_to_width(last == std::string_view::npos ? path : path.substr(last + 1), width);
}

namespace {
// Takes the cursor position before the Dummy moves it on. The half-point offset centres the line
// within its 1-point row.
void paint_line_row(float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f), kDividerLine());
}
} // namespace

void paint_divider() { paint_line_row(ImGui::GetContentRegionAvail().x); }

void draw_menu_separator(std::optional<float> width) { paint_line_row(width.value_or(ImGui::GetContentRegionAvail().x)); }

// The text must stay the last item submitted here: themed_tooltip reads its rect to size the box.
void tooltip_label(ui::Frame& f, std::string_view text) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kTooltipInk());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void themed_tooltip(ui::Frame& f, std::string_view text) {
    constexpr float kPadX = 5, kPadY = 2.5f;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // The text is laid out first, in the upper channel, because the box behind it takes its size
    // from the text. The draw list must not already be split by the caller.
    d.ChannelsSplit(2);
    d.ChannelsSetCurrent(1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + kPadX, at.y + kPadY));
    tooltip_label(f, text);
    const ImVec2 max(ImGui::GetItemRectMax().x + kPadX, ImGui::GetItemRectMax().y + kPadY);
    ImGui::SetCursorScreenPos(ImVec2(at.x, max.y));
    // Stretches the layout over the right and bottom padding, so that what contains the tooltip
    // makes room for the whole box.
    ImGui::Dummy(ImVec2(max.x - at.x, 0));
    d.ChannelsSetCurrent(0);
    d.AddRectFilled(at, max, kCapFill(), 4);
    d.AddRect(at, max, kCapBorder(), 4, 0, 1);
    d.ChannelsMerge();
}

// Lays the caps from `right` leftwards, so the keys are walked in reverse and still read in order.
// With text 20 and 6 wide, the last cap is max(16, 18) = 18 wide, then comes a gap of 3, and the
// 30-wide cap before it ends at right - 21.
void paint_key_caps(ui::Frame& f, const std::vector<std::string_view>& keys, float right) {
    constexpr float kSize = 10.5f, kHeight = 17, kPad = 10, kMin = 18, kGap = 3;
    const float top = ImGui::GetCursorScreenPos().y;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    float x = right;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const std::string_view shown = core::key_display_name(*it);
        const ImVec2 text = f.text_extent(ui::FontFamily::Proportional, kSize, shown);
        const float width = std::max(text.x + kPad, kMin);
        const ImVec2 min(x - width, top), max(x, top + kHeight);
        d.AddRectFilled(min, max, kCapFill(), 4);
        d.AddRect(min, max, kCapBorder(), 4, 0, 1);
        d.AddText(f.font(ui::FontFamily::Proportional, kSize), kSize,
                  ImVec2(min.x + (width - text.x) / 2, min.y + (kHeight - text.y) / 2), kCapText(), shown.data(),
                  shown.data() + shown.size());
        x = min.x - kGap;
    }
    // The caps were only painted, so this takes up the row, from the cursor to `right`.
    ImGui::Dummy(ImVec2(std::max(0.0f, right - ImGui::GetCursorScreenPos().x), kHeight));
}

void draw_logo_block(ui::Frame& f, const std::function<void()>& row) {
    const Themed square = theme_pair(Token::accent);
    const Themed glyphs = theme_pair(Token::text_on_accent);
    const Themed name = theme_pair(Token::text_primary);
    const Themed notice = theme_pair(Token::text_secondary);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorScreenPos().x;
    // Moves only x and keeps the current y. `left` and `width` are read once before any item, as
    // the cursor moves while the block is built.
    auto centre_x = [&](float w) { ImGui::SetCursorScreenPos(ImVec2(left + (width - w) / 2, ImGui::GetCursorScreenPos().y)); };
    centre_x(46);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(46, 46));
    d.AddRectFilled(at, ImVec2(at.x + 46, at.y + 46), square(), 11);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Monospace, 17, ">_");
    d.AddText(f.font(ui::FontFamily::Monospace, 17), 17, ImVec2(at.x + 23 - ext.x / 2, at.y + 23 - ext.y / 2), glyphs(), ">_");
    ImGui::Dummy(ImVec2(0, 10));
    centre_x(f.text_extent(ui::FontFamily::Bold, 26, "qov").x);
    ImGui::PushFont(f.font(ui::FontFamily::Bold, 26));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(name()), "qov");
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 10));
    // The caller's row starts at the block's left edge and has to centre itself if it should be
    // centred. The group makes its later lines start at that edge too.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ImGui::BeginGroup();
    row();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 6));
    const char* line = "Made by the qov developers. All rights reserved.";
    centre_x(f.text_extent(ui::FontFamily::Proportional, 11, line).x);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(notice()), "%s", line);
    ImGui::PopFont();
}

void draw_version_row(ui::Frame& f, std::string_view version) {
    const Themed ink = theme_pair(Token::text_secondary);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    const std::string label = "v" + std::string(version);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ink()), "%s", label.c_str());
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ink());
    // The explicit size keeps the clickable part to the glyph; by default a selectable fills the
    // rest of the line. The part after ## is only an id and is not shown.
    const bool copy = ImGui::Selectable("⧉##copy_version", false, 0, f.text_extent(ui::FontFamily::Proportional, 12, "⧉"));
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    // Tests the last item, so no other item may come between the selectable and this call.
    hover_text("Copy version");
    ImGui::PopFont();
    // Copies the version as passed in, without the "v" shown in the label.
    if (copy) f.copy_text(std::string(version));
}

// Applies to the item submitted just before the call. Text wraps at 24 times the font size, for
// example 288 points with a 12-point font.
void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) return;
    if (ImGui::BeginTooltip()) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// `body` runs only while the tooltip is showing, so work needed in each frame does not belong in
// it.
void hover_ui(const std::function<void()>& body) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) return;
    if (ImGui::BeginTooltip()) {
        body();
        ImGui::EndTooltip();
    }
}

void show_tools_tooltip(ui::Frame& f, ImVec2 at, const TooltipPill& pill, bool above) {
    // The text and the placement are part of the id, so a pill whose text changes becomes a new
    // area and is measured afresh instead of keeping the old size.
    const std::string id = std::string(above ? "tools_tt_above_" : "tools_tt_") + pill.text;
    if (f.begin_area(ui::area(id, ui::Layer::Tooltip).at(at).passive())) {
        // A new pill is measured in its first frame and shown in the next.
        if (ImGui::IsWindowAppearing()) f.request_repaint();
        const ImVec2 min = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(pill.width, pill.height));
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(min, ImVec2(min.x + pill.width, min.y + pill.height), kPillFill(), 6);
        if (!pill.text.empty()) {
            const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, pill.text_size, pill.text);
            d.AddText(f.font(ui::FontFamily::Proportional, pill.text_size), pill.text_size,
                      ImVec2(min.x + (above ? 10.0f : 11.0f), min.y + pill.height / 2 - ext.y / 2), kPillInk(), pill.text.c_str());
        }
    }
    f.end_area();
}

// Beside a row in a list of rows, so it covers none of its neighbours.
void paint_tooltip_beside(ui::Frame& f, const ui::Rect& rect, std::string_view text) {
    constexpr float kSize = 12, kPadX = 10, kPadY = 4, kGap = 8, kScreenMargin = 6;
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kSize, text);
    TooltipPill pill{ext.x + 2 * kPadX, ext.y + 2 * kPadY, std::string(text), kSize};
    const ui::Rect screen = f.screen_rect();
    // The outer max is applied last, so on a narrow screen the left margin wins. With a row ending
    // at 900, a pill 120 wide and a screen 1000 wide, x is min(908, 874) = 874.
    const float x = std::max(screen.min.x + kScreenMargin,
                             std::min(rect.max.x + kGap, screen.max.x - kScreenMargin - pill.width));
    const float y = (rect.min.y + rect.max.y) / 2 - pill.height / 2;
    show_tools_tooltip(f, ImVec2(x, y), pill, false);
}

namespace {

// The left edge of a pill over a widget: inside the screen's sides by 6, or
// centred on a screen narrower than the pill and both margins.
float left_above(const ui::Rect& screen, const ui::Rect& widget, float width) {
    constexpr float kMargin = 6;
    const float right_most = screen.max.x - width - kMargin;
    // On a screen from 0 to 100 a pill of 110 gives right_most = -16 and a left edge of -5, so it
    // sticks out by 5 on both sides. Returning here also ensures that the clamp below gets a lower
    // bound no greater than its upper one, which std::clamp requires.
    if (right_most < screen.min.x + kMargin) return (right_most + screen.min.x + kMargin) / 2;
    return std::clamp((widget.min.x + widget.max.x) / 2 - width / 2, screen.min.x + kMargin, right_most);
}

} // namespace

void tooltip_below(ui::Frame& f, const ui::Rect& widget, std::string_view text) {
    // The extra width of 22 is twice the 11-point text inset that show_tools_tooltip uses when
    // `above` is false. Change them together or the text is no longer centred.
    constexpr float kSize = 12.5f, kExtraWidth = 22, kHeight = 26, kGap = 6, kMargin = 6;
    const TooltipPill pill{f.text_extent(ui::FontFamily::Proportional, kSize, text).x + kExtraWidth, kHeight,
                           std::string(text), kSize};
    const float left = std::max(f.screen_rect().min.x + kMargin, (widget.min.x + widget.max.x) / 2 - pill.width / 2);
    show_tools_tooltip(f, ImVec2(left, widget.max.y + kGap), pill, false);
}

void tooltip_above(ui::Frame& f, const ui::Rect& widget, std::string_view text) {
    // The extra width of 20 is twice the 10-point inset that show_tools_tooltip uses when `above`
    // is true.
    constexpr float kSize = 12, kExtraWidth = 20, kHeight = 24, kGap = 6;
    const TooltipPill pill{f.text_extent(ui::FontFamily::Proportional, kSize, text).x + kExtraWidth, kHeight,
                           std::string(text), kSize};
    show_tools_tooltip(f, ImVec2(left_above(f.screen_rect(), widget, pill.width), widget.min.y - kHeight - kGap), pill,
                       true);
}

// Paints straight onto the foreground draw list, with no area, so nothing has to be measured in an
// earlier frame. The 30 points above the widget are the height of 24 plus a gap of 6, the same
// place as tooltip_above.
void paint_tooltip_above(ui::Frame& f, const ui::Rect& widget, std::string_view text) {
    constexpr float kSize = 12, kExtraWidth = 20, kHeight = 24, kAbove = 30, kMargin = 6, kTextInset = 10;
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kSize, text);
    const ui::Rect screen = f.screen_rect();
    const float width = ext.x + kExtraWidth;
    // Near the top of the screen the margin wins: for a widget at y = 20 the pill goes to 6
    // instead of -10 and overlaps the widget.
    const ImVec2 min(left_above(screen, widget, width), std::max(screen.min.y + kMargin, widget.min.y - kAbove));
    ImDrawList& d = *ImGui::GetForegroundDrawList();
    d.AddRectFilled(min, ImVec2(min.x + width, min.y + kHeight), kPillFill(), 6);
    if (!text.empty())
        d.AddText(f.font(ui::FontFamily::Proportional, kSize), kSize,
                  ImVec2(min.x + kTextInset, min.y + kHeight / 2 - ext.y / 2), kPillInk(), text.data(), text.data() + text.size());
}

// Reserves the 28-point box, paints it, then places a frameless text field inside it. The pushed
// font and colours apply only to the field.
SearchBoxResult draw_tools_search_box(ui::Frame& f, float width, std::string_view id, std::string& text,
                                      const char* hint, bool focus) {
    constexpr float kHeight = 28, kLeftInset = 9, kRightInset = 6, kTextSize = 12.5f;
    const Themed fill = theme_pair(Token::surface_block);
    const Themed border = theme_pair(Token::fill_hover_blue);
    const Themed ink = theme_pair(Token::text_primary);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, kHeight));
    // Where layout goes on after the box. It is restored at the end, because the field placed
    // inside the box moves the cursor elsewhere.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, ImVec2(at.x + width, at.y + kHeight), fill(), 6);
    d.AddRect(at, ImVec2(at.x + width, at.y + kHeight), border(), 6, 0, 1);
    SearchBoxResult result;
    // Held at zero because the toolkit reads a negative item width as a distance from the right
    // edge of the region.
    const float field_width = std::max(0.0f, width - kLeftInset - kRightInset);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kTextSize));
    ImGui::PushStyleColor(ImGuiCol_Text, ink());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, theme_colour(Token::transparent));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // Read after the font is pushed, since the frame height follows the font size.
    const float field_height = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(at.x + kLeftInset, at.y + (kHeight - field_height) / 2));
    ImGui::SetNextItemWidth(field_width);
    // The id ignores the enclosing layout, so boxes of one name share their state.
    ImGui::PushOverrideID(ImHashStr(id.data(), id.size()));
    // Has to come before the field is submitted, as it applies to the next one.
    if (focus) f.focus_next_field();
    result.changed = input_text("##search", text, 0, hint);
    // True only in the frame in which the field becomes active, as `unfocused` is only in the
    // frame in which it stops. Both read the last item, so they must follow the field directly.
    result.focused = ImGui::IsItemActivated();
    result.unfocused = ImGui::IsItemDeactivated();
    result.field = ui::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(after);
    return result;
}

// Joins the rects into one box, widens it by 4 on each side and raises it to at least 24 high
// around its middle. Rects (10,10)-(50,26) and (60,12)-(90,24) join to (10,10)-(90,26), 16 high,
// and become (6,6)-(94,30). With no usable rect there is no result.
std::optional<ui::Rect> row_tooltip_rect(const std::vector<ui::Rect>& rects) {
    constexpr float kSideGrow = 4, kMinHeight = 24;
    std::optional<ui::Rect> box;
    for (const ui::Rect& r : rects) {
        // A NaN would spread through the min and max below or be lost in them depending on
        // argument order, so such a rect is left out whole.
        if (std::isnan(r.min.x) || std::isnan(r.min.y) || std::isnan(r.max.x) || std::isnan(r.max.y)) continue;
        if (!box) box = r;
        box->min = ImVec2(std::min(box->min.x, r.min.x), std::min(box->min.y, r.min.y));
        box->max = ImVec2(std::max(box->max.x, r.max.x), std::max(box->max.y, r.max.y));
    }
    if (!box) return std::nullopt;
    const float grow = std::max(0.0f, (kMinHeight - box->height()) / 2);
    return ui::Rect{ImVec2(box->min.x - kSideGrow, box->min.y - grow), ImVec2(box->max.x + kSideGrow, box->max.y + grow)};
}

RowTooltipResponse row_tooltip_area(ui::Frame& f, const std::vector<ui::Rect>& rects, std::string_view text) {
    RowTooltipResponse response;
    const std::optional<ui::Rect> area = row_tooltip_rect(rects);
    if (!area) return response;
    response.rect = *area;
    // No item is submitted, so this takes no input from the widgets under it, and a click on one
    // of them is reported here too. The hover also holds while another item is held down, and the
    // final false tests the whole rect, not just its part inside the clip rect.
    response.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(area->min, area->max, false);
    // Reported when the button goes down, not on release as for the buttons above.
    response.clicked = response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (response.hovered) paint_tooltip_beside(f, *area, text);
    return response;
}

TabViewOptionsPopup show_tab_view_options_popup(ui::Frame& f, const ui::Rect& anchor,
                                                const std::function<bool()>& content) {
    constexpr const char* kId = "tab_view_options";
    constexpr float kLeftOfAnchor = 4, kBelowAnchorTop = 40, kPadX = 18, kPadY = 14, kRounding = 10;
    const Themed fill = theme_pair(Token::surface_card);
    const Themed outline = theme_pair(Token::border);
    TabViewOptionsPopup popup;
    // Overlaps the anchor's right edge by 4 points: an anchor ending at x = 300 with its top at 50
    // puts the popup at (296, 90).
    const ImVec2 at(anchor.max.x - kLeftOfAnchor, anchor.min.y + kBelowAnchorTop);
    if (f.begin_area(ui::area(kId, ui::Layer::Foreground).at(at))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // Same two-channel order as in show_modal: `content` is drawn first and measured, then the
        // card is put beneath it. `content` must not split this draw list itself.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(ImVec2(at.x + kPadX, at.y + kPadY));
        ImGui::BeginGroup();
        popup.changed = content();
        ImGui::EndGroup();
        const ImVec2 max(ImGui::GetItemRectMax().x + kPadX, ImGui::GetItemRectMax().y + kPadY);
        ImGui::SetCursorScreenPos(ImVec2(at.x, max.y));
        ImGui::Dummy(ImVec2(max.x - at.x, 0));
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(at, max, fill(), kRounding);
        d.AddRect(at, max, outline(), kRounding);
        d.ChannelsMerge();
    }
    f.end_area();
    popup.rect = f.area_rect(kId);
    return popup;
}

void draw_key_caps(ui::Frame& f, const std::vector<std::string_view>& keys, KeyCapText text) {
    // Read up front because the loop below declares its own `text`, which hides the parameter.
    const bool display_names = text == KeyCapText::DisplayName;
    constexpr float kCapSize = 10.5f, kCapHeight = 19, kCapPad = 12, kCapMin = 20, kGap = 4;
    if (keys.empty()) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(Token::text_secondary));
        ImGui::TextUnformatted("—");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        return;
    }
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    bool first = true;
    for (std::string_view key : keys) {
        const std::string_view shown = display_names ? core::key_display_name(key) : key;
        const ImVec2 text = f.text_extent(ui::FontFamily::Proportional, kCapSize, shown);
        const float width = std::max(text.x + kCapPad, kCapMin);
        // Each cap is an item of its own, laid out from the cursor to the right, unlike
        // paint_key_caps. After the call the last item is therefore the last cap and not the whole
        // row.
        if (!first) ImGui::SameLine(0, kGap);
        first = false;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(width, kCapHeight));
        const ImVec2 max(at.x + width, at.y + kCapHeight);
        draw.AddRectFilled(at, max, kCapFill(), 4);
        draw.AddRect(at, max, kCapBorder(), 4, 0, 1.0f);
        draw.AddText(f.font(ui::FontFamily::Proportional, kCapSize), kCapSize,
                     ImVec2(at.x + (width - text.x) / 2, at.y + (kCapHeight - text.y) / 2), kCapText(), shown.data(),
                     shown.data() + shown.size());
    }
}

} // namespace qov::widgets
