// tests/app/agent/session/compaction_test.cpp
#include "app/src/agent/session/compaction.hpp"

#include <gtest/gtest.h>

namespace qov::agent::session {
namespace {

using records::ChatItem;

relay::WireMessage msg(std::string role, std::string content = "") {
    relay::WireMessage m;
    m.role = std::move(role);
    m.content = std::move(content);
    return m;
}

// Message 0 is the system prompt; after it user and assistant alternate, starting with user. From
// there on the content is the message's own index, so an output message tells where it stood in
// the input.
std::vector<relay::WireMessage> numbered_history(std::size_t count) {
    std::vector<relay::WireMessage> history{msg("system", "prompt")};
    while (history.size() < count) history.push_back(msg(history.size() % 2 ? "user" : "assistant",
                                                         std::to_string(history.size())));
    return history;
}

TEST(Compaction, ThirteenMessagesBecomeFirstSummaryAndTail) {
    EXPECT_EQ(compacted_history(numbered_history(12), "s"), numbered_history(12));

    // Thirteen messages become the first one, the summary and the last ten, 12 in total, so the
    // tail starts at 13 - 10 = 3. Twelve messages would still be twelve after that, and they come
    // back unchanged.
    const auto history = numbered_history(13);
    const auto out = compacted_history(history, "summary");
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[0], history[0]);
    EXPECT_EQ(out[1], msg("user", "summary"));
    EXPECT_EQ(out[2].content, "3");
    EXPECT_EQ(out.back(), history.back());
}

TEST(Compaction, TailNeverStartsInsideAToolExchange) {
    // The last ten of 20 messages would start at index 10, but 10 and 11 are tool results whose
    // call would be cut off. The start moves on to 12, which leaves 8 messages.
    auto history = numbered_history(20);
    history[10] = msg("tool", "r1");
    history[11] = msg("tool", "r2");
    const auto out = compacted_history(history, "s");
    ASSERT_EQ(out.size(), 2u + 8u);
    EXPECT_EQ(out[2], history[12]);

    // An assistant message that carries tool calls cannot open the tail either, so the start moves
    // one further, to 13.
    history[12].tool_calls.push_back({"id", "read_file", "{}"});
    EXPECT_EQ(compacted_history(history, "s")[2], history[13]);
}

TEST(Compaction, SummaryListsTheWholeTranscript) {
    std::string long_prompt;
    for (int i = 0; i < 30; ++i) long_prompt += "word   word\n";  // 330 characters over many lines
    // b.rs comes twice with the same counts and is listed once as 3 added and 1 removed, not
    // summed, and after a.rs in name order. The denied tool call goes under errors, not under
    // commands run; the successful read is not listed.
    const std::vector<ChatItem> items{
        {ChatItem::User{"  fix\tthe   build  "}},
        {ChatItem::Diff{"b.rs", 3, 1, {}}},
        {ChatItem::Diff{"a.rs", 1, 2, {}}},
        {ChatItem::Diff{"b.rs", 3, 1, {}}},
        {ChatItem::Shell{std::string(120, 'c'), "out", 0}},
        {ChatItem::Tool{"Run command", "rm -rf build", records::ToolStatus::Denied, ""}},
        {ChatItem::Tool{"Read file", "a.rs", records::ToolStatus::Ok, ""}},
        {ChatItem::User{long_prompt}},
    };
    const std::string summary = compaction_summary(items, "Fix the build", std::nullopt);
    // Runs of whitespace become one space before the cut to 160 characters. This string grows to
    // 169, and the cut falls just after a space, so the expected line ends in a blank.
    std::string request2 = "word word";
    while (request2.size() < 160) request2 += " word word";
    request2.resize(160);
    const std::string expected =
        "[CONVERSATION COMPACTED — this summary replaces earlier turns. The full files, tool outputs, and diffs "
        "referenced below remain on disk; use read_file to see any of them. Continue the task from here.]\n\n"
        "## Goal\nFix the build\n\n"
        "## User requests (in order)\n  - fix the build\n  - " + request2 + "\n\n"
        "## Files changed\n  - a.rs (+1 \u22122)\n  - b.rs (+3 \u22121)\n\n"
        "## Commands run\n  - " + std::string(100, 'c') + "\n\n"
        "## Errors / denied actions\n  - Run command rm -rf build (failed/denied)\n\n"
        "## State\nEarlier turns are summarized above; the most recent messages follow verbatim. Pick up from the "
        "current state — re-read any file with read_file if you need its exact contents.";
    EXPECT_EQ(summary, expected);
}

TEST(Compaction, EmptyListsAndFocus) {
    const std::string bare = compaction_summary({}, "Goal", std::nullopt);
    EXPECT_NE(bare.find("## Files changed\n  (none)\n\n"), std::string::npos);
    EXPECT_NE(bare.find("## User requests (in order)\n  (none)\n\n"), std::string::npos);
    // A focus of blanks counts as no focus; a real one is trimmed and appended after the State
    // section.
    EXPECT_EQ(compaction_summary({}, "Goal", "   "), bare);
    EXPECT_EQ(compaction_summary({}, "Goal", "  the parser "),
              bare + "\n\n## Focus\nThe user asked to focus on: the parser");
}

} // namespace
} // namespace qov::agent::session
