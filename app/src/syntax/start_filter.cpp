// app/src/syntax/start_filter.cpp
#include "app/src/syntax/start_filter.hpp"

#include <re2/re2.h>

#include <cctype>
#include <optional>
#include <string>

#include "app/src/syntax/pattern_cursor.hpp"

namespace qov::syntax {

namespace {

// Reads a pattern into a tree of nodes and draws two looser things from it: the byte conditions
// under which a match may start, and a rewritten pattern for RE2. start_filter hands the tree to
// starts, which works from the pattern's end to its front and yields cases, each a set of bytes
// allowed before a position and a set allowed at it. relaxed_pattern walks such a tree with
// append_relaxed, and compile_relaxed_pattern compiles the text. Where the reading is unsure the
// sets grow wider, and only characters surely matched rule a place out. A refused pattern gives a
// default filter and no RE2 object.
constexpr std::int64_t kRelaxedMemory = 4 << 20;

using Bytes = StartFilter::Bytes;
using Cases = std::vector<StartFilter::Case>;

// Bounds the recursion of the parser, and with it the depth of the tree that the functions below
// walk recursively.
constexpr int kMaxDepth = 200;
// Past this many cases they merge into one, looser but quick to test.
constexpr std::size_t kMaxCases = 12;

// Both ends are included. The counter is wider than a byte because hi may be 255 or kEdge, where
// an unsigned char would wrap and loop on.
Bytes range_of(unsigned lo, unsigned hi) {
    Bytes b;
    for (unsigned c = lo; c <= hi; ++c) b.set(c);
    return b;
}
Bytes bytes_of(std::string_view chars) {
    Bytes b;
    // The cast matters: a plain char may be signed, and a negative value would become a huge bit
    // index.
    for (char c : chars) b.set(static_cast<unsigned char>(c));
    return b;
}
const Bytes kEveryByte = range_of(0, 255);
// One more than kEveryByte: it also admits the edge of the text. Conditions on a position use this
// one; a character that is consumed needs a real byte.
const Bytes kAnything = range_of(0, StartFilter::kEdge);
const Bytes kAscii = range_of(0, 0x7F);
// Unicode letters, digits and spaces too start with a byte of 0x80 or more.
const Bytes kNonAscii = range_of(0x80, 0xFF);
const Bytes kWord = range_of('0', '9') | range_of('A', 'Z') | range_of('a', 'z') | bytes_of("_");
const Bytes kSpace = bytes_of(" \t\n\v\f\r");
const Bytes kDigit = range_of('0', '9');
const Bytes kHex = kDigit | range_of('A', 'F') | range_of('a', 'f');

// The set for a side with no byte on it: \A asks for it before the position, \z at it.
Bytes edge_byte() {
    Bytes b;
    b.set(StartFilter::kEdge);
    return b;
}

// One character a pattern consumes: the bytes it may begin and end with, and
// the ASCII characters it surely matches (what a negation rules out).
struct CharSet {
    // first and last may hold too many bytes, sure may hold too few. An error the other way would
    // rule out places where a match can start.
    Bytes first, last, sure;
};

// sure stays empty, as this also stands for escapes whose characters are not worked out; a
// negative lookahead on it rules out nothing.
CharSet any_char() { return {kEveryByte, kEveryByte, {}}; }
CharSet ascii_char(unsigned char c) {
    Bytes b;
    b.set(c);
    return {b, b, b};
}
// \w, \s, \d, \h and their negations.
CharSet char_type(const Bytes& ascii, bool negated) {
    // For \D, may is every byte but the ASCII digits, and sure is ASCII without them. Bytes from
    // 0x80 up are possible for \d and \D alike and sure for neither.
    if (negated) {
        const Bytes may = kEveryByte & ~ascii;
        return {may, may, kAscii & ~ascii};
    }
    return {ascii | kNonAscii, ascii | kNonAscii, ascii};
}

struct Node {
    enum class Kind : std::uint8_t {
        Char,       // consumes one character
        Assert,     // zero-width, on the bytes around: ^ $ \A \Z \z
        Boundary,   // \b
        Never,      // \G: only at the search's start
        Anything,   // read as any text, empty or not
        Seq,
        Alt,
        Repeat,
        Ahead,
        NotAhead,
        Behind,
        NotBehind,
    };
    // The default makes an empty Node{} read as any text, which the parser relies on for
    // back-references and absent groups.
    Kind kind = Kind::Anything;
    CharSet chars;      // Char
    Bytes before, at;   // Assert
    bool optional = false;  // Repeat: may occur no time
    // Repeat and the four lookarounds hold exactly one child, which the functions below read as
    // children[0] without a check.
    std::vector<Node> children;
};

Node char_node(CharSet chars) {
    Node n;
    n.kind = Node::Kind::Char;
    n.chars = chars;
    return n;
}
Node assert_node(const Bytes& before, const Bytes& at) {
    Node n;
    n.kind = Node::Kind::Assert;
    n.before = before;
    n.at = at;
    return n;
}
// Zero-width and without any condition, so what follows still decides the start. A node of kind
// Anything would instead open every start.
Node neutral() { return assert_node(kAnything, kAnything); }
Node kind_node(Node::Kind kind, std::vector<Node> children = {}) {
    Node n;
    n.kind = kind;
    n.children = std::move(children);
    return n;
}

// Reads a pattern into the nodes that decide where it may start. Anything
// it does not follow (case folding, extended mode, conditionals, \K)
// gives up on the whole pattern.
class Parser : PatternCursor {
public:
    explicit Parser(std::string_view pattern) : PatternCursor(pattern) {}

