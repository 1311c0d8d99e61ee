/*
 * Finds the user's home folder, shortens paths under it to a tilde form and turns millisecond
 * counts into short durations. Environment values pass through a strict UTF-8 check first, and a
 * value that fails it is treated as unset, which lets the next source be tried. The home lookup
 * also demands an existing directory, while the tilde form compares text alone. No state is kept
 * between calls.
 */
#include "shell/src/path_text.hpp"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/src/paths.hpp"

namespace qov::shell {

namespace {

constexpr std::uint64_t kMillisPerSecond = 1000;
constexpr std::uint64_t kMillisPerMinute = 60'000;
// Below this the seconds get three decimals, then one.
constexpr std::uint64_t kFineSecondsBelow = 10'000;
constexpr char kSeparator = '/';

// Length of the UTF-8 character starting with `lead`, 0 for a byte that
// cannot start one.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 would pass U+10FFFF, so
    // they fall through to 0.
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8_length(lead);
        // A character cut off by the end of the text is invalid; testing this first keeps the
        // reads below in bounds.
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[at + k]) & 0xc0) != 0x80) return false;
        const auto second = length > 1 ? static_cast<unsigned char>(text[at + 1]) : 0x80;
        // These leads narrow the second byte: e0 and f0 exclude overlong forms, ed excludes
        // surrogates (ed a0 80 would be U+D800), and f4 excludes code points past the limit.
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
            (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return false;
        at += length;
    }
    return true;
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> existing_dir(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_directory(*value, error)) return std::nullopt;
    return std::filesystem::path(*value);
}

std::string fixed_seconds(std::uint64_t ms, int decimals) {
    char buffer[64];
    const double seconds = static_cast<double>(ms) / static_cast<double>(kMillisPerSecond);
    // to_chars ignores the locale, so the decimal mark is a point everywhere.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, decimals);
    std::string text(buffer, error == std::errc() ? end : buffer);
    text += 's';
    return text;
}

} // namespace

std::optional<std::filesystem::path> home_dir() {
    if (auto profile = existing_dir(env_text("USERPROFILE"))) return profile;
    const auto home = platform::home_directory();
    if (!home || !is_valid_utf8(home->native())) return std::nullopt;
    return existing_dir(home->native());
}

std::string tilde_path(std::string_view path) {
    // A HOME that is set but empty still counts as present, so USERPROFILE is not tried and the
    // path comes back unchanged.
    std::optional<std::string> home = env_text("HOME");
    if (!home) home = env_text("USERPROFILE");
    if (!home) return std::string(path);
    std::string_view prefix = *home;
    // HOME=/home/dev/ names the same folder as /home/dev; HOME=/ names no
    // folder worth abbreviating.
    while (!prefix.empty() && prefix.back() == kSeparator) prefix.remove_suffix(1);
    if (prefix.empty() || !path.starts_with(prefix)) return std::string(path);
    // The match must end at a separator or at the end of the path; the home folder itself becomes
    // a bare "~".
    if (path.size() > prefix.size() && path[prefix.size()] != kSeparator) return std::string(path);
    return "~" + std::string(path.substr(prefix.size()));
}

std::string format_elapsed(std::uint64_t ms) {
    if (ms < kMillisPerSecond) return fixed_seconds(ms, 3);
    // Rounded to three significant digits first, so 9,999 ms reads 10.0s.
    if (const std::uint64_t tens = (ms + 5) / 10 * 10; tens < kFineSecondsBelow) return fixed_seconds(tens, 2);
    // Testing the rounded value avoids "60.0s": 59,960 ms rounds to 60,000, falls through and
    // reads "1m0s".
    if (const std::uint64_t tenths = (ms + 50) / 100 * 100; tenths < kMillisPerMinute) return fixed_seconds(tenths, 1);
    // Rounding to whole seconds before splitting keeps the seconds part below 60: 119,600 ms
    // becomes 120 and reads "2m0s".
    const std::uint64_t seconds = (ms + kMillisPerSecond / 2) / kMillisPerSecond;
    return std::to_string(seconds / 60) + "m" + std::to_string(seconds % 60) + "s";
}

} // namespace qov::shell
