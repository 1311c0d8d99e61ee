// app/src/agent/ui/input/input.cpp
#include "app/src/agent/ui/input/input.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imgui_internal.h"

#include "app/src/agent/classify/classify.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/context_estimate.hpp"
#include "app/src/agent/session/inline_shell.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/agent/ui/input/attachment_row.hpp"
#include "app/src/agent/ui/input/chips.hpp"
#include "app/src/agent/ui/input/input_popups.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/history/completion.hpp"
#include "app/src/history/view/history_picker_view.hpp"
#include "platform/src/text.hpp"
#include "ui/src/compose_box.hpp"
#include "ui/src/text_field.hpp"
#include "ui/src/wrapped_field.hpp"

namespace qov::agent::ui::input {
namespace {

using qov::ui::Frame;
using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::light_palette, ui_menu::theme_pair, ui_menu::tooltip_above;
using qov::ui::FontFamily;

// The right inset is wider than the left to make room for the expand button. Its centre sits 24 in
// from the box's right edge and it reaches 10 to each side, so it begins 34 in, 4 clear of the
// text's end at 38.
constexpr float kTextLeft = 16, kTextRight = 38;
// This text and the next also identify their notes: clear_stale_input_note compares the shown note
// with them, so a note set with other wording would not be taken down there.
constexpr std::string_view kTurnRunning = "Finish or stop this turn first.";
constexpr std::string_view kStillOpening = "This conversation is still opening — your text is kept.";
constexpr std::string_view kReadOnlyView = "This conversation is open in another qov pane or window — your text is kept.";
const Pair kOverrideInk = theme_pair(Token::text_override);

bool autodetect_on() { return core::current_settings()->autodetect_shell_in_agent; }

float input_font_size() {
    // The setting is held to 12 to 20 before the half point comes off, so a setting of 14 gives
    // 13.5 and the result stays within 11.5 to 19.5.
    return std::clamp(core::current_settings()->font_size, 12.0f, 20.0f) - 0.5f;
}

void draw_hint_row(Frame& f, const session::AgentSession& session, const ::qov::ui::Rect& row) {
    if (row.height() < kHintHeight) return;
    const std::string_view text = platform::trim_ascii(session.input);
    const bool autodetect = autodetect_on();
    // The classifier runs only while autodetection is on; otherwise the answer is false, and
    // send_route does not read it.
    const bool prompt = autodetect && agent::classify::classify_as_prompt(text);
    const HintRow hint = hint_row(text, autodetect, session.shell_mode, prompt);
    if (hint == HintRow::Empty) return;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImFont* font = f.font(FontFamily::Proportional, 10.5f);
    const float y = row.min.y + (row.height() - 10.5f) / 2 - 1;
    if (hint == HintRow::ShellMark) {
        d.AddText(font, 10.5f, ImVec2(row.min.x + 14, y), kWeakText(light_palette()), "!  run command — shell mode");
    } else {
        d.AddText(font, 10.5f, ImVec2(row.min.x + 14, y), kWeakText(light_palette()), "autodetected shell command");
        // The second text starts at a fixed offset rather than a measured one, so longer words or
        // a larger font in the first would run into it.
        d.AddText(font, 10.5f, ImVec2(row.min.x + 168, y), kOverrideInk(light_palette()), "Ctrl+I to override");
    }
}

// Both callers come after draw_agent_input has tested compose_open, so the compose box first shows
// on the next frame. Hence the repaint request.
void open_compose_box(Frame& f, session::AgentSession& session) {
    session.compose_open = true;
    session.compose_just_opened = true;
    f.request_repaint();
}

// The expand button beside the first row of text; true when clicked.
bool expand_button(Frame& f, ImVec2 centre) {
    ImGui::SetCursorScreenPos(ImVec2(centre.x - 10, centre.y - 10));
    const bool clicked = ImGui::InvisibleButton("agent_expand", ImVec2(20, 20));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        f.set_cursor(::qov::ui::CursorIcon::PointingHand);
        d.AddCircleFilled(centre, 10, kHoverFill(light_palette()));
        tooltip_above(ImVec2(centre.x + 10, centre.y - 14), "Expand  Ctrl+G", 1);
    }
    paint_expand_glyph(d, centre, kWeakText(light_palette()));
    return clicked;
}

// The compose box in place of the input box, until it sends or closes.
void draw_compose(Frame& f, session::AgentSession& session, const std::string& cwd, const ::qov::ui::Rect& box) {
    const ::qov::ui::ComposeBoxConfig config{"##agent_compose_" + std::to_string(session.pane_id),
                                             "Write a long prompt — ↵ sends, Shift+↵ starts a new line", "send", 5,
                                             light_palette()};
    // The compose box edits session.input itself, so the text carries over from the input box when
    // it opens and back when it is cancelled.
    switch (::qov::ui::compose_box(f, box, config, session.input, session.compose_just_opened)) {
    case ::qov::ui::ComposeAction::Send:
        // Closed before the send: if send_agent_input refuses and puts the text back, the user
        // finds it in the normal input box, with the note that explains why.
        session.compose_open = false;
        session.focus_input = true;
        send_agent_input(session, cwd);
        return;
    case ::qov::ui::ComposeAction::Cancel:
        session.compose_open = false;
        session.focus_input = true;
        return;
    case ::qov::ui::ComposeAction::Nothing: return;
    }
}

void draw_chip_row(Frame& f, session::AgentSession& session, const std::string& cwd, const std::optional<std::string>& branch,
                   const InputRegion& region) {
    if (region.chips.height() <= 0) return;
    // ChipRow is filled by position, so a field added in the middle of the struct would shift the
    // values after it. The branch is that of the local pane, so it is left out while the session
    // has a host.
    draw_agent_chip_row(f, session,
                            ChipRow{region.chips, cwd, session::session_host(session) ? std::nullopt : branch, false,
                                    session::context_fraction(session),
                                           true, light_palette()});
}

// What the popups' keys did this frame, carried out once the field is drawn.
struct PopupFrame {
    // No value leaves the field alone; an empty string clears it.
    std::optional<std::string> replace_text;  // the field's new text
    // A view, so the command name it points at must live until draw_popups has applied the choice.
    std::optional<std::string_view> slash_choice;
};

// Gives nothing for text and for other chords, which run_history_keys then leaves in the frame for
// the field. Tab counts only together with Shift.
std::optional<history::HistoryKey> history_key_of(const ::qov::ui::InputEvent& e) {
    if (e.kind != ::qov::ui::InputEvent::Kind::Key) return std::nullopt;
    const bool plain = e.modifiers == ::qov::ui::kNoModifiers;
    switch (e.key) {
    case ImGuiKey_Escape: return plain ? std::optional(history::HistoryKey::Escape) : std::nullopt;
    case ImGuiKey_UpArrow: return plain ? std::optional(history::HistoryKey::Up) : std::nullopt;
    case ImGuiKey_DownArrow: return plain ? std::optional(history::HistoryKey::Down) : std::nullopt;
    case ImGuiKey_Enter: case ImGuiKey_KeypadEnter:
        return plain ? std::optional(history::HistoryKey::Enter) : std::nullopt;
    case ImGuiKey_Tab:
        return e.modifiers == ::qov::ui::Modifiers{false, true, false} ? std::optional(history::HistoryKey::ShiftTab) : std::nullopt;
    default: return std::nullopt;
    }
}

// The open picker owns its keys; a pick replaces the input's text.
void run_history_keys(Frame& f, session::AgentSession& session, PopupFrame& out) {
    for (const ::qov::ui::InputEvent& e : f.events()) {
        const std::optional<history::HistoryKey> key = history_key_of(e);
        // Openness is tested for each event and not once before the loop: if a key closes the
        // picker, the keys after it in the same frame are not swallowed.
        if (!key || !session.history_picker.open) continue;
        f.consume(e);
        if (std::optional<std::string> picked = history::apply_history_key(session.history_picker, *key)) {
            out.replace_text = std::move(*picked);
        }
    }
}

// While the menu shows, the arrows move its row, Escape dismisses it and the
// Enter that would send accepts the row instead.
void run_slash_keys(Frame& f, session::AgentSession& session, const std::vector<const slash::SlashCommand*>& rows,
                    bool& send, PopupFrame& out) {
    std::size_t& selected = session.slash_selection;
    if (consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_DownArrow)) selected = slash::next_slash_row(selected, rows.size());
    if (consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_UpArrow)) selected = slash::previous_slash_row(selected, rows.size());
    // An engaged but empty text clears the whole input, and also keeps draw_popups from drawing
    // the menu again in this frame.
    if (consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_Escape)) out.replace_text = "";
    if (send) {
        // The rows must not be empty, or size() - 1 would wrap around; the caller checks that. The
        // minimum covers a selection left over from a longer list: 6 with three rows picks row 2,
        // the last.
        out.slash_choice = rows[std::min(selected, rows.size() - 1)]->name;
        // Without this the half-typed command would also be sent as a message at the end of
        // draw_agent_input.
        send = false;
    }
}

