// app/src/app/settings_view/settings_rows.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "app/src/app/settings_view/settings_window.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The colours the settings views name, by palette.
namespace settings_ink {
inline const Themed kWindow{rgb(0xf5, 0xf5, 0xf6), rgb(0x0c, 0x0c, 0x0c)};
inline const Themed kPrimary{rgb(0x17, 0x18, 0x1b), rgb(0xe1, 0xe1, 0xe1)};
inline const Themed kWeak{rgb(0x5f, 0x61, 0x67), rgb(0x80, 0x80, 0x80)};
inline const Themed kAccent{rgb(0x0f, 0x5b, 0xd1), rgb(0x5b, 0x9b, 0xff)};
inline const Themed kSelected{rgb(0xff, 0xff, 0xff), rgb(0x08, 0x11, 0x20)};
inline const Themed kHover{rgb(0xeb, 0xec, 0xef), rgb(0x1c, 0x1c, 0x1c)};
inline const Themed kField{rgb(0xff, 0xff, 0xff), rgb(0x16, 0x16, 0x16)};
inline const Themed kFieldBorder{rgb(0xd8, 0xd9, 0xdc), rgb(0x24, 0x24, 0x24)};
inline const Themed kError{rgb(0xa8, 0x39, 0x3c), rgb(0xd0, 0x6a, 0x6a)};
inline const Themed kWarning{rgb(0x8a, 0x4c, 0x12), rgb(0xe0, 0x8a, 0x3a)};
inline const Themed kSwitchOff{rgb(0xc8, 0xca, 0xce), rgb(0x3a, 0x3a, 0x3c)};
} // namespace settings_ink

// One label at the cursor in the proportional font.
void settings_text(ui::Frame& f, std::string_view text, float size, ImU32 colour, bool wrap = false);

void draw_page_heading(ui::Frame& f, std::string_view title);
void draw_section_label(ui::Frame& f, std::string_view text);

// A 34 × 18 switch; true when clicked (dimmed or not), after flipping `on`.
bool toggle_switch(ui::Frame& f, std::string_view id, bool& on, bool dimmed);
// The label and its description on the left, the switch at the right edge.
bool switch_row(ui::Frame& f, std::string_view label, std::string_view description, bool& on, bool dimmed);

// A caption above a field: weak 11.5 text, then 3 points.
void field_caption(ui::Frame& f, std::string_view text);

// A one-line field over a secret; a text that outgrows its buffer moves to
// a larger one and the old one is wiped first. True when the text changed.
bool secret_field(const char* id, SecretText& secret, ImGuiInputTextFlags flags, const char* hint);

// A framed one-line field `width` wide; true when the text changed.
bool boxed_text_field(ui::Frame& f, std::string_view id, std::string& text, float width);
// The same over a number: shows `stored` unless the user is typing, and
// gives the typed text when it changed.
std::optional<std::string> number_field(ui::Frame& f, std::string_view id, NumberField& field, const std::string& stored,
                                        float width);

// A combo of `entries` whose closed text is `closed`; the index clicked.
std::optional<std::size_t> settings_combo(ui::Frame& f, std::string_view id, std::string_view closed,
                                          const std::vector<std::string>& entries,
                                          const std::vector<bool>& marked, float width = 0);

} // namespace qov::app
