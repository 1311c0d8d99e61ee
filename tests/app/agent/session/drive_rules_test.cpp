// tests/app/agent/session/drive_rules_test.cpp
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/reminders.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/tools/drive.hpp"
#include "platform/src/file_io.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/outside_files.hpp"

namespace qov::agent::session {
namespace {

// Rules are collected on a worker: a prompt takes the newest collection,
// which is awaited here until it holds `wanted`.
bool settle_rules(const std::string& wanted) {
    tools::start_drive_rules_collection();
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        if (tools::drive_rules().find(wanted) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The Drive's rules go with a prompt once, and again only after they change.
TEST(DriveRules, ReachThePromptWhenNewOrChanged) {
    const std::filesystem::path rules = tools::drive_root() / "Personal" / "House style.rules.md";
    ASSERT_TRUE(platform::write_file_atomic(rules, "  Answer in haiku.\n").ok());
    ASSERT_TRUE(settle_rules("haiku"));
    AgentSession session = new_agent_session(rules.parent_path(), std::nullopt, 1);
    const std::string first = collect_reminders(session, rules.parent_path()).value_or("");
    EXPECT_NE(first.find("## House style\nAnswer in haiku."), std::string::npos) << first;
    EXPECT_EQ(collect_reminders(session, rules.parent_path()).value_or("").find("haiku"), std::string::npos)
        << "unchanged rules are not sent again";
    ASSERT_TRUE(platform::write_file_atomic(rules, "Answer in limericks.").ok());
    ASSERT_TRUE(settle_rules("limericks"));
    EXPECT_NE(collect_reminders(session, rules.parent_path()).value_or("").find("limericks"), std::string::npos);
}

// The prompt never walks or reads the Drive itself: a FIFO, a link to
// /dev/zero or a huge file named like a rules file holds up neither the
// prompt nor the collection, and the other rules still go.
TEST(DriveRules, OutsideEntriesNeverHoldUpAPrompt) {
    const std::filesystem::path personal = tools::drive_root() / "Personal";
    ASSERT_TRUE(platform::write_file_atomic(personal / "zz.rules.md", "Still read.").ok());
    auto requests = std::make_shared<std::vector<turn::TurnRequest>>();
    const auto services = std::make_shared<const SessionServices>(SessionServices{.start_turn = [requests](turn::TurnRequest request) {
        requests->push_back(std::move(request));
        return platform::make_channel<turn::TurnEvent>().second;
    }});
    for (const test::OutsideCase& c : test::kOutsideCases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path bad = personal / "team.rules.md";
        test::make_outside_entry(bad, c.entry);
        // A huge one gives its head, cut where the rules are cut; the rest are skipped.
        const std::string wanted = c.entry == test::OutsideEntry::OverCap ? "## team\n####" : "## zz\nStill read.";
        ASSERT_TRUE(settle_rules(wanted)) << "the collection never finished";
        auto session = std::make_shared<AgentSession>(new_agent_session(personal, std::nullopt, 1, services));
        auto submitted = std::make_shared<bool>(false);
        ASSERT_TRUE(test::returns_within([=] { *submitted = submit_prompt(*session, "hello", personal.string()); }));
        EXPECT_TRUE(*submitted);
        ASSERT_FALSE(requests->empty());
        std::string sent;
        for (const relay::WireMessage& message : requests->back().history) sent += message.content;
        EXPECT_NE(sent.find(wanted), std::string::npos);
        std::filesystem::remove(bad);
    }
    std::filesystem::remove(personal / "zz.rules.md");
}

} // namespace
} // namespace qov::agent::session
