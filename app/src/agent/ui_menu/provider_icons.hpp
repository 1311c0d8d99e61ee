// app/src/agent/ui_menu/provider_icons.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui_menu {

// Provider marks of the model menu: six built-in 96 × 96 pictures, drawn
// by us as plain geometric emblems, and letter badges for the rest.

inline constexpr int kIconSide = 96;

// The picture's RGBA rows for "claude", "gemini", "deepseek", "meta",
// "moonshot" and "qwen"; empty for any other name.
std::vector<std::uint8_t> provider_icon_pixels(std::string_view name);
// The icon's texture ("brand_{name}"), made once per window; none for names
// without a picture.
std::optional<::qov::ui::Texture> provider_icon(::qov::ui::Frame& f, std::string_view name);

struct ProviderMark {
    std::string_view icon;  // empty: no picture
    std::string_view letter;
    Pair colour;
};
// The mark of a model row (0–9); an unknown mark gets a grey "?".
ProviderMark provider_mark(std::uint8_t mark);

} // namespace qov::agent::ui_menu
