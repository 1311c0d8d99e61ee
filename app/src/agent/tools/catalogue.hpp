// app/src/agent/tools/catalogue.hpp
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::tools {

// The tool definitions offered to the model, one JSON object per tool
// (`description`, `name`, `parameters`), and the search that makes the
// deferred ones callable. Every list is new and owned by the caller; nothing
// here keeps mutable state, so any thread may build catalogues at once.

using Json = nlohmann::json;


// The two facts of the machine that add optional blocks to a catalogue.
struct CatalogueFacts {
    std::size_t mcp_server_count = 0;
    bool has_browser = false;
};

// The facts of this process: the given count of the user's MCP servers and
// the browser lookup, computed once.
CatalogueFacts machine_catalogue_facts(std::size_t mcp_server_count);

Json string_schema(std::string_view description);

// The turn's catalogue for a mode, with these facts.
std::vector<Json> tool_schemas(turn::AgentMode mode, const CatalogueFacts& facts);

// The tools found only through tool_search (seven; six without apply_patch
// for the orchestrator-agent mode).
std::vector<Json> deferred_tool_schemas(turn::AgentMode mode);

// Remove, in place, the definitions whose string `name` is listed; the rest
// keep their order, a definition without a string name stays.
void drop_write_tools(std::vector<Json>& definitions);  // write_file, edit_file, delete_file
void drop_patch_tools(std::vector<Json>& definitions);  // apply_patch, delete_file

// Mode name → summed byte length of each definition's compact JSON with
// these facts; the caller keeps it, as it builds every catalogue.
std::map<std::string, std::size_t> tool_schema_sizes(const CatalogueFacts& facts);

// The exact text the relay receives for a definition: compact, keys sorted,
// non-ASCII as raw UTF-8 (invalid bytes replaced).
std::string compact_json(const Json& value);
// Two-space indented form of the same.
std::string pretty_json(const Json& value);

// The lower-cased query cut at every character that is neither alphanumeric
// nor "_", keeping pieces of three bytes or more that are no stop word.
std::vector<std::string> tool_query_words(std::string_view query);

// The deferred definitions of the mode that match the query and whose names
// are not among `known_names`, in deferred-list order.
std::vector<Json> exec_tool_search(std::string_view query, turn::AgentMode mode,
                                   const std::vector<std::string>& known_names);

} // namespace qov::agent::tools
