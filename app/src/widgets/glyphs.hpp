// app/src/widgets/glyphs.hpp
#pragma once
#include <string_view>

#include "ui/src/ui.hpp"

namespace qov::widgets {

// Small icons painted from shapes, so that they scale with the zoom and take
// the theme's colours each frame: the folder outline and glyph, the
// magnifier, and the chip bar's language badges. They only add shapes.

// `text` centred on `centre`: the letters inside a glyph.
void centred_text(ui::Frame& f, ImDrawList& d, ImVec2 centre, ui::FontFamily family, float size, ImU32 ink,
                  std::string_view text);
// The folder outline filling a square, in one colour for both themes.
void paint_folder_icon(ImDrawList& d, const ui::Rect& square, ImU32 colour);
// Badges on a square: 15 points for Node.js, 14 for the others.
void paint_go_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& square);
void paint_node_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& square);
void paint_rust_badge(ui::Frame& f, ImDrawList& d, const ui::Rect& square);
void paint_python_badge(ImDrawList& d, const ui::Rect& square);
void paint_dir_chip_icon(ImDrawList& d, const ui::Rect& square);
// A folder drawn in strokes: its body from `min` to `max` and the tab rising
// 2 points above the body's left end.
void paint_folder_glyph(ImDrawList& d, ImVec2 min, ImVec2 max, ImU32 colour, float stroke);
// A magnifier: a ring of `radius` up and left of `centre` and its handle,
// `handle` points long, towards the lower right.
void paint_magnifier(ImDrawList& d, ImVec2 centre, float radius, float handle, ImU32 colour, float stroke);
// Two overlapping outlined squares of side 1.3 × `size` around `centre`, one
// up and right, one down and left; copy buttons pass size 4 and stroke 1.2.
void paint_copy_icon(ImDrawList& d, ImVec2 centre, float size, float stroke, ImU32 colour);

} // namespace qov::widgets
