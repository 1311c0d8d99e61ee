// app/src/agent/ui_menu/paint.cpp
#include "app/src/agent/ui_menu/paint.hpp"
#include "ui/src/text_field.hpp"

namespace qov::agent::ui_menu {

// Small helpers that paint text at exact positions and wrap two ImGui widgets for the menus.
// text_centred measures with the same family and size that it passes to text_at, which keeps the
// text centred.
void text_at(qov::ui::Frame& f, ImDrawList& dl, ImVec2 pos, qov::ui::FontFamily family, float size, ImU32 colour,
             std::string_view text) {
    ImFont* font = f.font(family, size);
    dl.AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

void text_centred(qov::ui::Frame& f, ImDrawList& dl, ImVec2 centre, qov::ui::FontFamily family, float size, ImU32 colour,
                  std::string_view text) {
    const ImVec2 extent = f.text_extent(family, size, text);
    text_at(f, dl, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), family, size, colour, text);
}

// The vertical pivot of 1 puts the tooltip's bottom edge on the anchor; `pivot_x` 0.5 would centre
// it.
void tooltip_above(const ImVec2& anchor, std::string_view text, float pivot_x) {
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(pivot_x, 1));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

bool string_field(const char* id, const char* hint, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    return qov::ui::input_string(id, hint, text);
}

} // namespace qov::agent::ui_menu
