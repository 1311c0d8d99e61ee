// app/src/core/text_helpers.cpp
#include "app/src/core/text_helpers.hpp"

namespace qov::core {
namespace {

// U+FFFD encoded as three bytes, so text with many bad bytes grows past what lossy_utf8 reserves.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `pos`, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the ASCII test. `pos` must lie inside `text`.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 to E0 9F would be overlong forms, and ED A0 to ED BF surrogates: ED A0 80, which
        // would be U+D800, gives 0.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end on a cut-off
    // sequence.
    if (pos + length > text.size()) return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    return length;
}

std::string count_ago(std::uint64_t count, std::string_view unit, bool plural) {
    std::string text = std::to_string(count);
    text += ' ';
    text += unit;
    if (plural) text += 's';
    text += " ago";
    return text;
}

std::string age_text(std::uint64_t secs) {
    constexpr std::uint64_t kMinute = 60, kHour = 3600, kDay = 86400, kWeek = 604800;
    constexpr std::uint64_t kWeeksFrom = 2 * kWeek;  // 7 to 13 days are still told in days
    if (secs < kMinute) return "just now";
    // The plural test matches the rounded-down count: 119 s gives "1 min ago", 120 s "2 mins ago".
    if (secs < kHour) return count_ago(secs / kMinute, "min", secs >= 2 * kMinute);
    if (secs < kDay) return count_ago(secs / kHour, "hr", secs >= 2 * kHour);
    if (secs < kWeeksFrom) return count_ago(secs / kDay, "day", secs >= 2 * kDay);
    // At least 14 days here, so the count is 2 or more and the plural holds.
    return count_ago(secs / kWeek, "week", true);
}

} // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, pos);
        if (length == 0) {
            text += kReplacementChar;
            // Skipping a single byte lets decoding resume at the next valid lead; a cut-off E2 82
            // yields two replacement characters.
            ++pos;
        } else {
            text.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return text;
}

std::string format_time_ago(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now) {
    // A negative span cast to unsigned would become an enormous age.
    if (then > now) return "just now";
    return age_text(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count()));
}

std::string format_epoch_ago(std::uint64_t epoch_secs, std::chrono::system_clock::time_point now) {
    // Zero gives empty text rather than an age.
    if (epoch_secs == 0) return {};
    const auto now_secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (now_secs < 0) return "just now";
    const auto now_u = static_cast<std::uint64_t>(now_secs);
    // Compared before subtracting, since the unsigned difference would wrap for a future time.
    return age_text(epoch_secs > now_u ? 0 : now_u - epoch_secs);
}

} // namespace qov::core
