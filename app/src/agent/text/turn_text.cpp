// app/src/agent/text/turn_text.cpp
#include "app/src/agent/text/turn_text.hpp"

#include <cstdio>

#include <unicode/utf8.h>
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::text {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// The length test catches the rounding: "999.9k" has six characters and is returned, while
// "1000.0k" has seven and falls through to "1.0M".
std::string format_token_count(std::uint64_t count) {
    char text[32];
    if (count <= 999) return std::to_string(count);
    std::snprintf(text, sizeof text, "%.1fk", static_cast<float>(count) / 1000.0f);
    // 999,950 and up would round to "1000.0k": that is already a million.
    if (count < 1'000'000 && std::string_view(text).size() < 7) return text;
    std::snprintf(text, sizeof text, "%.1fM", static_cast<float>(count) / 1'000'000.0f);
    return text;
}

StreamedTail streamed_tail(std::string_view text, std::size_t bytes) {
    std::string_view shown = platform::utf8_tail(text, bytes);
    if (shown.size() == text.size()) return {0, text};
    // With "abc\ndef" and 5 bytes the tail is "c\ndef"; cutting after the line break shows "def"
    // with 4 bytes skipped. A break that is the tail's last byte is not used, as nothing would be
    // left to show.
    if (const std::size_t line = shown.find('\n'); line != std::string_view::npos && line + 1 < shown.size())
        shown.remove_prefix(line + 1);
    return {text.size() - shown.size(), shown};
}

StreamedTail shown_answer(std::string_view text, bool is_done) {
    return streamed_tail(text, is_done ? kLongestShownAnswerBytes : kStreamedShownBytes);
}

// Kilobytes round up, so a single skipped byte reads "1 KB" and not "0 KB"; from 1,048,576 bytes
// on the note changes to "1.0 MB".
std::string streamed_tail_note(std::size_t skipped) {
    char size[32];
    if (skipped < 1024 * 1024) std::snprintf(size, sizeof size, "%zu KB", (skipped + 1023) / 1024);
    else std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(skipped) / (1024.0 * 1024.0));
    return std::string("… ") + size + " above, kept with the conversation";
}

} // namespace qov::agent::text
