// tests/app/agent/ui/panel/footer_test.cpp
#include "app/src/agent/ui/panel/footer.hpp"

#include <gtest/gtest.h>

namespace qov::agent_ui {
namespace {

using records::ToolStatus;

records::ChatItem tool(std::string title, std::string detail, ToolStatus status = ToolStatus::Running) {
    return records::ChatItem{records::ChatItem::Tool{std::move(title), std::move(detail), status, ""}};
}

records::ChatItem answer(std::string text, std::string thinking, bool done) {
    return records::ChatItem{records::ChatItem::Assistant{.text = std::move(text), .thinking = std::move(thinking), .done = done}};
}

TEST(FooterStatusWord, FromTheLastTellingItem) {
    struct Case {
        const char* name;
        std::vector<records::ChatItem> items;
        std::string want;
    };
    const std::string d46(46, 'x'), d47(47, 'y');
    const std::vector<Case> cases = {
        {"empty", {}, "Qovling…"},
        {"running tool, detail trimmed", {tool("Read", "  src/main.cpp \n")}, "Read · src/main.cpp"},
        {"no detail", {tool("Search", "  ")}, "Search"},
        {"46 characters whole", {tool("Run", d46)}, "Run · " + d46},
        {"47 characters cut", {tool("Run", d47)}, "Run · " + std::string(46, 'y') + "…"},
        {"multi-byte cut on a character", {tool("Run", std::string(47, 'x').replace(45, 1, "é"))},
         "Run · " + std::string(45, 'x') + "é…"},
        {"diff and pdf are skipped",
         {tool("Edit", "a.txt"), records::ChatItem{records::ChatItem::Diff{}}, records::ChatItem{records::ChatItem::Pdf{}}},
         "Edit · a.txt"},
        {"finished tools are skipped", {answer("", "", false), tool("Read", "x", ToolStatus::Ok)}, "Qovling…"},
        {"waiting approval", {records::ChatItem{records::ChatItem::Approval{"rm -rf build", "command", std::nullopt}}},
         "waiting for your approval"},
        {"decided approval", {records::ChatItem{records::ChatItem::Approval{"ls", "command", true}}}, "Qovling…"},
        {"writing", {answer("Hello", "hmm", false)}, "writing response"},
        {"thinking", {answer("", "hmm", false)}, "thinking"},
        {"done", {answer("Hello", "", true)}, "Qovling…"},
        {"user", {records::ChatItem{records::ChatItem::User{"hi"}}}, "Qovling…"},
    };
    for (const Case& c : cases) {
        agent::AgentSession session;
        session.items = c.items;
        EXPECT_EQ(footer_status_word(session), c.want) << c.name;
    }
}

TEST(FooterStatusWord, OrchestratorConfiguresUntilAWorkerExists) {
    agent::AgentSession session;
    session.orchestrator_agent = true;
    session.items.push_back(answer("", "plan", false));
    EXPECT_EQ(footer_status_word(session), "Configuring agents…");
    session.workers.push_back(agent::WorkerEntry{.name = "w1"});
    EXPECT_EQ(footer_status_word(session), "thinking");
}

TEST(FooterElapsed, SecondsThenMinutes) {
    EXPECT_EQ(format_elapsed(-3), "0s");
    EXPECT_EQ(format_elapsed(12.2), "12s");
    EXPECT_EQ(format_elapsed(59.6), "60s");
    EXPECT_EQ(format_elapsed(60), "1m 00s");
    EXPECT_EQ(format_elapsed(125), "2m 05s");
}

} // namespace
} // namespace qov::agent_ui
