// app/src/pane/view/prompt_view.cpp
#include "app/src/pane/view/prompt_view.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "imgui_internal.h"

#include "app/src/pane/view/conversation_picker.hpp"
#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/pane/view/program_view.hpp"
#include "app/src/pane/view/prompt_chips.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/history/completion.hpp"
#include "app/src/history/ghost_suggest.hpp"
#include "app/src/history/history_picker.hpp"
#include "app/src/history/view/history_picker_view.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/slash/slash_menu.hpp"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::pane::view {

namespace {

const widgets::Themed kCommandInk = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kGhostInk = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kText = widgets::theme_pair(widgets::Token::text_primary);
constexpr const char* kHint = "Qov anything e.g. Set up log aggregation with ELK stack for my distributed system";
constexpr auto kDropHintLife = std::chrono::milliseconds(2500);
// Frames keep coming while a relay suggestion is awaited or due.
constexpr auto kGhostRepaint = std::chrono::milliseconds(150);
// A folder listing for the completion runs: looked at again this soon.
constexpr auto kListingPoll = std::chrono::milliseconds(30);

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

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
    pane.prompt.erase(platform::previous_utf8_char(pane.prompt, pane.prompt.size()));
    return true;
}

bool has_typed_text(const ui::Frame& f) {
    for (const ui::InputEvent& event : f.events())
        if (event.kind == ui::InputEvent::Kind::Text) return true;
    return false;
}

// Keys after an Enter typed ahead of the field: where they go is known only
// once the Enter is carried out, so each is kept both ways. A program that
// starts then has a new terminal's modes.
std::vector<pane::TypedAhead> take_typed_after_enter(ui::Frame& f, std::span<const ui::InputEvent> events) {
    using Edit = pane::TypedAhead::Edit;
    const std::vector<std::string> bytes = encode_each_terminal_event(events, InputModes{});
    std::vector<pane::TypedAhead> out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ui::InputEvent& event = events[i];
        pane::TypedAhead typed;
        const auto kind = event.kind == ui::InputEvent::Kind::Paste ? pane::PtyInput::Kind::Paste : pane::PtyInput::Kind::Keys;
        typed.for_program = {kind, bytes[i]};
        if (event.kind == ui::InputEvent::Kind::Text) {
            typed.edit = Edit::Text;
            typed.text = event.text;
        } else if (event.kind == ui::InputEvent::Kind::Key && !event.modifiers.ctrl) {
            if (event.key == ImGuiKey_Backspace) typed.edit = Edit::Backspace;
            if (event.key == ImGuiKey_Enter || event.key == ImGuiKey_KeypadEnter) typed.edit = Edit::Enter;
        }
        if (typed.edit == Edit::None && typed.for_program.bytes.empty()) continue;
        f.consume(event);
        out.push_back(std::move(typed));
    }
    f.consume_text();
    return out;
}

