// app/src/syntax/required_text.cpp
#include "app/src/syntax/required_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "app/src/syntax/pattern_cursor.hpp"

namespace qov::syntax {

namespace {

using Clause = std::vector<std::string>;
using Clauses = std::vector<Clause>;

// Works out from a pattern's text which literal texts a match must hold, then tells for a given
// line how late such a match could start. required_text reads the pattern by recursive descent and
// returns clauses: a match must satisfy them all, and any one text of a clause satisfies it.
// Leaving a clause out only loosens the answer, so the reader drops what it cannot express.
// RequiredTextIndex takes clauses through add, which gives equal ones the same id; set_text must
// come before the first question. latest_start then goes through a pattern's ids, and
// find_last_place searches once per clause and text.
constexpr int kMaxDepth = 200;
// An alternation or class with more texts than this yields no clause at all, which loses some
// filtering but no match.
constexpr std::size_t kMaxClauseTexts = 32;
constexpr std::size_t kClausesKept = 4;

// One atom of a sequence: a literal character, or what a group, class or
// lookahead requires.
struct Atom {
    // Set for a single plain character, which sequence may join to its neighbours; clauses stays
    // empty then.
    std::optional<std::string> literal;
    Clauses clauses;
    bool fixed_start = false;  // matches only where a character or anchor is
};

// Goes by the lead byte alone: a stray continuation byte counts as one, and literal_char cuts the
// length to what is left of the pattern.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Longer texts are rarer; fewer of them, stricter.
bool stricter(const Clause& a, const Clause& b) {
    // A clause is only as rare as its weakest choice: {"foo", "ba"} counts as 2 and loses to
    // {"bar"} with 3. front() needs a clause with at least one text.
    auto shortest = [](const Clause& c) {
        std::size_t n = c.front().size();
        for (const std::string& t : c) n = std::min(n, t.size());
        return n;
    };
    if (shortest(a) != shortest(b)) return shortest(a) > shortest(b);
    return a.size() < b.size();
}

// Needs at least one clause, which either checks before it calls.
const Clause& strictest(const Clauses& clauses) { return *std::min_element(clauses.begin(), clauses.end(), stricter); }

// Reads a pattern for what it requires. Anything it does not follow (case
// folding, extended mode, conditionals, odd escapes) makes the whole
// pattern require nothing; constructs that may be absent or look behind the
// start require nothing of their own.
class Reader : PatternCursor {
public:
    explicit Reader(std::string_view pattern) : PatternCursor(pattern) {}

    RequiredText read() {
        bool fixed_start = false;
        Clauses out = alternation(0, fixed_start);
        // A stray ")" ends the top alternation with i_ short of the end. give_up puts i_ at the
        // end, so there unknown_ is what tells a refusal from a full read.
        if (i_ != p_.size() || unknown_) return {};
        return {std::move(out), fixed_start};
    }

private:
    bool unknown_ = false;

    void give_up() {
        unknown_ = true;
        // At the end of the pattern the callers' loops stop by themselves, without a check after
        // each call.
        i_ = p_.size();
    }
    void skip_past(char close) {
        const std::size_t j = p_.find(close, i_);
        if (j == std::string_view::npos) give_up();
        else i_ = j + 1;
    }

    Clauses alternation(int depth, bool& fixed_start) {
        if (depth > kMaxDepth) {
            give_up();
            return {};
        }
        Clauses out = sequence(depth, fixed_start);
        while (at('|')) {
            ++i_;
            bool fixed = false;
            out = either(out, sequence(depth, fixed));
            // One branch with a free start loses it for the whole: in "a|.b" the second branch
            // begins with a dot.
            fixed_start = fixed_start && fixed;
        }
        return out;
    }

    static Clauses either(const Clauses& a, const Clauses& b) {
        // A branch that requires nothing can match without the other's texts, so nothing is
        // required of the two together.
        if (a.empty() || b.empty()) return {};
        // One clause per branch is enough: "foo.x|ba" has {"foo"} and {"x"} on the left and {"ba"}
        // on the right, and gives {"foo", "ba"}.
        Clause joined = strictest(a);
        for (const std::string& t : strictest(b))
            if (std::find(joined.begin(), joined.end(), t) == joined.end()) joined.push_back(t);
        if (joined.size() > kMaxClauseTexts) return {};
        return {joined};
    }