// Only text counts. A Backspace or Enter alone does not bring typing back to the input;
// type_into_input handles those when they arrive in the same frame as text.
bool has_typed_text(const Frame& f) {
    for (const qov::ui::InputEvent& event : f.events())
        if (event.kind == qov::ui::InputEvent::Kind::Text) return true;
    return false;
}

// Keys typed after Escape let go of the input, before the field has the focus
// again, are applied to its text; an Enter sends it.
void type_into_input(Frame& f, session::AgentSession& session, const std::string& cwd) {
    // Events are applied in the order they came, so "a", Backspace, "b" leaves "b". Text goes to
    // the end of the input, as no field holds a caret here.
    for (const qov::ui::InputEvent& event : f.events()) {
        if (event.kind == qov::ui::InputEvent::Kind::Text) {
            session.input += event.text;
            continue;
        }
        if (event.kind != qov::ui::InputEvent::Kind::Key || event.modifiers.ctrl || event.modifiers.shift ||
            event.modifiers.alt)
            continue;
        if (event.key == ImGuiKey_Backspace) {
            f.consume(event);
            // Erases from the start of the last character to the end, so a character of several
            // UTF-8 bytes goes as a whole and no broken sequence stays behind.
            session.input.erase(platform::previous_utf8_char(session.input, session.input.size()));
        } else if (event.key == ImGuiKey_Enter || event.key == ImGuiKey_KeypadEnter) {
            f.consume(event);
            // The loop goes on after a send: text that follows the Enter in the same frame starts
            // the next input, or follows the line break if the send was refused for a running
            // turn.
            send_agent_input(session, cwd);
        }
    }
    // The text has been added by hand above; left in the frame, it could be inserted a second time
    // by a field.
    f.consume_text();
}

