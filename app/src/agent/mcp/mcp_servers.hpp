// app/src/agent/mcp/mcp_servers.hpp
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::agent::mcp {

// The MCP servers the user lists in "mcp.json" of the configuration folder.

struct McpServer {
    std::string name;                                       // trimmed key, never empty
    std::string command;                                    // trimmed, never empty
    std::vector<std::string> args;                          // as given
    std::vector<std::pair<std::string, std::string>> env;   // by name, byte order
};

// The servers of one "mcp.json" text, sorted by name (stable); anything
// malformed gives no servers, a malformed entry is skipped.
std::vector<McpServer> read_mcp_config(std::string_view text);

// The servers of a file; a missing or unreadable file gives none.
std::vector<McpServer> load_mcp_config_file(const std::filesystem::path& file);

// The servers of config_dir/mcp.json, read on the first use of that folder
// from any thread and never reloaded: an edit takes effect at the next start.
const std::vector<McpServer>& mcp_servers(const std::filesystem::path& config_dir);

} // namespace qov::agent::mcp
