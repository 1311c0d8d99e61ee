// app/src/syntax/required_text.hpp
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qov::syntax {

// Texts that any match of an Oniguruma pattern (Ruby syntax) holds at or
// after where it starts: of each clause at least one text. Lets a search be
// skipped on lines without them; no clauses when the pattern tells nothing.
struct RequiredText {
    std::vector<std::vector<std::string>> clauses;
    // Every match starts at a given character or anchor, which Oniguruma's
    // own search finds faster than trying each start.
    bool fixed_start = false;
};

RequiredText required_text(std::string_view pattern);

// The last position of text where a match holding every clause may start:
// npos when there is none, the text's size when the pattern tells nothing.
std::size_t latest_start(const RequiredText& required, std::string_view text);

// The last place of needle in text; npos when it is not there.
std::size_t last_occurrence(std::string_view text, std::string_view needle);

} // namespace qov::syntax
