// tests/app/agent/session/prompt_text_test.cpp
#include "app/src/agent/session/prompt_text.hpp"

#include <gtest/gtest.h>

namespace qov::agent::session {
namespace {

using Kind = SlashCommand::Kind;

// An empty kind marks text that must not parse as a command. Names match whole and in exact case.
// Of these commands /compact alone takes words after it, trimmed into focus; blanks alone give no
// focus, and "/login now" is no command.
TEST(PromptCommands, SlashCommandsAndNearMisses) {
    struct Case {
        std::string_view text;
        std::optional<Kind> kind;
        std::optional<std::string> focus;
    };
    const Case cases[] = {
        {"/compact", Kind::Compact, std::nullopt},
        {"/compact    ", Kind::Compact, std::nullopt},
        {"/compact the parser  ", Kind::Compact, "the parser"},
        {"/login", Kind::SignIn, std::nullopt},
        {"/signin", Kind::SignIn, std::nullopt},
        {"/logout", Kind::SignOut, std::nullopt},
        {"/signout", Kind::SignOut, std::nullopt},
        {"/account", Kind::Account, std::nullopt},
        {"/whoami", Kind::Account, std::nullopt},
        {"/compactly", std::nullopt, std::nullopt},
        {"/LOGIN", std::nullopt, std::nullopt},
        {"/Whoami", std::nullopt, std::nullopt},
        {"/login now", std::nullopt, std::nullopt},
        {"/help", std::nullopt, std::nullopt},
        {"compact", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_slash_command(c.text);
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        // The assertion above has shown that both sides are set or both empty, so *c.kind can be
        // read below.
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind);
        EXPECT_EQ(parsed->focus, c.focus);
    }
}

// Case is ignored and signals are counted. "delegate this" has one and fails, while "split" with
// "delegate" passes; "team of agents" is enough by itself. The accented line fails although it
// holds "concurrently", because "simultanément" is not "simultaneously".
TEST(PromptCommands, ParallelWorkPhrases) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Investigate the crash in parallel", true},
        {"Please split the work and delegate it", true},
        {"delegate this", false},
        {"Spin up a TEAM OF AGENTS", true},
        {"Use SUB-AGENTS for this", true},
        {"run these in parallel", false},
        {"prefix the names in parallel", true},  // "fix" inside a longer word still counts
        {"coordinate the workers", true},        // two signals
        {"ÉTUDIE simultanément et concurrently", false},
        {"Simultaneously and CONCURRENTLY", true},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(asks_for_parallel_work(text), want) << text;
}

// Being signed out is answered first, then a missing account. A default AccountInfo has auth off
// and gets the no-auth text; the email is shown once auth is on.
TEST(PromptCommands, AccountAnswers) {
    EXPECT_EQ(account_answer(false, std::nullopt), "Not signed in. Use /signin to enter your access token.");
    EXPECT_EQ(account_answer(true, std::nullopt), "Couldn't reach the relay to check your account.");
    relay::AccountInfo open;
    EXPECT_EQ(account_answer(true, open), "Signed in (this relay doesn't require auth).");
    relay::AccountInfo real;
    real.auth = true;
    real.email = "ada@example.com";
    EXPECT_EQ(account_answer(true, real), "Signed in as ada@example.com");
}

} // namespace
} // namespace qov::agent::session
