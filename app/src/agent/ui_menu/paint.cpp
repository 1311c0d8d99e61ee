// app/src/agent/ui_menu/paint.cpp
#include "app/src/agent/ui_menu/paint.hpp"

#include <algorithm>

namespace qov::agent::ui_paint {

namespace {

std::uint8_t times(std::uint32_t channel, float k) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(channel) * k + 0.5f, 0.0f, 255.0f));
}

int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

} // namespace

ImU32 scaled(ImU32 colour, float k) {
    return IM_COL32(times((colour >> IM_COL32_R_SHIFT) & 0xFF, k), times((colour >> IM_COL32_G_SHIFT) & 0xFF, k),
                    times((colour >> IM_COL32_B_SHIFT) & 0xFF, k), times((colour >> IM_COL32_A_SHIFT) & 0xFF, k));
}

ImU32 with_alpha(ImU32 colour, float alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(times(255, alpha)) << IM_COL32_A_SHIFT);
}

void text_at(ui::Frame& f, ImDrawList& dl, ImVec2 pos, ui::FontFamily family, float size, ImU32 colour,
             std::string_view text) {
    ImFont* font = f.font(family, size);
    dl.AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

void text_centred(ui::Frame& f, ImDrawList& dl, ImVec2 centre, ui::FontFamily family, float size, ImU32 colour,
                  std::string_view text) {
    const ImVec2 extent = f.text_extent(family, size, text);
    text_at(f, dl, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), family, size, colour, text);
}

bool string_field(const char* id, const char* hint, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                    grow_string, &text);
}

} // namespace qov::agent::ui_paint
