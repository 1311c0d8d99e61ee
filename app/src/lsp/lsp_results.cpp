// app/src/lsp/lsp_results.cpp
#include "app/src/lsp/lsp_results.hpp"

#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/src/text.hpp"

namespace qov::lsp {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Takes both letter cases. The -1 for anything else lets the caller tell a malformed escape from
// the digit zero.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The library stores an integer as signed or unsigned depending on how it was made, so both forms
// are tried. A float such as 3.0 is refused even though its value is whole.
std::optional<std::uint64_t> non_negative(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// The returned pointer refers into the given object, so it is good only while that JSON lives
// unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

constexpr std::size_t kHoverLines = 8, kHoverBytes = 500;

} // namespace

std::string path_to_file_uri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : path) {
        // The unsigned form keeps the table index in range for bytes above 127. Byte 0xC3 splits
        // into 12 and 3, which gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string file_uri_to_path(std::string_view uri) {
    if (uri.starts_with("file://")) uri.remove_prefix(7);
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied literally.
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int high = hex_value(uri[i + 1]), low = hex_value(uri[i + 2]);
            if (high >= 0 && low >= 0) {
                path += static_cast<char>(high * 16 + low);
                // Together with the loop's own step this passes the whole escape, so decoded
                // output is never decoded again: "%2541" becomes "%41", not "A".
                i += 2;
                continue;
            }
        }
        path += uri[i];
    }
    return path;
}

std::string lsp_language_id(std::string_view extension) {
    static const std::array<std::pair<std::string_view, std::string_view>, 18> kIds{{
        {"c", "c"}, {"h", "c"}, {"cc", "cpp"}, {"cpp", "cpp"}, {"hpp", "cpp"}, {"rs", "rust"}, {"py", "python"},
        {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"jsx", "javascriptreact"},
        {"ts", "typescript"}, {"mts", "typescript"}, {"tsx", "typescriptreact"}, {"go", "go"}, {"md", "markdown"},
        {"json", "json"}, {"toml", "toml"},
    }};
    for (const auto& [ext, id] : kIds)
        if (ext == extension) return std::string(id);
    return "plaintext";
}

std::optional<LspDiagnostic> read_lsp_diagnostic(const nlohmann::json& element) {
    // Each step passes a null on to the next, so a break anywhere in range, start or line ends in
    // the one check of start_line.
    const nlohmann::json* range = member(element, "range");
    const nlohmann::json* start = range ? member(*range, "start") : nullptr;
    const nlohmann::json* line = start ? member(*start, "line") : nullptr;
    const std::optional<std::uint64_t> start_line = line ? non_negative(*line) : std::nullopt;
    if (!start_line) return std::nullopt;
    const nlohmann::json* severity = member(element, "severity");
    const nlohmann::json* message = member(element, "message");
    if (!message || !message->is_string()) return std::nullopt;
    // A severity that is negative or not an integer counts as 1, the same as an absent one.
    return LspDiagnostic{message->get<std::string>(), *start_line + 1,
                         severity ? non_negative(*severity).value_or(1) : 1};
}

std::optional<std::string> hover_item_text(const nlohmann::json& item) {
    if (item.is_string()) return item.get<std::string>();
    if (const nlohmann::json* value = member(item, "value"); value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> lsp_hover_text(const nlohmann::json& response) {
    const nlohmann::json* result = member(response, "result");
    const nlohmann::json* contents = result ? member(*result, "contents") : nullptr;
    if (!contents) return std::nullopt;
    std::string text;
    if (contents->is_array()) {
        // A separate flag is needed because a first part may be an empty string and must still be
        // followed by a newline. Items without text add neither text nor a newline.
        bool first = true;
        for (const nlohmann::json& item : *contents)
            if (std::optional<std::string> part = hover_item_text(item)) {
                if (!first) text += '\n';
                text += *part;
                first = false;
            }
    } else if (std::optional<std::string> whole = hover_item_text(*contents)) {
        text = std::move(*whole);
    } else {
        return std::nullopt;
    }
    // These views point into text, which must not change until the lines are joined.
    std::vector<std::string_view> kept;
    std::string_view rest = text;
    while (!rest.empty() && kept.size() < kHoverLines) {
        // The last line has no newline, so find() gives npos and the minimum turns that into the
        // remaining length. The next minimum keeps the removal from running past the end.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view bare = platform::trim_ascii(line);
        // Only the fence line itself goes; the code between fences stays. Skipped lines do not use
        // up the kHoverLines allowance, while blank ones do.
        if (bare.starts_with("```") || bare == "---") continue;
        kept.push_back(line);
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += kept[i];
    }
    const std::string_view out = platform::trim_ascii(joined);
    if (out.empty()) return std::nullopt;
    if (out.size() <= kHoverBytes) return std::string(out);
    // The ellipsis takes three bytes on top of the kHoverBytes limit.
    return std::string(platform::utf8_head(out, kHoverBytes)) + "\xE2\x80\xA6";
}

std::optional<DefinitionTarget> parse_definition_result(const nlohmann::json& response) {
    const nlohmann::json* result = member(response, "result");
    if (!result) return std::nullopt;
    // A server may answer with one location or an array of them. An empty array means no
    // definition, and indexing it would be invalid.
    if (result->is_array()) {
        if (result->empty()) return std::nullopt;
        result = &(*result)[0];
    }
    const nlohmann::json* uri = member(*result, "uri");
    // A location uses "uri" and "range", a location link the "target" names. The selection range
    // is tried before the full one because it marks the symbol's name rather than its whole body.
    if (!uri) uri = member(*result, "targetUri");
    if (!uri || !uri->is_string()) return std::nullopt;
    const nlohmann::json* range = member(*result, "range");
    if (!range) range = member(*result, "targetSelectionRange");
    if (!range) range = member(*result, "targetRange");
    const nlohmann::json* start = range ? member(*range, "start") : nullptr;
    const nlohmann::json* line = start ? member(*start, "line") : nullptr;
    const std::optional<std::uint64_t> start_line = line ? non_negative(*line) : std::nullopt;
    const std::string& text = uri->get_ref<const std::string&>();
    // file_uri_to_path() passes text with another scheme through, so the check here keeps such an
    // address from being returned as a file path.
    if (!start_line || text.size() <= 6 || !text.starts_with("file://")) return std::nullopt;
    return DefinitionTarget{file_uri_to_path(text), *start_line + 1};
}

} // namespace qov::lsp
