// app/src/syntax/start_filter.hpp
#pragma once
#include <bitset>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace qov::syntax {

// Where a match of an Oniguruma pattern (Ruby syntax) may start, told by the
// byte before a position and the byte at it: lets a search pass over starts
// that no match can take without running the pattern there. A pattern it
// cannot read admits every start. \G is taken as matching nowhere, so the
// search's own start must always be tried.
struct StartFilter {
    static constexpr std::size_t kEdge = 256;  // no byte: before the text's start, at its end
    using Bytes = std::bitset<257>;
    struct Case {
        Bytes before, at;
    };
    bool admits_all = true;
    std::vector<Case> cases;  // a start needs one of them; none: no start but the search's own
    Bytes any_at;             // the bytes any case admits at a start: most bytes of a text are not
};

StartFilter start_filter(std::string_view pattern);

// A pattern for RE2 on Latin-1 that matches from every start where the
// Oniguruma pattern may match valid UTF-8: lookarounds, anchors, counts and
// back-references loosened. RE2 answers in time linear in the text where the
// pattern itself may backtrack for long. Empty when the pattern is unread.
std::string relaxed_pattern(std::string_view pattern);
// The relaxed pattern compiled, with a bound on its memory; none when the
// pattern is unread or RE2 refuses it.
std::unique_ptr<re2::RE2> compile_relaxed_pattern(std::string_view pattern);

inline bool may_start_at(const StartFilter& filter, std::string_view text, std::size_t pos) {
    if (filter.admits_all) return true;
    const std::size_t before = pos == 0 ? StartFilter::kEdge : static_cast<unsigned char>(text[pos - 1]);
    const std::size_t at = pos >= text.size() ? StartFilter::kEdge : static_cast<unsigned char>(text[pos]);
    if (!filter.any_at[at]) return false;
    for (const StartFilter::Case& c : filter.cases)
        if (c.before[before] && c.at[at]) return true;
    return false;
}

} // namespace qov::syntax
