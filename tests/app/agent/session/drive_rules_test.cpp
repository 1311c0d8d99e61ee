// tests/app/agent/session/drive_rules_test.cpp
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/reminders.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/tools/drive.hpp"
#include "platform/src/file_io.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/outside_files.hpp"

namespace qov::agent {
namespace {

// The Drive's rules go with a prompt once, and again only after they change.
TEST(DriveRules, ReachThePromptWhenNewOrChanged) {
    const std::filesystem::path rules = tools::drive_root() / "Personal" / "House style.rules.md";
    ASSERT_TRUE(platform::write_file_atomic(rules, "  Answer in haiku.\n").ok());
    AgentSession session = new_agent_session(rules.parent_path(), std::nullopt, 1);
    const std::string first = collect_reminders(session, rules.parent_path()).value_or("");
    EXPECT_NE(first.find("## House style\nAnswer in haiku."), std::string::npos) << first;
    EXPECT_EQ(collect_reminders(session, rules.parent_path()).value_or("").find("haiku"), std::string::npos)
        << "unchanged rules are not sent again";
    ASSERT_TRUE(platform::write_file_atomic(rules, "Answer in limericks.").ok());
    EXPECT_NE(collect_reminders(session, rules.parent_path()).value_or("").find("limericks"), std::string::npos);
}

// The rules walk runs on every prompt: a FIFO, a link to /dev/zero or a huge
// file named like a rules file is skipped at once and the other rules still go.
TEST(DriveRules, OutsideEntriesNeverHoldUpAPrompt) {
    const std::filesystem::path personal = tools::drive_root() / "Personal";
    ASSERT_TRUE(platform::write_file_atomic(personal / "zz.rules.md", "Still read.").ok());
    auto requests = std::make_shared<std::vector<TurnRequest>>();
    set_turn_starter([requests](TurnRequest request) {
        requests->push_back(std::move(request));
        return platform::make_channel<TurnEvent>().second;
    });
    for (const test::OutsideCase& c : test::kOutsideCases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path bad = personal / "team.rules.md";
        test::make_outside_entry(bad, c.entry);
        auto session = std::make_shared<AgentSession>(new_agent_session(personal, std::nullopt, 1));
        auto submitted = std::make_shared<bool>(false);
        ASSERT_TRUE(test::returns_within([=] { *submitted = submit_prompt(*session, "hello", personal.string()); }));
        EXPECT_TRUE(*submitted);
        ASSERT_FALSE(requests->empty());
        bool rules_sent = false;
        for (const WireMessage& message : requests->back().history)
            rules_sent |= message.content.find("## zz\nStill read.") != std::string::npos;
        EXPECT_TRUE(rules_sent);
        std::filesystem::remove(bad);
    }
    set_turn_starter({});
    std::filesystem::remove(personal / "zz.rules.md");
}

} // namespace
} // namespace qov::agent
