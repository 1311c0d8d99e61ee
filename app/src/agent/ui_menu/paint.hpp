// app/src/agent/ui_menu/paint.hpp
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/src/ui.hpp"

namespace qov::agent::ui_paint {

// Small painting helpers shared by the agent panel's views.

// A colour for the light and the dark palette.
struct Pair {
    ImU32 light, dark;
    ImU32 pick(bool is_light) const { return is_light ? light : dark; }
};
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return IM_COL32(r, g, b, a); }
// Every channel and the alpha multiplied by k.
ImU32 scaled(ImU32 colour, float k);
// The alpha alone replaced by `alpha` (0–1).
ImU32 with_alpha(ImU32 colour, float alpha);

inline constexpr Pair kAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
inline constexpr Pair kGreyText{rgb(95, 97, 103), rgb(128, 128, 128)};
inline constexpr Pair kMainText{rgb(23, 24, 27), rgb(225, 225, 225)};
inline constexpr Pair kBorder{rgb(213, 214, 218), rgb(51, 51, 51)};
inline constexpr Pair kHoverFill{rgb(237, 237, 239), rgb(42, 42, 42)};
inline constexpr Pair kRed{rgb(192, 39, 44), rgb(224, 85, 85)};

// Text at `pos` (top-left) in a font of `size`.
void text_at(::qov::ui::Frame& f, ImDrawList& dl, ImVec2 pos, ::qov::ui::FontFamily family, float size, ImU32 colour,
             std::string_view text);
// Text centred on `centre`.
void text_centred(::qov::ui::Frame& f, ImDrawList& dl, ImVec2 centre, ::qov::ui::FontFamily family, float size, ImU32 colour,
                  std::string_view text);
// A one-line text field bound to a string of any length.
bool string_field(const char* id, const char* hint, std::string& text, float width);

} // namespace qov::agent::ui_paint
