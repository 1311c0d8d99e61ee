// tests/platform/text_test.cpp
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/src/text.hpp"

namespace qov::platform {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Utf8, EncodesEachLengthAtItsBounds) {
    struct Case {
        char32_t code;
        std::string bytes;
    };
    // NUL needs the counted constructor, since a "\0" literal would convert to an empty string. As
    // an example, 0x7FF is eleven one bits, split 11111 and 111111, which gives DF BF.
    const Case cases[] = {
        {0x0, std::string(1, '\0')}, {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},     {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},    {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code));
        // The leading "a" shows that the encoder appends and leaves what was there alone.
        std::string out = "a";
        append_utf8(out, c.code);
        EXPECT_EQ(out, "a" + c.bytes);
    }
}

TEST(Utf8, ValidatesStrictly) {
    EXPECT_TRUE(platform::is_valid_utf8("plain ✓ 日本 😀"));
    EXPECT_TRUE(platform::is_valid_utf8(""));
    EXPECT_FALSE(platform::is_valid_utf8("bad \xff"));
    EXPECT_FALSE(platform::is_valid_utf8("\xed\xa0\x80"));      // a surrogate
    EXPECT_FALSE(platform::is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(platform::is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(platform::is_valid_utf8("ok \xe2\x9c"));       // cut short
}

// Stepping, counting and cutting agree with each other on every text that
// starts with a character, the invalid ones included: the n-th step is where
// first_chars(n) ends.
TEST(Utf8, StepsCountsAndCutsAgree) {
    const std::string texts[] = {"", "abc", "äö日😀x", "a\x80\x80z", "a\xff\xe2\x9c", "😀\x80"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::vector<std::size_t> starts;
        // Stray continuation bytes belong to the step before them: "a\x80\x80z" starts at 0 and 3,
        // so it counts as two characters.
        for (std::size_t at = 0; at < text.size(); at = next_utf8_char(text, at)) starts.push_back(at);
        ASSERT_EQ(char_count(text), starts.size());
        for (std::size_t n = 0; n < starts.size(); ++n) {
            EXPECT_EQ(first_chars(text, n).size(), starts[n]);
            EXPECT_EQ(char_count(first_chars(text, n)), n);
            // Dropping the first n characters must leave the text from starts[n] on, so head and
            // tail meet without gap or overlap.
            EXPECT_EQ(last_chars(text, starts.size() - n).size(), text.size() - starts[n]);
            EXPECT_EQ(previous_utf8_char(text, n + 1 < starts.size() ? starts[n + 1] : text.size()), starts[n]);
        }
        EXPECT_EQ(first_chars(text, starts.size() + 3), text);
        EXPECT_EQ(last_chars(text, starts.size() + 3), text);
    }
    EXPECT_EQ(previous_utf8_char("a", 0), 0u);
    EXPECT_EQ(char_count("\x80\x80z"), 1u) << "stray continuation bytes start nothing";
}

// The ellipsis counts as one of the allowed characters, so a limit of 4 keeps three letters of
// "abcdef". A text that fits is left whole. At limit 0 a non-empty text still gives the ellipsis,
// one character over the limit, while an empty text stays empty.
TEST(Utf8, EllipsizeCutsBetweenCharacters) {
    EXPECT_EQ(platform::ellipsize("abcdef", 4), "abc…");
    EXPECT_EQ(platform::ellipsize("abcdef", 6), "abcdef");
    EXPECT_EQ(platform::ellipsize("abcdef", 60), "abcdef");
    EXPECT_EQ(platform::ellipsize("abc", 0), "…");
    EXPECT_EQ(platform::ellipsize("", 0), "");
    EXPECT_EQ(platform::ellipsize("äöüß日本", 3), "äö…");
    EXPECT_EQ(platform::ellipsize("äöü", 3), "äöü");
}

TEST(Utf8, HeadAndTailCutBetweenCharacters) {
    const std::string text = "aä日😀";  // 1, 2, 3 and 4 bytes
    struct Case {
        std::size_t bytes;
        std::string_view head, tail;
    };
    // Characters start at bytes 0, 1, 3 and 6 of 10. With 6 bytes the head fits "aä日" exactly, but
    // the tail gets only the 4-byte emoji, because the 3 bytes before it would make 7.
    const Case cases[] = {
        {0, "", ""},         {1, "a", ""},         {2, "a", ""},           {3, "aä", ""},
        {4, "aä", "😀"},     {6, "aä日", "😀"},     {7, "aä日", "日😀"},     {9, "aä日", "ä日😀"},
        {10, text, text},    {99, text, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(utf8_head(text, c.bytes), c.head);
        EXPECT_EQ(utf8_tail(text, c.bytes), c.tail);
    }
}

TEST(Utf8, Utf16ColumnsCountSurrogatePairsTwice) {
    const std::string line = "aé日😀b";
    // The emoji takes two units, so the column jumps from 3 to 5. The line holds five characters
    // in six units; column 6 lies one past the end and gives 6 + 1 = 7.
    const std::uint64_t expected[] = {0, 1, 2, 3, 5, 6, 7, 8};  // past the end: one unit per column
    for (std::uint64_t chars = 0; chars < std::size(expected); ++chars) {
        SCOPED_TRACE(chars);
        EXPECT_EQ(utf16_column(line, chars), expected[chars]);
    }
}

TEST(Trim, AsciiSpaceOnly) {
    EXPECT_EQ(trim_ascii(" \t\r\n\v\fword  two\f\v\n\r\t "), "word  two");
    EXPECT_EQ(trim_ascii(" \t\n"), "");
    EXPECT_EQ(trim_ascii("\u00A0x\u00A0"), "\u00A0x\u00A0") << "a no-break space is not ASCII space";
    EXPECT_EQ(trim_ascii_start("  x \n"), "x \n");
    EXPECT_EQ(trim_ascii_end("  x \n"), "  x");
}

TEST(Trim, UnicodeWhiteSpace) {
    // NEL, no-break, ogham, en quad, hair, line and paragraph separators,
    // narrow no-break, medium mathematical and ideographic spaces.
    const std::string spaces = "\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000 \t";
    for (std::size_t at = 0; at < spaces.size(); at = next_utf8_char(spaces, at)) {
        SCOPED_TRACE(at);
        // The length is in bytes and must span the whole character: 2 for U+0085, 3 for U+1680, 1
        // for a tab.
        EXPECT_EQ(unicode_space_length(spaces, at), next_utf8_char(spaces, at) - at);
    }
    EXPECT_EQ(trim_unicode(spaces + "a b" + spaces), "a b");
    EXPECT_EQ(trim_unicode(spaces), "");
    EXPECT_EQ(trim_unicode_start("\u3000a "), "a ");
    EXPECT_EQ(trim_unicode_end(" a\u3000"), " a");
    // Zero width space and the byte-order mark are not white space; bytes
    // that are not UTF-8 are text.
    EXPECT_EQ(trim_unicode("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
    // \xc2 is the lead byte of both NEL and the no-break space, but followed by a plain space it
    // forms neither, so it stays and only the space goes.
    EXPECT_EQ(trim_unicode(" \xff\xc2 "), "\xff\xc2");
    EXPECT_EQ(split_unicode_words("\u3000ls\u00A0-la\t\xff \n"), (Pieces{"ls", "-la", "\xff"}));
    EXPECT_EQ(split_unicode_words(" \u2028 "), Pieces{});
}

TEST(Case, LowerUpperAndFold) {
    // Lowering looks at context: the sigma that ends the word becomes ς, the first one σ. Folding,
    // tested below, gives σ for both, so that spellings compare equal.
    EXPECT_EQ(lower_unicode("AGENT Ünïcode ΣΑΣ Äß"), "agent ünïcode σας äß");
    EXPECT_EQ(upper_unicode("straße äx"), "STRASSE ÄX");
    EXPECT_EQ(lower_unicode("İ"), "i\u0307") << "the root locale, not the Turkish one";
    EXPECT_EQ(lower_unicode("A\xff" "Ä"), "a\xff" "ä") << "bytes that are not UTF-8 stay; the rest is mapped";
    EXPECT_EQ(fold_case("Straße"), "strasse");
    EXPECT_EQ(fold_case("STRASSE"), fold_case("straße"));
    EXPECT_EQ(fold_case("ÄRGER"), "ärger");
    EXPECT_EQ(fold_case("ΣΑΣ ς"), "σασ σ");
    EXPECT_EQ(fold_case("MIXED Case 42"), "mixed case 42");
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // \xfe escape.
    EXPECT_EQ(fold_case("\xfe" "A"), "\xfe" "a");
}

// A newline ends a line but separates pieces. So "a\n" is one line but two pieces, the last empty,
// and empty text has no lines but one piece. Both drop a "\r" that stands right before the
// newline.
TEST(Lines, LinesAndPieces) {
    struct Case {
        std::string_view text;
        Pieces lines, pieces;
    };
    const Case cases[] = {
        {"", {}, {""}},
        {"a", {"a"}, {"a"}},
        {"a\n", {"a"}, {"a", ""}},
        {"a\r\nb\r\n", {"a", "b"}, {"a", "b", ""}},
        {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
        {"\n", {""}, {"", ""}},
        {"a\rb\r", {"a\rb"}, {"a\rb"}},  // a lone "\r" inside a line stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_lines(c.text), c.lines);
        EXPECT_EQ(split_at_newlines(c.text), c.pieces);
    }
}

} // namespace
} // namespace qov::platform
