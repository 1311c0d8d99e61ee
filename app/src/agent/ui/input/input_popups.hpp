// app/src/agent/ui/input/input_popups.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/history/history_picker.hpp"
#include "app/src/slash/slash_menu.hpp"

namespace qov::agent::ui::input {

// What the agent input's slash menu, history picker and completion need of
// the session; the input draws them (input.cpp). UI thread only.

// The rows of the slash menu this frame: none unless the pane has the keys,
// the compose box is closed and the text starts with "/".
std::vector<const slash::SlashCommand*> agent_slash_rows(const session::AgentSession& session, bool focused);

// A command chosen in the menu: "/model" opens the model menu afresh,
// "/explorer" and "/open-file" raise their requests for the pane, "/plan"
// turns plan mode on for the next prompt (not while a turn runs); any other
// name is left in `pending_slash` for the pane.
void apply_agent_slash_command(session::AgentSession& session, std::string_view name);

// The texts of the conversation's user entries, in transcript order.
std::vector<std::string> user_prompts(const session::AgentSession& session);

// The picker's entries: the commands run from this input, the saved
// conversations' prompts, and this conversation's non-blank prompts at
// `now` (they carry no time of their own), merged by load_history_entries.
std::vector<history::HistoryEntry> agent_history_entries(const session::AgentSession& session,
                                                         const history::TimedTexts& saved_prompts, std::uint64_t now);


} // namespace qov::agent::ui::input