    // Literals without a quantifier gather in run and become one text; any other atom ends the
    // run. "abc" gives "abc", "ab+c" gives "a", "b" and "c" because the b may repeat in between,
    // and "ab?c" gives "a" and "c".
    Clauses sequence(int depth, bool& fixed_start) {
        fixed_start = false;
        bool first = true;
        Clauses out;
        std::string run;
        auto flush = [&] {
            if (!run.empty()) out.push_back({run});
            run.clear();
        };
        while (i_ < p_.size() && !at('|') && !at(')')) {
            Atom a = atom(depth);
            const std::optional<bool> optional = repeats();
            // The first atom decides, unless it may be absent: "a?b" can start at either
            // character.
            if (first) fixed_start = a.fixed_start && !optional.value_or(false);
            first = false;
            if (a.literal && !optional) {
                run += *a.literal;
                continue;
            }
            flush();
            if (optional.value_or(false)) continue;
            if (a.literal) out.push_back({*a.literal});
            else out.insert(out.end(), a.clauses.begin(), a.clauses.end());
        }
        flush();
        return out;
    }

    Atom atom(int depth) {
        const char c = p_[i_];
        if (c == '(') return group(depth);
        if (c == '[') return char_class();
        if (c == '\\') return escape();
        if (c == '.' || c == '^' || c == '$') {
            ++i_;
            Atom a;
            a.fixed_start = c == '^';
            return a;
        }
        // A quantifier with no atom before it. A "{" that interval cannot read as a count is an
        // ordinary character and goes on to literal_char.
        if (c == '*' || c == '+' || c == '?' || interval()) {
            give_up();
            return {};
        }
        return literal_char();
    }

    Atom literal_char() {
        const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(p_[i_])), p_.size() - i_);
        Atom a;
        a.literal = std::string(p_.substr(i_, n));
        a.fixed_start = true;
        i_ += n;
        return a;
    }

    Atom group(int depth) {
        ++i_;
        // required turns false where the group's text need not be there or lies before the start.
        // The body is still read, to find its closing parenthesis and to give up on what is not
        // followed. A lookahead keeps its clauses, as its text lies at or after the start.
        bool required = true, lookahead = false;
        if (at('?')) {
            ++i_;
            if (at('#')) {
                while (i_ < p_.size() && !at(')')) i_ += at('\\') ? 2 : 1;
                if (!at(')')) give_up();
                ++i_;
                return {};
            }
            if (at('=') || at('>') || at(':')) {
                lookahead = at('=');
                ++i_;
            } else if (at('!') || at('~')) {
                ++i_;
                required = false;
            } else if (p_.substr(i_, 2) == "<=" || p_.substr(i_, 2) == "<!") {
                i_ += 2;
                required = false;
            } else if (at('<')) {
                // The lookbehinds "<=" and "<!" were tested above, so this "<" opens a group name.
                skip_past('>');
            } else if (at('\'')) {
                // Steps over the opening quote, which skip_past would otherwise take for the
                // closing one.
                ++i_;
                skip_past('\'');
            } else {
                // Options: only "m" (dot matches newline) leaves texts as they are.
                while (at('m') || at('-')) ++i_;
                if (at(')')) {
                    ++i_;
                    return {};
                }
                if (!at(':')) {
                    // Options such as "i" end here: with case folding the literals would no longer
                    // be the texts a match holds.
                    give_up();
                    return {};
                }
                ++i_;
            }
        }
        bool fixed_start = false;
        Clauses inner = alternation(depth + 1, fixed_start);
        if (!at(')')) {
            give_up();
            return {};
        }
        ++i_;
        Atom a;
        if (required) a.clauses = std::move(inner);
        a.fixed_start = required && !lookahead && fixed_start;
        return a;
    }

