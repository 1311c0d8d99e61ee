// app/src/agent/tools/web_tools.hpp
#pragma once
#include <string>
#include <string_view>

#include "app/src/agent/turn/turn_records.hpp"

namespace qov::agent::tools {

// The agent's web search and page fetch, carried out by the relay: the query
// or address goes to the relay, whose prepared text comes back unchanged.
// Each call blocks for one relay round trip (at most relay_get's limit);
// worker threads only. A failure is Failed, its text in angle brackets.

turn::ToolAnswer exec_web_search(std::string_view query);
turn::ToolAnswer exec_web_fetch(std::string_view url);

// Every byte but letters, digits and "-._~" as "%XX" (upper-case hex); a
// blank as "+" in a query, as "%20" in an address.
std::string percent_encode_query(std::string_view text);
std::string percent_encode_url(std::string_view text);

} // namespace qov::agent::tools
