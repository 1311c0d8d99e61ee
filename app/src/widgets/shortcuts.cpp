// app/src/widgets/shortcuts.cpp
#include "app/src/widgets/shortcuts.hpp"

#include "platform/src/text.hpp"

namespace qov::app {

namespace {

// Turns key symbols into readable names and filters the shortcut table by a search text. The
// search text is trimmed and lower-cased once, then each row is tested against it in table order.
// This helper lower-cases only the text being searched, so the needle has to be lower case already
// or it may miss.
bool contains(std::string_view haystack, std::string_view needle) {
    return platform::lower_unicode(haystack).find(needle) != std::string::npos;
}

} // namespace

std::string_view key_display_name(std::string_view symbol) {
    if (symbol == "⌃" || symbol == "⌘") return "Ctrl";
    if (symbol == "⇧") return "Shift";
    if (symbol == "⌥") return "Alt";
    if (symbol == "⇥") return "Tab";
    return symbol;
}

std::string join_key_names(const std::vector<std::string_view>& symbols) {
    std::string out;
    for (std::string_view symbol : symbols) {
        if (!out.empty()) out += '+';
        out += key_display_name(symbol);
    }
    return out;
}

// The order is fixed: Ctrl and Alt with "C" give "Ctrl+Alt+C". With an empty key the trailing "+"
// stays.
std::string modifier_prefix(bool ctrl, bool shift, bool alt, std::string_view key) {
    std::string out;
    if (ctrl) out += "Ctrl+";
    if (shift) out += "Shift+";
    if (alt) out += "Alt+";
    out += key;
    return out;
}

std::string prepare_shortcut_query(std::string_view text) {
    return platform::lower_unicode(platform::trim_ascii(text));
}

bool shortcut_matches(std::string_view query, std::size_t row) {
    // Checked before the table is indexed, so a row out of range is no match even for an empty
    // query.
    if (row >= kShortcutRows) return false;
    if (query.empty()) return true;
    const ShortcutEntry& entry = shortcut_table()[row];
    if (contains(entry.name, query) || contains(entry.category, query)) return true;
    // Each key is tested by itself, so "ctrl" can match a key but the joined "ctrl+k" cannot.
    for (std::string_view key : entry.keys)
        if (contains(key_display_name(key), query) || contains(key, query)) return true;
    return false;
}

std::vector<std::size_t> listed_shortcut_rows(std::string_view search_text) {
    const std::string query = prepare_shortcut_query(search_text);
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < kShortcutRows; ++row)
        if (shortcut_matches(query, row)) rows.push_back(row);
    return rows;
}

} // namespace qov::app