    std::optional<Node> read() {
        Node n = alternation(0);
        // A stray ")" leaves i_ short of the end; a failure leaves it at the end, so failed_ has
        // to be asked as well.
        if (i_ != p_.size() || failed_) return std::nullopt;
        return n;
    }

private:
    bool failed_ = false;

    // Jumping to the end stops the callers' loops, and the node returned is thrown away by read.
    Node fail() {
        failed_ = true;
        i_ = p_.size();
        return {};
    }

    Node alternation(int depth) {
        if (depth > kMaxDepth) return fail();
        std::vector<Node> branches{sequence(depth)};
        while (at('|')) {
            ++i_;
            branches.push_back(sequence(depth));
        }
        // A lone branch comes back without an Alt around it.
        return branches.size() == 1 ? std::move(branches[0]) : kind_node(Node::Kind::Alt, std::move(branches));
    }

    Node sequence(int depth) {
        std::vector<Node> items;
        while (i_ < p_.size() && !at('|') && !at(')')) {
            Node a = atom(depth);
            // A value of false means "+" or a count of at least one, no value means no quantifier.
            // The counts themselves are not kept: "a{2,5}" becomes the same node as "a+".
            if (const std::optional<bool> optional = repeats()) {
                Node r = kind_node(Node::Kind::Repeat, {std::move(a)});
                r.optional = *optional;
                a = std::move(r);
            }
            items.push_back(std::move(a));
        }
        return kind_node(Node::Kind::Seq, std::move(items));
    }

    Node atom(int depth) {
        const char c = p_[i_];
        if (c == '(') return group(depth);
        if (c == '[') return char_node(char_class());
        if (c == '\\') return escape();
        if (c == '*' || c == '+' || c == '?' || interval()) return fail();
        ++i_;
        if (c == '.') return char_node(any_char());
        // As in Ruby, "^" and "$" are line anchors without any option: a newline or the edge of
        // the text must be next to them.
        if (c == '^') return assert_node(bytes_of("\n") | edge_byte(), kAnything);
        if (c == '$') return assert_node(kAnything, bytes_of("\n") | edge_byte());
        --i_;
        return char_node(literal());
    }

    // One character as written, of one to four bytes.
    CharSet literal() {
        const auto lead = static_cast<unsigned char>(p_[i_]);
        std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        n = std::min(n, p_.size() - i_);
        if (n == 1) {
            ++i_;
            return ascii_char(lead);
        }
        // sure stays empty because it speaks of ASCII alone. For a two-byte character C3 A9, first
        // is {C3} and last is {A9}.
        CharSet s;
        s.first.set(lead);
        s.last.set(static_cast<unsigned char>(p_[i_ + n - 1]));
        i_ += n;
        return s;
    }