void open_input_history(session::AgentSession& session) {
    history::TimedTexts saved;
    for (convo::RecentPrompt& prompt : convo::recent_agent_prompts(history::kSavedPromptsListed))
        saved.emplace_back(std::move(prompt.text), prompt.updated_secs);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The list is built once, at opening, from the session's own prompts and the saved ones. After
    // that the keys and the drawing work on session.history_picker alone.
    history::open_history_picker(session.history_picker,
                                 agent_history_entries(session, saved, static_cast<std::uint64_t>(now.count())));
}

bool caret_at_end(ImGuiID field, const std::string& text) {
    // A field without a known caret counts as being at the end. With a selection the answer is no,
    // so Right keeps its usual meaning there.
    const std::optional<::qov::ui::TextFieldCursor> caret = ::qov::ui::text_field_cursor(field);
    // The caret is counted in characters, not bytes: after "é" it stands at 1 while the string's
    // size is 2, so comparing with size() would miss the end.
    return !caret || (!caret->has_selection() && caret->cursor >= platform::char_count(text));
}

// Up on the first line of the focused field opens the picker.
void open_history_on_up(Frame& f, session::AgentSession& session, ImGuiID field) {
    // Looks at the key without taking it, so that on a lower row Up still reaches the field and
    // moves the caret. It is consumed only once the picker is sure to open.
    if (!pressed_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_UpArrow)) return;
    // The first row as laid out: a long line wraps into several.
    if (!session.input.empty() && !::qov::ui::wrapped_field_caret_on_first_row(f, field)) return;
    consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_UpArrow);
    open_input_history(session);
}

