// app/src/agent/tools/pdf/status_words.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qov::agent::tools::pdf {

// Report words both PDF generators dress up: short status words become
// coloured pills, block quotes coloured call-out boxes.

enum class StatusTone : std::uint8_t { Red, Amber, Blue, Green };
enum class CalloutKind : std::uint8_t { Error, Warn, Success, Info };

struct Palette {
    std::string_view fill;
    std::string_view border;
    std::string_view text;
};

Palette tone_palette(StatusTone tone);
Palette callout_palette(CalloutKind kind);  // border: the left bar

// A text of at most 32 characters whose first character is a status mark,
// or a single listed word (trailing ".,!:" ignored, any ASCII case).
std::optional<StatusTone> status_tone(std::string_view text);

// Looks at the first 48 characters only, lower-cased.
CalloutKind callout_kind(std::string_view text);

// "Label: value" with one of the eight status labels: the trimmed label as
// written and everything after the colon, untrimmed.
std::optional<std::pair<std::string_view, std::string_view>> split_status_label(std::string_view text);

} // namespace qov::agent::tools::pdf
