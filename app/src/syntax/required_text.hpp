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
};

RequiredText required_text(std::string_view pattern);

// Whether text from pos holds every clause.
bool may_match_from(const RequiredText& required, std::string_view text, std::size_t pos);

} // namespace qov::syntax