// The completion's missing rest, dimmed after the text, and its badge.
void paint_completion(Frame& f, const std::string& text, const std::string& completion, ImVec2 text_end, float size,
                      float row) {
    // The completion must begin with the text: "git st" completed to "git status" leaves "atus". A
    // completion shorter than the text would make substr throw.
    const std::string rest = completion.substr(text.size());
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddText(f.font(FontFamily::Monospace, size), size, text_end, kWeakText(light_palette()), rest.c_str());
    const float end = text_end.x + f.text_extent(FontFamily::Monospace, size, rest).x;
    slash::paint_arrow_caret_badge(f, d, end + 9, text_end.y + row / 2, light_palette());
}

// The slash menu and the history picker above the box, after the field.
void draw_popups(Frame& f, session::AgentSession& session, const ::qov::ui::Rect& anchor, bool focused, PopupFrame& out) {
    // A key has already settled the matter for this frame when either is set, and the field's text
    // is about to be replaced, so a menu built from the present text would be out of date.
    if (!out.slash_choice && !out.replace_text) {
        // Asked for anew instead of reusing the caller's rows, because the field has been drawn
        // since then and may have changed the text they depend on.
        const std::vector<const slash::SlashCommand*> rows = agent_slash_rows(session, focused);
        if (!rows.empty()) {
            session.slash_selection = std::min(session.slash_selection, rows.size() - 1);
            const slash::SlashMenuResult menu =
                slash::show_slash_menu(f, anchor, session.pane_id, rows, session.slash_selection, light_palette());
            if (menu.chosen) out.slash_choice = menu.chosen;
        }
    }
    // Choices by Enter and by click meet here. The typed command is cleared and the selection goes
    // back to the first row for the next menu, then the command is carried out.
    if (out.slash_choice) {
        out.replace_text = "";
        session.slash_selection = 0;
        apply_agent_slash_command(session, *out.slash_choice);
    }
    if (session.history_picker.open) {
        const float font_size = core::current_settings()->font_size;
        if (std::optional<std::string> picked = history::view::draw_history_picker(
                f, session.history_picker, anchor, session.pane_id, font_size, light_palette()))
            out.replace_text = std::move(*picked);
    }
}

} // namespace

void paint_expand_glyph(ImDrawList& d, ImVec2 centre, ImU32 colour) {
    // Distances from the centre along each axis. For the top-right half the diagonal runs from (1,
    // -1) to (4.5, -4.5), and its two head strokes go back 3.5 to (1, -4.5) and (4.5, -1).
    constexpr float kNear = 1, kFar = 4.5f, kMark = 3.5f, kWidth = 1.3f;
    for (float sx : {1.0f, -1.0f}) {
        const float sy = -sx;  // towards the top-right and the bottom-left corners
        const ImVec2 end(centre.x + sx * kFar, centre.y + sy * kFar);
        d.AddLine(ImVec2(centre.x + sx * kNear, centre.y + sy * kNear), end, colour, kWidth);
        d.AddLine(end, ImVec2(end.x - sx * kMark, end.y), colour, kWidth);
        d.AddLine(end, ImVec2(end.x, end.y - sy * kMark), colour, kWidth);
    }
}

SendRoute send_route(std::string_view trimmed, bool has_attachments, bool autodetect, bool shell_mode,
                     bool is_prompt) {
    if (trimmed.empty() && !has_attachments) return SendRoute::Nothing;
    // Attachments outrank shell mode and the classifier, and they are enough for a send without
    // any text.
    if (has_attachments) return SendRoute::Prompt;
    const bool command = autodetect ? is_prompt == shell_mode : shell_mode;
    return command ? SendRoute::Command : SendRoute::Prompt;
}

