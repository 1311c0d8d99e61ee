// app/src/agent/ui/panel/landing.hpp
#pragma once
#include <cstddef>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/ui/panel/layout.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::panel {

// The top of the landing page's block: bottom-anchored in the region, never
// above its top + 40.
float landing_top(const Box& region, bool adopt, std::size_t recent_rows, std::size_t summary_lines);

// What the landing page asked for beyond the session's flags.
struct LandingOutcome {
    bool open_model_menu = false;
};

// Drawn in the transcript region while the transcript is empty.
LandingOutcome draw_landing_page(::qov::ui::Frame& f, session::AgentSession& session, const Box& region);

} // namespace qov::agent::ui::panel
