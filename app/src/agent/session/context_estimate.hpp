// app/src/agent/session/context_estimate.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/agent/relay/wire_message.hpp"

namespace qov::agent::session {

// How full the model's context window is, estimated without a tokenizer:
// history characters plus the mode's tool schemas, four to a token, 1,100
// tokens per image, against the window of the routed model, else of the
// chosen one, else 200,000 tokens. In [0, 1]. Cheap enough for every frame:
// one walk of the history, no allocation. `referred_chars` are the answers
// the history refers to in the transcript. Pure, any thread.
float estimate_context_fraction(const std::vector<relay::WireMessage>& history, turn::AgentMode mode,
                                const std::optional<std::string>& routed_model, std::string_view model,
                                std::size_t referred_chars = 0);

// The same for a session's history, role and models.
float context_fraction(const AgentSession& session);

// The characters the mode's tool schemas add to every request; 6,000 for a
// mode the catalogue does not size.
std::size_t mode_schema_chars(turn::AgentMode mode);

} // namespace qov::agent::session
