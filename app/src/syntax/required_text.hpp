// app/src/syntax/required_text.hpp
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The clauses of many patterns' required text, each kept once however many
// patterns require it, and where each last occurs in the current text: found
// once per text, however many patterns ask.
class RequiredTextIndex {
public:
    using ClauseIds = std::vector<std::uint32_t>;

    // The ids of a pattern's clauses; a clause that came before keeps its id.
    ClauseIds add(const RequiredText& required);
    // What the next questions are about; forgets what was found in the last text.
    void set_text(std::string_view text);
    // The last place in the text of any of the clause's texts; npos when none is there.
    std::size_t last_place(std::uint32_t id) {
        const Clause& clause = clauses_[id];
        return clause.text == text_number_ ? clause.last : find_last_place(id);
    }
    // The last position of the text where a match holding every clause may
    // start: npos when there is none, the text's size when they tell nothing.
    std::size_t latest_start(const ClauseIds& clauses);

private:
    std::size_t find_last_place(std::uint32_t clause);

    // A clause's texts, one after another in `chars_`, each with its first
    // two bytes at hand.
    struct Needle {
        std::uint32_t offset, size;
        unsigned char first, second;
    };
    struct Clause {
        std::uint32_t needles_begin, needles_end;
        std::uint64_t text = 0;  // the text `last` tells of
        std::size_t last = 0;
    };
    std::vector<Clause> clauses_;
    std::vector<Needle> needles_;
    std::string chars_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::string_view text_;
    std::uint64_t text_number_ = 0;
    // Each byte's last place in the text, plus one; 0 for a byte it lacks.
    std::array<std::uint32_t, 256> last_byte_{};
    // The pairs of bytes the text holds, hashed: most texts' first two are not there.
    std::bitset<4096> pairs_;
};

} // namespace qov::syntax