    Node group(int depth) {
        ++i_;
        Node::Kind kind = Node::Kind::Seq;
        if (at('?')) {
            ++i_;
            if (at('#')) {
                while (i_ < p_.size() && !at(')')) i_ += at('\\') ? 2 : 1;
                if (!at(')')) return fail();
                ++i_;
                return neutral();
            }
            if (at(':') || at('>')) {
                ++i_;
            } else if (at('=') || at('!')) {
                kind = at('=') ? Node::Kind::Ahead : Node::Kind::NotAhead;
                ++i_;
            } else if (p_.substr(i_, 2) == "<=" || p_.substr(i_, 2) == "<!") {
                // p_[i_ + 1] is the character after "<", which tells the positive lookbehind from
                // the negative.
                kind = p_[i_ + 1] == '=' ? Node::Kind::Behind : Node::Kind::NotBehind;
                i_ += 2;
            } else if (at('~')) {
                ++i_;
                kind = Node::Kind::Anything;
            } else if (at('<') || at('\'')) {
                const char close = at('<') ? '>' : '\'';
                // Searching from i_ + 1 passes the opening quote, which looks the same as the
                // closing one.
                const std::size_t j = p_.find(close, i_ + 1);
                if (j == std::string_view::npos) return fail();
                i_ = j + 1;
            } else {
                // Options: only "m" (dot matches newline) leaves the reading as it is.
                while (at('m') || at('-')) ++i_;
                if (at(')')) {
                    ++i_;
                    return neutral();
                }
                if (!at(':')) return fail();
                ++i_;
            }
        }
        // The body of an absent group is read too, though its node is dropped: its end must be
        // found and its constructs must be ones the parser follows.
        Node inner = alternation(depth + 1);
        if (!at(')')) return fail();
        ++i_;
        if (kind == Node::Kind::Seq) return inner;
        if (kind == Node::Kind::Anything) return {};
        return kind_node(kind, {std::move(inner)});
    }

    Node escape() {
        ++i_;
        if (i_ >= p_.size()) return fail();
        const auto c = static_cast<unsigned char>(p_[i_]);
        if (c >= 0x80 || !std::isalnum(c)) return char_node(literal());
        ++i_;
        switch (c) {
        case 'w': case 'W': return char_node(char_type(kWord, c == 'W'));
        case 's': case 'S': return char_node(char_type(kSpace, c == 'S'));
        case 'd': case 'D': return char_node(char_type(kDigit, c == 'D'));
        case 'h': case 'H': return char_node(char_type(kHex, c == 'H'));
        case 'n': return char_node(ascii_char('\n'));
        case 't': return char_node(ascii_char('\t'));
        case 'r': return char_node(ascii_char('\r'));
        case 'f': return char_node(ascii_char('\f'));
        case 'v': return char_node(ascii_char('\v'));
        case 'a': return char_node(ascii_char('\a'));
        case 'e': return char_node(ascii_char('\x1b'));
        case 'b': return kind_node(Node::Kind::Boundary);
        // The condition is dropped, which only admits more places.
        case 'B': case 'y': case 'Y': return neutral();
        case 'A': return assert_node(edge_byte(), kAnything);
        case 'Z': return assert_node(kAnything, bytes_of("\n") | edge_byte());
        case 'z': return assert_node(kAnything, edge_byte());
        case 'G': return kind_node(Node::Kind::Never);
        case 'R': case 'X': case 'N': case 'O': return char_node(any_char());
        case 'x': case 'u': case 'p': case 'P': case '0':
            skip_escape_argument(c);
            // The argument is skipped and not decoded, so any character stands in for it.
            return char_node(any_char());
        case 'k': case 'g':
            if (at('<') || at('\'')) {
                const std::size_t j = p_.find(at('<') ? '>' : '\'', i_ + 1);
                if (j == std::string_view::npos) return fail();
                i_ = j + 1;
                return {};  // a back-reference or a call: any text
            }
            return fail();
        default:
            if (std::isdigit(c)) {
                while (i_ < p_.size() && std::isdigit(static_cast<unsigned char>(p_[i_]))) ++i_;
                return {};
            }
            return fail();  // \K, \c, \C-, \M- and the unknown
        }
    }

