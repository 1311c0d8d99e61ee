// app/src/widgets/shortcuts.cpp
#include "app/src/widgets/shortcuts.hpp"

#include <locale>
#include <stdexcept>

#include "platform/src/utf8.hpp"

namespace qov::app {

namespace {

// Lower case by the Unicode tables of the C.UTF-8 locale (ASCII only where
// that locale is missing); bytes that are not UTF-8 are kept.
const std::ctype<wchar_t>* unicode_ctype() {
    static const std::locale utf8 = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return &std::use_facet<std::ctype<wchar_t>>(utf8);
}

std::string lower(std::string_view text) {
    const std::ctype<wchar_t>* ctype = unicode_ctype();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = len > 0 && i + len <= text.size();
        char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += text[i++];
            continue;
        }
        platform::append_utf8(out, static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(c))));
        i += len;
    }
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return lower(haystack).find(needle) != std::string::npos;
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

std::string modifier_prefix(bool ctrl, bool shift, bool alt, std::string_view key) {
    std::string out;
    if (ctrl) out += "Ctrl+";
    if (shift) out += "Shift+";
    if (alt) out += "Alt+";
    out += key;
    return out;
}

std::string prepare_shortcut_query(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return lower(text);
}

bool shortcut_matches(std::string_view query, std::size_t row) {
    if (row >= kShortcutRows) return false;
    if (query.empty()) return true;
    const ShortcutEntry& entry = shortcut_table()[row];
    if (contains(entry.name, query) || contains(entry.category, query)) return true;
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
