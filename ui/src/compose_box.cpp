// ui/src/compose_box.cpp
#include "ui/src/compose_box.hpp"

#include <algorithm>
#include <optional>

#include "imgui_internal.h"

#include "ui/src/text_field.hpp"
#include "ui/src/ui_colours.hpp"

namespace qov::ui {
namespace {

// Draws a text box with an accent bar, a hint line and a Cancel button, and tells the caller
// whether to send, cancel or do nothing. Keys are taken from the frame before the field is drawn,
// so a plain Enter sends instead of breaking the line. Each colour is a pair that is called with
// the light flag to pick one of the two.
constexpr colours::Pair kFill = colours::kComposeFill;
constexpr colours::Pair kTopLine = colours::kComposeTopLine;
constexpr colours::Pair kAccent = colours::kComposeAccent;
constexpr colours::Pair kText = colours::kComposeText;
constexpr colours::Pair kGrey = colours::kComposeGrey;
constexpr colours::Pair kCapFill = colours::kComposeCapFill;
constexpr colours::Pair kCapBorder = colours::kComposeCapBorder;

// The first unconsumed press of `key` with exactly these modifiers.
std::optional<InputEvent> take_exact(Frame& f, Modifiers modifiers, ImGuiKey key) {
    for (const InputEvent& e : f.events()) {
        // The modifiers must be equal, not merely included, so Shift+Enter is left for the field.
        if (e.kind == InputEvent::Kind::Key && e.key == key && e.modifiers == modifiers) {
            f.consume(e);
            return e;
        }
    }
    return std::nullopt;
}

}  // namespace

// Edits text in place. focus is a request for one frame: it is cleared here once passed on.
ComposeAction compose_box(Frame& f, const Rect& rect, const ComposeBoxConfig& config, std::string& text, bool& focus) {
    const bool light = config.light;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.PushClipRect(rect.min, rect.max, false);
    d.AddRectFilled(rect.min, rect.max, kFill(light));
    d.AddLine(rect.min, ImVec2(rect.max.x, rect.min.y), kTopLine(light));
    d.AddRectFilled(ImVec2(rect.min.x + 6, rect.min.y + 8), ImVec2(rect.min.x + 8, rect.max.y - 8), kAccent(light));
    d.PopClipRect();

    // Must come from the same string and ID scope as the field below, or the focus test would look
    // at another item.
    const ImGuiID field_id = ImGui::GetID(config.id.c_str());
    const bool has_focus = ImGui::GetActiveID() == field_id;
    StringField field{&text};
    bool send = false;
    if (has_focus) {
        // Shift+Enter and Alt+Enter reach the field, which breaks the line
        // at the caret itself; Ctrl+J is done here the same way.
        if (f.consume_key(kCtrl, ImGuiKey_J)) field.insert_line_break = true;
        // Enter counts only while the field has the focus, so it stays free for the rest of the
        // window otherwise.
        send = take_exact(f, kNoModifiers, ImGuiKey_Enter).has_value() ||
               take_exact(f, kNoModifiers, ImGuiKey_KeypadEnter).has_value();
    }
    // Escape is taken whether or not the field has the focus.
    bool cancel = take_exact(f, kNoModifiers, ImGuiKey_Escape).has_value();

    const float left = rect.min.x + 10, right = rect.max.x - 10;
    ImGui::SetCursorScreenPos(ImVec2(left, rect.min.y + 8));
    ImGui::PushFont(f.font(FontFamily::Monospace, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kText(light)));
    // The field lies on the box's own fill, never the toolkit's frame colour.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colours::kTransparent);
    if (focus) {
        f.focus_next_field();
        focus = false;
    }
    // The frame padding is added above and below, so the given number of rows fits in full.
    const float field_height = ImGui::GetTextLineHeight() * config.rows + ImGui::GetStyle().FramePadding.y * 2;
    // The size passed includes the terminating zero, hence capacity + 1. When the text outgrows
    // it, the resize callback has to enlarge the string.
    ImGui::InputTextMultiline(config.id.c_str(), text.data(), text.capacity() + 1, ImVec2(right - left, field_height),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, string_field_callback,
                              &field);
    // Given the keys rather than clicked, the box goes on after what it holds.
    if (ImGui::IsItemActivated() && !ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        select_text_field_range(field_id, text.size(), text.size());
    // The hint is drawn over the field at the place where its text would start, and goes as soon
    // as the field is active.
    if (text.empty() && !ImGui::IsItemActive()) {
        const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                        ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
        d.AddText(at, kGrey(light), config.hint.c_str());
    }
    ImGui::PopStyleColor(2);
    ImGui::PopFont();

    const std::string hint = "↵ " + config.action + "   Shift+↵ newline   esc cancel";
    // The last item is still the field, since the hint above is only painted, so this line lands 6
    // points below it.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetItemRectMax().y + 6));
    ImGui::PushFont(f.font(FontFamily::Monospace, 10.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kGrey(light)));
    ImGui::TextUnformatted(hint.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine(0, 12);
    ImGui::PushFont(f.font(FontFamily::Monospace, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kGrey(light)));
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(kCapFill(light)));
    // Hovered and pressed use the same fill as the resting button, so it doesn't change colour
    // under the mouse.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::ColorConvertU32ToFloat4(kCapFill(light)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::ColorConvertU32ToFloat4(kCapFill(light)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(kCapBorder(light)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // The part after ## isn't shown but keeps the button's ID apart from that of another box.
    if (ImGui::Button(("Cancel##" + config.id).c_str())) cancel = true;
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();

    // Sending wins if both happen in the same frame.
    if (send) return ComposeAction::Send;
    return cancel ? ComposeAction::Cancel : ComposeAction::Nothing;
}

}  // namespace qov::ui
