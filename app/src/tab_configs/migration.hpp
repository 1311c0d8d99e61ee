// app/src/tab_configs/migration.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::tab_configs {

// One-time rewrites of files that older releases wrote into the
// configuration folder. Both steps run on every load and leave
// a file that is already up to date untouched (not even rewritten). Every
// file-system failure is silent: the file stays as it was.

// The older product name in the legacy first header line
// "# <word> / Qov Tab Config".
inline constexpr std::string_view kLegacyProductWord = "Qovterm";
inline constexpr std::string_view kCurrentHeaderLine = "# Qov Tab Config";
std::string legacy_header_line();

// Replaces the three older built-in files (claude_in_repo.toml,
// new_claude_session.toml, agent_local_server.toml) whose structure the user
// has not changed by the current built-ins, carrying over the name and the
// pane directories, then fixes a legacy header line.
void migrate_tab_config_file(const std::filesystem::path& path);

// Drops the documentation comment lines that point at the old web page; a
// file without one is not written.
void clean_doc_comments(const std::filesystem::path& path);

// A line that, trimmed, starts with "# Docs:" and mentions
// "/terminal/sessions/tab-configs".
bool is_doc_comment_line(std::string_view line);

// The text with the top-level `name = ` line replaced when an override is
// given and the `directory = ` line of each pane whose id has a pair.
// Every output line ends with a line feed.
using PaneDirectories = std::vector<std::pair<std::string, std::string>>;
std::string rewrite_tab_config_text(std::string_view text, const std::optional<std::string>& name_override,
                                    const PaneDirectories& pane_directories);

// The text as one TOML basic string, quotes included, that every TOML 1.0
// reader reads back as exactly the same text.
std::string toml_quote(std::string_view text);

// Lines split at line feeds, a carriage return before one belonging to the
// break; a last line without a line feed is still a line.
std::vector<std::string_view> split_config_lines(std::string_view text);

} // namespace qov::tab_configs
