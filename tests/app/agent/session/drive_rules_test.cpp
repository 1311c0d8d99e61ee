// tests/app/agent/session/drive_rules_test.cpp
#include <gtest/gtest.h>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/reminders.hpp"
#include "app/src/tools/drive.hpp"
#include "platform/src/file_io.hpp"
#include "tests/support/isolated_home.hpp"

namespace qov::agent {
namespace {

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new ::qov::test::IsolatedHome);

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

} // namespace
} // namespace qov::agent