    Atom escape() {
        ++i_;
        if (i_ >= p_.size()) {
            give_up();
            return {};
        }
        const auto c = static_cast<unsigned char>(p_[i_]);
        if (c == 'n' || c == 't') {
            ++i_;
            Atom a;
            a.literal = c == 'n' ? "\n" : "\t";
            a.fixed_start = true;
            return a;
        }
        if (c >= 0x80) {
            give_up();
            return {};
        }
        // Escaped punctuation stands for itself: "\." gives the text ".".
        if (!std::isalnum(c)) return literal_char();
        ++i_;
        Atom a;
        a.fixed_start = c == 'A' || c == 'G';
        if (c == 'C' || c == 'M') {
            give_up();
        } else if (c == 'c') {
            // Should this pass the end, read finds i_ unequal to the pattern's size and returns no
            // clauses.
            i_ += at('\\') ? 2 : 1;
        } else if (std::isdigit(c)) {
            while (i_ < p_.size() && std::isdigit(static_cast<unsigned char>(p_[i_]))) ++i_;
        } else if ((c == 'k' || c == 'g') && (at('<') || at('\''))) {
            const char close = at('<') ? '>' : '\'';
            ++i_;
            skip_past(close);
        } else if (at('{') && (c == 'p' || c == 'P' || c == 'x' || c == 'o' || c == 'u')) {
            skip_past('}');
        } else if (c == 'x' || c == 'u') {
            // Up to four digits go, after \x too; a digit too many only loses a literal, which
            // loosens the requirement.
            for (int n = 0; n < 4 && i_ < p_.size() && std::isxdigit(static_cast<unsigned char>(p_[i_])); ++n) ++i_;
        }
        return a;
    }

    // A class of plain characters requires one of them; any other class nothing.
    Atom char_class() {
        ++i_;
        bool plain = true;
        Clause chars;
        if (at('^')) {
            plain = false;
            ++i_;
        }
        // A "]" in first place is a member of the class, not its end.
        if (at(']')) {
            plain = false;
            ++i_;
        }
        for (int nested = 0;;) {
            if (i_ >= p_.size()) {
                give_up();
                return {};
            }
            const auto c = static_cast<unsigned char>(p_[i_]);
            if (c == '\\') {
                // A backslash at the very end counts as a letter escape; i_ then passes the end
                // and the loop gives up.
                const auto e = i_ + 1 < p_.size() ? static_cast<unsigned char>(p_[i_ + 1]) : 'x';
                if (e < 0x80 && !std::isalnum(e)) chars.emplace_back(1, static_cast<char>(e));
                else plain = false;
                i_ += 2;
                continue;
            }
            if (c == '[') {
                ++nested;
                plain = false;
            } else if (c == ']') {
                ++i_;
                if (nested == 0) break;
                --nested;
                continue;
            } else if (c == '-' || c == '&') {
                // A dash may form a range and "&&" an intersection, so the characters listed are
                // not the whole set.
                plain = false;
            }
            const std::size_t n = std::min(utf8_length(c), p_.size() - i_);
            chars.emplace_back(p_.substr(i_, n));
            i_ += n;
        }
        Atom a;
        // "[+*]" gives one clause of two texts, "+" and "*". A class that is not plain gives none,
        // but still counts as a fixed start.
        if (plain && !chars.empty() && chars.size() <= kMaxClauseTexts) a.clauses = {chars};
        a.fixed_start = true;
        return a;
    }
};

} // namespace

RequiredText required_text(std::string_view pattern) {
    RequiredText r = Reader(pattern).read();
    // Strictest first, so that the cut to kClausesKept drops the weakest.
    std::sort(r.clauses.begin(), r.clauses.end(), stricter);
    if (r.clauses.size() > kClausesKept) r.clauses.resize(kClausesKept);
    return r;
}

