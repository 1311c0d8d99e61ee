// app/src/widgets/glyphs.cpp
#include "app/src/widgets/glyphs.hpp"

#include <cmath>
#include <string_view>

#include "app/src/widgets/theme.hpp"

namespace qov::widgets {
namespace {

// Builds icons from lines, circles and polygons added to the draw list the caller passes. The
// badges take their centre from the rectangle given and half its width as their size, then lay
// letters on top through the shared text helper. The stroke icons work from corner points or a
// centre, mostly with offsets in fixed points. Nothing is kept between calls, and later shapes
// cover earlier ones, so the order of the calls matters.
ImVec2 centre_of(const ui::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }

} // namespace

// Measures the text in the same family and size it is drawn in and starts half the extent up and
// left. An extent of 10 × 8 around (50, 50) starts at (45, 46). Start and end pointers are passed,
// so the view needs no terminating null.
void centred_text(ui::Frame& f, ImDrawList& d, ImVec2 c, ui::FontFamily family, float size, ImU32 ink,
                  std::string_view text) {
    const ImVec2 extent = f.text_extent(family, size, text);
    d.AddText(f.font(family, size), size, ImVec2(c.x - extent.x / 2, c.y - extent.y / 2), ink, text.data(),
              text.data() + text.size());
}

void paint_folder_icon(ImDrawList& d, const ui::Rect& r, ImU32 colour) {
    // Runs clockwise from the lower left. The tab is 5 wide and slopes down 2.5 to the body's top
    // edge. These offsets are fixed, so the square must be wider than 6.5 points.
    const ImVec2 outline[] = {{r.min.x, r.max.y - 1.5f},       {r.min.x, r.min.y + 1.5f}, {r.min.x + 5, r.min.y + 1.5f},
                              {r.min.x + 6.5f, r.min.y + 4},  {r.max.x, r.min.y + 4},    {r.max.x, r.max.y - 1.5f}};
    d.AddPolyline(outline, 6, colour, ImDrawFlags_Closed, 1.2f);
}

void paint_go_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& r) {
    const ImVec2 c = centre_of(r);
    d.AddCircleFilled(c, r.width() / 2, theme_colour(Token::file_go));
    centred_text(f, d, c, ui::FontFamily::Proportional, 6.5f, theme_colour(Token::file_go_text), "Go");
}

void paint_node_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& r) {
    const ImVec2 c = centre_of(r);
    // 0.866 is about √3 / 2, which makes the hexagon regular with a corner at the top: a width of
    // 15 gives h = 7.5 and side = 6.5.
    const float h = r.width() / 2, side = 0.866f * h;
    const ImVec2 hexagon[] = {{c.x, c.y - h},        {c.x - side, c.y - h / 2}, {c.x - side, c.y + h / 2},
                              {c.x, c.y + h},        {c.x + side, c.y + h / 2}, {c.x + side, c.y - h / 2}};
    d.AddConvexPolyFilled(hexagon, 6, theme_colour(Token::file_node));
    centred_text(f, d, c, ui::FontFamily::Proportional, 6.5f, theme_colour(Token::fill_thinking), "JS");
}

void paint_rust_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& r) {
    const ImVec2 c = centre_of(r);
    d.AddCircleFilled(c, r.width() / 2, theme_colour(Token::file_rust));
    centred_text(f, d, c, ui::FontFamily::Proportional, 8, theme_colour(Token::file_rust_text), "R");
}

void paint_python_badge(ImDrawList& d, const ui::Rect& r) {
    const ImVec2 c = centre_of(r);
    // At a width of 14 the radius is 6, so the large disc, moved 1 up and left, just reaches the
    // square's edge. The small one has radius 3.7 and is painted over it.
    const float radius = r.width() / 2 - 1;
    d.AddCircleFilled(ImVec2(c.x - 1, c.y - 1), radius, theme_colour(Token::file_python));
    d.AddCircleFilled(ImVec2(c.x + 2, c.y + 2), 0.62f * radius, theme_colour(Token::file_python_dot));
}

void paint_dir_chip_icon(ImDrawList& d, const ui::Rect& r) {
    paint_folder_icon(d, r, theme_colour(Token::accent));
}

// The tab lies above `min`, so the caller has to leave 2 points free there. Its three lines start
// and end on the body's top edge.
void paint_folder_glyph(ImDrawList& d, ImVec2 min, ImVec2 max, ImU32 colour, float stroke) {
    d.AddRect(min, max, colour, 1.5f, 0, stroke);
    d.AddLine(ImVec2(min.x + 0.5f, min.y), ImVec2(min.x + 1.5f, min.y - 2), colour, stroke);
    d.AddLine(ImVec2(min.x + 1.5f, min.y - 2), ImVec2(min.x + 5, min.y - 2), colour, stroke);
    d.AddLine(ImVec2(min.x + 5, min.y - 2), ImVec2(min.x + 6, min.y), colour, stroke);
}

void paint_copy_icon(ImDrawList& d, ImVec2 centre, float size, float stroke, ImU32 colour) {
    // At size 4 the shift is 1.36 and the half side 2.6, so the squares reach 3.96 from the
    // centre. They are not filled, so both outlines show where they cross.
    const float shift = 0.34f * size, half = 0.65f * size;
    for (const ImVec2 at : {ImVec2(centre.x + shift, centre.y - shift), ImVec2(centre.x - shift, centre.y + shift)})
        d.AddRect(ImVec2(at.x - half, at.y - half), ImVec2(at.x + half, at.y + half), colour, 0, 0, stroke);
}

void paint_magnifier(ImDrawList& d, ImVec2 centre, float radius, float handle, ImU32 colour, float stroke) {
    const ImVec2 ring(centre.x - 1, centre.y - 1);
    d.AddCircle(ring, radius, colour, 0, stroke);
    // The length of each axis step on a 45° diagonal. Scaling by it makes the handle start on the
    // ring and measure exactly `handle` along the slope.
    const float unit = 1.0f / std::sqrt(2.0f);
    d.AddLine(ImVec2(ring.x + radius * unit, ring.y + radius * unit),
              ImVec2(ring.x + (radius + handle) * unit, ring.y + (radius + handle) * unit), colour, stroke);
}

} // namespace qov::widgets
