// app/src/tab_configs/layout.cpp
#include "app/src/tab_configs/layout.hpp"

#include <algorithm>
#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/src/text.hpp"
#include "shell/src/shell_quote.hpp"

namespace qov::tab_configs {
namespace fs = std::filesystem;
namespace {

bool is_blank(std::string_view text) { return platform::trim_ascii(text).empty(); }

std::optional<fs::path> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !platform::is_valid_utf8(value)) return std::nullopt;
    return fs::path(value);
}

// One resolution: the index, the inputs, and what the walk has used so far.
struct Resolver {
    std::map<std::string_view, const records::PaneNode*> by_id;
    const fs::path& session_dir;
    const ParamValues& values;
    const std::map<std::string, records::Param>& params;
    bool focus_taken = false;
    std::vector<std::string_view> path;  // ids from the root to the node being resolved
    std::size_t leaves = 0;
    bool too_big = false;

    std::optional<LayoutNode> resolve(const records::PaneNode& pane) {
        if (too_big) return std::nullopt;
        if (path.size() + 1 > kMaxLayoutDepth) {
            too_big = true;
            return std::nullopt;
        }
        if (pane.split && pane.children) return resolve_split(pane);
        return resolve_leaf(pane);
    }

    std::optional<LayoutNode> resolve_split(const records::PaneNode& pane) {
        const std::vector<std::string>& ids = *pane.children;
        if (ids.size() < 2) return std::nullopt;
        path.push_back(pane.id);
        LayoutSplit split{*pane.split, {}};
        for (const std::string& id : ids) {
            if (std::find(path.begin(), path.end(), id) != path.end()) continue;  // a cycle
            auto found = by_id.find(id);
            if (found == by_id.end()) continue;
            if (std::optional<LayoutNode> child = resolve(*found->second)) split.children.push_back(std::move(*child));
            if (too_big) break;
        }
        path.pop_back();
        if (too_big || split.children.size() < 2) return std::nullopt;
        return LayoutNode{std::move(split)};
    }

    std::optional<LayoutNode> resolve_leaf(const records::PaneNode& pane) {
        if (++leaves > kMaxLayoutLeaves) {
            too_big = true;
            return std::nullopt;
        }
        LayoutLeaf leaf;
        leaf.directory = pane.directory ? resolve_pane_dir(substitute_params(*pane.directory, values), session_dir)
                                        : session_dir;
        if (pane.commands) {
            std::string joined;
            for (const std::string& entry : *pane.commands) {
                // An entry left blank by its values runs nothing, quoted or not.
                if (is_blank(substitute_params(entry, values))) continue;
                std::string command = substitute_command_params(entry, values, params);
                if (!joined.empty()) joined += " && ";
                joined += command;
            }
            if (!joined.empty()) leaf.command = std::move(joined);
        }
        if (pane.is_focused.value_or(false) && !focus_taken) {
            leaf.focused = true;
            focus_taken = true;
        }
        leaf.type = pane.type.value_or(records::PaneType::Terminal);
        return LayoutNode{std::move(leaf)};
    }
};

std::string placeholder(std::string_view name) { return "{{" + std::string(name) + "}}"; }

bool is_safe_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._/-+@,=%").find(c) != std::string_view::npos;
}

// How a placeholder sits in a command: not at all, only inside quotes (single
// or double, as sh reads them), or somewhere outside them.
enum class PlaceholderReach : std::uint8_t { None, Quoted, Unquoted };

PlaceholderReach placeholder_reach(std::string_view command, std::string_view key) {
    PlaceholderReach reach = PlaceholderReach::None;
    char quote = 0;  // the open quote, as sh reads the text
    for (std::size_t i = 0; i < command.size();) {
        if (command.substr(i).starts_with(key)) {
            if (quote == 0) return PlaceholderReach::Unquoted;
            reach = PlaceholderReach::Quoted;
            i += key.size();
            continue;
        }
        const char c = command[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
        } else if (c == '\\') {
            // An escaped character is no quote; a placeholder right after the
            // backslash is still looked at.
            if (i + 1 < command.size() && !command.substr(i + 1).starts_with(key)) ++i;
        } else if (quote == '"') {
            if (c == '"') quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
        ++i;
    }
    return reach;
}

// A text value where a command's placeholder sits: as one shell word
// outside quotes, its quotes closed and reopened inside single quotes, and
// $ ` " \ escaped inside double quotes, so it stays one word of plain text.
std::string quoted_for(char quote, std::string_view value) {
    if (quote == 0) return shell::shell_quote_word(value);
    std::string out;
    for (char c : value) {
        if (quote == '\'' && c == '\'') out += "'\\''";
        else if (quote == '"' && std::string_view("$`\"\\").find(c) != std::string_view::npos) (out += '\\') += c;
        else out += c;
    }
    return out;
}

// One parameter's placeholders of `command` replaced, reading the command's
// quotes as sh does. A backslash outside quotes right before a placeholder
// would escape the value's opening quote: it is dropped, as it has nothing
// of its own to escape.
std::string substitute_one(std::string_view command, std::string_view key, std::string_view value, bool is_text) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < command.size();) {
        if (command.substr(i).starts_with(key)) {
            out += is_text ? quoted_for(quote, value) : std::string(value);
            i += key.size();
            continue;
        }
        const char c = command[i];
        if (c == '\\' && quote != '\'' && command.substr(i + 1).starts_with(key)) {
            if (!is_text || quote != 0) out += c;
            ++i;
            continue;
        }
        out += c;
        if (quote == '\'') {
            if (c == '\'') quote = 0;
        } else if (c == '\\' && i + 1 < command.size()) {
            out += command[++i];
        } else if (quote == '"') {
            if (c == '"') quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
        ++i;
    }
    return out;
}

} // namespace

