// tests/app/agent/ui/input/input_test.cpp
#include "app/src/agent/ui/input/input.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui::input {
namespace {

// The shell toggle means different things by mode. With autodetection on it reverses the guess:
// "ls -la" (is_prompt false) goes from Command to Prompt, and "explain this repo" goes from Prompt
// to Command. With autodetection off the toggle itself picks the route. An attachment makes the
// send a Prompt, even for empty text or a recognised command.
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

// The first two rows pass the same three flags, so the leading "!" in the text is what turns
// Autodetected into ShellMark. Empty text shows the Empty row even with two flags set.
TEST(AgentHintRow, NamesTheShellRoute) {
    EXPECT_EQ(hint_row("!ls", true, false, false), HintRow::ShellMark);
    EXPECT_EQ(hint_row("ls -la", true, false, false), HintRow::Autodetected);
    EXPECT_EQ(hint_row("fix the tests", false, true, true), HintRow::Autodetected);
    EXPECT_EQ(hint_row("fix the tests", true, false, true), HintRow::Empty);
    EXPECT_EQ(hint_row("", true, true, false), HintRow::Empty);
}

// The steps share one session and depend on their order: the command's card lands at index 0,
// which is why the prompt is looked up at index 1.
TEST(AgentSendInput, PromptsCommandsAndABusySession) {
    session::AgentSession session;
    session.input = "   \n ";
    send_agent_input(session, "/tmp");
    EXPECT_TRUE(session.input.empty()) << "white space alone is dropped";
    EXPECT_TRUE(session.items.empty());

    session.input = "!ls";
    send_agent_input(session, "/tmp");
    ASSERT_EQ(session.items.size(), 1u) << "a command becomes a card of the conversation";
    EXPECT_EQ(std::get<records::ChatItem::Shell>(session.items[0].value).command, "ls");
    EXPECT_TRUE(session.shell_run);
    EXPECT_TRUE(session.input.empty());

    session.input = "explain what this repository does";
    // With shell_mode on, text judged to be a prompt would route as a Command, so the toggle is
    // cleared first.
    session.shell_mode = false;
    send_agent_input(session, "/tmp");
    // The send may append more than the user's item, hence the lower bound; the ASSERT also stops
    // the test before items[1] could be read out of range.
    ASSERT_GE(session.items.size(), 2u);
    EXPECT_EQ(std::get<records::ChatItem::User>(session.items[1].value).text, "explain what this repository does");
    EXPECT_TRUE(session.input.empty());
    EXPECT_TRUE(session.focus_input);

    for (const char* text : {"and then the tests", "!echo later"}) {
        const std::size_t items_before = session.items.size();
        // Busy and shell_mode are set again on each pass, so the second text does not rely on what
        // the first send left behind. The "!" command is held back just like the prompt.
        session.busy = true;
        session.input = text;
        session.shell_mode = true;
        send_agent_input(session, "/tmp");
        EXPECT_EQ(session.input, std::string(text) + "\n") << "a running turn leaves the text in the box, its line ended";
        EXPECT_TRUE(session.shell_mode);
        EXPECT_EQ(session.items.size(), items_before);
    }
}

} // namespace
} // namespace qov::agent::ui::input
