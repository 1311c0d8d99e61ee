// app/src/app/account_view/auth_style.cpp
#include "app/src/app/account_view/auth_style.hpp"

#include <cmath>
#include <numbers>

namespace qov::app {

// Draws the small pieces the sign-in screens are built from, using Dear ImGui. Each piece is
// placed at the current cursor and submitted as an item that moves the cursor on, so a caller lays
// out a form by calling them from top to bottom. They keep no state between frames, and every
// font, colour or style pushed is popped before the return.
void auth_text(ui::Frame& f, std::string_view text, float size, ImU32 colour, ui::FontFamily family) {
    ImGui::PushFont(f.font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    // The end pointer is passed because a string_view need not end in a null byte.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void auth_gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

bool auth_link(ui::Frame& f, const char* id, std::string_view text, float size, bool enabled) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    // Read before the button is submitted, which moves the cursor; the text is then painted over
    // the button's area.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(id);
    // ImGui asserts on an invisible button with a zero side, so empty text still gets one point.
    const bool clicked = ImGui::InvisibleButton("##link", ImVec2(std::max(extent.x, 1.0f), std::max(extent.y, 1.0f)));
    ImGui::PopID();
    const bool hovered = enabled && ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, size), size, at,
                                        enabled ? kAuthAccent() : kAuthWeak(), text.data(), text.data() + text.size());
    return enabled && clicked;
}

void auth_spinner(ui::Frame& f, float size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size / 2 - 1;
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    // Wrapped to one turn in double before narrowing to float, so a large clock value does not
    // make the rotation jerky.
    const float start = static_cast<float>(std::fmod(f.time() * 4.0, 2 * std::numbers::pi));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.PathArcTo(centre, radius, start, start + 1.5f * std::numbers::pi_v<float>, 16);
    d.PathStroke(kAuthWeak(), 0, 1.6f);
}

bool auth_button(ui::Frame& f, const char* label, ImVec2 box, float size, ImU32 ink, std::optional<ImU32> fill,
                 bool enabled) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    // Counts the pushed colours for the single pop below: 1 without a fill, 4 with one.
    int colours = 1;
    if (fill) {
        for (ImGuiCol col : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            ImGui::PushStyleColor(col, *fill);
        colours += 3;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label, box);
    if (enabled && ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
    ImGui::PopFont();
    return enabled && clicked;
}

} // namespace qov::app
