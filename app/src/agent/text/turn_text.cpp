// app/src/agent/text/turn_text.cpp
#include "app/src/agent/text/turn_text.hpp"

#include <cstdio>
#include <unicode/utf8.h>

#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/utf8.hpp"

namespace qov::agent {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string_view utf8_head(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    std::size_t end = bytes;
    while (end > 0 && platform::is_utf8_continuation(text[end])) --end;
    return text.substr(0, end);
}

std::string_view utf8_tail(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    std::size_t start = text.size() - bytes;
    while (start < text.size() && platform::is_utf8_continuation(text[start])) ++start;
    return text.substr(start);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at = platform::next_utf8_char(text, at);
    return text.substr(0, at);
}

std::string format_token_count(std::uint64_t count) {
    char text[32];
    if (count <= 999) return std::to_string(count);
    std::snprintf(text, sizeof text, "%.1fk", static_cast<float>(count) / 1000.0f);
    // 999,950 and up would round to "1000.0k": that is already a million.
    if (count < 1'000'000 && std::string_view(text).size() < 7) return text;
    std::snprintf(text, sizeof text, "%.1fM", static_cast<float>(count) / 1'000'000.0f);
    return text;
}

} // namespace qov::agent
