// app/src/agent/ui/transcript_list.hpp
#pragma once
#include "app/src/agent/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui {

// The transcript as plain wrapped rows, one per item, drawn into the
// current scroll region: the panel's body until the card views replace it.
void draw_transcript_list(::qov::ui::Frame& f, const AgentSession& session, float width);

} // namespace qov::agent::ui
