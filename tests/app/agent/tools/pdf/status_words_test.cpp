// tests/app/agent/tools/pdf/status_words_test.cpp
#include <gtest/gtest.h>

#include "app/src/agent/tools/pdf/status_words.hpp"

namespace qov::agent::tools::pdf {
namespace {

// The whole trimmed text has to match, with case and the outer spaces and punctuation ignored: "
// Passed.  " is Green, while "okay" is not taken for "ok". A leading symbol settles the tone by
// itself, whatever words follow it.
TEST(StatusWords, Tones) {
    struct Case {
        std::string text;
        std::optional<StatusTone> tone;
    };
    const Case kCases[] = {
        {"  Passed.  ", StatusTone::Green},
        {"PASSED!!", StatusTone::Green},
        {"P1:", StatusTone::Amber},
        {"ok", StatusTone::Green},
        {"okay", std::nullopt},
        {"not done", std::nullopt},
        {"\u2705 all 14 suites passed", StatusTone::Green},
        {"\u2705 " + std::string(31, 'x'), std::nullopt},  // 33 characters: the length test comes first
        {"\u26A0\uFE0F check", StatusTone::Amber},
        {"\U0001F534", StatusTone::Red},
        {"\u2139 heads up", StatusTone::Blue},
        {std::string(32, 'x'), std::nullopt},
        {"blocked", StatusTone::Red},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"...", std::nullopt},
        {"done\u00A0now", std::nullopt},  // a no-break space splits words too
        {"O\u212A", std::nullopt},         // only ASCII capitals fold: a Kelvin sign is no K
    };
    // Printing the text tells which row failed, since the rows share one source line.
    for (const Case& c : kCases) EXPECT_EQ(status_tone(c.text), c.tone) << c.text;
}

// Matching works on parts of words and does not read negation, so "no errors found" is still an
// Error. Error also wins over a text that opens with "Fixed".
TEST(StatusWords, CalloutKinds) {
    struct Case {
        std::string text;
        CalloutKind kind;
    };
    // The padded rows fit a search window of 48 characters: 42 letters plus the 6 of "danger" end
    // exactly at 48 and match, while after 47 letters no more than the "d" falls inside.
    const Case kCases[] = {
        {"Fixed the error in parsing", CalloutKind::Error},
        {"Warning: build fixed", CalloutKind::Warn},
        {"no errors found", CalloutKind::Error},
        {"DANGER zone", CalloutKind::Error},
        {"\U0001F534 down", CalloutKind::Error},
        {"\u26A0 careful", CalloutKind::Warn},
        {"Success at last", CalloutKind::Success},
        {"A plain note", CalloutKind::Info},
        {std::string(48, 'a') + "danger", CalloutKind::Info},
        {std::string(47, 'a') + "danger", CalloutKind::Info},
        {std::string(42, 'a') + "danger", CalloutKind::Error},
        {"\u00C9RROR in capitals, Unicode lower-cased", CalloutKind::Info},
        {"ERROR in capitals", CalloutKind::Error},
    };
    for (const Case& c : kCases) EXPECT_EQ(callout_kind(c.text), c.kind) << c.text;
}

// The cut is at the first colon, so "  RISK : high: really" keeps its second colon in the value.
// The label is trimmed, but the value keeps its leading space.
TEST(StatusWords, StatusLabels) {
    using Split = std::optional<std::pair<std::string_view, std::string_view>>;
    struct Case {
        std::string text;
        // The views returned by split_status_label point into the text passed in, so the strings
        // in kCases must outlive the comparison.
        Split split;
    };
    // An empty value still counts as a split, but an empty label, an unknown one such as "Note",
    // or extra words before a known one give nothing.
    const Case kCases[] = {
        {"Status: passed", Split{{"Status", " passed"}}},
        {"Build status: passed", std::nullopt},
        {"Priority:P1", Split{{"Priority", "P1"}}},
        {"status:", Split{{"status", ""}}},
        {"Note: see above", std::nullopt},
        {"  RISK : high: really", Split{{"RISK", " high: really"}}},
        {": passed", std::nullopt},
        {"no colon", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(split_status_label(c.text), c.split) << c.text;
}

} // namespace
} // namespace qov::agent::tools::pdf
