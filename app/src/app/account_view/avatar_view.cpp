// app/src/app/account_view/avatar_view.cpp
#include "app/src/app/account_view/avatar_view.hpp"

#include <algorithm>
#include <span>

#include "app/src/widgets/theme.hpp"
#include "app/src/avatar/avatar.hpp"
#include "platform/src/text.hpp"

namespace qov::app {

namespace {

// Paints the account's avatar as a round photo, or as initials on a filled circle when no photo
// can be had. Each draw asks for the texture again, so the picture is uploaded on first need,
// reused while it is still found under its name, and dropped once there is no picture to show.
const widgets::Themed kInitialsInk = widgets::theme_pair(widgets::Token::text_on_accent);

} // namespace

std::optional<ui::Texture> avatar_texture(ui::Frame& f) {
    const avatar::AvatarShown shown = avatar::avatar_for_frame();
    if (!shown.picture) {
        // Removed, or another account's: no stale photo stays uploaded.
        if (f.find_texture(shown.texture_name)) f.forget_texture(shown.texture_name);
        return std::nullopt;
    }
    // Reuse needs both the flag and a texture still found under the name; if either is missing,
    // the picture is uploaded again.
    if (shown.has_texture)
        if (std::optional<ui::Texture> made = f.find_texture(shown.texture_name)) return made;
    const avatar::Picture& picture = *shown.picture;
    const ui::Texture made = f.set_texture(shown.texture_name, std::span(picture.rgba), picture.width, picture.height);
    // A failed upload returns before it is noted, and the caller draws the initials instead.
    if (!made.id) return std::nullopt;
    avatar::note_avatar_texture(shown.picture);
    return made;
}

// True when the step past the first character reaches the end: a two-byte "É" gives 2 of 2, while
// "AB" gives 1 of 2 and is false.
bool is_single_initial(std::string_view initials) {
    return initials.empty() || platform::next_utf8_char(initials, 0) >= initials.size();
}

void draw_avatar(ui::Frame& f, ImDrawList& d, const ui::Rect& rect, std::string_view initials, float font_size,
                 ImU32 fill) {
    const float side = std::min(rect.width(), rect.height());
    const ImVec2 centre((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    const float radius = side / 2;
    if (const std::optional<ui::Texture> photo = avatar_texture(f)) {
        // Rounding by half the side turns the square image into a circle.
        d.AddImageRounded(photo->id, ImVec2(centre.x - radius, centre.y - radius),
                          ImVec2(centre.x + radius, centre.y + radius), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, radius);
        return;
    }
    d.AddCircleFilled(centre, radius, fill);
    if (initials.empty()) return;
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, font_size, initials);
    d.AddText(f.font(ui::FontFamily::Proportional, font_size), font_size,
              ImVec2(centre.x - ext.x / 2, centre.y - ext.y / 2), kInitialsInk(), initials.data(),
              initials.data() + initials.size());
}

} // namespace qov::app
