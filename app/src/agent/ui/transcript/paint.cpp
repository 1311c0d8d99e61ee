// app/src/agent/ui/transcript/paint.cpp
#include "app/src/agent/ui/transcript/paint.hpp"

#include <algorithm>
#include <cmath>

namespace qov::agent::ui::transcript {

// Gives the transcript's cards their shared drawing pieces, in two groups. One submits ImGui items
// at the layout cursor and so takes up room; the other (paint_text, paint_check, paint_badge)
// writes to the window's draw list at given points, so its caller has to reserve the room. Fonts
// and text sizes come mostly from the Frame. framed is the one piece that wraps others: it runs
// the caller's body first and paints the background once the body's height is known.
void framed(qov::ui::Frame& f, const ui_menu::Look& look, const CardFrame& frame, float width,
            const std::function<void(float)>& body) {
    (void)f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // With side margins of 18 and 26 outside and 12 and 12 inside, a width of 400 gives a box of
    // 356 and content of 332. The floor of 1 keeps both sizes positive in a very narrow column.
    const float outer_width = std::max(1.0f, width - frame.outer.left - frame.outer.right);
    const float content_width = std::max(1.0f, outer_width - frame.inner.left - frame.inner.right);
    const ImVec2 box_min(start.x + frame.outer.left, start.y + frame.outer.top);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The body goes to channel 1 and the background later to channel 0, which the merge puts
    // underneath. ImGui does not nest splits on one draw list, so a body must not call framed
    // again in the same window.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(box_min.x + frame.inner.left, box_min.y + frame.inner.top));
    ImGui::BeginGroup();
    // The wrap position is in window coordinates, hence GetCursorPosX and not the screen position.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content_width);
    body(content_width);
    ImGui::PopTextWrapPos();
    // Stretches the group to the full content width even when the body drew something narrower.
    ImGui::Dummy(ImVec2(content_width, 0));
    ImGui::EndGroup();
    // The closed group is now the last item, so its rectangle covers all that the body submitted.
    // Read it before submitting another item.
    const float content_bottom = ImGui::GetItemRectMax().y;
    const ImVec2 box_max(box_min.x + outer_width, content_bottom + frame.inner.bottom);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(box_min, box_max, frame.fill(look.is_light), frame.radius);
    if (frame.stroke) dl->AddRect(box_min, box_max, (*frame.stroke)(look.is_light), frame.radius, 0, 1.0f);
    dl->ChannelsMerge();
    // Goes back to the start and claims the whole area, margins included, as one item. Content 20
    // high with margins of 7 inside and 2 outside, above and below, takes 38.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, box_max.y + frame.outer.bottom - start.y));
}

ImVec2 label(qov::ui::Frame& f, std::string_view text, qov::ui::FontFamily family, float size, ImU32 colour) {
    ImGui::PushFont(f.font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // CalcTextSize uses the current font, so this has to stay between PushFont and PopFont.
    const ImVec2 extent = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return extent;
}

ImVec2 paragraph(qov::ui::Frame& f, std::string_view text, qov::ui::FontFamily family, float size, ImU32 colour, float wrap,
                 bool italic) {
    qov::ui::TextRun run(std::string(text), colour, family, size);
    run.italic = italic;
    return f.text_runs(std::span(&run, 1), wrap);
}

void paint_text(qov::ui::Frame& f, ImVec2 at, std::string_view text, qov::ui::FontFamily family, float size, ImU32 colour) {
    ImFont* font = f.font(family, size);
    // Passing the end pointer lets the view be a slice without a terminating zero.
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.data(), text.data() + text.size());
}

float text_width(qov::ui::Frame& f, std::string_view text, qov::ui::FontFamily family, float size) {
    return f.text_extent(family, size, text).x;
}

MeasureText measure(qov::ui::Frame& f, qov::ui::FontFamily family, float size) {
    // Holds the frame by reference: the returned function must not outlive it.
    return [&f, family, size](std::string_view text) { return text_width(f, text, family, size); };
}

Hit clickable(qov::ui::Frame& f, const char* id, ImVec2 size) {
    Hit hit;
    // InvisibleButton asserts on a zero size, so each side is at least 1. The queries below refer
    // to this button and must come before any other item.
    hit.clicked = ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    hit.hovered = ImGui::IsItemHovered();
    hit.min = ImGui::GetItemRectMin();
    hit.max = ImGui::GetItemRectMax();
    hit.id = ImGui::GetItemID();
    if (hit.hovered) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    return hit;
}

bool card_button(qov::ui::Frame& f, const char* text, ImU32 fill, ImU32 colour, float size, float radius,
                   std::optional<ImU32> border) {
    ImGui::PushFont(f.font(qov::ui::FontFamily::Bold, size));
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    // Darkens the fill for hovering, then sets the fill's own alpha bits again, so that an opaque
    // fill stays opaque.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_menu::scaled(fill, 0.92f) | (fill & IM_COL32_A_MASK));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_menu::scaled(fill, 0.85f) | (fill & IM_COL32_A_MASK));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Pushed even without a border, so that the pop below is five colours in both cases.
    ImGui::PushStyleColor(ImGuiCol_Border, border.value_or(0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, border ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    // The text is also the button's ID, so two buttons with the same text need different ID
    // scopes.
    const bool clicked = ImGui::Button(text);
    if (ImGui::IsItemHovered()) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

void paint_check(ImDrawList& dl, ImVec2 c, ImU32 colour) {
    // Around a centre of (10, 10) the stroke runs from (5.5, 10.5) down to (8.8, 14) and up to
    // (15.5, 6); y grows downwards.
    const ImVec2 points[] = {{c.x - 4.5f, c.y + 0.5f}, {c.x - 1.2f, c.y + 4.0f}, {c.x + 5.5f, c.y - 4.0f}};
    dl.AddPolyline(points, 3, colour, ImDrawFlags_None, 1.8f);
}

void paint_badge(qov::ui::Frame& f, ImVec2 min, float side, float radius, ImU32 fill, std::string_view glyph,
                 float glyph_size, ImU32 glyph_colour) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(min.x + side, min.y + side);
    if (ImGui::IsRectVisible(min, max)) dl->AddRectFilled(min, max, fill, radius);
    const ImVec2 extent = f.text_extent(qov::ui::FontFamily::Proportional, glyph_size, glyph);
    // A glyph 9 wide in a badge of 17 starts 4 from its left edge; one wider than the badge
    // overhangs equally on both sides.
    paint_text(f, ImVec2(min.x + (side - extent.x) * 0.5f, min.y + (side - extent.y) * 0.5f), glyph,
               qov::ui::FontFamily::Proportional, glyph_size, glyph_colour);
}

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Zero as the first argument places the next item relative to the previous one. A negative gap
// would select the style's default spacing instead.
void hspace(float points) { ImGui::SameLine(0, points); }

} // namespace qov::agent::ui::transcript
