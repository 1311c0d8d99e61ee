// app/src/app/frame/composer.cpp
#include "app/src/app/frame/composer.hpp"

#include <mutex>

#include "imgui_internal.h"

#include "app/src/app/frame/theme.hpp"
#include "app/src/pane/unicode_text.hpp"

namespace qov::app {
namespace {

// Draws a multi-line text box under which a message for a running program is composed, and writes
// the finished text to that program's terminal. compose_box handles the drawing and the keys and
// reports Send, Cancel or Nothing; it knows nothing of terminals. draw_composer acts on that
// answer, with paste_bytes preparing the bytes. The text lives in the caller's string, which ImGui
// edits in place through edit_field. Keys are taken before the field is submitted, so the order
// inside compose_box matters.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

const Themed kFill{rgb(255, 255, 255), rgb(0x16, 0x16, 0x16)};
const Themed kTopLine{rgb(0xD8, 0xD9, 0xDC), rgb(0x24, 0x24, 0x24)};
const Themed kAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kText{rgb(0x17, 0x18, 0x1B), rgb(0xE1, 0xE1, 0xE1)};
const Themed kGrey{rgb(0x5F, 0x61, 0x67), rgb(0x80, 0x80, 0x80)};
const Themed kCapFill{rgb(0xE4, 0xE5, 0xE8), rgb(0x3E, 0x3E, 0x3E)};
const Themed kCapBorder{rgb(0xC9, 0xCB, 0xD0), rgb(0x4A, 0x4A, 0x4A)};

// Reaches edit_field through UserData. It lives on compose_box's stack, which is enough because
// ImGui calls back only during the InputTextMultiline call.
struct FieldText {
    std::string* text;
    bool insert_line_break;
};

int edit_field(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<FieldText*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        field->text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may move the string's storage, so ImGui has to be given the new address or it
        // would go on writing to the old one.
        data->Buf = field->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && field->insert_line_break) {
        // Cleared first, so one key press makes one line break even though this callback runs on
        // every frame the field is active.
        field->insert_line_break = false;
        // A selection made backwards has its start after its end. In "abcd" with a selection from
        // 3 to 1, start is 1 and end is 3: "bc" is deleted, the break goes in at 1, and the caret
        // lands at 2, before "d".
        const int start = std::min(data->SelectionStart, data->SelectionEnd);
        const int end = std::max(data->SelectionStart, data->SelectionEnd);
        if (end > start) data->DeleteChars(start, end - start);
        data->InsertChars(start, "\n");
        data->CursorPos = data->SelectionStart = data->SelectionEnd = start + 1;
    }
    return 0;
}

// The first unconsumed press of `key` with exactly these modifiers.
std::optional<ui::InputEvent> take_exact(ui::Frame& f, ui::Modifiers modifiers, ImGuiKey key) {
    for (const ui::InputEvent& e : f.events()) {
        // The modifiers must be equal, not merely included, so a search for plain Enter leaves
        // Shift+Enter alone.
        if (e.kind == ui::InputEvent::Kind::Key && e.key == key && e.modifiers == modifiers) {
            f.consume(e);
            return e;
        }
    }
    return std::nullopt;
}

} // namespace

// Without bracketed paste the text goes out unchanged. With it, the text is wrapped in the two
// markers, and any markers inside it are removed first, since an end marker in the middle would
// end the paste early and the rest would count as typed keys.
std::string paste_bytes(std::string_view text, bool bracketed_paste) {
    if (!bracketed_paste) return std::string(text);
    std::string payload(text);
    // Removing one marker can join the pieces of another: repeat until none is left.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view marker : {kPasteStart, kPasteEnd}) {
            for (std::size_t at; (at = payload.find(marker)) != std::string::npos; removed = true)
                payload.erase(at, marker.size());
        }
    }
    return std::string(kPasteStart) + payload + std::string(kPasteEnd);
}

