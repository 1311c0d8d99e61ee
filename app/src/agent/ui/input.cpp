// app/src/agent/ui/input.cpp
#include "app/src/agent/ui/input.hpp"

#include <algorithm>
#include <utility>

#include "imgui_internal.h"

#include "app/src/agent/classify.hpp"
#include "app/src/agent/context_estimate.hpp"
#include "app/src/agent/inline_shell.hpp"
#include "app/src/agent/submit.hpp"
#include "app/src/agent/ui/attachment_row.hpp"
#include "app/src/agent/ui/chips.hpp"
#include "app/src/agent/ui/panel_palette.hpp"
#include "app/src/settings_store.hpp"
#include "ui/src/text_field.hpp"

namespace qov::agent::ui {
namespace {

using ::qov::ui::Frame;
using ::qov::ui::FontFamily;

// Draws the agent panel's input area and decides where its text goes when sent. In a frame the
// hint row and attachment strip come first, then the Enter keys are read, the text field is drawn
// and measured, the chips follow, and a send runs last. The hint and the send both put their
// choice to send_route, on text trimmed the same way. The session carries the text, the shell mode
// and the focus and send requests from frame to frame, and ImGui edits the session's string in
// place through a resize callback.
constexpr float kTextLeft = 16, kTextRight = 38;
const Pair kOverrideInk{rgb(0x56, 0x5B, 0x66), rgb(0x8A, 0x94, 0xA6)};

// The result is a view into the argument, so it is valid only while that text lives unchanged;
// text of nothing but whitespace gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool autodetect_on() { return app::current_settings()->autodetect_shell_in_agent; }

// The setting is clamped before the half point comes off, so sizes run from 11.5 to 19.5: a
// setting of 14 gives 13.5, and 30 gives 19.5.
float input_font_size() {
    return std::clamp(app::current_settings()->font_size, 12.0f, 20.0f) - 0.5f;
}

// Handed to edit_callback as UserData; it lives on the stack of draw_agent_input, which is long
// enough because the callback runs inside the InputTextMultiline call.
struct EditState {
    std::string* text;
    bool insert_line_break;
};

int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<EditState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // Resizing may move the string's storage, so the new data pointer must go back to ImGui,
        // which would otherwise write on into the old buffer.
        state->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = state->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && state->insert_line_break) {
        // Cleared at once, so one key press gives one line break even if the callback runs again.
        state->insert_line_break = false;
        // Without a selection both of its ends may sit anywhere: the caret counts.
        const bool selected = data->SelectionStart != data->SelectionEnd;
        const int start = selected ? std::min(data->SelectionStart, data->SelectionEnd) : data->CursorPos;
        const int end = selected ? std::max(data->SelectionStart, data->SelectionEnd) : data->CursorPos;
        // The selection goes first, so the line break replaces it as typed text would: with 3 to 7
        // selected, four characters are deleted, "\n" lands at 3 and the caret at 4.
        if (end > start) data->DeleteChars(start, end - start);
        data->InsertChars(start, "\n");
        data->CursorPos = data->SelectionStart = data->SelectionEnd = start + 1;
    }
    return 0;
}

void draw_hint_row(Frame& f, const AgentSession& session, const Box& row) {
    if (row.height() < kHintHeight) return;
    const std::string_view text = trim(session.input);
    const bool autodetect = autodetect_on();
    const bool prompt = autodetect && classify_as_prompt(text);
    const HintRow hint = hint_row(text, autodetect, session.shell_mode, prompt);
    if (hint == HintRow::Empty) return;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImFont* font = f.font(FontFamily::Proportional, 10.5f);
    const float y = row.top + (row.height() - 10.5f) / 2 - 1;
    if (hint == HintRow::ShellMark) {
        d.AddText(font, 10.5f, ImVec2(row.left + 14, y), kWeakText(), "!  run command — shell mode");
    } else {
        d.AddText(font, 10.5f, ImVec2(row.left + 14, y), kWeakText(), "autodetected shell command");
        d.AddText(font, 10.5f, ImVec2(row.left + 168, y), kOverrideInk(), "Ctrl+I to override");
    }
}

::qov::ui::Rect rect_of(const Box& box) { return {ImVec2(box.left, box.top), ImVec2(box.right, box.bottom)}; }

} // namespace

SendRoute send_route(std::string_view trimmed, bool has_attachments, bool autodetect, bool shell_mode,
                     bool is_prompt) {
    if (trimmed.empty() && !has_attachments) return SendRoute::Nothing;
    if (has_attachments) return SendRoute::Prompt;
    const bool command = autodetect ? is_prompt == shell_mode : shell_mode;
    return command ? SendRoute::Command : SendRoute::Prompt;
}

HintRow hint_row(std::string_view trimmed, bool autodetect, bool shell_mode, bool is_prompt) {
    if (trimmed.empty()) return HintRow::Empty;
    // Decided before the route is asked, so a leading "!" gets its own mark whatever the
    // classifier or the shell mode says.
    if (trimmed.starts_with('!')) return HintRow::ShellMark;
    return send_route(trimmed, false, autodetect, shell_mode, is_prompt) == SendRoute::Command ? HintRow::Autodetected
                                                                                               : HintRow::Empty;
}

