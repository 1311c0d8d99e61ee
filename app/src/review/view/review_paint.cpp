// app/src/review/view/review_paint.cpp
#include "app/src/review/view/review_paint.hpp"

#include <algorithm>

#include "app/src/widgets/widgets.hpp"

namespace qov::review::view::review_paint {

// Builds the rectangles, text and click areas that the review page paints by hand on ImGui draw
// lists. Text is centred by measuring it first, so measuring and painting must name the same font
// family and size. hit_area lays an invisible ImGui button over a rectangle and reports hover and
// click; painted_button calls it first and then chooses its colours from that answer.
ui::Rect rect_at(float cx, float cy, float w, float h) {
    return ui::Rect{ImVec2(cx - w / 2, cy - h / 2), ImVec2(cx + w / 2, cy + h / 2)};
}

syntax::CodeScheme code_scheme() { return widgets::light_theme() ? syntax::CodeScheme::Light : syntax::CodeScheme::Dark; }

ImVec2 centre_of(const ui::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }


ImVec2 text_size(ui::Frame& f, ui::FontFamily family, float size, std::string_view text) {
    return f.text_extent(family, size, text);
}

void paint_text(ui::Frame& f, ImDrawList& d, ImVec2 at, float size, ImU32 colour, std::string_view text,
                ui::FontFamily family) {
    // The end pointer is passed because a string_view need not end in a zero byte.
    d.AddText(f.font(family, size), size, at, colour, text.data(), text.data() + text.size());
}

void paint_centred(ui::Frame& f, ImDrawList& d, ImVec2 centre, float size, ImU32 colour, std::string_view text) {
    const ImVec2 extent = text_size(f, ui::FontFamily::Proportional, size, text);
    paint_text(f, d, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, colour, text);
}

Hit hit_area(ui::Frame& f, const char* id, const ui::Rect& r, int index) {
    // Moves ImGui's layout cursor, so a caller that lays out more items afterwards has to set it
    // again.
    ImGui::SetCursorScreenPos(r.min);
    ImGui::PushID(id);
    ImGui::PushID(index);
    Hit hit;
    // ImGui asserts on a button of zero size, so both sides are at least 1 even when the rectangle
    // has shrunk to nothing.
    hit.clicked = ImGui::InvisibleButton("##hit", ImVec2(std::max(1.0f, r.width()), std::max(1.0f, r.height())));
    hit.hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopID();
    if (hit.hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    return hit;
}

Hit painted_button(ui::Frame& f, const char* id, const ui::Rect& r, std::string_view label, float size, bool enabled,
                   ImU32 idle_ink, ImU32 hover_ink) {
    const Hit hit = hit_area(f, id, r);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(r.min, r.max, hit.hovered && enabled ? kHoverFill() : kButtonFill(), 6);
    d.AddRect(r.min, r.max, kBorder(), 6, 0, 1);
    d.PushClipRect(ImVec2(r.min.x + 4, r.min.y), ImVec2(r.max.x - 4, r.max.y), true);
    paint_centred(f, d, ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2), size,
                  hit.hovered && enabled ? hover_ink : idle_ink, label);
    d.PopClipRect();
    // A disabled button still reports hover, so a tooltip can be shown on it, but no click.
    return Hit{hit.hovered, hit.clicked && enabled};
}

} // namespace qov::review::view::review_paint
