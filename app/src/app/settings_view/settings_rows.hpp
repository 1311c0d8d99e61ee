// app/src/app/settings_view/settings_rows.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/widgets/settings_ink.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/settings/settings_window.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// One label at the cursor in the proportional font; the wrapped form breaks
// at the caller's wrap position, else at the region's edge.
void settings_text(ui::Frame& f, std::string_view text, float size, ImU32 colour);
void settings_wrapped_text(ui::Frame& f, std::string_view text, float size, ImU32 colour);

void draw_page_heading(ui::Frame& f, std::string_view title);
void draw_section_label(ui::Frame& f, std::string_view text);

// A 34 × 18 switch; true when clicked (dimmed or not), after flipping `on`.
enum class SwitchLook : bool { Normal, Dimmed };
bool toggle_switch(ui::Frame& f, std::string_view id, bool& on, SwitchLook look = SwitchLook::Normal);
// The label and its description on the left, the switch at the right edge.
bool switch_row(ui::Frame& f, std::string_view label, std::string_view description, bool& on,
                SwitchLook look = SwitchLook::Normal);

// A caption above a field: weak 11.5 text, then 3 points.
void field_caption(ui::Frame& f, std::string_view text);

// A one-line field over a secret; a text that outgrows its buffer moves to
// a larger one and the old one is wiped first. True when the text changed.
bool secret_field(const char* id, settings::SecretText& secret, ImGuiInputTextFlags flags, const char* hint);

// A framed one-line field `width` wide; true when the text changed.
bool boxed_text_field(ui::Frame& f, std::string_view id, std::string& text, float width);
// The same over a number: shows `stored` unless the user is typing, and
// gives the typed text when it changed.
std::optional<std::string> number_field(ui::Frame& f, std::string_view id, settings::NumberField& field, const std::string& stored,
                                        float width);

// A combo of `entries` whose closed text is `closed`; the index clicked.
std::optional<std::size_t> settings_combo(ui::Frame& f, std::string_view id, std::string_view closed,
                                          const std::vector<std::string>& entries,
                                          const std::vector<bool>& marked, float width = 0);

} // namespace qov::app
