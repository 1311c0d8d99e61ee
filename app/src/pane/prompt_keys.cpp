// app/src/pane/prompt_keys.cpp
#include "app/src/pane/prompt_keys.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/run_command.hpp"
#include "platform/src/text.hpp"

namespace qov::pane {

namespace {

constexpr char kEndOfFile = 0x04;

// Enter and Shift+Tab share one action with the arrows because the open picker itself tells them
// apart. The keys that give None go on to the editor or the window.
PromptAction history_key(PromptKey key) {
    switch (key) {
    case PromptKey::Up: case PromptKey::Down: case PromptKey::Enter: case PromptKey::Escape:
    case PromptKey::ShiftTab: return PromptAction::HistoryKey;
    default: return PromptAction::None;
    }
}

PromptAction picker_key(PromptKey key) {
    switch (key) {
    case PromptKey::Down: return PromptAction::PickerNext;
    case PromptKey::Up: return PromptAction::PickerPrevious;
    case PromptKey::Enter: return PromptAction::PickerChoose;
    case PromptKey::ShiftEnter: return PromptAction::PickerChooseSplit;
    case PromptKey::Escape: return PromptAction::PickerClose;
    default: return PromptAction::None;
    }
}

PromptAction slash_key(PromptKey key) {
    switch (key) {
    case PromptKey::Down: return PromptAction::SlashNext;
    case PromptKey::Up: return PromptAction::SlashPrevious;
    case PromptKey::Enter: return PromptAction::SlashAccept;
    case PromptKey::Escape: return PromptAction::SlashDismiss;
    default: return PromptAction::None;
    }
}

} // namespace

PromptAction prompt_key_action(const PromptSituation& s, PromptKey key) {
    // Returns even when history_key gives None, so nothing below applies while the history is
    // open: Ctrl+Enter starts no agent then. The conversation picker and the slash menu differ,
    // letting the keys they do not use fall through to the next test.
    if (s.is_history_open) return history_key(key);
    if (s.is_picker_open) {
        if (PromptAction action = picker_key(key); action != PromptAction::None) return action;
    }
    if (s.is_slash_menu_shown) {
        if (PromptAction action = slash_key(key); action != PromptAction::None) return action;
    }
    switch (key) {
    case PromptKey::CtrlEnter: return s.is_editor_focused ? PromptAction::StartAgent : PromptAction::None;
    case PromptKey::Enter:
        if (s.is_picker_open) return PromptAction::None;
        return s.is_command_running ? PromptAction::AnswerCommand : PromptAction::RunCommand;
    case PromptKey::Up:
        return s.is_pane_focused && s.is_editor_focused && !s.is_picker_open ? PromptAction::OpenHistory
                                                                             : PromptAction::None;
    case PromptKey::Right:
        return s.is_ghost_shown && s.is_caret_at_end ? PromptAction::AcceptGhost : PromptAction::None;
    case PromptKey::CtrlC:
        // None while a command runs leaves Ctrl+C to handle_pane_keys as the interrupt, and None
        // with a selection leaves it free to copy.
        return s.is_editor_focused && !s.is_command_running && !s.has_selection ? PromptAction::ClearLine
                                                                                : PromptAction::None;
    default: return PromptAction::None;
    }
}

bool answer_running_command(Pane& pane) {
    if (!pane.session) return false;
    // The line feed makes even an empty prompt an answer. "ls" becomes 3 bytes with the first line
    // feed at 2, and 2 + 1 < 3 fails, so it is sent as typed; "a\nb" becomes 4 bytes with it at 1,
    // and 2 < 4 sends a paste.
    const std::string answer = std::exchange(pane.prompt, std::string()) + "\n";
    // Enter sends a typed line; more lines than one were pasted, and what
    // the command leaves of a paste unread is dropped, not handed back.
    if (answer.find('\n') + 1 < answer.size()) shell::pty_paste(*pane.session, answer);
    else shell::write_to_pty(*pane.session, answer);
    return true;
}

void enter_prompt_text(Pane& pane, pane::FrameContext& ctx) {
    // answer_running_command returns false before it touches the prompt, so the text is still
    // there for the second exchange to take.
    if (!answer_running_command(pane)) pane::submit_prompt_command(pane, std::exchange(pane.prompt, std::string()), ctx);
    pane.focus_prompt = true;
}

void apply_prompt_outcome(Pane& pane, PromptOutcome&& outcome, pane::FrameContext& ctx) {
    // Single keys are written before the Enter is carried out, so the command or program gets them
    // ahead of the entered text.
    if (pane.session) write_pty_inputs(*pane.session, outcome.for_command);
    if (pane.interactive) write_pty_inputs(pane.interactive->session, outcome.for_program);
    if (outcome.is_entered) enter_prompt_text(pane, ctx);
    for (TypedAhead& typed : outcome.typed_after_enter) {
        // Tested again for each key, since the Enter above or one replayed in this loop may have
        // started a program. From then on the key's bytes go there and its edit is ignored.
        if (pane.interactive) {
            write_pty_inputs(pane.interactive->session, {std::move(typed.for_program)});
            continue;
        }
        switch (typed.edit) {
        case TypedAhead::Edit::None: break;
        case TypedAhead::Edit::Text: pane.prompt += typed.text; break;
        // Erases from the start of the last UTF-8 character to the end, so a character of several
        // bytes goes whole.
        case TypedAhead::Edit::Backspace: pane.prompt.erase(platform::previous_utf8_char(pane.prompt, pane.prompt.size())); break;
        // If the first Enter started a plain command, a typed-ahead "y" and Enter send it "y\n",
        // because pane.session is already set.
        case TypedAhead::Edit::Enter: enter_prompt_text(pane, ctx); break;
        }
    }
}

bool end_input_of_running_command(Pane& pane) {
    if (!pane.session || pane.interactive || !pane.prompt.empty()) return false;
    shell::write_to_pty(*pane.session, std::string(1, kEndOfFile));
    return true;
}

void start_agent_from_prompt(Pane& pane) {
    std::string text = std::exchange(pane.prompt, std::string());
    std::optional<std::string> first;
    // Trimming only tests for blank text; the message keeps its own spaces. A blank prompt starts
    // the agent without a first message.
    if (!platform::trim_unicode(text).empty()) first = std::move(text);
    pane::start_agent_in_pane(pane, std::move(first));
}

bool prompt_takes_ctrl_w(const Pane& pane) {
    const bool agent_view = pane.agent && !pane.agent->background_view;
    return !pane.interactive && !agent_view && !pane.prompt.empty();
}

bool typed_text_takes_ctrl_w(const Pane& pane) {
    // Unlike the test in prompt_takes_ctrl_w, this one also needs the agent to have no interactive
    // run. During such a run in the shown agent view both functions give false, even if the
    // agent's input holds text.
    const bool agent_view = pane.agent && !pane.agent->background_view && !pane.agent->interactive_run;
    return prompt_takes_ctrl_w(pane) || (!pane.interactive && agent_view && !pane.agent->input.empty());
}

bool is_prompt_masked(const Pane& pane) {
    if (!pane.session) return false;
    // The command has exited: what was typed while it asked stays masked
    // until the run loop takes the end and throws it away.
    if (shell::pty_input_closed(*pane.session)) return pane.is_prompt_secret;
    // The echo is asked for on each call, so the mask comes and goes as a program turns its echo
    // off for a password and on again.
    return shell::pty_echo_off(*pane.session);
}

} // namespace qov::pane
