// app/src/agent/tools/pdf/status_words.cpp
#include "app/src/agent/tools/pdf/status_words.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/src/text.hpp"

namespace qov::agent::tools::pdf {
namespace {

// Recognises status wording in short texts and chooses colours for it. A text can be judged as a
// whole, by a leading mark or a single known word, or split at its colon when a known label stands
// before it. Callouts are judged more loosely, by marks and words found anywhere near their start.
// The resulting tone or kind then selects a palette. Matching ignores letter case, and the short
// word lookups fold into fixed stack buffers whose sizes follow the longest table entries.
constexpr std::size_t kMaxStatusChars = 32;
constexpr std::size_t kCalloutLookChars = 48;

// Needs a non-empty text, which status_tone ensures. Ill-formed UTF-8 gives a negative value from
// U8_NEXT and becomes U+FFFD, which matches no mark.
char32_t first_char(std::string_view text) {
    std::int32_t at = 0;
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

struct ToneWords {
    StatusTone tone;
    std::array<std::string_view, 9> words;
};

// Rows with fewer than nine words are filled up with empty views, so an empty key would match the
// Amber row; status_tone rejects an empty word before the search.
constexpr std::array<ToneWords, 4> kToneWords{{
    {StatusTone::Red, {"fail", "failed", "failing", "error", "high", "critical", "blocked", "broken", "p0"}},
    {StatusTone::Amber, {"warn", "warning", "medium", "degraded", "flaky", "partial", "p1"}},
    {StatusTone::Blue, {"info", "low", "note", "minor", "p2"}},
    {StatusTone::Green, {"pass", "passed", "passing", "ok", "success", "succeeded", "fixed", "resolved", "done"}},
}};

// Only the first code point is compared, so a variation selector after the warning sign makes no
// difference.
std::optional<StatusTone> tone_of_mark(char32_t c) {
    switch (c) {
    case U'\U0001F534': case U'\u2717': case U'\u274C': return StatusTone::Red;
    case U'\u26A0': case U'\U0001F7E0': case U'\U0001F7E1': return StatusTone::Amber;
    case U'\u2139': case U'\U0001F535': return StatusTone::Blue;
    case U'\u2705': case U'\u2713': case U'\U0001F7E2': return StatusTone::Green;
    default: return std::nullopt;
    }
}

constexpr std::array<std::string_view, 8> kStatusLabels{"risk", "status", "impact", "result",
                                                         "outcome", "verdict", "severity", "priority"};

// Sizes the folding buffer in status_tone; a longer word added to kToneWords needs a larger value
// here, or it can never match.
constexpr std::size_t kLongestToneWord = 9;  // "succeeded"
constexpr std::size_t kLongestLabel = 8;     // "priority"

// `text` with its ASCII capitals folded, in `out` (at least as long).
std::string_view ascii_folded(std::string_view text, char* out) {
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    return {out, text.size()};
}

// White space between words of a trimmed text.
bool has_inner_space(std::string_view trimmed) {
    // Steps by whole characters, so multi-byte spaces are tested only where a character begins.
    for (std::size_t at = 0; at < trimmed.size(); at = platform::next_utf8_char(trimmed, at))
        if (platform::unicode_space_length(trimmed, at)) return true;
    return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

} // namespace

Palette tone_palette(StatusTone tone) {
    switch (tone) {
    case StatusTone::Red: return {"#fee2e2", "#fecaca", "#b91c1c"};
    case StatusTone::Amber: return {"#fef3c7", "#fde68a", "#b45309"};
    case StatusTone::Blue: return {"#dbeafe", "#bfdbfe", "#1d4ed8"};
    case StatusTone::Green: break;
    }
    return {"#dcfce7", "#bbf7d0", "#15803d"};
}

Palette callout_palette(CalloutKind kind) {
    switch (kind) {
    case CalloutKind::Error: return {"#fef2f2", "#dc2626", "#991b1b"};
    case CalloutKind::Warn: return {"#fffbeb", "#d97706", "#92400e"};
    case CalloutKind::Success: return {"#f0fdf4", "#16a34a", "#166534"};
    case CalloutKind::Info: break;
    }
    return {"#eff6ff", "#3b82f6", "#1e3a8a"};
}

// Most texts are ASCII, where the only spaces are ASCII ones and no mark
// can start them: the checks then need no decoding.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<StatusTone> status_tone(std::string_view text) {
    const bool ascii = is_ascii(text);
    const std::string_view trimmed = ascii ? platform::trim_ascii(text) : platform::trim_unicode(text);
    // The limit counts characters, not bytes; for ASCII the two are equal and the count is
    // skipped.
    if (trimmed.empty() || (ascii ? trimmed.size() : platform::char_count(trimmed)) > kMaxStatusChars) return std::nullopt;
    // The mark is tested before inner spaces, so a check mark followed by several words is still
    // Green, while the plain phrase "all passed" has no tone.
    if (!ascii)
        if (std::optional<StatusTone> tone = tone_of_mark(first_char(trimmed))) return tone;
    if (ascii ? std::any_of(trimmed.begin(), trimmed.end(), platform::is_ascii_space) : has_inner_space(trimmed))
        return std::nullopt;
    std::string_view word = trimmed;
    // Trailing punctuation is dropped, so "Passed!" is looked up as "passed" and gives Green.
    while (!word.empty() && std::string_view(".,!:").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
    // The length test also protects the buffer below, which holds exactly kLongestToneWord bytes.
    if (word.empty() || word.size() > kLongestToneWord) return std::nullopt;
    char folded[kLongestToneWord];
    const std::string_view key = ascii_folded(word, folded);
    for (const ToneWords& row : kToneWords)
        if (std::find(row.words.begin(), row.words.end(), key) != row.words.end()) return row.tone;
    return std::nullopt;
}

CalloutKind callout_kind(std::string_view text) {
    // Only the first 48 characters count, lower-cased. The tests run from most to least severe and
    // match inside words, so "Fixed an error" is an Error, not a Success.
    const std::string head = platform::lower_unicode(platform::first_chars(text, kCalloutLookChars));
    if (contains_any(head, {"\u274C", "error", "danger"})) return CalloutKind::Error;
    if (contains_any(head, {"\U0001F534"})) return CalloutKind::Error;
    if (contains_any(head, {"\u26A0", "warning", "caution"})) return CalloutKind::Warn;
    if (contains_any(head, {"\u2705", "success", "fixed"})) return CalloutKind::Success;
    return CalloutKind::Info;
}

// Splits at the first colon: "Risk: high" gives "Risk" and " high". Both views point into `text`,
// the label keeps its case, and the remainder is not trimmed.
std::optional<std::pair<std::string_view, std::string_view>> split_status_label(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view label = platform::trim_unicode(text.substr(0, colon));
    if (label.empty()) return std::nullopt;
    // Must come before the folding, which writes one byte to the buffer for each byte of the
    // label.
    if (label.size() > kLongestLabel) return std::nullopt;
    char folded[kLongestLabel];
    if (std::find(kStatusLabels.begin(), kStatusLabels.end(), ascii_folded(label, folded)) == kStatusLabels.end())
        return std::nullopt;
    return std::pair{label, text.substr(colon + 1)};
}

} // namespace qov::agent::tools::pdf