    void skip_escape_argument(unsigned char c) {
        if (at('{')) {
            const std::size_t j = p_.find('}', i_);
            // Without a closing brace the rest of the pattern is consumed.
            i_ = j == std::string_view::npos ? p_.size() : j + 1;
            return;
        }
        const int most = c == 'x' ? 2 : c == 'u' ? 4 : c == '0' ? 2 : 0;
        for (int n = 0; n < most && i_ < p_.size() && std::isxdigit(static_cast<unsigned char>(p_[i_])); ++n) ++i_;
    }

    // One element of a class: its characters, and its byte when it is one
    // ASCII character (a range's end).
    struct ClassItem {
        CharSet chars;
        // Empty for a type such as \w or a character beyond ASCII; char_class then does not read a
        // following dash as a range.
        std::optional<unsigned char> byte;
    };
    ClassItem class_item() {
        if (!at('\\')) {
            const auto lead = static_cast<unsigned char>(p_[i_]);
            const CharSet s = literal();
            if (lead < 0x80) return {s, lead};
            // Wider than the character's own bytes, so that a range between two such characters is
            // covered: its ends and its dash are read as three items, and the ends already admit
            // the bytes in between.
            return {{kNonAscii, kNonAscii, {}}, std::nullopt};
        }
        ++i_;
        // A backslash at the end of the pattern; char_class finds no more text on its next round
        // and fails.
        if (i_ >= p_.size()) return {any_char(), std::nullopt};
        const auto c = static_cast<unsigned char>(p_[i_++]);
        if (c < 0x80 && !std::isalnum(c)) return {ascii_char(c), c};
        switch (c) {
        case 'w': case 'W': return {char_type(kWord, c == 'W'), std::nullopt};
        case 's': case 'S': return {char_type(kSpace, c == 'S'), std::nullopt};
        case 'd': case 'D': return {char_type(kDigit, c == 'D'), std::nullopt};
        case 'h': case 'H': return {char_type(kHex, c == 'H'), std::nullopt};
        case 'n': return {ascii_char('\n'), '\n'};
        case 't': return {ascii_char('\t'), '\t'};
        case 'r': return {ascii_char('\r'), '\r'};
        case 'f': return {ascii_char('\f'), '\f'};
        case 'v': return {ascii_char('\v'), '\v'};
        default:
            skip_escape_argument(c);
            return {any_char(), std::nullopt};
        }
    }

