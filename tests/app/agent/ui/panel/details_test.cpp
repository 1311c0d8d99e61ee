// tests/app/agent/ui/panel/details_test.cpp
#include "app/src/agent/ui/panel/details.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui::panel {
namespace {

// Returns a marker for a missing row, so a test can compare absence like any other value.
std::string value_of(const std::vector<DetailRow>& rows, std::string_view caption) {
    for (const DetailRow& row : rows)
        if (row.caption == caption) return row.value;
    return "<absent>";
}

// The states are piled up, not replaced: busy is still true when the approval channel is set,
// which shows that a pending approval outranks a run in progress.
TEST(RunDetails, StatusOrder) {
    session::AgentSession session;
    EXPECT_EQ(run_status(session), RunStatus::Done);
    session.busy = true;
    EXPECT_EQ(run_status(session), RunStatus::InProgress);
    auto [sender, receiver] = platform::make_channel<std::uint8_t>();
    session.approval_reply = std::move(sender);
    EXPECT_EQ(run_status_text(run_status(session)), "Needs your approval");
}

TEST(RunDetails, DurationsAndDirectories) {
    // From an hour on the seconds are dropped: 3725 s is 1 h, 2 min and 5 s but reads "1h 2m". The
    // boundary values 59, 60 and 3600 pin where the unit changes.
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {45, "45s"}, {59, "59s"}, {60, "1m 0s"}, {125, "2m 5s"}, {3600, "1h 0m"}, {3725, "1h 2m"}};
    for (auto [seconds, text] : cases) EXPECT_EQ(short_duration(seconds), text);
    // A start of 100 with the clock at 90 gives 0, where a plain unsigned subtraction would wrap
    // to a huge age.
    EXPECT_EQ(run_age(100, 90), 0u);
    EXPECT_EQ(tilde_directory("/home/ann/src", "/home/ann"), "~/src");
    EXPECT_EQ(tilde_directory("/home/ann", "/home/ann"), "~");
    // Sharing the leading characters is not enough: the home path must end at a separator, or
    // "/home/annex" would become "~ex".
    EXPECT_EQ(tilde_directory("/home/annex/src", "/home/ann"), "/home/annex/src");
    EXPECT_EQ(tilde_directory("/srv", std::nullopt), "/srv");
}

TEST(RunDetails, RowsAndInitialQuery) {
    session::AgentSession session;
    session.created_epoch = 1000;
    session.model = "auto";
    session.routed_model = "claude-sonnet-4-6";
    records::UsageView usage;
    usage.prompt_tokens = 1000, usage.completion_tokens = 500;
    session.items.push_back(records::ChatItem{records::ChatItem::Assistant{"hi", "", true, usage}});
    // The clock reads 1125 against a start of 1000, so run time and age are both 125 s, or "2m
    // 5s". Usage adds prompt and completion tokens: 1000 + 500 gives "1.5k". The routed model is
    // shown in place of "auto".
    auto rows = detail_rows(session, "/home/ann/w", "/home/ann", 1125);
    EXPECT_EQ(value_of(rows, "MODEL"), "claude-sonnet-4-6");
    EXPECT_EQ(value_of(rows, "DIRECTORY"), "~/w");
    EXPECT_EQ(value_of(rows, "RUN ID"), "<absent>");
    EXPECT_EQ(value_of(rows, "USAGE"), "1.5k tokens");
    EXPECT_EQ(value_of(rows, "RUN TIME"), "2m 5s");
    EXPECT_EQ(value_of(rows, "CREATED"), "2m 5s ago");
    // The RUN ID row exists only once there is a conversation id, and it then takes the fourth
    // place.
    session.conversation_id = "run-7";
    rows = detail_rows(session, "/w", std::nullopt, 1000);
    EXPECT_EQ(rows[3].caption, "RUN ID");

    // The session holds just an assistant's answer here, so there is no user text to return; the
    // long User item added next is cut from 1000 to 700 characters.
    EXPECT_FALSE(initial_query(session));
    session.items.push_back(records::ChatItem{records::ChatItem::User{std::string(1000, 'q')}});
    EXPECT_EQ(initial_query(session)->size(), 700u);
}

} // namespace
} // namespace qov::agent::ui::panel
