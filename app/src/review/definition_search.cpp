// app/src/review/definition_search.cpp
#include "app/src/review/definition_search.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "app/src/project/git_runner.hpp"
#include "platform/src/text.hpp"
#include "app/src/review/editor.hpp"
#include "app/src/project/git_runner.hpp"

namespace qov::review {

namespace {

// Turns a symbol into a likely definition by running one git grep, taking its first hit and
// describing that hit from its file. The hit line is cut at its NUL bytes into path, line number
// and code. The file is then read again through read_editor_file, and the comment lines directly
// above the hit are joined into a summary. When no comment is found or the file is refused, the
// hit's own code line is the summary.
constexpr std::size_t kSummaryBytes = 240;

// The whole text must be a number: "12" gives 12, while "", "+" and "12x" give nothing.
std::optional<std::uint64_t> parse_line_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text of a comment line, or nothing where the comment block ends.
std::optional<std::string_view> comment_text(std::string_view line) {
    line = platform::trim_ascii(line);
    if (line.starts_with("///") || line.starts_with("//!")) return platform::trim_ascii(line.substr(3));
    if (line.starts_with("//")) return platform::trim_ascii(line.substr(2));
    if (line.starts_with('*') || line.starts_with('#')) return platform::trim_ascii(line.substr(1));
    return std::nullopt;
}

} // namespace

std::string definition_summary(const std::string& file_text, std::uint64_t line, const std::string& code_line) {
    const std::vector<std::string_view> lines = platform::split_lines(file_text);
    std::vector<std::string_view> taken;
    if (line >= 2 && line <= lines.size())
        for (std::uint64_t i = line - 1; i >= 1; --i) {
            std::optional<std::string_view> text = comment_text(lines[i - 1]);
            if (!text) break;
            taken.push_back(*text);
        }
    std::string summary;
    // The lines were gathered from the bottom up, so they are joined in reverse to read in file
    // order.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!summary.empty()) summary += ' ';
        summary += *it;
    }
    summary = std::string(platform::trim_ascii(summary));
    if (summary.empty()) summary = code_line;
    // The limit counts bytes, and the three bytes of the ellipsis come on top of it.
    if (summary.size() > kSummaryBytes) summary = std::string(platform::utf8_head(summary, kSummaryBytes)) + "\xE2\x80\xA6";
    return summary;
}

std::optional<GrepDefinition> find_definition_by_grep(const std::filesystem::path& root, const std::string& symbol) {
    // The last group needs a non-word byte or the line's end, so "parse" does not match "fn
    // parse_all".
    const std::string pattern = "(fn|def|function|class|struct|enum|trait|type|impl)[ \t]+" + symbol + "([^A-Za-z0-9_]|$)";
    // --null: the path and the line number end in a NUL, so a path is read
    // as it is, also one holding ":".
    const std::optional<std::string> out = project::git_output(root, {"grep", "-n", "--null", "-E", "-e", pattern});
    if (!out) return std::nullopt;
    const std::vector<std::string_view> hits = platform::split_lines(*out);
    if (hits.empty()) return std::nullopt;
    const std::string_view hit = hits.front();
    const std::size_t first = hit.find('\0');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = hit.find('\0', first + 1);
    const std::string path(hit.substr(0, first));
    const std::optional<std::uint64_t> line =
        parse_line_number(hit.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    if (!line) return std::nullopt;
    const std::string code_line(second == std::string_view::npos ? std::string_view() : platform::trim_ascii(hit.substr(second + 1)));
    // Read as the editor reads: a regular file of bounded size, as text.
    EditorRead read = read_editor_file(root / path, 1);
    // A refused file leaves the text empty, which makes definition_summary fall back to code_line.
    const std::string text = read.text_or_refusal.index() == 0 ? std::move(std::get<0>(read.text_or_refusal)) : std::string();
    return GrepDefinition{path, definition_summary(text, *line, code_line), *line};
}

} // namespace qov::review
