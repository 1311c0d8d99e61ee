// app/src/widgets/theme.cpp
#include "app/src/widgets/theme.hpp"

#include <algorithm>
#include <cmath>

#include "shell/src/grid.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::app {

namespace {

bool g_light = false;

ImVec4 colour(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1.f); }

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
    sizes.small = std::max(b - 4, 9.0f);
    sizes.heading = std::round(1.45f * b);
    sizes.monospace = b - 1;
    return sizes;
}

float clamp_zoom(float zoom) {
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
    if (g_light) ImGui::StyleColorsLight(&style);
    else ImGui::StyleColorsDark(&style);
    const ImVec4 fill = g_light ? colour(245, 245, 246) : colour(12, 12, 12);
    style.Colors[ImGuiCol_WindowBg] = fill;
    style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    style.Colors[ImGuiCol_Text] = g_light ? colour(23, 24, 27) : colour(225, 225, 225);
    if (g_light) shell::set_answered_colours(0x17181B, 0xF5F5F6);
    else shell::set_answered_colours(0xE1E1E1, 0x0C0C0C);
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

} // namespace qov::app