// Keys that arrive while the prompt cannot take them yet (it is appearing,
// or the toolkit hands it the focus a frame later) are applied to its text.
// An Enter runs the line; keys after it go where the run leaves the focus.
void type_into_prompt(ui::Frame& f, Pane& pane, pane::PromptOutcome& out) {
    const std::vector<ui::InputEvent> events = f.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ui::InputEvent& event = events[i];
        if (pane.interactive) {
            out.for_program = take_keys_for_program(f, pane.interactive->session, std::span(events).subspan(i));
            return;
        }
        if (edit_prompt_text(f, pane, event)) continue;
        const bool enter = event.key == ImGuiKey_Enter || event.key == ImGuiKey_KeypadEnter;
        if (event.kind == ui::InputEvent::Kind::Key && enter && !event.modifiers.ctrl) {
            f.consume(event);
            out.is_entered = true;
            out.typed_after_enter = take_typed_after_enter(f, std::span(events).subspan(i + 1));
            return;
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

std::optional<pane::PromptKey> prompt_key(const ui::InputEvent& e) {
    if (e.kind == ui::InputEvent::Kind::Copy && e.key != ImGuiKey_Insert) return pane::PromptKey::CtrlC;
    if (e.kind != ui::InputEvent::Kind::Key) return std::nullopt;
    const ui::Modifiers m = e.modifiers;
    const bool plain = !m.ctrl && !m.shift && !m.alt;
    switch (e.key) {
    case ImGuiKey_Enter: case ImGuiKey_KeypadEnter:
        if (m.ctrl) return pane::PromptKey::CtrlEnter;
        if (m.shift) return pane::PromptKey::ShiftEnter;
        return pane::PromptKey::Enter;
    case ImGuiKey_UpArrow: return plain ? std::optional(pane::PromptKey::Up) : std::nullopt;
    case ImGuiKey_DownArrow: return plain ? std::optional(pane::PromptKey::Down) : std::nullopt;
    case ImGuiKey_RightArrow: return plain ? std::optional(pane::PromptKey::Right) : std::nullopt;
    case ImGuiKey_Escape: return plain ? std::optional(pane::PromptKey::Escape) : std::nullopt;
    case ImGuiKey_Tab: return m.shift && !m.ctrl ? std::optional(pane::PromptKey::ShiftTab) : std::nullopt;
    default: return std::nullopt;
    }
}

history::HistoryKey history_key(pane::PromptKey key) {
    switch (key) {
    case pane::PromptKey::Up: return history::HistoryKey::Up;
    case pane::PromptKey::Down: return history::HistoryKey::Down;
    case pane::PromptKey::Enter: return history::HistoryKey::Enter;
    case pane::PromptKey::ShiftTab: return history::HistoryKey::ShiftTab;
    default: return history::HistoryKey::Escape;
    }
}

// What this frame's keys did that the field must show once it is drawn.
struct PromptFrame {
    std::optional<std::string> replace_text;  // the field's text to set
    std::optional<std::size_t> caret;         // where the caret goes in it
    std::optional<std::string_view> slash_choice;
    bool ended = false;                       // the prompt's handling ends for this frame
};

// A popup area that appears takes the keyboard from the field; the field
// asks for it back at once, so no key typed meanwhile is lost.
struct PromptMemory {
    bool is_popup_shown = false;
    std::string shown;  // the pane's text as the field left it last frame
};

struct PromptLook {
    std::optional<std::string> ghost;
    std::vector<const slash::SlashCommand*> slash_rows;
};

bool slash_menu_applies(const Pane& pane) { return pane.prompt.starts_with('/') && !pane.session; }

// Carries out the keys the prompt owns before the field sees them; Enter
// for a run or an answer is left to the field, so text typed before it in
// the same frame goes with it.
void run_key_road(ui::Frame& f, Pane& pane, bool focused, bool editor_focused, ImGuiID field, const PromptLook& look,
                  const history::CommandHistory& commands, PromptFrame& out) {
    for (const ui::InputEvent& event : f.events()) {
        const std::optional<pane::PromptKey> key = prompt_key(event);
        if (!key) continue;
        std::optional<ui::TextFieldCursor> caret = ui::text_field_cursor(field);
        pane::PromptSituation s;
        s.is_command_running = pane.session.has_value();
        s.is_slash_menu_shown = slash_menu_applies(pane) && !look.slash_rows.empty();
        s.is_history_open = pane.history_picker.open;
        s.is_picker_open = pane.picker_open;
        s.is_pane_focused = focused;
        s.is_editor_focused = editor_focused;
        s.is_ghost_shown = look.ghost.has_value();
        s.is_caret_at_end = !caret || caret->cursor >= platform::char_count(pane.prompt);
        s.has_selection = caret && caret->has_selection();
        const pane::PromptAction action = prompt_key_action(s, *key);
        switch (action) {
        case pane::PromptAction::None:
        case pane::PromptAction::RunCommand:
        case pane::PromptAction::AnswerCommand: continue;
        case pane::PromptAction::StartAgent: start_agent_from_prompt(pane); out.replace_text = ""; out.ended = true; break;
        case pane::PromptAction::SlashNext:
            pane.slash_selection = slash::next_slash_row(pane.slash_selection, look.slash_rows.size());
            break;
        case pane::PromptAction::SlashPrevious:
            pane.slash_selection = slash::previous_slash_row(pane.slash_selection, look.slash_rows.size());
            break;
        case pane::PromptAction::SlashAccept:
            out.slash_choice = look.slash_rows[std::min(pane.slash_selection, look.slash_rows.size() - 1)]->name;
            break;
        case pane::PromptAction::SlashDismiss:
        case pane::PromptAction::ClearLine: pane.prompt.clear(); out.replace_text = ""; break;
        case pane::PromptAction::OpenHistory: open_pane_history_picker(pane, commands); break;
        case pane::PromptAction::HistoryKey:
            if (std::optional<std::string> picked = history::apply_history_key(pane.history_picker, history_key(*key))) {
                pane.prompt = *picked;
                out.replace_text = std::move(*picked);
                pane.focus_prompt = true;
            }
            break;
        case pane::PromptAction::AcceptGhost:
            pane.prompt = *look.ghost;
            out.replace_text = *look.ghost;
            break;
        default: apply_picker_key(pane, action, conversation_picker_rows(agent::convo::list_conversations(), pane.picker_query,
                                                                         std::chrono::system_clock::now()));
        }
        f.consume(event);
    }
}

// Ctrl+W with text at the prompt rubs out the word before the caret, as
// the shell's line editor does; the pane's own close waits for an empty line.
void rub_out_word(ui::Frame& f, Pane& pane, ImGuiID field, bool editor_focused, PromptFrame& out) {
    if (!prompt_takes_ctrl_w(pane) || !f.consume_key(ui::kCtrl, ImGuiKey_W)) return;
    const std::size_t end = platform::char_count(out.replace_text.value_or(pane.prompt));
    const std::size_t caret = editor_focused ? ui::text_field_cursor(field).value_or(ui::TextFieldCursor{end, end, end}).cursor : end;
    auto [text, at] = platform::delete_word_before(out.replace_text.value_or(pane.prompt), caret);
    pane.prompt = text;
    out.replace_text = std::move(text);
    out.caret = at;
    pane.focus_prompt = true;
}

// Byte offset of code point `index` of `text`, its end past the last.
std::size_t byte_at(const std::string& text, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < index && at < text.size(); ++n) at = platform::next_utf8_char(text, at);
    return at;
}

// Ctrl+Shift+V and Shift+Insert paste at the prompt as a terminal's do,
// over the selection, line breaks kept as Ctrl+V keeps them.
std::optional<std::string> terminal_paste(ui::Frame& f, const Pane& pane, ImGuiID field) {
    for (const ui::InputEvent& event : f.events()) {
        if (event.kind != ui::InputEvent::Kind::Paste || event.modifiers == ui::kCtrl) continue;
        f.consume_command(ui::InputEvent::Kind::Paste);
        const ui::TextFieldCursor caret = ui::text_field_cursor(field).value_or(
            ui::TextFieldCursor{platform::char_count(pane.prompt), platform::char_count(pane.prompt), platform::char_count(pane.prompt)});
        const std::size_t from = byte_at(pane.prompt, caret.has_selection() ? std::min(caret.selection_start, caret.selection_end) : caret.cursor);
        const std::size_t to = byte_at(pane.prompt, caret.has_selection() ? std::max(caret.selection_start, caret.selection_end) : caret.cursor);
        return pane.prompt.substr(0, from) + event.text + pane.prompt.substr(to);
    }
    return std::nullopt;
}

// A middle click anywhere on the pane pastes the PRIMARY selection at the
// end of the prompt, as an X terminal pastes it at its prompt.
std::optional<std::string> middle_click_paste(ui::Frame& f, const Pane& pane) {
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) return std::nullopt;
    const ImVec2 at = ImGui::GetMousePos();
    const Rect& r = pane.pane_rect;
    if (!(at.x >= r.min_x && at.x < r.max_x && at.y >= r.min_y && at.y < r.max_y)) return std::nullopt;
    std::string text = f.selected_text();
    if (text.empty()) return std::nullopt;
    return text;
}

