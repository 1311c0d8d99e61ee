// app/src/core/key_names.cpp
#include "app/src/core/key_names.hpp"

namespace qov::core {

std::string_view key_display_name(std::string_view symbol) {
    if (symbol == "⌃" || symbol == "⌘") return "Ctrl";
    if (symbol == "⇧") return "Shift";
    if (symbol == "⌥") return "Alt";
    if (symbol == "⇥") return "Tab";
    // The view still points at the caller's text, so it must not outlive it; the names above are
    // literals and last forever.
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

// `key` is appended unchanged, without key_display_name: ctrl and alt with "K" give "Ctrl+Alt+K".
std::string modifier_prefix(bool ctrl, bool shift, bool alt, std::string_view key) {
    std::string out;
    if (ctrl) out += "Ctrl+";
    if (shift) out += "Shift+";
    if (alt) out += "Alt+";
    out += key;
    return out;
}

} // namespace qov::core