// Only ever sets the two flags, so the caller must start them at false. Events that match are
// consumed; other keys are left alone.
void read_enter_keys(Frame& f, bool& new_line, bool& send) {
    using ::qov::ui::Modifiers;
    const Modifiers shift{false, true, false}, alt{false, false, true};
    // Exact modifiers: a new-line chord must never count as a plain Enter.
    auto take = [&](Modifiers modifiers, ImGuiKey key) {
        for (const ::qov::ui::InputEvent& e : f.events()) {
            if (e.kind == ::qov::ui::InputEvent::Kind::Key && e.key == key && e.modifiers == modifiers) {
                // Returns straight after consuming, so the loop does not go on over the events,
                // and one call takes at most one key press.
                f.consume(e);
                return true;
            }
        }
        return false;
    };
    for (ImGuiKey enter : {ImGuiKey_Enter, ImGuiKey_KeypadEnter}) {
        if (take(shift, enter)) new_line = true;
        if (take(alt, enter)) new_line = true;
    }
    if (take(::qov::ui::kCtrl, ImGuiKey_J)) new_line = true;
    for (ImGuiKey enter : {ImGuiKey_Enter, ImGuiKey_KeypadEnter}) {
        if (take(::qov::ui::kNoModifiers, enter)) send = true;
    }
}

void send_agent_input(AgentSession& session, const std::string& cwd) {
    // The box is emptied up front, and the untrimmed text is put back when a turn is running or
    // submit_prompt returns false. Whitespace alone with no attachment is not put back.
    std::string text = std::exchange(session.input, std::string());
    const std::string trimmed(trim(text));
    session.focus_input = true;
    // Zero differs from the next measured height by more than the half-pixel threshold, so the
    // next draw stores a fresh height and asks for a repaint.
    session.input_height = 0;
    const bool autodetect = autodetect_on();
    const bool prompt = autodetect && classify_as_prompt(trimmed);
    const SendRoute route = send_route(trimmed, !session.attachments.empty(), autodetect, session.shell_mode, prompt);
    if (route == SendRoute::Nothing) return;
    if (session.busy) {
        // Nothing can join a running turn: the text waits in the box.
        session.input = std::move(text);
        return;
    }
    // Reset only after the route was chosen from it: the override holds for one send, and a send
    // held back by a running turn keeps it.
    session.shell_mode = false;
    if (route == SendRoute::Command) {
        run_inline_command(session, trimmed, trimmed, cwd);
        return;
    }
    if (!submit_prompt(session, trimmed, cwd)) session.input = std::move(text);
}

float attachment_strip_height(Frame& f, const AgentSession& session, float width) {
    return agent::attachment_row_height(f, session, width);
}

float input_row_height(Frame& f) {
    return f.text_extent(FontFamily::Monospace, input_font_size(), "M").y;
}

void draw_agent_input(Frame& f, AgentSession& session, const std::string& cwd,
                      const std::optional<std::string>& branch, const InputRegion& region, bool focused) {
    draw_hint_row(f, session, region.hint);
    if (region.strip.height() > 0)
        agent::draw_attachment_row(f, session, rect_of(region.strip), region.strip.right, light_palette());
    const Box& box = region.box;
    const float size = input_font_size();
    ImFont* font = f.font(FontFamily::Monospace, size);
    const float row = input_row_height(f);

    ImGui::PushID("agent_input_area");
    // Must use the same label and ID scope as the InputTextMultiline call below, or the focus test
    // and the later text replacement would address another item.
    const ImGuiID field_id = ImGui::GetID("##agent_input");
    const bool field_focused = ImGui::GetActiveID() == field_id;
    EditState edit{&session.input, false};
    bool send = false;
    // Read before the field is drawn, because the callback takes insert_line_break during that
    // very call.
    if (field_focused) read_enter_keys(f, edit.insert_line_break, send);
    if (focused && f.consume_key(::qov::ui::kCtrl, ImGuiKey_I)) session.shell_mode = !session.shell_mode;

    // Centres a single row within limits: a box of 30 with a row of 18 gives 6, while taller boxes
    // stop at 9 so that the text stays near the top.
    const float pad = std::clamp((box.height() - row) / 2, 3.0f, 9.0f);
    const float left = box.left + kTextLeft, right = box.right - kTextRight;
    ImGui::SetCursorScreenPos(ImVec2(left, box.top));
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kMainText()));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, pad));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // The request stays pending until the panel has focus, so an unfocused panel does not take the
    // keyboard.
    if (session.focus_input && focused) {
        f.focus_next_field();
        session.focus_input = false;
    }
    // The size includes the terminating NUL, for which std::string keeps one place beyond its
    // capacity; longer text goes through the resize callback.
    ImGui::InputTextMultiline("##agent_input", session.input.data(), session.input.capacity() + 1,
                              ImVec2(std::max(right - left, 1.0f), std::max(box.height(), 1.0f)),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, edit_callback,
                              &edit);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    if (session.input.empty()) {
        const char* placeholder = session.busy
                                      ? "Steer the running agent"
                                      : "Qov anything e.g. Optimize my Docker images to reduce build times and size";
        ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(left, box.top + pad), kWeakText(), placeholder);
    }
    // Counts line breaks only, so a long line that wraps on screen still adds one row; "a\nb" with
    // a row of 18 measures 36.
    const float lines = 1.0f + static_cast<float>(std::count(session.input.begin(), session.input.end(), '\n'));
    const float measured = std::max(lines * row, row);
    if (std::abs(measured - session.input_height) > 0.5f) {
        session.input_height = measured;
        f.request_repaint();
    }
    ImGui::PopFont();
    if (region.chips.height() > 0) {
        agent::draw_agent_input(f, session,
                                agent::ChipRow{rect_of(region.chips), cwd, branch, false, agent::context_fraction(session),
                                               true, light_palette()});
    }
    // Taken and cleared together, so a request sends once; it joins an Enter press of the same
    // frame in a single send.
    if (std::exchange(session.send_requested, false)) send = true;
    ImGui::PopID();
    if (send) {
        send_agent_input(session, cwd);
        // The focused field keeps its own copy of the text: hand it the new one.
        ::qov::ui::replace_text_field_text(field_id, session.input);
    }
}

} // namespace qov::agent::ui
