// app/src/palette/shortcut_search.cpp
#include "app/src/palette/shortcut_search.hpp"

#include "app/src/core/key_names.hpp"
#include "platform/src/text.hpp"

namespace qov::palette {

namespace {

// Filters the command table for the keyboard-shortcut windows by plain substring search, with no
// scoring. Only the haystack is lower-cased here, so the needle must have been through
// prepare_shortcut_query.
bool contains(std::string_view haystack, std::string_view needle) {
    return platform::lower_unicode(haystack).find(needle) != std::string::npos;
}

} // namespace

std::string prepare_shortcut_query(std::string_view text) {
    return platform::lower_unicode(platform::trim_ascii(text));
}

bool shortcut_matches(std::string_view query, std::size_t row) {
    // An index past the table counts as not listed and is never used to read a row.
    if (row >= kShortcutRows) return false;
    if (query.empty()) return true;
    const ShortcutEntry& entry = shortcut_table()[row];
    if (contains(entry.name, query) || contains(entry.category, query)) return true;
    // Either form of a key finds the row: the symbol itself or its display name.
    for (std::string_view key : entry.keys)
        if (contains(core::key_display_name(key), query) || contains(key, query)) return true;
    return false;
}

std::vector<std::size_t> listed_shortcut_rows(std::string_view search_text) {
    const std::string query = prepare_shortcut_query(search_text);
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < kShortcutRows; ++row)
        if (shortcut_matches(query, row)) rows.push_back(row);
    return rows;
}

} // namespace qov::palette
