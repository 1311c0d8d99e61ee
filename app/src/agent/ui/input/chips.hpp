// app/src/agent/ui/input/chips.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::input {

// The chip row under the agent input: where and how the agent works on the
// left, attach, voice, send or stop, the model and the context gauge on the
// right.

struct ChipRow {
    ::qov::ui::Rect row;
    std::string cwd;                    // the pane's working directory, as shown
    std::optional<std::string> branch;  // the pane's git branch
    bool cli_tool_running = false;      // a command-line tool runs in the pane
    float context_fraction = 0;         // how full the model's context is
    bool voice_enabled = true;
    bool light = false;
};

// Why the working-directory chip refuses to open the picker now; none when it may.
std::optional<std::string_view> cwd_chip_refusal(const session::AgentSession& session, bool cli_tool_running);
// "auto", "auto → {}" or the model's name with "({} reasoning)".
std::string model_chip_label(const session::AgentSession& session);
// The trimmed input or an attachment is there, and no turn runs.
bool can_send(const session::AgentSession& session);
// "{done}/{all}" of the Tasks item `tasks_card` points at; none without tasks.
std::optional<std::string> tasks_chip_label(const session::AgentSession& session);
// The gauge's arc from 12 o'clock clockwise; empty at 0.001 or less.
std::vector<ImVec2> gauge_arc(ImVec2 centre, float radius, float fraction);
// Opens the model menu in its opening state, or closes an open one.
void toggle_model_menu(session::AgentSession& session);

enum class AttachClick : std::uint8_t { Busy, Dialog, AtCap };
// What a click on the attach button does now: nothing while a dialog runs,
// a dialog while fewer than ten attachments wait, else the cap note.
AttachClick attach_click(const session::AgentSession& session);
// PDFs may go to "auto" and to models that read documents.
bool documents_allowed(std::string_view model);
inline constexpr std::string_view kAttachCapNote = "You can attach up to 10 files to one message.";

// The widths the row's texts want, uncut; 0 for a chip not shown.
struct ChipRowNeeds {
    float cwd_label = 0;
    float branch_label = 0;
    float plan_label = 0;   // "Plan mode" while plan mode is on
    float tasks_label = 0;
    float model_label = 0;
    bool voice = false;
};

// Where the row's pieces go. A narrow row cuts the folder's label first,
// then gives up, in this order, the branch chip, the tasks chip, the gauge
// and the voice button, cuts the model's label, leaves the folder chip its
// glyph only and drops the memory, plan-mode and autonomy chips; attach and
// send always stay. Nothing overlaps.
struct ChipRowLayout {
    std::optional<::qov::ui::Rect> cwd, branch, autonomy, plan, memory, tasks;
    std::optional<::qov::ui::Rect> gauge, model, send, voice, attach;
    float cwd_label = 0, branch_label = 0, model_label = 0;  // the room of each label; 0: none
};
ChipRowLayout chip_row_layout(const ::qov::ui::Rect& row, const ChipRowNeeds& needs);

// Draws the row in the current area and acts on its clicks.
void draw_agent_chip_row(::qov::ui::Frame& f, session::AgentSession& session, const ChipRow& chips);

} // namespace qov::agent::ui::input