RequiredTextIndex::ClauseIds RequiredTextIndex::add(const RequiredText& required) {
    ClauseIds ids;
    for (const std::vector<std::string>& clause : required.clauses) {
        std::string key;
        // The NUL after each text keeps {"ab", "c"} and {"a", "bc"} apart. The order of the texts
        // counts: the same texts in another order get an id of their own.
        for (const std::string& t : clause) key.append(t).push_back('\0');
        auto [it, added] = ids_.try_emplace(key, static_cast<std::uint32_t>(clauses_.size()));
        if (added) {
            const auto begin = static_cast<std::uint32_t>(needles_.size());
            for (const std::string& t : clause) {
                if (t.empty()) continue;
                // Offsets and not pointers, since chars_ may move as it grows.
                needles_.push_back({static_cast<std::uint32_t>(chars_.size()), static_cast<std::uint32_t>(t.size()),
                                    static_cast<unsigned char>(t[0]), static_cast<unsigned char>(t.size() > 1 ? t[1] : 0)});
                chars_ += t;
            }
            // The id is the index in clauses_, so this push must go with the new entry in ids_.
            // The clause's text number starts at 0 and set_text counts from 1, so it reads as not
            // yet looked up.
            clauses_.push_back({begin, static_cast<std::uint32_t>(needles_.size())});
        }
        ids.push_back(it->second);
    }
    return ids;
}

namespace {

// The top 12 bits of a multiplicative hash: one of 4096.
std::size_t pair_hash(unsigned char a, unsigned char b) {
    const std::uint32_t pair = a << 8 | b;
    return (pair * 2654435761u) >> 20;
}

} // namespace

void RequiredTextIndex::set_text(std::string_view text) {
    // Only a view is kept: the bytes must stay alive and unchanged while questions are asked about
    // them.
    text_ = text;
    // The new number outdates what the clauses remember without touching them.
    ++text_number_;
    last_byte_.fill(0);
    pairs_.reset();
    for (std::size_t i = 0; i < text.size(); ++i) {
        last_byte_[static_cast<unsigned char>(text[i])] = static_cast<std::uint32_t>(i + 1);
        if (i > 0) pairs_.set(pair_hash(static_cast<unsigned char>(text[i - 1]), static_cast<unsigned char>(text[i])));
    }
}

std::size_t RequiredTextIndex::find_last_place(std::uint32_t id) {
    Clause& clause = clauses_[id];
    clause.text = text_number_;
    clause.last = std::string_view::npos;
    for (std::uint32_t k = clause.needles_begin; k < clause.needles_end; ++k) {
        const Needle& n = needles_[k];
        // Most texts begin with a byte the text lacks; the place of the
        // first byte's last one starts the look back for the rest.
        const std::uint32_t first = last_byte_[n.first];
        // A text cannot begin later than its first byte's last place, so one that could not beat
        // the place already found is passed over.
        if (first == 0 || (clause.last != std::string_view::npos && first - 1 <= clause.last)) continue;
        if (n.size == 1) {
            clause.last = first - 1;
            continue;
        }
        // A hash collision lets a missing pair through, which costs a search but changes no
        // result. The size test keeps the subtraction below from wrapping.
        if (!pairs_[pair_hash(n.first, n.second)] || n.size > text_.size()) continue;
        const std::string_view t(chars_.data() + n.offset, n.size);
        // limit is one past the last start tried. For "abc" in "abcab" the last "a" gives 4 and
        // the room for three bytes gives 3, so the look back begins at index 2 and finds the text
        // at 0.
        for (std::size_t limit = std::min<std::size_t>(first, text_.size() - n.size + 1); limit > 0;) {
            const void* hit = memrchr(text_.data(), n.first, limit);
            if (hit == nullptr) break;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            if (text_.compare(at, n.size, t) == 0) {
                if (clause.last == std::string_view::npos || at > clause.last) clause.last = at;
                break;
            }
            limit = at;
        }
    }
    return clause.last;
}

std::size_t RequiredTextIndex::latest_start(const ClauseIds& clauses) {
    std::size_t latest = text_.size();
    for (const std::uint32_t id : clauses) {
        const std::size_t last = last_place(id);
        if (last == std::string_view::npos) return last;
        // Each clause needs a text at or after the start, so the earliest of the last places
        // bounds it: in "foo(bar)", "foo" at 0 and ")" at 7 give 0.
        latest = std::min(latest, last);
    }
    return latest;
}

} // namespace qov::syntax
