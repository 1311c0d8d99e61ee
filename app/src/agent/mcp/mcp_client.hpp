// app/src/agent/mcp/mcp_client.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/mcp/mcp_servers.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::mcp {

// The agent's MCP tools. Every call starts the server afresh in a process
// group of its own, sends "initialize", "notifications/initialized" and one
// request as newline-delimited JSON-RPC on its standard input, waits for the
// reply with id 2 on its standard output, then stops the whole group. Calls
// block their caller (worker threads only); any number may run at once.
// Every failure is a text for the model in angle brackets.

inline constexpr std::chrono::milliseconds kMcpReplyWait{45'000};
// A longer reply line is refused rather than held in memory.
inline constexpr std::size_t kMcpMaxReplyLine = 16u << 20;

struct McpSetup {
    std::vector<McpServer> servers;
    std::optional<std::string> path;  // the servers' PATH; none: the program's own
    std::chrono::milliseconds reply_wait = kMcpReplyWait;
    std::size_t max_reply_line = kMcpMaxReplyLine;
    // Set by the turn's Stop: the call ends then and its server with it.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// The first server whose name equals `name`, both lower-cased (full
// Unicode) and the given one trimmed; none when there is no such server.
const McpServer* find_mcp_server(const std::vector<McpServer>& servers, std::string_view name);
std::string no_mcp_server_text(const std::vector<McpServer>& servers, std::string_view name);

struct McpFailure {
    std::string text;  // a whole tool answer: "<mcp: …>"
};
// The reply's "result" (null when it has none), or the failure.
using McpOutcome = Result<nlohmann::json, McpFailure>;

McpOutcome mcp_round_trip(const McpServer& server, std::string_view method, const nlohmann::json& params,
                          const McpSetup& setup);

// At most 24,000 characters, then "\n…[truncated]".
std::string clip_mcp_text(std::string text);

// A tool's text for the model, and whether the call failed: no such
// server, no answer, an error reply, or a tool result marked "isError".
struct McpAnswer {
    std::string text;
    bool is_error = false;
};

McpAnswer exec_mcp_list_tools(std::string_view server, const McpSetup& setup);
// Lists the resources without a uri (or a blank one), else reads that one.
McpAnswer exec_mcp_resources(std::string_view server, const std::optional<std::string>& uri,
                             const McpSetup& setup);
// Missing (null) arguments are sent as an empty object, which servers
// accept where they would refuse null.
McpAnswer exec_call_mcp_tool(std::string_view server, std::string_view tool, const nlohmann::json& arguments,
                             const McpSetup& setup);

} // namespace qov::agent::mcp
