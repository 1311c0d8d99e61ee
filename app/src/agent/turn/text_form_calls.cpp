// app/src/agent/turn/text_form_calls.cpp
#include "app/src/agent/turn/text_form_calls.hpp"

#include "app/src/agent/text/tool_text.hpp"

#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

// Finds a tool call that a model wrote as plain text in its answer. parse_text_tool_calls returns
// the call and has_text_tool_call only tells whether one seems to be there; both first pass the
// answer through examinable and stage_one, which wants well-formed JSON. After that they look
// inside a tag pair or behind a marker, where from_source also accepts looser forms. A call is
// returned only for a name in the given tools. The helpers pass views into the caller's answer,
// while the returned call owns its strings.
constexpr std::size_t kMinAnswer = 2;
// Both limits count bytes of the trimmed answer and are inclusive: 8000 bytes are still examined,
// 8001 are not.
constexpr std::size_t kMaxAnswer = 8'000;
// A candidate must be most of the answer, so that a small example inside a
// long explanation is not taken for a call.
constexpr double kCandidateShare = 0.6;

constexpr std::string_view kFence = "```";
constexpr std::string_view kTagOpen = "<tool_call>";
constexpr std::string_view kTagClose = "</tool_call>";
// Tried in this order, not by position in the text. No closing marker is looked for.
constexpr std::array<std::string_view, 3> kMarkers = {
    "<\uFF5C\uFF5CDSML\uFF5C\uFF5Ctool_calls>",
    "<\uFF5Ctool\u2581calls\u2581begin\uFF5C>",
    "<\uFF5Ctool\u2581call\u2581begin\uFF5C>",
};
// The only keys a JSON object may have at its top level to count as a call.
constexpr std::array<std::string_view, 8> kCallKeys = {"id",        "type",      "index",      "name",
                                                       "function",  "arguments", "parameters", "args"};
// On a "key: value" line these describe the call itself, so they are never taken as a tool's
// argument.
constexpr std::array<std::string_view, 7> kReservedLineKeys = {"id",        "name",      "type",      "args",
                                                               "function",  "arguments", "parameters"};

// The one argument a bare line can stand for, as in "grep foo". Tools not listed here need "key:
// value" lines or a JSON object.
std::optional<std::string_view> main_argument(std::string_view tool) {
    static const std::map<std::string_view, std::string_view> kMain = {
        {"grep", "pattern"},    {"find_files", "pattern"}, {"list_dir", "path"},
        {"read_file", "path"},  {"web_search", "query"},   {"run_command", "command"},
    };
    auto found = kMain.find(tool);
    if (found == kMain.end()) return std::nullopt;
    return found->second;
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

// Letters and digits of any script count, so a tool name directly after "é" is part of a longer
// word.
bool is_word_code(UChar32 code) { return code == '_' || u_isalpha(code) || u_isdigit(code); }

const auto* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Steps back over one whole UTF-8 code point, not one byte. Malformed bytes give a negative code
// and count as a word boundary, as does the start of the text.
bool word_char_before(std::string_view text, std::size_t at) {
    if (at == 0) return false;
    auto index = static_cast<std::int32_t>(at);
    UChar32 code = 0;
    U8_PREV(bytes_of(text), 0, index, code);
    return code >= 0 && is_word_code(code);
}

bool word_char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    auto index = static_cast<std::int32_t>(at);
    UChar32 code = 0;
    U8_NEXT(bytes_of(text), index, static_cast<std::int32_t>(text.size()), code);
    return code >= 0 && is_word_code(code);
}

// A hit inside a longer word is passed over and the search goes on one byte later: "grep" in
// "egrep grep" is refused at 1, after the "e", and found at 6.
std::optional<std::size_t> whole_word_at(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        if (!word_char_before(text, at) && !word_char_at(text, at + word.size())) return at;
    }
    return std::nullopt;
}

bool holds_known_word(std::string_view text, const KnownToolNames& known) {
    for (const std::string& name : known)
        if (whole_word_at(text, name)) return true;
    return false;
}

// A block starts on the line after its opening fence, which drops a language tag:
// "```json\n{}\n```" gives "{}\n". A fence that is never closed yields no block.
std::vector<std::string_view> fenced_blocks(std::string_view text) {
    std::vector<std::string_view> blocks;
    std::size_t at = 0;
    while (true) {
        std::size_t open = text.find(kFence, at);
        if (open == std::string_view::npos) break;
        std::size_t line_end = text.find('\n', open + kFence.size());
        if (line_end == std::string_view::npos) break;
        std::size_t close = text.find(kFence, line_end + 1);
        if (close == std::string_view::npos) break;
        blocks.push_back(text.substr(line_end + 1, close - line_end - 1));
        // Moving past the closing fence keeps it from being read as the next opening one.
        at = close + kFence.size();
    }
    return blocks;
}

