// app/src/widgets/theme.hpp
#pragma once
#include <cstdint>

#include "app/src/records/settings.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The palette flag every painter reads: true for the light palette. Written
// by apply_theme on the UI thread only.
bool light_theme();

// A colour pair chosen by the palette flag when drawing.
struct Themed {
    ImU32 light;
    ImU32 dark;
    ImU32 operator()() const { return light_theme() ? light : dark; }
};
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return IM_COL32(r, g, b, a); }

inline constexpr float kMinFontSize = 12, kMaxFontSize = 20;
inline constexpr float kMinZoom = 0.5f, kMaxZoom = 3.0f;

float clamped_font_base(float font_size);
// Body and button at the clamped base, small max(b − 4, 9), heading
// round(1.45 b), monospace b − 1.
ui::TextSizes text_sizes_for(float font_size);
// The stored zoom limited to what the window can show; the stored value stays.
float clamp_zoom(float zoom);

// Light for "light", dark for "dark"; "system" follows the desktop's
// preference as last read by ui::follow_system_theme, dark when it says
// nothing (or has not been read yet).
bool wants_light(records::Theme theme);

// Sets the flag, the toolkit's colours, rounding and spacing, and the text
// sizes from the settings' font size.
void apply_theme(ui::Frame& frame, records::Theme theme, float font_size);
// The same without a frame (before the first one); text sizes are left alone.
void apply_theme_style(records::Theme theme);

} // namespace qov::app