ComposeAction compose_box(ui::Frame& f, const ui::Rect& rect, const ComposeBoxConfig& config, std::string& text,
                          bool& focus) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.PushClipRect(rect.min, rect.max, false);
    d.AddRectFilled(rect.min, rect.max, kFill());
    d.AddLine(rect.min, ImVec2(rect.max.x, rect.min.y), kTopLine());
    d.AddRectFilled(ImVec2(rect.min.x + 6, rect.min.y + 8), ImVec2(rect.min.x + 8, rect.max.y - 8), kAccent());
    d.PopClipRect();

    // Must be computed with the same label and the same ImGui ID stack as the InputTextMultiline
    // call below, or the comparison with the active id would never match.
    const ImGuiID field_id = ImGui::GetID(config.id.c_str());
    const bool has_focus = ImGui::GetActiveID() == field_id;
    FieldText field{&text, false};
    bool send = false;
    if (has_focus) {
        // Shift+Enter and Alt+Enter reach the field, which breaks the line
        // at the caret itself; Ctrl+J is done here the same way.
        if (f.consume_key(ui::kCtrl, ImGuiKey_J)) field.insert_line_break = true;
        // Plain Enter is taken before the field is submitted, so it sends instead of breaking the
        // line. The keypad's Enter is looked for only if the main one was not found.
        send = take_exact(f, ui::kNoModifiers, ImGuiKey_Enter).has_value() ||
               take_exact(f, ui::kNoModifiers, ImGuiKey_KeypadEnter).has_value();
    }
    // Unlike Enter, Escape is taken whether or not the field has the focus.
    bool cancel = take_exact(f, ui::kNoModifiers, ImGuiKey_Escape).has_value();

    const float left = rect.min.x + 10, right = rect.max.x - 10;
    ImGui::SetCursorScreenPos(ImVec2(left, rect.min.y + 8));
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kText()));
    if (focus) {
        f.focus_next_field();
        // A one-time request: left set, it would pull the focus back to the field on every frame.
        focus = false;
    }
    const float field_height = ImGui::GetTextLineHeight() * config.rows + ImGui::GetStyle().FramePadding.y * 2;
    // The size passed is the string's capacity plus its terminator. Text that outgrows it triggers
    // the resize callback, which enlarges the string.
    ImGui::InputTextMultiline(config.id.c_str(), text.data(), text.capacity() + 1,
                              ImVec2(right - left, field_height),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, edit_field,
                              &field);
    if (text.empty() && !ImGui::IsItemActive()) {
        // Offset by the frame padding, so the hint stands where the first typed character will
        // appear.
        const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                        ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
        d.AddText(at, kGrey(), config.hint.c_str());
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();

    const std::string hint = "↵ " + config.action + "   Shift+↵ newline   esc cancel";
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetItemRectMax().y + 6));
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, 10.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kGrey()));
    ImGui::TextUnformatted(hint.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine(0, 12);
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kGrey()));
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(kCapFill()));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(kCapBorder()));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // The part after ## is not shown but goes into the button's id, which keeps the Cancel buttons
    // of several boxes apart.
    if (ImGui::Button(("Cancel##" + config.id).c_str())) cancel = true;
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();

    // Send wins if both happen in the same frame.
    if (send) return ComposeAction::Send;
    return cancel ? ComposeAction::Cancel : ComposeAction::Nothing;
}

void draw_composer(ui::Frame& f, pane::InteractiveRun& run, const ui::Rect& rect) {
    draw_composer(f,
                  ComposerTarget{run.session, run.composer_text, run.composer_open, run.composer_focus,
                                 "compose_edit_" + std::to_string(run.block_id)},
                  rect);
}

void draw_composer(ui::Frame& f, ComposerTarget target, const ui::Rect& rect) {
    const ComposeBoxConfig config{target.id, "Type text, Markdown, or / to insert content", "send", 3};
    switch (compose_box(f, rect, config, target.text, target.focus)) {
    case ComposeAction::Send: {
        // Takes the text and leaves the field empty in one step, before the blank check, so a
        // blank message is cleared and the box closed with nothing sent.
        std::string text = std::exchange(target.text, std::string());
        target.open = false;
        if (pane::trim_unicode(text).empty()) return;
        bool bracketed = false;
        if (target.session.terminal) {
            // The lock covers just the reading of the flag and is released before pty_write.
            // Without a terminal the text is sent unbracketed.
            std::lock_guard lock(target.session.terminal->mutex);
            bracketed = target.session.terminal->terminal.grid.bracketed_paste;
        }
        shell::pty_write(target.session, paste_bytes(text, bracketed));
        return;
    }
    // Closes the box but leaves the text, so a draft is still there when it is opened again.
    case ComposeAction::Cancel: target.open = false; return;
    case ComposeAction::Nothing: return;
    }
}

} // namespace qov::app
