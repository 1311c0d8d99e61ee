// app/src/app/frame/prompt_view.cpp
#include "app/src/app/frame/prompt_view.hpp"

#include <string>
#include <utility>
#include <vector>

#include "imgui_internal.h"

#include "app/src/app/frame/program_view.hpp"
#include "app/src/app/frame/theme.hpp"
#include "app/src/app/frame/widgets.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/pane/unicode_text.hpp"

namespace qov::app {

namespace {

const Themed kCommandInk{rgb(15, 91, 209), rgb(91, 155, 255)};

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Runs the prompt's line; while a command still runs the line stays.
void submit_prompt_line(Pane& pane, pane::FrameContext& ctx) {
    std::string text = std::exchange(pane.prompt, std::string());
    if (pane::submit_prompt_command(pane, text, ctx) == pane::RunOutcome::Busy) pane.prompt = std::move(text);
    pane.focus_prompt = true;
}

// Typed text and Backspace applied to the prompt's text; false for any
// other event.
bool edit_prompt_text(ui::Frame& f, Pane& pane, const ui::InputEvent& event) {
    if (event.kind == ui::InputEvent::Kind::Text) {
        pane.prompt += event.text;
        return true;
    }
    if (event.kind != ui::InputEvent::Kind::Key || event.modifiers.ctrl || event.key != ImGuiKey_Backspace)
        return false;
    f.consume(event);
    pane::erase_last_character(pane.prompt);
    return true;
}

// Keys that arrive while the prompt cannot take them yet (it is appearing,
// or the toolkit hands it the focus a frame later) are applied to its text.
// An Enter runs the line; keys after it go where the run leaves the focus.
void type_into_prompt(ui::Frame& f, Pane& pane, pane::FrameContext& ctx) {
    const std::vector<ui::InputEvent> events = f.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ui::InputEvent& event = events[i];
        if (pane.interactive) {
            send_keys_to_program(f, pane.interactive->session, std::span(events).subspan(i));
            return;
        }
        if (edit_prompt_text(f, pane, event)) continue;
        const bool enter = event.key == ImGuiKey_Enter || event.key == ImGuiKey_KeypadEnter;
        if (event.kind == ui::InputEvent::Kind::Key && enter && !event.modifiers.ctrl) {
            f.consume(event);
            submit_prompt_line(pane, ctx);
        }
    }
    f.consume_text();
}

// A field the toolkit focused for us selects all its text, so the next key
// would replace what was typed ahead: put the caret at the end instead, or
// select the placeholder a prompt action asked for.
void place_caret(Pane& pane) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID());
    if (!state) return;
    state->SelectedAllMouseLock = false;
    if (pane.pending_selection) {
        const auto [start, end] = *pane.pending_selection;
        state->Stb.select_start = static_cast<int>(start);
        state->Stb.select_end = state->Stb.cursor = static_cast<int>(end);
        state->CursorClamp();
        pane.pending_selection.reset();
        return;
    }
    state->Stb.cursor = state->CurLenW;
    state->ClearSelection();
}

// Another text field holds the keys: the prompt waits for it to let go.
bool other_field_active(ImGuiID prompt) {
    const ImGuiID active = ImGui::GetActiveID();
    return active != 0 && active != prompt && ImGui::GetInputTextState(active) != nullptr;
}

} // namespace

void draw_prompt(ui::Frame& f, Pane& pane, bool focused, pane::FrameContext& ctx) {
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    ImGui::TextColored(vec(kCommandInk()), "❯");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::CalcItemWidth());
    const std::string id = "##pane_input_" + std::to_string(pane.id);
    const ImGuiID field = ImGui::GetID(id.c_str());
    // Asked again each frame until the field has the focus: a field in an
    // area that appears this frame cannot take it yet.
    if (ImGui::GetActiveID() == field) pane.focus_prompt = false;
    const bool wants_focus = pane.focus_prompt && focused && !other_field_active(field);
    if (wants_focus) {
        type_into_prompt(f, pane, ctx);
        if (pane.interactive) {
            ImGui::PopFont();
            return;
        }
        ImGui::SetKeyboardFocusHere();
    }
    const bool entered = input_text(id.c_str(), pane.prompt, ImGuiInputTextFlags_EnterReturnsTrue);
    if (wants_focus && ImGui::IsItemActivated()) place_caret(pane);
    pane.prompt_focused = ImGui::IsItemActive();
    if (pane.prompt_focused) pane.focus_prompt = false;
    ImGui::PopFont();
    if (entered) submit_prompt_line(pane, ctx);
}


} // namespace qov::app
