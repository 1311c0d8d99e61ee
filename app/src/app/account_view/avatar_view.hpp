// app/src/app/account_view/avatar_view.hpp
#pragma once
#include <optional>
#include <string_view>

#include "ui/src/ui.hpp"

namespace qov::app {

// The account's photo as a texture, made on first use from the shared
// cache; none while it loads or when there is no photo. May start the
// loader; never touches the disk.
std::optional<ui::Texture> avatar_texture(ui::Frame& f);

// The circular avatar in `rect`: the photo scaled to the shorter side, else
// a circle in `fill` with the initials centred at `font_size`. Paints only.
void draw_avatar(ui::Frame& f, ImDrawList& d, const ui::Rect& rect, std::string_view initials, float font_size,
                 ImU32 fill);

// Fewer than two characters (counted in Unicode characters) get the larger
// of the two sizes.
bool is_single_initial(std::string_view initials);

} // namespace qov::app
