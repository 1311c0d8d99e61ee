// app/src/agent/mcp/mcp_tools.cpp
// The three MCP tools and their texts for the model.
#include <nlohmann/json.hpp>

#include "app/src/agent/mcp/mcp_client.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::mcp {
namespace {

using Json = nlohmann::json;

// Counted in code points by clip_mcp_text, not in bytes; the truncation mark comes on top.
constexpr std::size_t kClipChars = 24000;

// The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw on text
// a server sent.
std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Each item's text: a text item's non-empty "text", any other type as
// "<{type} content omitted>"; the whole result when that yields nothing.
std::string tool_call_text(const Json& result) {
    // For a result that is no object this is only a placeholder iterator, so is_object is tested
    // again before it is read.
    const auto content = result.is_object() ? result.find("content") : result.end();
    std::string joined;
    bool has_text = false;
    if (result.is_object() && content != result.end() && content->is_array()) {
        for (const Json& item : *content) {
            const auto type = item.is_object() ? item.find("type") : item.end();
            if (!item.is_object() || type == item.end() || !type->is_string()) continue;
            std::string text;
            if (*type == "text") {
                const auto value = item.find("text");
                // An empty text is skipped before has_text is set, so it adds no blank line and
                // does not hold back the fallback to the whole result.
                if (value == item.end() || !value->is_string() || value->get_ref<const std::string&>().empty()) continue;
                text = value->get<std::string>();
            } else {
                text = "<" + type->get<std::string>() + " content omitted>";
            }
            if (has_text) joined += '\n';
            joined += text;
            has_text = true;
        }
    }
    // With content [{"type":"text","text":""}] nothing was joined, and the model gets the result
    // as JSON instead of an empty answer.
    return has_text ? joined : pretty(result);
}

// The JSON fallback applies only when "contents" is missing or no array. Items without a string
// "text" are passed over with no marker, so an array of such items gives an empty string.
std::string resource_text(const Json& result) {
    const auto contents = result.is_object() ? result.find("contents") : result.end();
    if (!result.is_object() || contents == result.end() || !contents->is_array()) return pretty(result);
    std::string joined;
    // A flag and not joined.empty(), because an empty text counts as an item here: "" followed by
    // "a" gives a line break and then "a".
    bool is_first = true;
    for (const Json& item : *contents) {
        const auto text = item.is_object() ? item.find("text") : item.end();
        if (!item.is_object() || text == item.end() || !text->is_string()) continue;
        if (!is_first) joined += '\n';
        joined += text->get<std::string>();
        is_first = false;
    }
    return joined;
}

// The second member marks the answer as an error; answers built from a text alone leave it at its
// default.
McpAnswer failure(std::string text) { return {std::move(text), true}; }

// The pointer leads into value, so the outcome it came from must outlive its use. Null covers both
// a missing key and a value that is no object.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

} // namespace

// The result points into servers and is good only while that list is unchanged. Names are compared
// without regard to case, and the first match wins: with "Git" before "git" in the list, both
// spellings find "Git".
const McpServer* find_mcp_server(const std::vector<McpServer>& servers, std::string_view name) {
    const std::string wanted = platform::lower_unicode(platform::trim_unicode(name));
    for (const McpServer& server : servers)
        if (platform::lower_unicode(server.name) == wanted) return &server;
    return nullptr;
}

std::string no_mcp_server_text(const std::vector<McpServer>& servers, std::string_view name) {
    std::string names;
    // The separator depends on names being non-empty after the first server, which holds because a
    // server's name is never empty.
    for (const McpServer& server : servers) names += (names.empty() ? "" : ", ") + server.name;
    const std::string configured = names.empty() ? "No MCP servers are configured." : "Configured: " + names + ".";
    return "<no MCP server named \"" + std::string(name) + "\". " + configured + ">";
}

