// ui/src/compose_box.cpp
#include "ui/src/compose_box.hpp"

#include <algorithm>
#include <optional>

#include "imgui_internal.h"

#include "ui/src/text_field.hpp"

namespace qov::ui {
namespace {

struct Themed {
    ImU32 light, dark;
    ImU32 operator()(bool is_light) const { return is_light ? light : dark; }
};

constexpr Themed kFill{IM_COL32(0xFF, 0xFF, 0xFF, 255), IM_COL32(0x16, 0x16, 0x16, 255)};
constexpr Themed kTopLine{IM_COL32(0xD8, 0xD9, 0xDC, 255), IM_COL32(0x24, 0x24, 0x24, 255)};
constexpr Themed kAccent{IM_COL32(0x0F, 0x5B, 0xD1, 255), IM_COL32(0x5B, 0x9B, 0xFF, 255)};
constexpr Themed kText{IM_COL32(0x17, 0x18, 0x1B, 255), IM_COL32(0xE1, 0xE1, 0xE1, 255)};
constexpr Themed kGrey{IM_COL32(0x5F, 0x61, 0x67, 255), IM_COL32(0x80, 0x80, 0x80, 255)};
constexpr Themed kCapFill{IM_COL32(0xE4, 0xE5, 0xE8, 255), IM_COL32(0x3E, 0x3E, 0x3E, 255)};
constexpr Themed kCapBorder{IM_COL32(0xC9, 0xCB, 0xD0, 255), IM_COL32(0x4A, 0x4A, 0x4A, 255)};

struct FieldText {
    std::string* text;
    bool insert_line_break;
};

int edit_field(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<FieldText*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        field->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = field->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && field->insert_line_break) {
        field->insert_line_break = false;
        // Without a selection both of its ends may sit anywhere: the caret counts.
        const bool selected = data->SelectionStart != data->SelectionEnd;
        const int start = selected ? std::min(data->SelectionStart, data->SelectionEnd) : data->CursorPos;
        const int end = selected ? std::max(data->SelectionStart, data->SelectionEnd) : data->CursorPos;
        if (end > start) data->DeleteChars(start, end - start);
        data->InsertChars(start, "\n");
        data->CursorPos = data->SelectionStart = data->SelectionEnd = start + 1;
    }
    return 0;
}

// The first unconsumed press of `key` with exactly these modifiers.
std::optional<InputEvent> take_exact(Frame& f, Modifiers modifiers, ImGuiKey key) {
    for (const InputEvent& e : f.events()) {
        if (e.kind == InputEvent::Kind::Key && e.key == key && e.modifiers == modifiers) {
            f.consume(e);
            return e;
        }
    }
    return std::nullopt;
}

}  // namespace

ComposeAction compose_box(Frame& f, const Rect& rect, const ComposeBoxConfig& config, std::string& text, bool& focus) {
    const bool light = config.light;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.PushClipRect(rect.min, rect.max, false);
    d.AddRectFilled(rect.min, rect.max, kFill(light));
    d.AddLine(rect.min, ImVec2(rect.max.x, rect.min.y), kTopLine(light));
    d.AddRectFilled(ImVec2(rect.min.x + 6, rect.min.y + 8), ImVec2(rect.min.x + 8, rect.max.y - 8), kAccent(light));
    d.PopClipRect();

    const ImGuiID field_id = ImGui::GetID(config.id.c_str());
    const bool has_focus = ImGui::GetActiveID() == field_id;
    FieldText field{&text, false};
    bool send = false;
    if (has_focus) {
        // Shift+Enter and Alt+Enter reach the field, which breaks the line
        // at the caret itself; Ctrl+J is done here the same way.
        if (f.consume_key(kCtrl, ImGuiKey_J)) field.insert_line_break = true;
        send = take_exact(f, kNoModifiers, ImGuiKey_Enter).has_value() ||
               take_exact(f, kNoModifiers, ImGuiKey_KeypadEnter).has_value();
    }
    bool cancel = take_exact(f, kNoModifiers, ImGuiKey_Escape).has_value();

    const float left = rect.min.x + 10, right = rect.max.x - 10;
    ImGui::SetCursorScreenPos(ImVec2(left, rect.min.y + 8));
    ImGui::PushFont(f.font(FontFamily::Monospace, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kText(light)));
    // The field lies on the box's own fill, never the toolkit's frame colour.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    if (focus) {
        f.focus_next_field();
        focus = false;
    }
    const float field_height = ImGui::GetTextLineHeight() * config.rows + ImGui::GetStyle().FramePadding.y * 2;
    ImGui::InputTextMultiline(config.id.c_str(), text.data(), text.capacity() + 1, ImVec2(right - left, field_height),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, edit_field,
                              &field);
    // Given the keys rather than clicked, the box goes on after what it holds.
    if (ImGui::IsItemActivated() && !ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        select_text_field_range(field_id, text.size(), text.size());
    if (text.empty() && !ImGui::IsItemActive()) {
        const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                        ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
        d.AddText(at, kGrey(light), config.hint.c_str());
    }
    ImGui::PopStyleColor(2);
    ImGui::PopFont();

    const std::string hint = "↵ " + config.action + "   Shift+↵ newline   esc cancel";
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
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::ColorConvertU32ToFloat4(kCapFill(light)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::ColorConvertU32ToFloat4(kCapFill(light)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(kCapBorder(light)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    if (ImGui::Button(("Cancel##" + config.id).c_str())) cancel = true;
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();

    if (send) return ComposeAction::Send;
    return cancel ? ComposeAction::Cancel : ComposeAction::Nothing;
}

}  // namespace qov::ui
