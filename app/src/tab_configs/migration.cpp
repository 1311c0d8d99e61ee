// app/src/tab_configs/migration.cpp
#include "app/src/tab_configs/migration.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "app/src/records/tab_config.hpp"
#include "app/src/tab_configs/store.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/text.hpp"

namespace qov::tab_configs {
namespace fs = std::filesystem;
namespace {

// An older built-in file as it was shipped.
struct LegacyBuiltin {
    // Compared exactly with the file's name; it also picks the migration step.
    std::string_view file_name;
    // A parsed name that differs from this one is the user's own and is carried over.
    std::string_view name;
    // In file order, since has_builtin_shape compares them position by position.
    std::vector<std::string_view> pane_ids;
    std::vector<std::string_view> params;
};

const std::array<LegacyBuiltin, 3>& legacy_builtins() {
    static const std::array<LegacyBuiltin, 3> kBuiltins{{
        {"claude_in_repo.toml", "Claude in repo", {"main"}, {"project"}},
        {"new_claude_session.toml", "New Claude session", {"main"}, {}},
        {"agent_local_server.toml", "Agent + local server", {"root", "agent", "server"}, {}},
    }};
    return kBuiltins;
}

// The structure an older built-in had: the same pane ids, the same
// parameters, and leaves that run nothing but a single "claude".
bool has_builtin_shape(const records::TabConfig& config, const LegacyBuiltin& builtin) {
    // The sizes must agree before the loop below may index pane_ids by the position in panes.
    if (config.panes.size() != builtin.pane_ids.size()) return false;
    for (std::size_t i = 0; i < config.panes.size(); ++i)
        if (config.panes[i].id != builtin.pane_ids[i]) return false;
    if (config.params.size() != builtin.params.size()) return false;
    // With equal counts, finding each expected name proves that there are no additional
    // parameters.
    for (std::string_view name : builtin.params)
        if (!config.params.contains(std::string(name))) return false;
    bool runs_claude = false;
    for (const records::PaneNode& pane : config.panes) {
        // Splits and panes without commands are passed over, but at least one leaf must run
        // "claude". A server pane with a command of its own makes the shape fail, so that file's
        // commands are not overwritten.
        if (pane.split || !pane.commands || pane.commands->empty()) continue;
        if (pane.commands->size() != 1 || pane.commands->front() != "claude") return false;
        runs_claude = true;
    }
    return runs_claude;
}

// Touches the file only when the old header stands at its very first byte. A file that cannot be
// read is left as it is.
void fix_header(const fs::path& path) {
    Result<std::string> text = platform::read_file_text(path);
    if (!text) return;
    const std::string legacy = legacy_header_line();
    if (!text->starts_with(legacy)) return;
    std::string fixed = std::string(kCurrentHeaderLine) + text->substr(legacy.size());
    (void)platform::write_file_atomic(path, fixed);
}

void append_escaped_control(std::string& out, unsigned char c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

} // namespace

// Holds no line end, so fix_header keeps whatever follows the header on disk.
std::string legacy_header_line() { return "# " + std::string(kLegacyProductWord) + " / Qov Tab Config"; }

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final line
// feed adds no empty line. A last line without a line feed keeps its carriage return.
std::vector<std::string_view> split_config_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Both marks are required, so a "# Docs:" comment that points elsewhere stays. Indentation does
// not matter.
bool is_doc_comment_line(std::string_view line) {
    const std::string_view t = platform::trim_ascii(line);
    return t.size() >= 7 && t.starts_with("# Docs:") && t.find("/terminal/sessions/tab-configs") != std::string_view::npos;
}

void clean_doc_comments(const fs::path& path) {
    Result<std::string> text = platform::read_file_text(path);
    if (!text) return;
    const std::vector<std::string_view> lines = split_config_lines(*text);
    // Without such a comment nothing is written, so the file keeps its bytes, CRLF line ends
    // included.
    if (std::none_of(lines.begin(), lines.end(), is_doc_comment_line)) return;
    std::string cleaned;
    // A flag, because testing `cleaned` for emptiness would lose the line feed after a blank first
    // line.
    bool first = true;
    for (std::string_view line : lines) {
        if (is_doc_comment_line(line)) continue;
        if (!first) cleaned += '\n';
        cleaned += line;
        first = false;
    }
    // Splitting dropped the information whether the last line was ended; it is restored from the
    // original text.
    if (text->ends_with('\n')) cleaned += '\n';
    (void)platform::write_file_atomic(path, cleaned);
}

std::string toml_quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Unsigned, so that the bytes of UTF-8 characters do not compare as negative and get
        // escaped as control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            // TOML allows neither other control characters nor DEL raw.
            if (c < 0x20 || c == 0x7F) append_escaped_control(out, c);
            else out += ch;
        }
    }
    out += '"';
    return out;
}

