// app/src/agent/mcp/mcp_servers.hpp
#pragma once
#include <filesystem>
#include <functional>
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

// Where the configuration folder is; the application sets it once at
// start-up, before any catalogue is built. Unset: no servers.
void set_mcp_config_dir(std::function<std::filesystem::path()> config_dir);

// The process-wide list, read from config_dir/mcp.json on first use from any
// thread and never reloaded: an edit takes effect at the next start.
const std::vector<McpServer>& mcp_servers();

} // namespace qov::agent::mcp
