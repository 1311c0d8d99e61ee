// app/src/agent/ui/panel/footer.hpp
#pragma once
#include <array>
#include <string>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/ui/panel/layout.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::panel {

// What the agent is doing, from the transcript's last telling item.
std::string footer_status_word(const session::AgentSession& session);

// "12s" under a minute, "2m 05s" from then on; negative counts as 0.
std::string format_elapsed(double seconds);

// The running face at the row's width: the control chips from the right
// (Stop always; Run in background and Fast-forward go first, in that order
// from the left, when the status word would have less than its room), the
// tip line only where it clears them, and the room left for the word.
struct RunningFooterLayout {
    std::size_t chips = 3;
    bool tip = true;
    float word_room = 0;
};
RunningFooterLayout running_footer_layout(float width, float tip_width, const std::array<float, 3>& chip_widths);

// The status row under the transcript: the running turn's status and
// controls, or the idle key hints and the relay pill.
void draw_agent_footer(::qov::ui::Frame& f, session::AgentSession& session, const Box& footer);

} // namespace qov::agent::ui::panel
