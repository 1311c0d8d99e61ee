// app/src/agent/ui/panel/panel.hpp
#pragma once
#include <optional>
#include <string>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/ui/panel/layout.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent_ui {

// What a view-wide key does this frame; the first that applies wins.
enum class ViewKey : std::uint8_t {
    None,
    AcceptSpawn,
    RejectSpawn,
    AllowApproval,
    DenyApproval,
    Leave,          // leave the view, or move a running turn to the background
    CloseMenu,      // the model menu
    ReleaseField,   // Esc in a focused field gives up the keys and keeps the text
};

struct ViewKeyState {
    bool focused = false;
    bool spawn_pending = false;
    bool approval_pending = false;
    bool leave_requested = false;
    bool menu_open = false;
    bool field_focused = false;
    bool compose_open = false;
    bool text_typed = false;  // the agent input, or the focused field, holds text
};

struct ViewKeyPresses {
    bool enter = false;
    bool esc = false;
    bool copy = false;
};

ViewKey choose_view_key(const ViewKeyState& state, const ViewKeyPresses& keys);

// The panel's answer to the pane: whether to keep showing the agent, and,
// while a full-screen program started from the input runs, the body area
// where the pane draws its live screen.
struct PanelResult {
    bool keep_view = true;
    std::optional<Box> interactive_area{};
    bool interrupts_shell_run = false;  // Ctrl+C for the command the session runs
};

// Draws the agent view of one pane for one frame and turns its keys and
// clicks into session operations. The one-shot requests it leaves on the
// session are the pane's to take after it returns. The header leaves
// `header_reserve` points free at its right for the pane's own controls.
PanelResult draw_agent_panel(agent::AgentSession& session, ::qov::ui::Frame& f, const Box& rect, const std::string& cwd,
                             std::optional<std::string> branch, bool focused, float header_reserve = 0);

} // namespace qov::agent_ui
