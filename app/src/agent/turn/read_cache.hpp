// app/src/agent/turn/read_cache.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/relay/wire_message.hpp"

namespace qov::agent::turn {

// Names for repeated reads within one turn, and the shrinking of reads a
// later read of the same file made stale. Pure apart from the history edit.

// "[superseded by a later read of this file below — re-read if needed]"
extern const std::string_view kSupersededMarker;

// "./" dropped once in front, trailing "/" removed; "/" and "." stay.
std::string normalize_tool_path(std::string_view path);

// "grep:<pattern>", "list_dir:<path>", "read_file:<path>[@offset][:limit]";
// none for other tools and for empty patterns or paths.
std::optional<std::string> read_cache_key(std::string_view name, const nlohmann::json& args);

// "cmd:<collapsed command>" for a plain read-only git command; none for
// anything else, including commands with pipes, redirections or chains.
std::optional<std::string> is_read_only_git_command(std::string_view command);

// Every earlier result of a read_file of `path` (other than `call_id`'s)
// becomes the superseded marker.
void mark_superseded_reads(std::vector<relay::WireMessage>& history, std::string_view path, std::string_view call_id);

} // namespace qov::agent::turn