    CharSet char_class() {
        ++i_;
        const bool negated = at('^');
        if (negated) ++i_;
        CharSet in;
        for (bool first = true;; first = false) {
            if (i_ >= p_.size()) {
                fail();
                return any_char();
            }
            // In first place "]" is a member: "[]a]" holds "]" and "a".
            if (at(']') && !first) {
                ++i_;
                break;
            }
            // Nested classes, POSIX brackets and intersections: read as any character.
            if (at('[') || p_.substr(i_, 2) == "&&") {
                // This refuses the whole pattern; the set returned is not used.
                fail();
                return any_char();
            }
            const ClassItem item = class_item();
            // A dash right before "]" is a plain character, so "[a-]" holds "a" and "-".
            if (at('-') && i_ + 1 < p_.size() && p_[i_ + 1] != ']' && item.byte) {
                ++i_;
                const ClassItem end = class_item();
                if (!end.byte || *end.byte < *item.byte) {
                    // A range with no usable end, such as "[a-\w]" or "[z-a]", admits every byte
                    // and adds nothing to sure.
                    in.first |= kEveryByte;
                    in.last |= kEveryByte;
                    continue;
                }
                const Bytes r = range_of(*item.byte, *end.byte);
                // The dash itself is admitted but not made sure, so neither the class nor its
                // negation rules it out.
                in.first |= r | bytes_of("-");
                in.last |= r | bytes_of("-");
                in.sure |= r;
                continue;
            }
            in.first |= item.chars.first;
            in.last |= item.chars.last;
            in.sure |= item.chars.sure;
        }
        if (!negated) return in;
        // Negation swaps the two kinds of knowledge: what was sure is ruled out, and what was not
        // even possible becomes sure. "[^a-f]" may be any byte but a to f, and is sure of ASCII
        // without a to f and without the dash.
        const Bytes may = kEveryByte & ~in.sure;
        return {may, may, kAscii & ~(in.first | in.last)};
    }
};

void add_case(Cases& cases, const Bytes& before, const Bytes& at) {
    // With either set empty no position can meet the case. Dropping it here lets contradictory
    // conditions come out as no case at all.
    if (before.none() || at.none()) return;
    for (const StartFilter::Case& c : cases)
        if ((before & ~c.before).none() && (at & ~c.at).none()) return;  // already admitted
    cases.push_back({before, at});
}

// Too many cases become one that admits what each of them did.
Cases bounded(Cases cases) {
    if (cases.size() <= kMaxCases) return cases;
    // Looser than the list: merging "x before, 1 at" with "y before, 2 at" also admits x before 2.
    StartFilter::Case merged;
    for (const StartFilter::Case& c : cases) {
        merged.before |= c.before;
        merged.at |= c.at;
    }
    return {merged};
}

Cases either(const Cases& a, const Cases& b) {
    Cases out = a;
    for (const StartFilter::Case& c : b) add_case(out, c.before, c.at);
    return bounded(std::move(out));
}

// Conditions on the same position, so a pair of cases holds where both of its sets overlap; pairs
// without an overlap vanish in add_case.
Cases both(const Cases& a, const Cases& b) {
    Cases out;
    for (const StartFilter::Case& x : a)
        for (const StartFilter::Case& y : b) add_case(out, x.before & y.before, x.at & y.at);
    return bounded(std::move(out));
}

// Yields at most as many cases as it is given, so it needs no bound.
Cases narrowed(const Cases& cases, const Bytes& before, const Bytes& at) {
    Cases out;
    for (const StartFilter::Case& c : cases) add_case(out, c.before & before, c.at & at);
    return out;
}

// Must stay below kAnything: these constants are set up at run time in the order they are defined.
const Cases kAnywhere = {{kAnything, kAnything}};

bool nullable(const Node& n) {
    switch (n.kind) {
    case Node::Kind::Char: return false;
    case Node::Kind::Seq:
        for (const Node& c : n.children)
            if (!nullable(c)) return false;
        return true;
    case Node::Kind::Alt:
        for (const Node& c : n.children)
            if (nullable(c)) return true;
        return false;
    case Node::Kind::Repeat: return n.optional || nullable(n.children[0]);
    // Zero-width nodes consume nothing, and Anything may be empty.
    default: return true;
    }
}

// The bytes a match of n may end with (the byte before where it ends).
Bytes last_bytes(const Node& n) {
    switch (n.kind) {
    case Node::Kind::Char: return n.chars.last;
    case Node::Kind::Seq: {
        Bytes out;
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
            out |= last_bytes(*it);
            if (!nullable(*it)) return out;
        }
        return kAnything;  // what came before decides
    }
    case Node::Kind::Alt: {
        Bytes out;
        for (const Node& c : n.children) out |= last_bytes(c);
        return out;
    }
    case Node::Kind::Repeat: return last_bytes(n.children[0]);
    case Node::Kind::Anything: return kAnything;
    default: return {};  // zero-width
    }
}

// The ASCII characters n surely matches when it is one character.
std::optional<Bytes> single_char(const Node& n) {
    switch (n.kind) {
    case Node::Kind::Char: return n.chars.sure;
    case Node::Kind::Seq:
        if (n.children.size() == 1) return single_char(n.children[0]);
        return std::nullopt;
    case Node::Kind::Alt: {
        Bytes out;
        for (const Node& c : n.children) {
            const std::optional<Bytes> s = single_char(c);
            if (!s) return std::nullopt;
            out |= *s;
        }
        return out;
    }
    default: return std::nullopt;
    }
}

// The cases where n may start a match, given those where what follows it may.
Cases starts(const Node& n, const Cases& then) {
    switch (n.kind) {
    // A consumed character hides what comes after it, so then plays no part.
    case Node::Kind::Char: return {{kAnything, n.chars.first}};
    case Node::Kind::Assert: return narrowed(then, n.before, n.at);
    case Node::Kind::Boundary: {
        // A single byte of 0x80 or more does not tell a letter from a symbol, so it is in both
        // sets. The edge of the text counts as not a word.
        const Bytes word = kWord | kNonAscii, not_word = kAnything & ~kWord;
        return either(narrowed(then, word, not_word), narrowed(then, not_word, word));
    }
    case Node::Kind::Never: return {};
    case Node::Kind::Anything: return kAnywhere;
    case Node::Kind::Seq: {
        Cases out = then;
        // Each item receives the cases of the items after it. In "^\s*foo" the f gives "f at"; \s*
        // adds a case with a space or non-ASCII byte at; "^" then keeps in both only a newline or
        // the edge before.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) out = starts(*it, out);
        return out;
    }
    case Node::Kind::Alt: {
        Cases out;
        for (const Node& c : n.children) out = either(out, starts(c, then));
        return out;
    }
    case Node::Kind::Repeat: {
        const Node& once = n.children[0];
        // Once more after an empty time starts where once does, or where what follows does.
        const Cases after = nullable(once) ? either(starts(once, kAnywhere), then) : then;
        const Cases out = starts(once, after);
        // When it may be absent, the places where the following items start count as well.
        return n.optional ? either(out, then) : out;
    }
    // The lookahead and what follows it start at the same place, so both must agree; what comes
    // after the lookahead's own body is free.
    case Node::Kind::Ahead: return both(starts(n.children[0], kAnywhere), then);
    case Node::Kind::NotAhead:
        // Only ASCII characters are taken out, so the edge of the text stays admitted: at the end
        // there is no character to forbid. A longer body narrows nothing.
        if (const std::optional<Bytes> s = single_char(n.children[0])) return narrowed(then, kAnything, kAnything & ~*s);
        return then;
    case Node::Kind::Behind:
        // A body that may be empty says nothing about the byte before.
        if (nullable(n.children[0])) return then;
        return narrowed(then, last_bytes(n.children[0]), kAnything);
    case Node::Kind::NotBehind:
        if (const std::optional<Bytes> s = single_char(n.children[0])) return narrowed(then, kAnything & ~*s, kAnything);
        return then;
    }
    return kAnywhere;
}

void append_byte_class(const Bytes& bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto hex = [&](unsigned c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    out += '[';
    // Neighbouring bytes are written as one range: space, tab and the line breaks come out as
    // [\x09-\x0d\x20]. Bytes from 0x80 up are left to append_char.
    for (unsigned c = 0; c < 0x80; ++c) {
        if (!bytes[c]) continue;
        unsigned last = c;
        while (last + 1 < 0x80 && bytes[last + 1]) ++last;
        hex(c);
        if (last > c) {
            out += '-';
            hex(last);
        }
        c = last;
    }
    out += ']';
}

// A character as bytes: an ASCII one, or a lead byte and its continuation.
void append_char(const CharSet& chars, std::string& out) {
    const bool ascii = (chars.first & kAscii).any();
    const bool wide = (chars.first & kNonAscii).any();
    out += "(?:";
    if (ascii) append_byte_class(chars.first & kAscii, out);
    if (ascii && wide) out += '|';
    // The particular lead byte is forgotten: any character beyond ASCII stands for any other.
    if (wide) out += "[\\x80-\\xff][\\x80-\\xbf]*";
    // With Latin-1 patterns this excludes every byte there is, so it matches nothing.
    if (!ascii && !wide) out += "[^\\x00-\\xff]";
    out += ')';
}

bool narrows_only(const Node& n) {
    switch (n.kind) {
    case Node::Kind::Assert:
    case Node::Kind::Boundary:
    case Node::Kind::Never:
    case Node::Kind::NotAhead:
    case Node::Kind::Behind:
    case Node::Kind::NotBehind: return true;
    default: return false;
    }
}

// A lookahead that ends the pattern must match where the pattern ends; any
// other lookaround only narrows, and goes. Line anchors stay: they look at
// bytes only.
void append_relaxed(const Node& n, bool at_end, std::string& out) {
    switch (n.kind) {
    case Node::Kind::Char: append_char(n.chars, out); break;
    case Node::Kind::Anything: out += "(?s:.*)"; break;
    case Node::Kind::Seq: {
        // Lookarounds that only narrow may follow the lookahead that ends it;
        // they look where it starts, not past it, and go.
        std::size_t last = n.children.size();
        while (last > 0 && narrows_only(n.children[last - 1])) --last;
        // In "foo(?=x)$" the scan steps back over "$", finds the lookahead and sets last to 4: f,
        // o, o and x are written and "$" is dropped. In "foo$" no lookahead ends the sequence, so
        // "$" is written too.
        const bool ahead_ends = at_end && last > 0 && n.children[last - 1].kind == Node::Kind::Ahead;
        for (std::size_t i = 0; i < (ahead_ends ? last : n.children.size()); ++i)
            append_relaxed(n.children[i], at_end && i + 1 == last, out);
        break;
    }
    case Node::Kind::Assert:
        // Told apart by their byte sets, as the nodes keep no name: \Z has the same sets as "$"
        // and is written like it, and a neutral node fits no branch and writes nothing.
        if (n.before == (bytes_of("\n") | edge_byte())) out += "(?m:^)";
        else if (n.before == edge_byte()) out += "\\A";
        else if (n.at == (bytes_of("\n") | edge_byte())) out += "(?m:$)";
        else if (n.at == edge_byte()) out += "\\z";
        break;
    case Node::Kind::Alt:
        out += "(?:";
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            if (i > 0) out += '|';
            append_relaxed(n.children[i], at_end, out);
        }
        out += ')';
        break;
    case Node::Kind::Repeat:
        out += "(?:";
        // Not at the end even in last place, since another round may follow; a lookahead inside is
        // therefore dropped.
        append_relaxed(n.children[0], false, out);
        // Looser than the source: "a?" becomes a star and "a{3}" a plus.
        out += n.optional ? ")*" : ")+";
        break;
    case Node::Kind::Ahead:
        if (!at_end) break;
        out += "(?:";
        append_relaxed(n.children[0], true, out);
        out += ')';
        break;
    default: break;
    }
}

} // namespace

