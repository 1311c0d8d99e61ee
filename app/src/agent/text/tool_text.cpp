// app/src/agent/text/tool_text.cpp
#include "app/src/agent/text/tool_text.hpp"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "platform/src/text.hpp"

namespace qov::agent::text {

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;  // it would match everywhere without moving on
    std::size_t count = 0;
    // Searching on from the end of each match keeps matches from overlapping: "aa" in "aaaa" is
    // found at 0 and 2, which makes 2.
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The offsets are signed 32-bit numbers, so the input has to stay below 2 GiB.
    std::int32_t at = 0;
    const auto size = static_cast<std::int32_t>(bytes.size());
    while (at < size) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // U8_NEXT moves the offset past what it read, also for a bad sequence, for which it sets a
        // negative value; the loop therefore always advances. Good characters are copied as their
        // original bytes.
        U8_NEXT(bytes.data(), at, size, c);
        if (c < 0) platform::append_utf8(out, 0xFFFD);
        else out.append(bytes.data() + start, static_cast<std::size_t>(at - start));
    }
    return out;
}

// The state between calls is the count of bytes due and the bounds of the next one, so a character
// may be split across pieces: E2 leaves 2 due, 82 leaves 1, and AC completes it.
void Utf8Validator::feed(std::string_view bytes) {
    for (char raw : bytes) {
        if (invalid_) return;
        const auto byte = static_cast<unsigned char>(raw);
        if (pending_ > 0) {
            if (byte < low_ || byte > high_) {
                invalid_ = true;
                return;
            }
            --pending_;
            // Only the byte right after the lead can have narrower bounds; later ones take the
            // full range again.
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        if (byte < 0x80) continue;
        // C0, C1, F5 and above, and a continuation byte without a lead match no case and end up
        // invalid. The raised lower bounds after E0 and F0 reject overlong forms such as E0 80 80.
        if (byte >= 0xC2 && byte <= 0xDF) pending_ = 1;
        else if (byte == 0xE0) pending_ = 2, low_ = 0xA0;
        else if (byte == 0xED) pending_ = 2, high_ = 0x9F;  // no surrogates
        else if (byte >= 0xE1 && byte <= 0xEF) pending_ = 2;
        else if (byte == 0xF0) pending_ = 3, low_ = 0x90;
        else if (byte >= 0xF1 && byte <= 0xF3) pending_ = 3;
        else if (byte == 0xF4) pending_ = 3, high_ = 0x8F;  // nothing above U+10FFFF
        else invalid_ = true;
    }
}

std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto value = args.find(key);
    if (value == args.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::uint64_t> unsigned_arg(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto value = args.find(key);
    if (value == args.end()) return std::nullopt;
    // The JSON parser stores 5 as unsigned, -1 as signed and 5.0 as a float, so of these only 5 is
    // accepted.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    // Arguments built in code hold signed integers for plain literals.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

std::vector<std::string> tool_names(const std::vector<nlohmann::json>& definitions) {
    std::vector<std::string> names;
    for (const nlohmann::json& definition : definitions) {
        // On a value that is not an object, find returns end(), so such a definition is skipped.
        auto name = definition.find("name");
        if (name != definition.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
    return names;
}

} // namespace qov::agent::text
