// app/src/agent/relay_client/turn_text.cpp
#include "app/src/agent/relay_client/turn_text.hpp"

#include <unicode/utf8.h>

#include "platform/src/utf8.hpp"

namespace qov::agent {

// U8_NEXT moves `at` past the sequence it reads and leaves `code` negative when that sequence is
// ill-formed, so each bad sequence becomes one U+FFFD and the good ones are copied byte for byte.
std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 code = 0;
        U8_NEXT(bytes, at, length, code);
        if (code < 0) out += "\xEF\xBF\xBD";
        else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return replace_invalid_utf8(path.native()); }

// Backs up while the first excluded byte is a continuation byte, so no character is split: "aé" is
// 3 bytes, and a limit of 2 gives "a".
std::string_view utf8_head(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    std::size_t end = bytes;
    while (end > 0 && platform::is_utf8_continuation(text[end])) --end;
    return text.substr(0, end);
}

// Moves the start forward, not back, so the result stays within `bytes`: "éa" with a limit of 2
// gives "a".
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

} // namespace qov::agent
