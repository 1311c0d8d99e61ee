// shell/src/shell_quote.cpp
#include "shell/src/shell_quote.hpp"

namespace qov::shell {
namespace {

// Turns a text into one shell word and reads such a word back without running a shell. The two
// byte sets are not complements: a byte in neither, such as one of a UTF-8 "é", is quoted on the
// way out yet accepted bare on the way in.
bool is_bare(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_-./+,:@%=").find(c) != std::string_view::npos;
}

// Bytes that make a shell do more than read them as part of a word.
bool is_special_bare(char c) {
    return std::string_view(" \t\n|&;<>()$`\\\"'*?[]#~{}!^").find(c) != std::string_view::npos;
}

} // namespace

std::string shell_quote_word(std::string_view text) {
    bool bare = !text.empty();
    for (char c : text) bare = bare && is_bare(c);
    if (bare) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        // A single-quoted part cannot hold its own quote, so this closes it, adds an escaped one
        // and reopens: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::optional<std::string> shell_unquote_word(std::string_view text) {
    // Empty text holds no word, whereas '' passes and yields an empty one.
    if (text.empty() || text.front() == '~') return std::nullopt;
    std::string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '$' || text[j] == '`' || text[j] == '!') return std::nullopt;
                // Stepping past the backslash also carries an escaped $ past the check above:
                // "\$x" gives $x, while "\d" keeps both characters.
                if (text[j] == '\\' && j + 1 < text.size() &&
                    std::string_view("$`\"\\\n").find(text[j + 1]) != std::string_view::npos)
                    ++j;
                word += text[j];
            }
            if (j == text.size()) return std::nullopt;
            // Leaves i on the closing quote; the loop's ++i then moves past it, so adjoining parts
            // join: a"b"c gives abc.
            i = j;
        } else if (c == '\\') {
            if (i + 1 == text.size() || text[i + 1] == '\n') return std::nullopt;
            word += text[++i];
        } else if (is_special_bare(c)) {
            return std::nullopt;
        } else {
            word += c;
        }
    }
    return word;
}

} // namespace qov::shell
