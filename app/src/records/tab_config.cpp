// app/src/records/tab_config.cpp
#include "app/src/records/tab_config.hpp"

#include "app/src/records/record.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace qov::records {
namespace {

constexpr std::array<std::string_view, 3> kPaneTypeTexts{"terminal", "agent", "cloud"};
constexpr std::array<std::string_view, 2> kSplitTexts{"horizontal", "vertical"};
constexpr std::array<std::string_view, 3> kParamTypeTexts{"text", "branch", "repo"};

// The TOML parser recurses once per part of a dotted key or table header and
// overflows the stack on a few tens of thousands of them, so such files are
// refused before parsing. No real configuration comes near either bound.
constexpr std::size_t kMaxTabConfigBytes = 1024 * 1024;
constexpr std::size_t kMaxKeyParts = 256;

// The error texts are those of the JSON records, so a message reads the same
// whichever format the record came from.
Failure failure_at(const toml::node& where, std::string text) {
    const toml::source_position& at = where.source().begin;
    if (at) text += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    return fail(ErrorKind::Parse, std::move(text));
}

// What was found, in the words of the reader's type errors.
std::string describe(const toml::node& node) {
    if (const auto* s = node.as_string()) return describe_string(s->get());
    if (const auto* i = node.as_integer()) return describe_signed(i->get());
    if (const auto* f = node.as_floating_point()) return describe_float(f->get());
    if (const auto* b = node.as_boolean()) return std::string("boolean `") + (b->get() ? "true" : "false") + "`";
    if (node.is_array()) return "sequence";
    if (node.is_table()) return "map";
    return "datetime";
}

Failure invalid_type(const toml::node& node, std::string_view expected) {
    return failure_at(node, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const toml::node& node) {
    if (const auto* s = node.as_string()) return s->get();
    return invalid_type(node, "a string");
}

Result<bool> read_bool(const toml::node& node) {
    if (const auto* b = node.as_boolean()) return b->get();
    return invalid_type(node, "a boolean");
}

Result<std::size_t> read_usize(const toml::node& node) {
    const auto* i = node.as_integer();
    if (!i) return invalid_type(node, "usize");
    if (i->get() < 0) return failure_at(node, "invalid value: " + describe(node) + ", expected usize");
    return static_cast<std::size_t>(i->get());
}

Result<std::vector<std::string>> read_strings(const toml::node& node) {
    const auto* array = node.as_array();
    if (!array) return invalid_type(node, "a sequence");
    std::vector<std::string> out;
    for (const toml::node& element : *array) {
        auto text = read_string(element);
        if (!text) return text.error();
        out.push_back(std::move(*text));
    }
    return out;
}

// An enumeration is its text, or a table whose one key is the text and whose
// value is an empty table.
template <class E, std::size_t N>
Result<E> read_enum(const toml::node& node, const std::array<std::string_view, N>& texts) {
    std::string_view text;
    if (const auto* s = node.as_string()) {
        text = s->get();
    } else if (const auto* table = node.as_table()) {
        if (table->empty()) return failure_at(node, "wanted exactly 1 element, found 0 elements");
        if (table->size() > 1) return failure_at(node, "wanted exactly 1 element, more than 1 element");
        const auto entry = table->begin();  // the pair lives inside the iterator
        const auto* payload = entry->second.as_table();
        if (!payload || !payload->empty()) return failure_at(entry->second, "expected empty table");
        text = entry->first.str();
    } else {
        return failure_at(node, "wanted string or table");
    }
    const auto found = std::find(texts.begin(), texts.end(), text);
    if (found == texts.end()) return failure_at(node, unknown_variant_text(text, texts.data(), N));
    return static_cast<E>(found - texts.begin());
}

// One field of a record read from TOML: its key, whether a missing key fails,
// and how its value lands in the record.
template <class R>
struct Field {
    std::string_view key;
    bool is_required;
    Result<void> (*read)(const toml::node& value, R& record);
};

template <class T>
Result<void> assign(Result<T> value, T& slot) {
    if (!value) return value.error();
    slot = std::move(*value);
    return {};
}

template <class T>
Result<void> assign(Result<T> value, std::optional<T>& slot) {
    if (!value) return value.error();
    slot = std::move(*value);
    return {};
}

// Entries of a table in the order they stand in the text, so the first fault
// reported is the first one a reader of the file meets.
std::vector<std::pair<std::string_view, const toml::node*>> in_text_order(const toml::table& table) {
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    for (const auto& [key, value] : table) entries.emplace_back(key.str(), &value);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.second->source().begin;
        const auto& pb = b.second->source().begin;
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });
    return entries;
}