void paint_ghost(ui::Frame& f, const Pane& pane, const std::string& ghost, float font_size) {
    const std::string suffix = ghost.substr(pane.prompt.size());
    const ImVec2 field = ImGui::GetItemRectMin();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float typed = ImGui::CalcTextSize(pane.prompt.c_str()).x;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 at(field.x + padding.x + typed, field.y + padding.y);
    d.AddText(ImGui::GetFont(), font_size, at, kGhostInk(), suffix.c_str());
    const float end = at.x + ImGui::CalcTextSize(suffix.c_str()).x;
    slash::paint_arrow_caret_badge(f, d, end + 9, at.y + font_size / 2, widgets::light_theme());
}

void show_history(ui::Frame& f, Pane& pane, const ui::Rect& anchor, PromptFrame& out, float font_size) {
    if (std::optional<std::string> picked =
            history::view::draw_history_picker(f, pane.history_picker, anchor, pane.id, font_size, widgets::light_theme())) {
        pane.prompt = *picked;
        out.replace_text = std::move(*picked);
        pane.focus_prompt = true;
    }
}

} // namespace

pane::PromptOutcome draw_prompt(ui::Frame& f, Pane& pane, bool focused, float bubble_floor, pane::FrameContext& ctx) {
    pane::PromptOutcome outcome;
    const float font_size = prompt_font_size(ctx.settings->font_size);
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, font_size));
    ImGui::TextColored(vec(kCommandInk()), "❯");
    ImGui::SameLine();
    const float row_left = ImGui::GetCursorScreenPos().x;
    ImGui::SetNextItemWidth(ImGui::CalcItemWidth());
    const std::string id = "##pane_input_" + std::to_string(pane.id);
    const ImGuiID field = ImGui::GetID(id.c_str());
    // Text typed while the echo was off stays masked until the run loop
    // forgets it, even when the echo came back on since.
    const bool masked = is_prompt_masked(pane) || pane.is_prompt_secret;
    // A command reading single keys (`read -n 1`, an arrow-key menu) gets
    // each key as it is typed, as a program on the grid does.
    if (focused && pane.session && shell::pty_reads_single_keys(*pane.session))
        outcome.for_command = take_keys_for_program(f, *pane.session, f.events());
    // Asked again each frame until the field has the focus: a field in an
    // area that appears this frame cannot take it yet.
    if (ImGui::GetActiveID() == field) pane.focus_prompt = false;
    const bool editor_focused = ImGui::GetActiveID() == field;
    PromptMemory& memory = f.memory<PromptMemory>(field);
    // Text typed after Escape let go of the prompt still goes to it, as a
    // terminal's keys do; a click, or anything taking the keys, ends that.
    if (editor_focused || ImGui::GetActiveID() != 0 || ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
        ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        pane.prompt_left_by_escape = false;
    if (pane.prompt_left_by_escape && focused && !pane.interactive && has_typed_text(f)) pane.focus_prompt = true;
    const bool wants_focus = (pane.focus_prompt || pane.history_picker.open) && focused && !other_field_active(field) &&
                             pane.chip_bar.menu == chips::ChipMenu::None && !pane.picker_open;

    PromptLook look;
    if (editor_focused && ctx.settings->show_input_hints && !masked && pane.prompt.find('\n') == std::string::npos) {
        look.ghost = history::suggest_prompt_completion(pane.prompt, pane.blocks, pane.cwd);
        if (!look.ghost && history::path_completion_pending()) f.request_repaint_after(kListingPoll);
        if (!look.ghost && !pane.session) {
            history::GhostSuggestState& ghost = *ctx.ghost;
            look.ghost = history::poll_ghost_suggestion(ghost, ctx.settings->ai_ghost, pane.prompt, pane.cwd, pane.blocks);
            if (!look.ghost && ctx.settings->ai_ghost && history::ghost_suggestion_pending(ghost, pane.prompt))
                ctx.repaint(kGhostRepaint);
        }
        if (look.ghost && !(look.ghost->size() > pane.prompt.size() && look.ghost->starts_with(pane.prompt)))
            look.ghost.reset();
    }
    if (slash_menu_applies(pane)) look.slash_rows = slash::slash_menu_rows(slash::slash_query(pane.prompt));
    if (!look.slash_rows.empty()) look.ghost.reset();  // Right and Enter belong to the menu then
    PromptFrame out;
    // Taken or filled outside the field since the last frame (a quick action
    // on the empty pane's card): the focused field would write its copy back.
    if (editor_focused && pane.prompt != memory.shown) out.replace_text = pane.prompt;
    if (editor_focused || pane.history_picker.open || pane.picker_open)
        run_key_road(f, pane, focused, editor_focused, field, look, ctx.history, out);
    if (editor_focused)
        if (std::optional<std::string> pasted = terminal_paste(f, pane, field)) out.replace_text = std::move(*pasted);
    if (focused) rub_out_word(f, pane, field, editor_focused, out);
    if (std::optional<std::string> pasted = middle_click_paste(f, pane)) {
        out.replace_text = out.replace_text.value_or(pane.prompt) + *pasted;
        pane.focus_prompt = true;
    }
    if (wants_focus && !editor_focused) {
        type_into_prompt(f, pane, outcome);
        if (pane.interactive) {
            ImGui::PopFont();
            return outcome;
        }
        // A popup's area or a click elsewhere in the pane holds the focus
        // scope, which a plain focus request cannot leave; a button held
        // down keeps its press until released.
        // The request is taken on the next frame, which must not wait for
        // the user's next press: that press would lose its widget.
        if (ImGui::GetActiveID() == 0) {
            f.focus_next_field();
            f.request_repaint();
        }
    }
    const std::string before = pane.prompt;
    ImGui::PushStyleColor(ImGuiCol_Text, vec(kText()));
    bool entered = false;
    // The toolkit would clip the hint mid-word at the field's edge.
    const std::string hint = widgets::fit_words_to_width(kHint, ImGui::CalcItemWidth() - 2 * ImGui::GetStyle().FramePadding.x);
    if (masked) {
        entered = widgets::input_text(id.c_str(), pane.prompt, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_Password,
                             hint.c_str());
    } else {
        // Pasted line breaks stay, so the lines run as one script; Enter runs.
        const float lines = static_cast<float>(prompt_shown_lines(pane.prompt));
        const ImVec2 size(ImGui::CalcItemWidth(), lines * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y);
        entered = ui::input_string_lines(id.c_str(), hint.c_str(), pane.prompt, size,
                                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine);
    }
    ImGui::PopStyleColor();
    if (wants_focus && ImGui::IsItemActivated()) place_caret(pane);
    if (masked && !pane.prompt.empty()) pane.is_prompt_secret = true;
    // Escape lets go of the prompt (the selected block's keys act then), but
    // the toolkit's revert would throw the typed line away: it stays.
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        pane.prompt = before;
        pane.prompt_left_by_escape = true;
    }
    pane.prompt_focused = ImGui::IsItemActive();
    if (pane.prompt_focused) pane.focus_prompt = false;
    const ImVec2 field_min = ImGui::GetItemRectMin(), field_max = ImGui::GetItemRectMax();
    pane.prompt_rect = Rect{field_min.x, field_min.y, field_max.x, field_max.y};
    // The field wrote its old text back this frame; the pane may not draw
    // it again (an agent takes over), so the model is set here as well.
    if (out.replace_text) {
        ui::replace_text_field_text(field, *out.replace_text);
        if (out.caret) ui::select_text_field_range(field, *out.caret, *out.caret);
        pane.prompt = *out.replace_text;
    }
    memory.shown = pane.prompt;
    if (look.ghost && !out.replace_text && pane.prompt == before) paint_ghost(f, pane, *look.ghost, font_size);
    ImGui::PopFont();

    const ui::Rect input{ImVec2(field_min.x, std::min(field_min.y, bubble_floor)), field_max};
    if (pane.drop_hint && (platform::steady_clock().now() - pane.drop_hint->second > kDropHintLife || pane.prompt != before))
        pane.drop_hint.reset();
    if (pane.drop_hint) {
        show_drop_hint(f, pane, input);
        f.request_repaint_after(std::chrono::milliseconds(300));
    }
    show_pane_toast(f, pane, input);

    const ui::Rect anchor{ImVec2(pane.pane_rect.min_x, field_min.y), ImVec2(pane.pane_rect.max_x, field_max.y)};
    bool slash_menu_open = false;
    if (!out.ended && slash_menu_applies(pane)) {
        look.slash_rows = slash::slash_menu_rows(slash::slash_query(pane.prompt));
        if (!look.slash_rows.empty()) pane.slash_selection = std::min(pane.slash_selection, look.slash_rows.size() - 1);
        const slash::SlashMenuResult menu =
            slash::show_slash_menu(f, anchor, pane.id, look.slash_rows, pane.slash_selection, widgets::light_theme());
        slash_menu_open = menu.is_shown;
        if (menu.chosen) out.slash_choice = menu.chosen;
    }
    if (out.slash_choice) {
        pane.prompt.clear();
        ui::replace_text_field_text(field, "");
        pane.slash_selection = 0;
        pane.focus_prompt = true;
        handle_pane_slash_command(pane, *out.slash_choice);
        out.ended = true;
    }
    if (pane.picker_open) show_conversation_picker(f, pane, anchor);
    if (pane.history_picker.open) show_history(f, pane, anchor, out, ctx.settings->font_size);
    if (out.replace_text && !editor_focused) pane.focus_prompt = true;
    const bool popup_shown = slash_menu_open || pane.history_picker.open;
    if (popup_shown && !memory.is_popup_shown && pane.prompt_focused) pane.focus_prompt = true;
    // The popup's area held the keys while it was shown; closing it hands them back.
    if (!popup_shown && memory.is_popup_shown && focused) pane.focus_prompt = true;
    memory.is_popup_shown = popup_shown;
    if (entered && !out.ended && !out.slash_choice) outcome.is_entered = true;

    ImGui::SetCursorScreenPos(ImVec2(row_left - 22, field_max.y + 2));
    prompt_hint_chips(f, focused, pane, slash_menu_open);
    // A click anywhere on the prompt's band, beside the field or the chip,
    // leaves the user typing at the prompt.
    const ImRect band(ImVec2(pane.pane_rect.min_x, field_min.y - 8), ImVec2(pane.pane_rect.max_x, pane.pane_rect.max_y));
    if (focused && ImGui::IsWindowHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        band.Contains(ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left]) && !ImGui::IsItemHovered())
        pane.focus_prompt = true;
    return outcome;
}

} // namespace qov::pane::view