HintRow hint_row(std::string_view trimmed, bool autodetect, bool shell_mode, bool is_prompt) {
    if (trimmed.empty()) return HintRow::Empty;
    // Tested before the route, so a leading "!" gets its own mark whatever the classifier says.
    if (trimmed.starts_with('!')) return HintRow::ShellMark;
    return send_route(trimmed, false, autodetect, shell_mode, is_prompt) == SendRoute::Command ? HintRow::Autodetected
                                                                                               : HintRow::Empty;
}

bool consume_exact(Frame& f, ::qov::ui::Modifiers modifiers, ImGuiKey key) { return f.consume_exact_key(modifiers, key); }

bool pressed_exact(const Frame& f, ::qov::ui::Modifiers modifiers, ImGuiKey key) {
    for (const ::qov::ui::InputEvent& e : f.events())
        if (e.kind == ::qov::ui::InputEvent::Kind::Key && e.key == key && e.modifiers == modifiers) return true;
    return false;
}

bool read_send_key(Frame& f) {
    const bool enter = consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_Enter);
    // Both keys are asked for before the results are joined. With the earlier result on the left
    // of ||, a plain Enter would skip this call and leave a keypad Enter of the same frame
    // unconsumed.
    return consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_KeypadEnter) || enter;
}

void send_agent_input(session::AgentSession& session, const std::string& cwd) {
    // The input is emptied at the start, so each path that refuses the send has to move the
    // untrimmed text back.
    std::string text = std::exchange(session.input, std::string());
    const std::string trimmed(platform::trim_ascii(text));
    session.focus_input = true;
    // Zero differs from any measured height, so draw_agent_input stores the new height and
    // repaints after the next drawing of the field.
    session.input_height = 0;
    const bool autodetect = autodetect_on();
    const bool prompt = autodetect && agent::classify::classify_as_prompt(trimmed);
    const SendRoute route = send_route(trimmed, !session.attachments.empty(), autodetect, session.shell_mode, prompt);
    // Comes before the busy test, so Enter in an empty box gives no warning. Input of white space
    // alone is dropped.
    if (route == SendRoute::Nothing) return;
    if (session.busy || session::is_opening(session)) {
        // Nothing can join a running turn, nor a conversation still being
        // read: the text stays as typed, and the user is told why it was not
        // sent. The Enter keeps its line break, so what is typed next starts
        // a line of its own instead of running into this one.
        session.input = std::move(text);
        // Added only when missing, so pressing Enter again and again during a turn does not pile
        // up empty lines.
        if (!session.input.ends_with('\n')) session.input += '\n';
        set_input_note(session, session::NoteKind::Warning, session.busy ? kTurnRunning : kStillOpening);
        return;
    }
    if (session.read_only) {
        session.input = std::move(text);
        set_input_note(session, session::NoteKind::Warning, kReadOnlyView);
        return;
    }
    // Shell mode lasts for one send. It is reset only after the route is chosen and the refusals
    // above are past, so a text kept by those keeps its mode too.
    session.shell_mode = false;
    if (route == SendRoute::Command) {
        run_inline_command(session, trimmed, cwd);
        return;
    }
    // The trimmed text is submitted, but after a refusal the user gets back exactly what was
    // typed, outer white space included.
    if (!submit_prompt(session, trimmed, cwd)) session.input = std::move(text);
}

float attachment_strip_height(Frame& f, const session::AgentSession& session, float width) {
    return attachment_row_height(f, session, width);
}

float input_row_height(Frame& f) {
    return f.text_extent(FontFamily::Monospace, input_font_size(), "M").y;
}

void clear_stale_input_note(session::AgentSession& session) {
    if (!session.attach_status) return;
    const std::string_view text = session.attach_status->text;
    // Each note goes only when its own reason has ended; notes with other text, the read-only one
    // among them, are left alone.
    if ((text == kTurnRunning && !session.busy) || (text == kStillOpening && !session::is_opening(session)))
        session.attach_status.reset();
}