std::string clip_mcp_text(std::string text) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them makes chars count
        // characters and lets the cut fall only where a character starts.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // The count is compared before it is raised, so this is true at the start of character
        // 24001. A text of exactly 24000 characters is returned whole.
        if (chars++ == kClipChars) {
            text.resize(at);
            return text + "\n…[truncated]";
        }
    }
    return text;
}

McpAnswer exec_mcp_list_tools(std::string_view server, const McpSetup& setup) {
    const McpServer* found = find_mcp_server(setup.servers, server);
    if (!found) return failure(no_mcp_server_text(setup.servers, server));
    McpOutcome outcome = mcp_round_trip(*found, "tools/list", Json::object(), setup);
    if (!outcome) return failure(outcome.error().text);
    const Json* tools = member(*outcome, "tools");
    // A missing list is a failure, since the server did not answer the question; an empty list
    // below is an ordinary answer.
    if (!tools || !tools->is_array()) return failure("<mcp: " + quoted(server) + " returned no tool list>");
    if (tools->empty()) return {"<mcp: " + quoted(server) + " exposes no tools>"};
    const std::string name(server);
    // The hint repeats the name as the caller wrote it, which finds the same server again because
    // the lookup ignores case. Clipping covers hint and list together, so what gets lost is the
    // end of the JSON.
    return {clip_mcp_text("Tools on '" + name + "' — call one with call_mcp_tool(server=\"" + name +
                          "\", tool=…, arguments={…}):\n\n" + pretty(*tools))};
}

McpAnswer exec_call_mcp_tool(std::string_view server, std::string_view tool, const Json& arguments,
                             const McpSetup& setup) {
    const McpServer* found = find_mcp_server(setup.servers, server);
    if (!found) return failure(no_mcp_server_text(setup.servers, server));
    // Tested before the round trip, so a blank name costs no request. Trimming serves the test
    // alone; the tool name is sent as given.
    if (platform::trim_unicode(tool).empty())
        return failure("<mcp: tool name must not be empty — use mcp_list_tools first>");
    // Null arguments become an empty object, so "arguments" is present in each call.
    const Json params = {{"arguments", arguments.is_null() ? Json::object() : arguments}, {"name", std::string(tool)}};
    McpOutcome outcome = mcp_round_trip(*found, "tools/call", params, setup);
    if (!outcome) return failure(outcome.error().text);
    const Json* is_error = member(*outcome, "isError");
    // A call can fail in two ways: the round trip gives no outcome and its error text is returned,
    // or the tool itself reports "isError" and its content is returned with the error mark. An
    // "isError" that is missing or not a boolean counts as success.
    return {clip_mcp_text(tool_call_text(*outcome)), is_error && is_error->is_boolean() && is_error->get<bool>()};
}

McpAnswer exec_mcp_resources(std::string_view server, const std::optional<std::string>& uri, const McpSetup& setup) {
    const McpServer* found = find_mcp_server(setup.servers, server);
    if (!found) return failure(no_mcp_server_text(setup.servers, server));
    // No uri, or a blank one, asks for the list of resources; anything else reads that one
    // resource.
    if (!uri || platform::trim_unicode(*uri).empty()) {
        McpOutcome outcome = mcp_round_trip(*found, "resources/list", Json::object(), setup);
        if (!outcome) return failure(outcome.error().text);
        const Json* resources = member(*outcome, "resources");
        // Unlike the tool list, a missing or malformed list is treated as an empty one and is not
        // an error.
        if (!resources || !resources->is_array() || resources->empty())
            return {"<mcp: " + quoted(server) + " exposes no resources>"};
        return {clip_mcp_text(pretty(*resources))};
    }
    McpOutcome outcome = mcp_round_trip(*found, "resources/read", Json{{"uri", *uri}}, setup);
    if (!outcome) return failure(outcome.error().text);
    return {clip_mcp_text(resource_text(*outcome))};
}

} // namespace qov::agent::mcp
