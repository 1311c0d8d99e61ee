// tests/shell/shell_quote_test.cpp
#include "shell/src/shell_quote.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/src/process.hpp"

namespace qov::shell {
namespace {

// What a real sh makes of `word` as printf's argument.
std::string sh_reads(const std::string& word) {
    // The word goes into the script unquoted, so sh splits and expands it. printf repeats its
    // format for each argument, so a bare `two words` would print "twowords" and show the split.
    auto run = platform::run_captured({.argv = {"/bin/sh", "-c", "printf '%s' " + word},
                                       .stdin_mode = platform::StdioMode::Null,
                                       .stdout_mode = platform::StdioMode::Pipe,
                                       .stderr_mode = platform::StdioMode::Pipe},
                                      std::chrono::seconds(30));
    // A failed run returns its error in angle brackets, so the comparison fails and shows the
    // reason.
    return run ? run->out : "<" + run.error().detail + ">";
}

// Every text comes back from the shell as it was, as one word, and the
// unquoting reads the same word back.
TEST(ShellWords, EveryTextIsOneWordTheShellReadsBack) {
    for (const char* text : {"main", "it's", "a\"b", "$(touch x)", "`id`", "a;b", "two words", "line\nbreak",
                             "~", "-x", "back\\slash", "*", "", "ünïcode"}) {
        SCOPED_TRACE(text);
        const std::string word = shell_quote_word(text);
        // The second printf proves that the word ended where it should: an open quote or a stray
        // operator would swallow or displace the bar. It also gives the empty text some output to
        // compare.
        EXPECT_EQ(sh_reads(word + "; printf '|'"), std::string(text) + "|");
        EXPECT_EQ(shell_unquote_word(word), std::optional<std::string>(text));
    }
    EXPECT_EQ(shell_quote_word("feature/x-1.2"), "feature/x-1.2") << "a plain word stays bare";
}

TEST(ShellWords, UnquotingRefusesWhatOnlyAShellCouldTell) {
    // An empty optional means the text is refused, which differs from an empty word.
    struct Case { const char* text; std::optional<std::string> word; };
    // Adjoining pieces make one word: 'it' then \' then 's' gives it's. An escaped dollar inside
    // double quotes is plain text, while a bare one needs the shell's variables and is refused.
    const Case cases[] = {
        {"'a b'", "a b"}, {"\"a b\"", "a b"}, {"a\\ b", "a b"}, {"'it'\\''s'", "it's"}, {"\"\\$x\"", "$x"},
        {"$HOME", std::nullopt}, {"\"$HOME\"", std::nullopt}, {"a b", std::nullopt}, {"`x`", std::nullopt},
        {"'open", std::nullopt}, {"~/x", std::nullopt}, {"*.txt", std::nullopt}, {"a;b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shell_unquote_word(c.text), c.word);
    }
}

} // namespace
} // namespace qov::shell