// Counts braces from the first "{" to its partner, leaving out those in strings, so {"a":"}"}
// comes back whole. If that first brace is never closed the result is none; later ones are not
// tried.
std::optional<std::string_view> first_json_object(std::string_view text) {
    std::size_t start = text.find('{');
    if (start == std::string_view::npos) return std::nullopt;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return text.substr(start, i - start + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> tag_body(std::string_view text) {
    std::size_t open = text.find(kTagOpen);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t body = open + kTagOpen.size();
    std::size_t close = text.find(kTagClose, body);
    if (close == std::string_view::npos) return std::nullopt;
    return text.substr(body, close - body);
}

std::optional<std::string_view> marker_tail(std::string_view text) {
    for (std::string_view marker : kMarkers) {
        std::size_t at = text.find(marker);
        if (at != std::string_view::npos) return text.substr(at + marker.size());
    }
    return std::nullopt;
}

nlohmann::json parse_strict(std::string_view text) { return platform::parse_json_bounded(text); }

// The replace handler matters because the text comes from a model: on invalid UTF-8 the default
// one makes dump throw.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Arguments given as a string are passed on as they stand; dumping them would quote and escape
// them a second time.
std::string arguments_text(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : compact(value);
}

KnownToolNames known_names(const std::vector<nlohmann::json>& tools) {
    const std::vector<std::string> names = text::tool_names(tools);
    return {names.begin(), names.end()};
}

// The trimmed answer when it may be examined at all.
std::optional<std::string_view> examinable(std::string_view answer, const KnownToolNames& known) {
    // With no tool names nothing could match, so such an answer is turned away as well.
    std::string_view trimmed = platform::trim_unicode(answer);
    if (trimmed.size() < kMinAnswer || trimmed.size() > kMaxAnswer || known.empty()) return std::nullopt;
    return trimmed;
}

// Tries the whole answer, then the fenced blocks, then the first JSON object; the first one that
// parses and is a call wins.
std::optional<TextToolCall> stage_one(std::string_view trimmed, const KnownToolNames& known) {
    std::vector<std::string_view> candidates{trimmed};
    for (std::string_view block : fenced_blocks(trimmed)) candidates.push_back(block);
    if (auto object = first_json_object(trimmed)) candidates.push_back(*object);
    // In a trimmed answer of 100 bytes a candidate needs at least 60, measured after its own
    // trimming. The whole answer always passes.
    const double least = kCandidateShare * static_cast<double>(trimmed.size());
    for (std::string_view candidate : candidates) {
        candidate = platform::trim_unicode(candidate);
        if (static_cast<double>(candidate.size()) < least) continue;
        nlohmann::json value = parse_strict(candidate);
        if (value.is_discarded()) continue;
        if (auto call = tool_call_from_json(value, known)) return call;
    }
    return std::nullopt;
}

// Keeps only word characters, so quotes, bullets and emphasis around a key vanish: - **path**
// becomes path. Case is kept, and malformed bytes are dropped.
std::string normalize_key(std::string_view key) {
    key = platform::trim_unicode(key);
    std::string word;
    const auto length = static_cast<std::int32_t>(key.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 code = 0;
        U8_NEXT(bytes_of(key), at, length, code);
        if (code >= 0 && is_word_code(code)) word.append(key.substr(static_cast<std::size_t>(start), at - start));
    }
    return word;
}

std::string clean_value(std::string_view value) {
    value = platform::trim_unicode(value);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    // The second trim removes spaces that stood inside the quotes.
    return std::string(platform::trim_unicode(value));
}

// Returns the value from the first usable line. For grep, the lines "grep" and "pattern: foo" give
// "foo": the first is empty once the name is cut off, the second has the main key. "grep foo"
// gives the same.
std::optional<std::string> main_value(std::string_view source, std::string_view name, std::string_view main_key) {
    for (std::string_view raw : platform::split_at_newlines(source)) {
        std::string_view line = platform::trim_unicode(raw);
        if (line.empty() || line.front() == '<' || line.starts_with(kFence)) continue;
        if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string key = normalize_key(line.substr(0, colon));
            if (is_one_of(key, kReservedLineKeys)) continue;
            if (key == main_key) {
                std::string value = clean_value(line.substr(colon + 1));
                if (!value.empty()) return value;
            }
        }
        // A colon alone does not make a key: for run_command, the line "echo a: b" arrives here
        // and is taken whole.
        std::string_view whole = line;
        if (whole.starts_with(name)) whole = platform::trim_unicode(whole.substr(name.size()));
        std::string value = clean_value(whole);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

// Splits each line at its first colon, so "path: C:/x" gives "C:/x". Every value becomes a JSON
// string, and a repeated key keeps its last value.
std::optional<nlohmann::json> key_value_lines(std::string_view source) {
    nlohmann::json object = nlohmann::json::object();
    for (std::string_view raw : platform::split_at_newlines(source)) {
        std::size_t colon = raw.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key = normalize_key(raw.substr(0, colon));
        std::string value = clean_value(raw.substr(colon + 1));
        if (key.empty() || value.empty() || is_one_of(key, kReservedLineKeys)) continue;
        object[key] = value;
    }
    if (object.empty()) return std::nullopt;
    return object;
}

std::optional<TextToolCall> from_source(std::string_view source, const KnownToolNames& known) {
    std::optional<std::string_view> object_text = first_json_object(source);
    // A discarded value stands for both no object and one that does not parse, so the checks below
    // need no third case.
    nlohmann::json object = object_text ? parse_strict(*object_text) : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!object.is_discarded())
        if (auto call = tool_call_from_json(object, known)) return call;

    const std::string* name = nullptr;
    std::size_t earliest = std::string_view::npos;
    for (const std::string& candidate : known) {
        auto at = whole_word_at(source, candidate);
        // The name that comes first in the text wins, whatever the order of the set: in
        // "read_file" followed by "path: grep.txt" both names are whole words, but read_file
        // stands earlier.
        if (at && *at < earliest) {
            earliest = *at;
            name = &candidate;
        }
    }
    if (!name) return std::nullopt;
    // The object was not a call by itself, so next to a tool name it is taken as the arguments, in
    // its original text. It can only be an object if object_text was found.
    if (object.is_object()) return TextToolCall{*name, std::string(*object_text)};
    if (auto main_key = main_argument(*name)) {
        auto value = main_value(source, *name, *main_key);
        // A tool with a main argument ends here without one; its lines are not tried as key and
        // value pairs.
        if (!value) return std::nullopt;
        return TextToolCall{*name, compact(nlohmann::json{{std::string(*main_key), *value}})};
    }
    if (auto lines = key_value_lines(source)) return TextToolCall{*name, compact(*lines)};
    return std::nullopt;
}

} // namespace

// One key outside kCallKeys refuses the object, which keeps ordinary JSON from passing as a call:
// {"name":"grep","path":"x"} fails on "path". Only the top level is checked this way, not the
// object under "function".
std::optional<TextToolCall> tool_call_from_json(const nlohmann::json& value, const KnownToolNames& known) {
    if (!value.is_object() || value.empty()) return std::nullopt;
    for (const auto& [key, member] : value.items())
        if (!is_one_of(key, kCallKeys)) return std::nullopt;
    auto named = [&](const nlohmann::json& holder) -> std::optional<std::string> {
        auto name = holder.find("name");
        if (name == holder.end() || !name->is_string() || !known.contains(name->get_ref<const std::string&>()))
            return std::nullopt;
        return name->get<std::string>();
    };
    // Once "function" is an object it decides alone; a name beside it is not used. If it is
    // anything else, the flat form below is tried.
    if (auto function = value.find("function"); function != value.end() && function->is_object()) {
        auto name = named(*function);
        if (!name) return std::nullopt;
        auto args = function->find("arguments");
        // The nested form may leave out its arguments and gets "{}"; the flat form without any
        // argument key is no call.
        return TextToolCall{*name, args == function->end() ? "{}" : arguments_text(*args)};
    }
    auto name = named(value);
    if (!name) return std::nullopt;
    for (const char* key : {"arguments", "parameters", "args"}) {
        if (auto args = value.find(key); args != value.end()) return TextToolCall{*name, arguments_text(*args)};
    }
    return std::nullopt;
}

std::optional<TextToolCall> parse_text_tool_calls(std::string_view answer, const std::vector<nlohmann::json>& tools) {
    const KnownToolNames known = known_names(tools);
    auto trimmed = examinable(answer, known);
    if (!trimmed) return std::nullopt;
    if (auto call = stage_one(*trimmed, known)) return call;
    // The tag pair goes first, and the marker is still tried when the tag's body yields no call.
    for (auto source : {tag_body(*trimmed), marker_tail(*trimmed)}) {
        if (!source) continue;
        if (auto call = from_source(platform::trim_unicode(*source), known)) return call;
    }
    return std::nullopt;
}

// Looser than parse_text_tool_calls: inside a tag or after a marker a known name is enough.
// "<tool_call>grep</tool_call>" is true here, yet parses to nothing because grep has no pattern.
bool has_text_tool_call(std::string_view answer, const std::vector<nlohmann::json>& tools) {
    const KnownToolNames known = known_names(tools);
    auto trimmed = examinable(answer, known);
    if (!trimmed) return false;
    if (stage_one(*trimmed, known)) return true;
    if (auto body = tag_body(*trimmed); body && holds_known_word(*body, known)) return true;
    if (auto tail = marker_tail(*trimmed); tail && holds_known_word(*tail, known)) return true;
    return false;
}

} // namespace qov::agent::turn
