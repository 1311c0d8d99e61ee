// app/src/agent/mcp/mcp_servers.cpp
#include "app/src/agent/mcp/mcp_servers.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::mcp {
namespace {

using Json = nlohmann::json;

// By folder; a list once read stays where it is, so references to it hold.
struct LoadedLists {
    // Held through both the lookup and the first read of a folder's file.
    std::mutex mutex;
    // Entries are added and never erased, and each vector is const, so mcp_servers can hand out a
    // reference that stays good after the lock is released.
    std::map<std::filesystem::path, std::unique_ptr<const std::vector<McpServer>>> by_folder;
};

LoadedLists& loaded_lists() {
    static auto* lists = new LoadedLists;  // leaked: MCP calls may end during exit
    return *lists;
}

} // namespace

std::vector<McpServer> read_mcp_config(std::string_view text) {
    const Json document = platform::parse_json_bounded(text);
    if (document.is_discarded() || !document.is_object()) return {};
    auto servers = document.find("servers");
    if (servers == document.end() || !servers->is_object()) return {};
    std::vector<McpServer> out;
    for (const auto& [key, entry] : servers->items()) {  // keys in byte order
        if (!entry.is_object()) continue;
        auto command = entry.find("command");
        if (command == entry.end() || !command->is_string()) continue;
        // Name and command are trimmed before the check for empty, so a key of blanks alone is
        // skipped like an empty one.
        McpServer server{std::string(platform::trim_ascii(key)),
                         std::string(platform::trim_ascii(command->get<std::string>())), {}, {}};
        if (server.name.empty() || server.command.empty()) continue;
        // A non-string argument is dropped by itself and the entry stays: ["-v", 3, "x"] gives
        // "-v" and "x".
        if (auto args = entry.find("args"); args != entry.end() && args->is_array())
            for (const Json& arg : *args)
                if (arg.is_string()) server.args.push_back(arg.get<std::string>());
        if (auto env = entry.find("env"); env != entry.end() && env->is_object())
            for (const auto& [name, value] : env->items())
                if (value.is_string()) server.env.emplace_back(name, value.get<std::string>());
        out.push_back(std::move(server));
    }
    // Trimming can upset the key order: " b" comes before "a" as a key but after it as a name.
    // Keys "a" and " a" both survive as "a", and the stable sort keeps " a" first.
    std::stable_sort(out.begin(), out.end(), [](const McpServer& a, const McpServer& b) { return a.name < b.name; });
    return out;
}

std::vector<McpServer> load_mcp_config_file(const std::filesystem::path& file) {
    Result<std::string> text = platform::read_file_text(file);
    if (!text) return {};
    return read_mcp_config(*text);
}

const std::vector<McpServer>& mcp_servers(const std::filesystem::path& config_dir) {
    LoadedLists& lists = loaded_lists();
    // The file is read under the lock, so threads that ask for a new folder together wait for one
    // read.
    std::lock_guard lock(lists.mutex);
    // The lookup adds a null pointer for a new folder, and the null marks it as not yet read. An
    // empty list is stored like any other, so a missing file is not looked for again.
    auto& list = lists.by_folder[config_dir];
    if (!list) list = std::make_unique<const std::vector<McpServer>>(load_mcp_config_file(config_dir / "mcp.json"));
    return *list;
}

} // namespace qov::agent::mcp