template <class R, std::size_t N>
Result<R> read_record_table(const toml::table& table, const std::array<Field<R>, N>& fields) {
    R record{};
    std::array<bool, N> is_seen{};
    for (const auto& [key, value] : in_text_order(table)) {
        const auto field = std::find_if(fields.begin(), fields.end(), [k = key](const Field<R>& f) { return f.key == k; });
        if (field == fields.end()) continue;
        const auto index = static_cast<std::size_t>(field - fields.begin());
        if (is_seen[index]) return failure_at(*value, "duplicate field `" + std::string(key) + "`");
        is_seen[index] = true;
        if (auto read = field->read(*value, record); !read) return read.error();
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!is_seen[i] && fields[i].is_required)
            return failure_at(table, "missing field `" + std::string(fields[i].key) + "`");
    return record;
}

template <class R, std::size_t N>
Result<R> read_record_array(const toml::array& array, const std::array<Field<R>, N>& fields,
                            std::string_view type_name) {
    const std::string expected = struct_expected_text("struct ", type_name, N);
    const auto count = array.size();
    const bool is_short = std::any_of(fields.begin() + std::min(count, N), fields.end(),
                                      [](const Field<R>& f) { return f.is_required; });
    if (is_short || count > N)
        return failure_at(array, invalid_length_text(count, expected));
    R record{};
    for (std::size_t i = 0; i < count; ++i)
        if (auto read = fields[i].read(*array.get(i), record); !read) return read.error();
    return record;
}

template <class R, std::size_t N>
Result<R> read_record(const toml::node& node, const std::array<Field<R>, N>& fields, std::string_view type_name) {
    if (const auto* table = node.as_table()) return read_record_table(*table, fields);
    if (const auto* array = node.as_array()) return read_record_array(*array, fields, type_name);
    return invalid_type(node, "struct " + std::string(type_name));
}

const std::array<Field<PaneNode>, 8> kPaneFields{{
    {"id", true, [](const toml::node& v, PaneNode& r) { return assign(read_string(v), r.id); }},
    {"type", false, [](const toml::node& v, PaneNode& r) { return assign(read_enum<PaneType>(v, kPaneTypeTexts), r.type); }},
    {"split", false, [](const toml::node& v, PaneNode& r) { return assign(read_enum<SplitDirection>(v, kSplitTexts), r.split); }},
    {"children", false, [](const toml::node& v, PaneNode& r) { return assign(read_strings(v), r.children); }},
    {"is_focused", false, [](const toml::node& v, PaneNode& r) { return assign(read_bool(v), r.is_focused); }},
    {"directory", false, [](const toml::node& v, PaneNode& r) { return assign(read_string(v), r.directory); }},
    {"commands", false, [](const toml::node& v, PaneNode& r) { return assign(read_strings(v), r.commands); }},
    {"shell", false, [](const toml::node& v, PaneNode& r) { return assign(read_string(v), r.shell); }},
}};

const std::array<Field<Param>, 3> kParamFields{{
    {"description", false, [](const toml::node& v, Param& r) { return assign(read_string(v), r.description); }},
    {"default", false, [](const toml::node& v, Param& r) { return assign(read_string(v), r.default_value); }},
    {"type", false, [](const toml::node& v, Param& r) { return assign(read_enum<ParamType>(v, kParamTypeTexts), r.type); }},
}};

Result<std::vector<PaneNode>> read_panes(const toml::node& node) {
    const auto* array = node.as_array();
    if (!array) return invalid_type(node, "a sequence");
    std::vector<PaneNode> panes;
    for (const toml::node& element : *array) {
        auto pane = read_record(element, kPaneFields, "PaneNode");
        if (!pane) return pane.error();
        panes.push_back(std::move(*pane));
    }
    return panes;
}