// Works line by line on the template, so its comments and order survive. Only lines spelled with
// exactly one blank on each side of "=" are recognised, and each output line ends in a line feed.
std::string rewrite_tab_config_text(std::string_view text, const std::optional<std::string>& name_override,
                                    const PaneDirectories& pane_directories) {
    std::string out;
    bool inside_panes = false;
    std::optional<std::string> pane_id;
    for (std::string_view line : split_config_lines(text)) {
        const std::string_view t = platform::trim_ascii(line);
        if (t.starts_with("[[panes]]")) {
            inside_panes = true;
            // Forgets the previous pane's id, so a directory line is replaced only when its own
            // pane's id stands above it.
            pane_id.reset();
        }
        if (t.starts_with("id = ")) {
            // Skips the five characters of "id = " and then the quotes: id = "main" gives main.
            std::string_view id = platform::trim_ascii(t.substr(5));
            while (!id.empty() && id.front() == '"') id.remove_prefix(1);
            while (!id.empty() && id.back() == '"') id.remove_suffix(1);
            pane_id = std::string(id);
        }
        // Limited to the part before the first pane, so that a "name = " line further down is not
        // taken for the configuration's name.
        if (!inside_panes && name_override && t.starts_with("name = ")) {
            out += "name = " + toml_quote(*name_override) + "\n";
            continue;
        }
        if (t.starts_with("directory = ") && pane_id) {
            auto pair = std::find_if(pane_directories.begin(), pane_directories.end(),
                                     [&](const auto& entry) { return entry.first == *pane_id; });
            // A pane without an entry keeps the template's own directory line.
            if (pair != pane_directories.end()) {
                out += "directory = " + toml_quote(pair->second) + "\n";
                continue;
            }
        }
        out += line;
        out += '\n';
    }
    return out;
}

// Replaces an unchanged older built-in by its successor, keeping the user's name and directories.
// In each case where that does not apply or fails partway, it falls back to correcting the header
// alone.
void migrate_tab_config_file(const fs::path& path) {
    const std::string file_name = path.filename().string();
    const auto& builtins = legacy_builtins();
    const auto builtin = std::find_if(builtins.begin(), builtins.end(),
                                      [&](const LegacyBuiltin& b) { return b.file_name == file_name; });
    if (builtin == builtins.end()) return fix_header(path);

    Result<std::string> text = platform::read_file_text(path);
    if (!text) return fix_header(path);
    Result<records::TabConfig> parsed = records::parse_tab_config_toml(*text);
    if (!parsed || !has_builtin_shape(*parsed, *builtin)) return fix_header(path);
    const records::TabConfig& config = *parsed;

    // Looked up before the file is removed or renamed, while the marker can still be compared with
    // this path.
    const std::optional<fs::path> marker = read_default_tab_config();
    const bool is_default = marker && platform::same_path(*marker, path);
    std::optional<std::string> name_override;
    if (config.name != builtin->name) name_override = config.name;
    PaneDirectories directories;
    // "~" is not carried over, so such a pane takes the directory of the new template.
    for (const records::PaneNode& pane : config.panes)
        if (pane.directory && *pane.directory != "~") directories.emplace_back(pane.id, *pane.directory);

    std::error_code error;
    if (builtin->file_name == "claude_in_repo.toml") {
        // remove is true only when a file was really deleted, so after a failure the default stays
        // set.
        if (fs::remove(path, error) && is_default) set_default_tab_config(std::nullopt);
        return;
    }
    if (builtin->file_name == "new_claude_session.toml") {
        // The new name first: past the last numbered name the file stays as it is.
        const std::optional<fs::path> renamed = unique_tab_config_path(path.parent_path(), "agent_session");
        if (!renamed) return fix_header(path);
        const std::string rewritten = rewrite_tab_config_text(kAgentSessionBuiltin, name_override, directories);
        // Written at the old path first and renamed afterwards, so a failure in either step still
        // leaves a file there. The default marker follows only once the rename has succeeded.
        if (!platform::write_file_atomic(path, rewritten)) return fix_header(path);
        fs::rename(path, *renamed, error);
        if (error) return fix_header(path);
        if (is_default) set_default_tab_config(*renamed);
        return fix_header(*renamed);
    }
    (void)platform::write_file_atomic(path, rewrite_tab_config_text(kAgentLocalServerBuiltin, name_override, directories));
    // This built-in keeps its path, so the default marker needs no change.
    fix_header(path);
}

} // namespace qov::tab_configs