std::string substitute_command_params(std::string_view command, const ParamValues& values,
                                      const std::map<std::string, records::Param>& params) {
    std::string out(command);
    for (const auto& [name, value] : values) {
        const auto param = params.find(name);
        const bool is_text = param == params.end() || param->second.type == records::ParamType::Text;
        out = substitute_one(out, placeholder(name), value, is_text);
    }
    return out;
}

fs::path home_dir_or_dot() {
    if (std::optional<fs::path> home = unicode_env("HOME")) return *home;
    if (std::optional<fs::path> profile = unicode_env("USERPROFILE")) return *profile;
    return ".";
}

std::string substitute_params(std::string_view text, const ParamValues& values) {
    std::string out(text);
    for (const auto& [name, value] : values) {
        const std::string key = placeholder(name);
        std::string next;
        std::size_t from = 0;
        for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, from)) {
            next.append(out, from, at - from);
            next += value;
            from = at + key.size();
        }
        if (from == 0) continue;  // no occurrence
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

fs::path resolve_pane_dir(std::string_view configured, const fs::path& session_dir) {
    const std::string_view text = platform::trim_ascii(configured);
    if (text.empty()) return session_dir;
    if (text == "~") return home_dir_or_dot();
    if (text.starts_with("~/")) return home_dir_or_dot() / text.substr(2);
    if (text.starts_with('/')) return fs::path(text);
    return session_dir / text;
}

std::optional<ResolvedTabLayout> resolve_tab_layout(const records::TabConfig& config, const fs::path& session_dir,
                                                    const ParamValues& values) {
    if (config.panes.empty()) return std::nullopt;
    Resolver resolver{{}, session_dir, values, config.params};
    for (const records::PaneNode& pane : config.panes) resolver.by_id[pane.id] = &pane;  // the later entry wins
    std::optional<LayoutNode> root = resolver.resolve(config.panes.front());
    if (!root || resolver.too_big) return std::nullopt;
    ResolvedTabLayout layout{config.color, std::nullopt, std::move(*root)};
    if (config.title) layout.title = substitute_params(*config.title, values);
    return layout;
}

bool is_command_safe_branch(std::string_view value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    for (std::int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            if (!is_safe_ascii(static_cast<char>(bytes[i]))) return false;
            ++i;
            continue;
        }
        UChar32 code = 0;
        U8_NEXT(bytes, i, length, code);
        // Letters of any script are plain words to a shell.
        if (code < 0 || !(u_isalpha(code) || u_isdigit(code))) return false;
    }
    return true;
}

std::optional<std::string> unsafe_param_message(const records::TabConfig& config, const ParamValues& values) {
    for (const auto& [name, param] : config.params) {
        if (param.type == records::ParamType::Text) continue;
        auto value = values.find(name);
        if (value == values.end()) continue;
        const std::string key = placeholder(name);
        PlaceholderReach reach = PlaceholderReach::None;
        for (const records::PaneNode& pane : config.panes)
            if (pane.commands)
                for (const std::string& entry : *pane.commands) reach = std::max(reach, placeholder_reach(entry, key));
        // Inside another value it lands wherever that one does.
        for (const auto& [other, other_value] : values)
            if (other != name && other_value.find(key) != std::string::npos) reach = PlaceholderReach::Unquoted;
        if (reach == PlaceholderReach::None) continue;
        const std::string& text = value->second;
        if (param.type == records::ParamType::Branch) {
            if (!is_command_safe_branch(text))
                return "The branch “" + text + "” cannot be put into a command safely; choose another.";
            continue;
        }
        // Folder names hold blanks often: they are fine where the template
        // quotes the placeholder itself.
        std::string without_blanks = text;
        if (reach == PlaceholderReach::Quoted) std::erase(without_blanks, ' ');
        if (!is_command_safe_branch(without_blanks))
            return "The repository “" + text + "” cannot be put into a command safely; choose another.";
    }
    return std::nullopt;
}

} // namespace qov::tab_configs
