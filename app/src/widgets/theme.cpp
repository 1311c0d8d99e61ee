// app/src/widgets/theme.cpp
#include "app/src/widgets/theme.hpp"

#include <algorithm>
#include <cmath>

#include "shell/src/grid.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::widgets {

namespace {

// Holds the process-wide palette flag and derives the toolkit's look from the settings. Applying a
// theme settles light or dark first, then loads ImGui's stock colours, replaces a few with the
// app's own and passes the text and surface colours on to the shell. Painters that choose colours
// while drawing read the same flag, so they follow from then on.
bool g_light = false;

ImVec4 style_colour(Token token, bool light) { return ImGui::ColorConvertU32ToFloat4(theme_colour(token, light)); }

// 0xRRGGBB, as the terminal answers a program that asks for its colours.
std::uint32_t rgb_word(ImU32 colour) {
    // ImGui's byte order is reached through its shift macros, and alpha is dropped: red 0x12,
    // green 0x34 and blue 0x56 give 0x123456.
    return ((colour >> IM_COL32_R_SHIFT) & 0xFF) << 16 | ((colour >> IM_COL32_G_SHIFT) & 0xFF) << 8 |
           ((colour >> IM_COL32_B_SHIFT) & 0xFF);
}

} // namespace

bool light_theme() { return g_light; }

float clamped_font_base(float font_size) {
    if (!(font_size == font_size)) return kMinFontSize;  // NaN
    return std::min(kMaxFontSize, std::max(kMinFontSize, font_size));
}

ui::TextSizes text_sizes_for(float font_size) {
    const float b = clamped_font_base(font_size);
    ui::TextSizes sizes;
    sizes.body = sizes.button = b;
    // The floor matters only below 13: at a base of 12 small is 9 rather than 8, heading is
    // round(17.4) = 17 and monospace 11.
    sizes.small = std::max(b - 4, 9.0f);
    sizes.heading = std::round(1.45f * b);
    sizes.monospace = b - 1;
    return sizes;
}

float clamp_zoom(float zoom) {
    // NaN is the one value unequal to itself. The clamp below would turn it into the smallest
    // zoom, so it is caught here and gives normal size.
    if (!(zoom == zoom)) return 1.0f;
    return std::min(kMaxZoom, std::max(kMinZoom, zoom));
}

// The frame asks every frame: the answer is what the desktop follower last
// read, never a read of its own.
bool desktop_prefers_light() { return ui::followed_system_theme() == ui::SystemTheme::Light; }

bool wants_light(records::Theme theme) {
    return theme == records::Theme::Light || (theme == records::Theme::System && desktop_prefers_light());
}

void apply_theme_style(records::Theme theme) {
    g_light = wants_light(theme);
    ImGuiStyle& style = ImGui::GetStyle();
    // The stock call overwrites the whole colour table, so the app's own colours have to be set
    // after it.
    if (g_light) ImGui::StyleColorsLight(&style);
    else ImGui::StyleColorsDark(&style);
    style.Colors[ImGuiCol_WindowBg] = style_colour(Token::surface, g_light);
    style.Colors[ImGuiCol_ChildBg] = style_colour(Token::transparent, g_light);
    style.Colors[ImGuiCol_Text] = style_colour(Token::text_primary, g_light);
    shell::set_answered_colours(rgb_word(theme_colour(Token::text_primary, g_light)),
                                rgb_word(theme_colour(Token::surface, g_light)));
    style.WindowRounding = style.ChildRounding = style.FrameRounding = style.PopupRounding = 4;
    style.GrabRounding = style.TabRounding = 4;
    style.WindowPadding = ImVec2(8, 8);
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(10, 5);
}

void apply_theme(ui::Frame& frame, records::Theme theme, float font_size) {
    apply_theme_style(theme);
    frame.set_text_sizes(text_sizes_for(font_size));
}

} // namespace qov::widgets