// The order matters. Keys that belong to popups, completion or sending are taken out of the frame
// before the field is drawn, or the field would act on them too. Text changes they cause are
// gathered in PopupFrame and applied after the field, and the send comes last, so it sees the
// final text.
void draw_agent_input(Frame& f, session::AgentSession& session, const std::string& cwd,
                      const std::optional<std::string>& branch, const InputRegion& region, bool focused) {
    draw_hint_row(f, session, region.hint);
    if (region.strip.height() > 0)
        draw_attachment_row(f, session, region.strip, region.strip.max.x, light_palette());
    const ::qov::ui::Rect& box = region.box;
    if (session.compose_open) {
        // The send button's request waits until the box closes.
        ImGui::PushID("agent_input_area");
        draw_compose(f, session, cwd, box);
        draw_chip_row(f, session, cwd, branch, region);
        ImGui::PopID();
        return;
    }
    const float size = input_font_size();
    ImFont* font = f.font(FontFamily::Monospace, size);
    const float row = input_row_height(f);

    ImGui::PushID("agent_input_area");
    // Worked out before the field exists so that its focus and caret can be asked about. It
    // matches the field only while the label equals the one in the spec below and both are made
    // under the same pushed ID.
    const ImGuiID field_id = ImGui::GetID("##agent_input");
    // The focus as it stood before this frame's field was drawn; the value is kept for the whole
    // function, even if a click moves the focus meanwhile.
    const bool field_focused = ImGui::GetActiveID() == field_id;
    // A click, or any field taking the keys, ends typing on after Escape.
    if (ImGui::GetActiveID() != 0 || ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
        ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        session.input_left_by_escape = false;
    if (session.input_left_by_escape && focused && has_typed_text(f)) {
        type_into_input(f, session, cwd);
        session.focus_input = true;
    }
    bool send = false;
    PopupFrame popups;
    std::optional<std::size_t> rubbed_out_caret;
    const std::vector<const slash::SlashCommand*> slash_rows = agent_slash_rows(session, focused);
    // The line-break chords go in where they come among the typed keys.
    if (field_focused && !session.history_picker.open) send = read_send_key(f);
    // Exactly Ctrl: Ctrl+Shift+I is the running turn's fast-forward.
    if (focused && consume_exact(f, ::qov::ui::kCtrl, ImGuiKey_G)) open_compose_box(f, session);
    // One owner at a time for the arrows, Escape and Enter: the open picker first, then the slash
    // menu, and only without either may Up open the picker.
    if (focused && session.history_picker.open) {
        run_history_keys(f, session, popups);
        // Typing goes on into the text while the picker is open.
        if (!field_focused) session.focus_input = true;
    } else if (!slash_rows.empty()) {
        run_slash_keys(f, session, slash_rows, send, popups);
    } else if (focused && field_focused) {
        open_history_on_up(f, session, field_id);
    }
    std::optional<std::string> completion;
    if (field_focused && slash_rows.empty() && !session.history_picker.open && !session.input.empty())
        completion = history::suggest_agent_completion(session.input, user_prompts(session), cwd);
    // The key is consumed last, after the other two conditions hold; otherwise Right stays in the
    // frame and moves the caret as usual.
    if (completion && caret_at_end(field_id, session.input) &&
        consume_exact(f, ::qov::ui::kNoModifiers, ImGuiKey_RightArrow))
        popups.replace_text = *completion;
    if (focused && consume_exact(f, ::qov::ui::kCtrl, ImGuiKey_I)) session.shell_mode = !session.shell_mode;
    // Ctrl+W with text in the input rubs out the word before the caret; the
    // pane's own close waits for an empty input.
    if (field_focused && !session.input.empty() && consume_exact(f, ::qov::ui::kCtrl, ImGuiKey_W)) {
        const std::size_t end = platform::char_count(session.input);
        // Without a known caret the word is taken from the end of the text. Positions here are in
        // characters.
        const std::size_t caret = ::qov::ui::text_field_cursor(field_id).value_or(::qov::ui::TextFieldCursor{end, end, end}).cursor;
        auto [text, at] = platform::delete_word_before(session.input, caret);
        // Goes through replace_text because the focused field keeps its own copy of the text,
        // which a change to session.input alone would not reach.
        popups.replace_text = std::move(text);
        rubbed_out_caret = at;
    }

    // Centres a single row and stops growing at 9, so tall boxes keep their text at the top: a box
    // of 30 with a row of 16 gives 7, a box of 100 gives 9.
    const float pad = std::clamp((box.height() - row) / 2, 3.0f, 9.0f);
    const float left = box.min.x + kTextLeft, right = box.max.x - kTextRight;
    ImGui::SetCursorScreenPos(ImVec2(left, box.min.y));
    // The request waits until the pane is focused. It must come right before the field, since it
    // goes to the next field drawn.
    if (session.focus_input && focused) {
        f.focus_next_field();
        f.request_repaint();  // taken on the next frame, before the user's next press
        session.focus_input = false;
    }
    const ::qov::ui::WrappedFieldSpec spec{"##agent_input",
                                           ImVec2(std::max(right - left, 1.0f), std::max(box.height(), 1.0f)),
                                           ImVec2(0, pad),
                                           font,
                                           size,
                                           kText(light_palette()),
                                           ImGui::GetColorU32(ImGuiCol_TextSelectedBg)};
    const ::qov::ui::WrappedFieldResult field = ::qov::ui::wrapped_text_field(f, spec, session.input);
    // Focused by request (after the compose box, a send), the caret goes after the text.
    if (ImGui::IsItemActivated() && !ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        ::qov::ui::select_text_field_range(field_id, session.input.size(), session.input.size());
    if (session.input.empty()) {
        const char* placeholder = session.busy
                                      ? "Steer the running agent"
                                      : "Qov anything e.g. Optimize my Docker images to reduce build times and size";
        // Cut to the field, so that it stays clear of the expand button.
        std::string shown = placeholder;
        const auto width = [&](std::string_view text) { return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x; };
        // Cutting byte by byte works because both placeholders are plain ASCII; one with longer
        // characters would have to be cut at character bounds.
        if (width(shown) > right - left) {
            while (!shown.empty() && width(shown + "…") > right - left) shown.pop_back();
            shown += "…";
        }
        ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(left, box.min.y + pad), kWeakText(light_palette()),
                                            shown.c_str());
    }
    const float measured = std::max(field.text_height, row);
    // The tolerance keeps small rounding differences from asking for a repaint on frame after
    // frame.
    if (std::abs(measured - session.input_height) > 0.5f) {
        session.input_height = measured;
        f.request_repaint();
    }
    // Copied before the popups run, since a slash command may change the input, while the dimmed
    // completion below must fit the text the field has just drawn.
    const std::string typed = session.input;
    if (expand_button(f, ImVec2(box.max.x - 24, box.min.y + pad + row / 2))) open_compose_box(f, session);
    draw_popups(f, session, box, focused, popups);
    if (popups.replace_text) {
        session.input = std::move(*popups.replace_text);
        // A click on a popup took the keys; the field keeps them otherwise.
        if (ImGui::GetActiveID() != field_id) session.focus_input = true;
        ::qov::ui::replace_text_field_text(field_id, session.input);
        // Set after the text is replaced, because the position refers to the new, shorter text.
        if (rubbed_out_caret) ::qov::ui::select_text_field_range(field_id, *rubbed_out_caret, *rubbed_out_caret);
    } else if (field_focused && slash_rows.empty() && !session.history_picker.open && !typed.empty()) {
        // Asked again for the text as the field left it: the cache answers
        // an unchanged one without work.
        completion = history::suggest_agent_completion(typed, user_prompts(session), cwd);
        if (completion && caret_at_end(field_id, typed)) paint_completion(f, typed, *completion, field.text_end, size, row);
        // A folder listing for the completion runs: looked at again soon.
        if (!completion && history::path_completion_pending()) f.request_repaint_after(std::chrono::milliseconds(30));
    }
    draw_chip_row(f, session, cwd, branch, region);
    // Read after the chip row, so a request made there is served in this same frame, and cleared
    // at once so that it sends only once.
    if (std::exchange(session.send_requested, false)) send = true;
    ImGui::PopID();
    if (send) {
        send_agent_input(session, cwd);
        // The focused field keeps its own copy of the text: hand it the new one.
        ::qov::ui::replace_text_field_text(field_id, session.input);
    }
}

} // namespace qov::agent::ui::input
