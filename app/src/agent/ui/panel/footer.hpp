// app/src/agent/ui/panel/footer.hpp
#pragma once
#include <string>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/ui/panel/layout.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent_ui {

// What the agent is doing, from the transcript's last telling item.
std::string footer_status_word(const agent::AgentSession& session);

// "12s" under a minute, "2m 05s" from then on; negative counts as 0.
std::string format_elapsed(double seconds);

// The status row under the transcript: the running turn's status and
// controls, or the idle key hints and the relay pill.
void draw_agent_footer(::qov::ui::Frame& f, agent::AgentSession& session, const Box& footer);

} // namespace qov::agent_ui
