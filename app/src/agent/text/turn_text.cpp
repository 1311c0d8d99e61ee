// app/src/agent/text/turn_text.cpp
#include "app/src/agent/text/turn_text.hpp"

#include <cstdio>
#include <unicode/utf8.h>
#include "app/src/agent/text/tool_text.hpp"

namespace qov::agent {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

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