std::string relaxed_pattern(std::string_view pattern) {
    const std::optional<Node> root = Parser(pattern).read();
    // An empty text can also come from a pattern that was read but leaves nothing to write, such
    // as "\b"; compile_relaxed_pattern treats both alike.
    if (!root) return {};
    std::string out;
    append_relaxed(*root, true, out);
    return out;
}

StartFilter start_filter(std::string_view pattern) {
    const std::optional<Node> root = Parser(pattern).read();
    if (!root) return {};
    StartFilter filter;
    filter.cases = starts(*root, kAnywhere);
    // The union of what the cases allow at the position: a byte outside it fits none of them, so
    // one test can replace going through the list.
    for (const StartFilter::Case& c : filter.cases) filter.any_at |= c.at;
    for (const StartFilter::Case& c : filter.cases)
        if (c.before == kAnything && c.at == kAnything) return {};
    // Reached only when the cases narrow something; the returns above leave admits_all at its
    // default. A pattern led by \G gets here with no cases.
    filter.admits_all = false;
    return filter;
}

// Returns null for a refused pattern, an empty relaxed text and one that RE2 rejects, so callers
// must be ready to do without it. Otherwise the caller owns the result.
std::unique_ptr<re2::RE2> compile_relaxed_pattern(std::string_view pattern) {
    const std::string relaxed = relaxed_pattern(pattern);
    if (relaxed.empty()) return nullptr;
    re2::RE2::Options options;
    // One byte is one character then, which the classes written by append_char depend on; read as
    // UTF-8, \x80 would mean a code point.
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_never_capture(true);
    // A rejected pattern is an ordinary outcome here, reported by the null result alone.
    options.set_log_errors(false);
    // A budget of 4 MiB for each compiled pattern; one too large for it fails the ok() test below.
    options.set_max_mem(kRelaxedMemory);
    auto re = std::make_unique<re2::RE2>(relaxed, options);
    if (!re->ok()) return nullptr;
    return re;
}

} // namespace qov::syntax
