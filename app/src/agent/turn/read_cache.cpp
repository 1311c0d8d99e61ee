// app/src/agent/turn/read_cache.cpp
#include "app/src/agent/turn/read_cache.hpp"

#include "app/src/agent/text/tool_text.hpp"

#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

// Gives read-only tool calls a text key, so that two calls asking for the same thing compare
// equal, and replaces file reads in the history that a later read made stale. Both halves pass the
// paths they find through normalize_tool_path, without which "./a.cpp" and "a.cpp" would count as
// two files. No state is kept here between calls.
const std::string_view kSupersededMarker = "[superseded by a later read of this file below — re-read if needed]";

namespace {

// Arguments that are no object, a missing key and a non-string value all give an empty string, so
// callers have one case to test.
std::string trimmed_string_arg(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return {};
    auto found = args.find(key);
    if (found == args.end() || !found->is_string()) return {};
    return std::string(platform::trim_unicode(found->get_ref<const std::string&>()));
}

// A non-negative JSON integer; negative, fractional and other values count as absent.
std::optional<std::uint64_t> count_arg(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto found = args.find(key);
    if (found == args.end()) return std::nullopt;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    // Parsed text holds 5 as unsigned, but a value built in code from a signed number stays signed
    // even when it is not negative.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
    return std::nullopt;
}

} // namespace

std::string normalize_tool_path(std::string_view path) {
    // "./src/" becomes "src" through this line and the loop below.
    if (path.size() >= 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
    // Leaves before the slashes are stripped, which keeps "/" from turning into nothing. "./" is
    // already empty at this point.
    if (path.size() < 2) return std::string(path);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::optional<std::string> read_cache_key(std::string_view name, const nlohmann::json& args) {
    if (name == "grep") {
        std::string pattern = trimmed_string_arg(args, "pattern");
        if (pattern.empty()) return std::nullopt;
        return "grep:" + pattern;
    }
    if (name == "list_dir") {
        std::string path = trimmed_string_arg(args, "path");
        // A missing path means the current folder, so it shares a key with ".". read_file has no
        // such default and gets no key.
        std::string normal = normalize_tool_path(path.empty() ? "." : path);
        if (normal.empty()) return std::nullopt;
        return "list_dir:" + normal;
    }
    if (name == "read_file") {
        std::string normal = normalize_tool_path(trimmed_string_arg(args, "path"));
        if (normal.empty()) return std::nullopt;
        std::string key = "read_file:" + normal;
        // Different marks keep the ranges apart: offset 10 with limit 20 gives
        // "read_file:a.cpp@10:20", and limit 20 alone gives "read_file:a.cpp:20".
        if (auto offset = count_arg(args, "offset")) key += "@" + std::to_string(*offset);
        if (auto limit = count_arg(args, "limit")) key += ":" + std::to_string(*limit);
        return key;
    }
    return std::nullopt;
}

std::optional<std::string> is_read_only_git_command(std::string_view command) {
    std::string_view trimmed = platform::trim_unicode(command);
    if (trimmed.empty()) return std::nullopt;
    // Looks at the whole text, quotes included, so git log --grep="a|b" gets no key. Being too
    // strict here merely costs the key.
    if (trimmed.find_first_of("|><;`") != std::string_view::npos) return std::nullopt;
    for (std::string_view chain : {"$(", "&&", "||"})
        if (trimmed.find(chain) != std::string_view::npos) return std::nullopt;
    // Collapsed before the comparison, so extra blanks neither hide a prefix nor make a second
    // key.
    const std::string collapsed = text::collapse_ascii_white(trimmed);
    static constexpr std::array<std::string_view, 8> kPrefixes = {
        "git log", "git diff", "git status", "git show", "git rev-list", "git rev-parse", "git merge-base",
        "git stash list"};
    for (std::string_view prefix : kPrefixes) {
        // The prefix must end the command or be followed by a space; otherwise "git show-ref"
        // would pass as "git show".
        if (collapsed == prefix || (collapsed.size() > prefix.size() && collapsed.starts_with(prefix) &&
                                    collapsed[prefix.size()] == ' '))
            return "cmd:" + collapsed;
    }
    return std::nullopt;
}

// Two passes, because a tool result carries its call id but not its path. The given path is
// compared as it stands, so it must already be normalised. Offset and limit are not looked at:
// reads of a part of the file are replaced as well.
void mark_superseded_reads(std::vector<relay::WireMessage>& history, std::string_view path, std::string_view call_id) {
    std::map<std::string, std::string, std::less<>> read_paths;  // call id → normalised path
    for (const relay::WireMessage& message : history) {
        if (message.role != "assistant") continue;
        for (const records::WireToolCall& call : message.tool_calls) {
            if (call.name != "read_file") continue;
            nlohmann::json args = platform::parse_json_bounded(call.arguments);
            std::string normal = normalize_tool_path(trimmed_string_arg(args, "path"));
            // Calls without a usable path stay out of the map, so their results are left alone.
            if (!normal.empty()) read_paths[call.id] = normal;
        }
    }
    for (relay::WireMessage& message : history) {
        if (message.role != "tool" || !message.tool_call_id || *message.tool_call_id == call_id) continue;
        if (message.content == kSupersededMarker) continue;
        auto found = read_paths.find(*message.tool_call_id);
        if (found != read_paths.end() && found->second == path) message.content = std::string(kSupersededMarker);
    }
}

} // namespace qov::agent::turn
