// app/src/records/tab_config.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "platform/src/result.hpp"

namespace qov::records {

// A tab configuration is a user-written TOML file; these records are only
// read, never written back. Reading is a pure function (any thread). A
// failure is one text naming the problem and its line and column; one bad
// pane or parameter fails the whole configuration.

enum class PaneType : std::uint8_t { Terminal, Agent, Cloud };
enum class SplitDirection : std::uint8_t { Horizontal, Vertical };
enum class ParamType : std::uint8_t { Text, Branch, Repo };

std::string_view pane_type_text(PaneType type);
std::string_view split_direction_text(SplitDirection split);
std::string_view param_type_text(ParamType type);

// One entry of `panes`. A node with both `split` and `children` is an inner
// node; any other node is a leaf (a leaf without `type` is a terminal pane).
struct PaneNode {
    std::string id{};
    std::optional<PaneType> type{};
    std::optional<SplitDirection> split{};
    std::optional<std::vector<std::string>> children{};
    std::optional<bool> is_focused{};
    std::optional<std::string> directory{};
    std::optional<std::vector<std::string>> commands{};
    std::optional<std::string> shell{};  // read and kept, not used by layouts

    bool operator==(const PaneNode&) const = default;
};

// One entry of `params`; its name is the table key.
struct Param {
    std::optional<std::string> description{};
    std::optional<std::string> default_value{};  // the key `default`
    ParamType type = ParamType::Text;

    bool operator==(const Param&) const = default;
};

struct TabConfig {
    std::string name{};
    std::optional<std::string> title{};
    std::optional<std::size_t> color{};  // 0..5 index the tab colours; others give none
    std::vector<PaneNode> panes{};       // the first entry is the root
    std::map<std::string, Param> params{};

    bool operator==(const TabConfig&) const = default;
};

// Reads a parsed TOML document (its top-level table) as a configuration.
Result<TabConfig> tab_config_from_toml(const toml::table& document);

// Parses a file's text as TOML and reads it; a syntax fault gives the TOML
// parser's message with its position. A file over 1 MiB, or with a key or
// table header of more than 256 dotted parts, is refused before parsing.
Result<TabConfig> parse_tab_config_toml(std::string_view text);

} // namespace qov::records
