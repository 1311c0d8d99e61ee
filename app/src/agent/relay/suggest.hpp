// app/src/agent/relay/suggest.hpp
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qov::agent::relay {

// Asks the relay once for the whole command line the user may be typing:
// POST /v1/suggest with the directory, the text as typed and the pane's
// newest commands, signed in when a session is there, at most 6 s. Any
// failure, an answer outside 2xx, or one without a string "suggestion" is
// none. Blocks: worker threads only.
std::optional<std::string> request_suggestion(const std::string& cwd, const std::string& partial,
                                              const std::vector<std::string>& recent);

} // namespace qov::agent::relay
