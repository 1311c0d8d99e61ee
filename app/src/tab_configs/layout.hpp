// app/src/tab_configs/layout.hpp
#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/records/tab_config.hpp"

namespace qov::tab_configs {

// A configuration resolved against its parameter values and the session
// directory into the tree of panes a new tab gets. Pure
// computations apart from reading HOME / USERPROFILE; any thread.

using ParamValues = std::map<std::string, std::string>;

struct LayoutNode;

struct LayoutLeaf {
    std::filesystem::path directory;     // resolved
    std::optional<std::string> command;  // the kept `commands` joined with " && "
    bool focused = false;
    records::PaneType type = records::PaneType::Terminal;
    bool operator==(const LayoutLeaf&) const = default;
};

struct LayoutSplit {
    records::SplitDirection direction = records::SplitDirection::Horizontal;
    std::vector<LayoutNode> children;  // at least two, in `children` order
    bool operator==(const LayoutSplit&) const = default;
};

struct LayoutNode {
    std::variant<LayoutLeaf, LayoutSplit> node;
    bool operator==(const LayoutNode&) const = default;
};

struct ResolvedTabLayout {
    std::optional<std::size_t> color;  // the configuration's, unchanged
    std::optional<std::string> title;  // substituted
    LayoutNode root;
    bool operator==(const ResolvedTabLayout&) const = default;
};

// A layout nested deeper than this many levels (the root is level 1), or
// with more leaves than this, is no layout: a pane id listed twice per split
// doubles the leaves at every level.
inline constexpr std::size_t kMaxLayoutDepth = 32;
inline constexpr std::size_t kMaxLayoutLeaves = 64;

// The first pane is the root; a later pane with an id already used replaces
// the earlier one for child references. An id already on the path from the
// root counts as not found, so a cycle ends there. None without panes, when
// the root does not resolve, or past the caps above.
std::optional<ResolvedTabLayout> resolve_tab_layout(const records::TabConfig& config,
                                                    const std::filesystem::path& session_dir,
                                                    const ParamValues& values);

// Every "{{name}}" of each parameter replaced by its value, one left-to-right
// pass per parameter in the map's order; unknown placeholders stay.
std::string substitute_params(std::string_view text, const ParamValues& values);

// The same for a `commands` entry: a text parameter's value is put in as
// plain text of one shell word wherever its placeholder sits (bare, inside
// single or double quotes), so "it's fine" or "$(touch x)" is what the
// command receives and nothing runs; branch and repository values go in as
// they are, held to safe characters by unsafe_param_message.
std::string substitute_command_params(std::string_view command, const ParamValues& values,
                                      const std::map<std::string, records::Param>& params);

// Trimmed; empty: the session directory; "~": the home directory; "~/x":
// home/x ("~\x" is an ordinary name); a leading "/": unchanged; otherwise
// session/x.
std::filesystem::path resolve_pane_dir(std::string_view configured, const std::filesystem::path& session_dir);

// HOME when set and valid UTF-8 (an empty value too), else USERPROFILE under
// the same condition, else ".".
std::filesystem::path home_dir_or_dot();

// Branch names git accepts may hold ";", "$", "|" or backticks, and
// `commands` run in a shell. A branch value that a command would receive
// must consist of letters, digits and . _ / - + @ , = % only.
bool is_command_safe_branch(std::string_view value);

// For the first branch or repository parameter whose value is not
// command-safe while its placeholder can reach a command (a `commands`
// entry, or another parameter's value, holds it): "The branch “…” cannot be
// put into a command safely; choose another.", or the same with "The
// repository". A repository value is held to the branch characters, and
// may hold blanks where every command quotes its placeholder. None when
// every value may be used.
std::optional<std::string> unsafe_param_message(const records::TabConfig& config, const ParamValues& values);

} // namespace qov::tab_configs
