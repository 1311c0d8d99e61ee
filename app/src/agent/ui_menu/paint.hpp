// app/src/agent/ui_menu/paint.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui_menu {

// Small painting helpers shared by the agent panel's views.

// Text at `pos` (top-left) in a font of `size`.
void text_at(::qov::ui::Frame& f, ImDrawList& dl, ImVec2 pos, ::qov::ui::FontFamily family, float size, ImU32 colour,
             std::string_view text);
// Text centred on `centre`.
void text_centred(::qov::ui::Frame& f, ImDrawList& dl, ImVec2 centre, ::qov::ui::FontFamily family, float size, ImU32 colour,
                  std::string_view text);
// A tooltip above `anchor`: its bottom edge there, its left edge there
// (`pivot_x` 0) or its right edge (1, for a button at the panel's right end).
void tooltip_above(const ImVec2& anchor, std::string_view text, float pivot_x = 0);
// A one-line text field bound to a string of any length.
bool string_field(const char* id, const char* hint, std::string& text, float width);

} // namespace qov::agent::ui_menu
