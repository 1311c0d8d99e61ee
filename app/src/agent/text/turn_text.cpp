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

StreamedTail streamed_tail(std::string_view text, std::size_t bytes) {
    std::string_view shown = utf8_tail(text, bytes);
    if (shown.size() == text.size()) return {0, text};
    if (const std::size_t line = shown.find('\n'); line != std::string_view::npos && line + 1 < shown.size())
        shown.remove_prefix(line + 1);
    return {text.size() - shown.size(), shown};
}

StreamedTail shown_answer(std::string_view text, bool is_done) {
    return streamed_tail(text, is_done ? kLongestShownAnswerBytes : kStreamedShownBytes);
}

std::string streamed_tail_note(std::size_t skipped) {
    char size[32];
    if (skipped < 1024 * 1024) std::snprintf(size, sizeof size, "%zu KB", (skipped + 1023) / 1024);
    else std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(skipped) / (1024.0 * 1024.0));
    return std::string("… ") + size + " above, kept with the conversation";
}

} // namespace qov::agent
