// app/src/pane/prompt_keys.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "app/src/pane/program_input.hpp"

namespace qov::pane {

// The pane prompt's key road: which of its keys does what, given the state
// of the pane this frame. A plain function, so every road is tested without
// a window; the prompt view maps toolkit keys onto it and carries it out.

enum class PromptKey : std::uint8_t { Enter, CtrlEnter, ShiftEnter, Up, Down, Right, Escape, ShiftTab, CtrlC };

struct PromptSituation {
    bool is_command_running = false;  // a plain command runs in the pane
    bool is_slash_menu_shown = false;
    bool is_history_open = false;
    bool is_picker_open = false;      // the conversation picker
    bool is_pane_focused = false;
    bool is_editor_focused = false;
    bool is_ghost_shown = false;
    bool is_caret_at_end = false;     // or the editor has no caret
    bool has_selection = false;       // text is selected in the editor
};

enum class PromptAction : std::uint8_t {
    None,            // the key goes on to the editor or the window
    RunCommand,      // the text runs as a shell command
    AnswerCommand,   // the text and a line feed go to the running command
    StartAgent,      // the text opens a new agent conversation
    SlashAccept, SlashDismiss, SlashNext, SlashPrevious,
    ClearLine,       // Ctrl+C with nothing selected empties the line, as shells do
    OpenHistory,
    HistoryKey,      // handled by the open history picker
    AcceptGhost,
    PickerNext, PickerPrevious, PickerChoose, PickerChooseSplit, PickerClose,
};

PromptAction prompt_key_action(const PromptSituation& situation, PromptKey key);

// Enter on the prompt's text: answers a running command, else runs it.
// The prompt is emptied either way and keeps the focus.
void enter_prompt_text(Pane& pane, pane::FrameContext& ctx);

// One key typed ahead of the prompt's field after an Enter in the same
// frame: it goes where that Enter leaves the focus, to the program it
// started or back to the prompt.
struct TypedAhead {
    enum class Edit : std::uint8_t { None, Text, Backspace, Enter };
    Edit edit = Edit::None;
    std::string text{};        // Text's characters
    PtyInput for_program{};    // the bytes a program that just started gets
};

// What the prompt took from the user this frame, done once it is drawn, in
// this order.
struct PromptOutcome {
    PtyInputs for_command{};   // keys for a command reading single keys
    PtyInputs for_program{};   // keys for the pane's full-screen program
    bool is_entered = false;   // Enter on the prompt's text
    std::vector<TypedAhead> typed_after_enter{};
};

// Writes the keys to the running command or program (a target gone since
// drops them), enters the text and replays what was typed after the Enter.
void apply_prompt_outcome(Pane& pane, PromptOutcome&& outcome, pane::FrameContext& ctx);

// The text and a line feed to the running command's input, as typed at a
// terminal; the prompt is emptied. False when no command runs.
bool answer_running_command(Pane& pane);

// Ctrl+D at an empty prompt while a command runs ends its input (0x04, as a
// terminal's end-of-file key) instead of splitting the pane. False when it
// does not apply.
bool end_input_of_running_command(Pane& pane);

// Ctrl+Enter and the agent chip: the prompt's text, when it is not blank,
// opens the new conversation; the prompt is emptied.
void start_agent_from_prompt(Pane& pane);

// Ctrl+W is the prompt's while a terminal pane's prompt holds text: the
// shell's word rub-out there; only an empty prompt leaves it to the window.
bool prompt_takes_ctrl_w(const Pane& pane);
// Whether Ctrl+W rubs out typed text (the prompt's, or the agent input's
// while the agent view shows) rather than closing the pane.
bool typed_text_takes_ctrl_w(const Pane& pane);

// While the running command has its echo off, what is typed is masked, and
// stays so once it has exited until its end is taken.
bool is_prompt_masked(const Pane& pane);

} // namespace qov::pane