Result<std::map<std::string, Param>> read_params(const toml::node& node) {
    const auto* table = node.as_table();
    if (!table) return invalid_type(node, "a map");
    std::map<std::string, Param> params;
    for (const auto& [name, value] : in_text_order(*table)) {
        auto param = read_record(*value, kParamFields, "Param");
        if (!param) return param.error();
        params.emplace(std::string(name), std::move(*param));
    }
    return params;
}

const std::array<Field<TabConfig>, 5> kTabConfigFields{{
    {"name", true, [](const toml::node& v, TabConfig& r) { return assign(read_string(v), r.name); }},
    {"title", false, [](const toml::node& v, TabConfig& r) { return assign(read_string(v), r.title); }},
    {"color", false, [](const toml::node& v, TabConfig& r) { return assign(read_usize(v), r.color); }},
    {"panes", false, [](const toml::node& v, TabConfig& r) { return assign(read_panes(v), r.panes); }},
    {"params", false, [](const toml::node& v, TabConfig& r) { return assign(read_params(v), r.params); }},
}};

// Skips the string that opens at `pos` (basic or literal, single- or
// multi-line); `line` counts the line breaks passed. Returns the position
// after the closing quote, or the text's end when it never closes.
std::size_t skip_string(std::string_view text, std::size_t pos, std::size_t& line) {
    const char quote = text[pos];
    const bool is_multi_line = text.substr(pos, 3) == std::string(3, quote);
    const std::string_view closing = is_multi_line ? text.substr(pos, 3) : text.substr(pos, 1);
    for (std::size_t i = pos + closing.size(); i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (!is_multi_line) return i;  // the parser reports the unclosed string
            ++line;
        } else if (text[i] == '\\' && quote == '"') {
            ++i;
            if (i < text.size() && text[i] == '\n') ++line;
        } else if (text.substr(i, closing.size()) == closing) {
            return i + closing.size();
        }
    }
    return text.size();
}

// The line of the first key or table header with more than kMaxKeyParts
// dotted parts, found in one pass without parsing. Dots are counted from each
// place a key can begin (a line's start, "{" and ",") until its "="; quoted
// key parts and comments are skipped. The few dots of a number that stands
// where a key could begin (in a multi-line array) never come near the bound.
std::optional<std::size_t> line_of_deep_key(std::string_view text) {
    std::size_t line = 1, parts = 1;
    bool is_in_key = true;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = skip_string(text, i, line);
            continue;
        }
        if (c == '#') {
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
            continue;
        }
        if (c == '\n') ++line;
        if (c == '\n' || c == '{' || c == ',') {
            is_in_key = true;
            parts = 1;
        } else if (c == '=' || c == ']') {
            is_in_key = false;
        } else if (c == '.' && is_in_key && ++parts > kMaxKeyParts) {
            return line;
        }
        ++i;
    }
    return std::nullopt;
}

} // namespace

std::string_view pane_type_text(PaneType type) { return kPaneTypeTexts.at(static_cast<std::size_t>(type)); }
std::string_view split_direction_text(SplitDirection split) { return kSplitTexts.at(static_cast<std::size_t>(split)); }
std::string_view param_type_text(ParamType type) { return kParamTypeTexts.at(static_cast<std::size_t>(type)); }

Result<TabConfig> tab_config_from_toml(const toml::table& document) {
    return read_record(document, kTabConfigFields, "TabConfig");
}

Result<TabConfig> parse_tab_config_toml(std::string_view text) {
    if (text.size() > kMaxTabConfigBytes) return fail(ErrorKind::Parse, "the file is larger than 1 MiB");
    if (std::optional<std::size_t> line = line_of_deep_key(text)) {
        return fail(ErrorKind::Parse, "a key or table header has more than 256 dotted parts at line " +
                                          std::to_string(*line));
    }
    try {
        const toml::table document = toml::parse(text);
        return tab_config_from_toml(document);
    } catch (const toml::parse_error& error) {
        // The parser's message may quote a key or value of the file.
        std::string detail = quoted_value(error.description());
        const toml::source_position& at = error.source().begin;
        if (at) detail += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
        return fail(ErrorKind::Parse, std::move(detail));
    }
}

} // namespace qov::records
