// tests/app/agent/ui/input_test.cpp
#include "app/src/agent/ui/input.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui {
namespace {

// Reading the rows in pairs shows the rule. With autodetection, shell_mode swaps the outcome of
// is_prompt, so false/false gives Command and false/true gives Prompt. Without it, shell_mode true
// gives Command and false gives Prompt, although is_prompt is true in both rows. Empty text is
// Nothing unless there are attachments.
TEST(AgentSendRoute, AttachmentsAutodetectionAndTheShellToggle) {
    struct Case {
        const char* text;
        bool attachments, autodetect, shell_mode, is_prompt;
        SendRoute want;
    };
    const Case cases[] = {
        {"", false, true, false, true, SendRoute::Nothing},
        {"", true, true, false, true, SendRoute::Prompt},
        {"ls -la", true, true, true, false, SendRoute::Prompt},
        {"ls -la", false, true, false, false, SendRoute::Command},
        {"ls -la", false, true, true, false, SendRoute::Prompt},
        {"explain this repo", false, true, false, true, SendRoute::Prompt},
        {"explain this repo", false, true, true, true, SendRoute::Command},
        {"explain this repo", false, false, false, true, SendRoute::Prompt},
        {"explain this repo", false, false, true, true, SendRoute::Command},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send_route(c.text, c.attachments, c.autodetect, c.shell_mode, c.is_prompt), c.want)
            << c.text << " attachments=" << c.attachments << " autodetect=" << c.autodetect
            << " shell=" << c.shell_mode;
    }
}

// "fix the tests" appears twice with the first two flags exchanged, and the row changes from
// Autodetected to Empty, so the hint follows the flags as well as the text.
TEST(AgentHintRow, NamesTheShellRoute) {
    EXPECT_EQ(hint_row("!ls", true, false, false), HintRow::ShellMark);
    EXPECT_EQ(hint_row("ls -la", true, false, false), HintRow::Autodetected);
    EXPECT_EQ(hint_row("fix the tests", false, true, true), HintRow::Autodetected);
    EXPECT_EQ(hint_row("fix the tests", true, false, true), HintRow::Empty);
    EXPECT_EQ(hint_row("", true, true, false), HintRow::Empty);
}

// The outcome's optional command is how shell text gets back to the caller, while prompts are
// recorded in session.items. Each send therefore checks both sides.
TEST(AgentSendInput, PromptsCommandsAndABusySession) {
    AgentSession session;
    session.input = "   \n ";
    EXPECT_FALSE(send_agent_input(session, "/tmp").command);
    EXPECT_TRUE(session.input.empty()) << "white space alone is dropped";
    EXPECT_TRUE(session.items.empty());

    session.input = "!ls";
    // The "!" is stripped before the command is returned: "!ls" comes back as "ls".
    InputOutcome sent = send_agent_input(session, "/tmp");
    EXPECT_EQ(sent.command, std::optional<std::string>("ls"));
    EXPECT_TRUE(session.items.empty()) << "a command never reaches the agent";

    session.input = "explain what this repository does";
    session.shell_mode = false;
    EXPECT_FALSE(send_agent_input(session, "/tmp").command);
    // The command above added no item, so the prompt's User item is the first one. The ASSERT
    // guards the index into a possibly empty list.
    ASSERT_FALSE(session.items.empty());
    EXPECT_EQ(std::get<ChatItem::User>(session.items[0].value).text, "explain what this repository does");
    EXPECT_TRUE(session.input.empty());
    EXPECT_TRUE(session.focus_input);

    // The count is taken from the session instead of being written as 1, since sending the prompt
    // may add further items.
    const std::size_t items_before = session.items.size();
    session.busy = true;
    session.input = "and then the tests";
    // With the toggle on, a send that ignored busy could clear the text, reset the toggle or
    // return a command; the checks below cover all three.
    session.shell_mode = true;
    EXPECT_FALSE(send_agent_input(session, "/tmp").command);
    EXPECT_EQ(session.input, "and then the tests") << "a running turn leaves the text in the box";
    EXPECT_TRUE(session.shell_mode);
    EXPECT_EQ(session.items.size(), items_before);
}

} // namespace
} // namespace qov::agent::ui
