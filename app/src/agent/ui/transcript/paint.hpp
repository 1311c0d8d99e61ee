// app/src/agent/ui/transcript/paint.hpp
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::transcript {

// Small painting pieces the cards share; they draw at the layout cursor of
// the current toolkit window.

struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
};
struct CardFrame {
    ui_menu::Pair fill;
    std::optional<ui_menu::Pair> stroke;  // a 1-px border
    float radius = 0;
    Margin inner, outer;
};

// Draws `body` (given its content width) inside the frame, the frame taking
// `width` less its outer margins, and leaves the cursor below the frame.
void framed(qov::ui::Frame& f, const ui_menu::Look& look, const CardFrame& frame, float width,
            const std::function<void(float content_width)>& body);

// One unwrapped line of text; returns its size.
ImVec2 label(qov::ui::Frame& f, std::string_view text, qov::ui::FontFamily family, float size, ImU32 colour);
// A paragraph wrapped at `wrap` (<= 0: unwrapped).
ImVec2 paragraph(qov::ui::Frame& f, std::string_view text, qov::ui::FontFamily family, float size, ImU32 colour, float wrap,
                 bool italic = false);
// Paints a line of text at a point without moving the cursor.
void paint_text(qov::ui::Frame& f, ImVec2 at, std::string_view text, qov::ui::FontFamily family, float size, ImU32 colour);

MeasureText measure(qov::ui::Frame& f, qov::ui::FontFamily family, float size);
float text_width(qov::ui::Frame& f, std::string_view text, qov::ui::FontFamily family, float size);

// A clickable invisible rectangle at the cursor; the pointing hand while
// hovered. Returns clicked.
struct Hit {
    bool clicked = false, hovered = false;
    ImVec2 min, max;
    ImGuiID id = 0;
};
Hit clickable(qov::ui::Frame& f, const char* id, ImVec2 size);

// A filled button; returns clicked.
bool card_button(qov::ui::Frame& f, const char* label, ImU32 fill, ImU32 text, float size, float radius,
                   std::optional<ImU32> border = std::nullopt);

// The green check of the diff and tasks cards, centred on `centre`.
void paint_check(ImDrawList& dl, ImVec2 centre, ImU32 colour);
// A rounded badge with a glyph centred in it.
void paint_badge(qov::ui::Frame& f, ImVec2 min, float side, float radius, ImU32 fill, std::string_view glyph,
                 float glyph_size, ImU32 glyph_colour);

// The transcript draws with no item spacing: these give the gaps.
void space(float points);
void hspace(float points);  // on the current line, before the next item

} // namespace qov::agent::ui::transcript
