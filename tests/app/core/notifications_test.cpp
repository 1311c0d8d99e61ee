/*
 * Checks the status line's toast, the inbox entries and toasts made from agents' states, and the
 * texts, limits and colours shown for them. Each frame hands update_notifications the full list of
 * agents, and a change against what the centre remembers from earlier frames pushes an entry. A
 * toast refers to its entry by id, so it ends when the entry goes or its time is up. Time is
 * passed in as an argument, so the tests step through seconds without waiting.
 */
#include "app/src/core/notifications.hpp"

#include <gtest/gtest.h>

namespace qov::core {
namespace {
using namespace std::chrono;

TEST(StatusToast, LastNoticeOfTheFrameWinsAndExpiresAfterThreeSeconds) {
    StatusToast slot;
    slot.status = "from a command";
    // A notice beats a status set in the same frame, and the status is used up rather than kept
    // for later.
    EXPECT_EQ(update_status_toast(slot, {"first", "second"}, 10.0), "second");
    EXPECT_EQ(slot.status, std::nullopt);
    // Shown at 10.0, the text still stands at exactly three seconds and is gone just after, at
    // 13.01.
    EXPECT_EQ(update_status_toast(slot, {}, 13.0), "second");
    EXPECT_EQ(update_status_toast(slot, {}, 13.01), std::nullopt);
    slot.status = "own";
    EXPECT_EQ(update_status_toast(slot, {}, 20.0), "own");
}

AttentionItem agent(std::uint64_t pane, std::size_t tab, AttentionState state, bool background = false) {
    return AttentionItem{"~/proj", std::nullopt, pane, tab, background, state};
}

TEST(AgentNotifications, Transitions) {
    NotificationCentre centre;
    const steady_clock::time_point t0{};
    // Tab 0 is the active one in each frame, and at counts seconds from t0.
    const auto frame = [&](std::vector<AttentionItem> items, int at) {
        update_notifications(centre, items, 0, t0 + seconds(at));
    };

    // Agents seen for the first time while working push nothing.
    frame({agent(1, 0, AttentionState::Working), agent(2, 1, AttentionState::Working)}, 0);
    EXPECT_TRUE(centre.items.empty());

    // Pane 1 (active tab) starts waiting: inbox entry, no toast; stays waiting: nothing more.
    AttentionItem waiting = agent(1, 0, AttentionState::NeedsAnswer);
    waiting.attention_text = "Wants to run: make";
    frame({waiting, agent(2, 1, AttentionState::Working)}, 1);
    frame({waiting, agent(2, 1, AttentionState::Working)}, 2);
    ASSERT_EQ(centre.items.size(), 1u);
    EXPECT_EQ(centre.items[0].kind, NotificationKind::Approval);
    EXPECT_EQ(centre.items[0].text, "Wants to run: make");
    // Pane 1 is in the active tab and not in the background, so the inbox entry is enough.
    EXPECT_FALSE(centre.items[0].toast);
    EXPECT_FALSE(centre.toast);

    // Pane 2 (another tab) finishes: Finished with a toast.
    frame({waiting, agent(2, 1, AttentionState::Idle)}, 3);
    ASSERT_EQ(centre.items.size(), 2u);
    EXPECT_EQ(centre.items[1].kind, NotificationKind::Finished);
    EXPECT_EQ(centre.items[1].text, "Task completed.");
    EXPECT_TRUE(centre.items[1].toast);
    ASSERT_TRUE(centre.toast);
    EXPECT_EQ(centre.toast->notification_id, centre.items[1].id);

    // Working straight to waiting gives only the approval; leaving and
    // re-entering the waiting state gives a second one.
    frame({agent(1, 0, AttentionState::Working), agent(2, 1, AttentionState::Working)}, 4);
    // Pane 2 is now in another tab and in the background, so its approval brings a toast.
    frame({agent(1, 0, AttentionState::NeedsAnswer), agent(2, 1, AttentionState::NeedsAnswer, true)}, 5);
    ASSERT_EQ(centre.items.size(), 4u);
    EXPECT_EQ(centre.items[2].kind, NotificationKind::Approval);
    // This time the agent has no attention_text, so a fixed line takes its place.
    EXPECT_EQ(centre.items[2].text, "Needs your approval");
    EXPECT_EQ(centre.items[3].pane_id, 2u);
    EXPECT_TRUE(centre.items[3].toast);
    EXPECT_EQ(unread_notifications(centre), 4u);
}

// Being in the active tab holds a toast back only for an agent that is not in the background.
TEST(AgentNotifications, ActiveTabBackgroundAgentStillToasts) {
    NotificationCentre centre;
    update_notifications(centre, {agent(7, 0, AttentionState::NeedsAnswer, true)}, 0, steady_clock::time_point{});
    ASSERT_EQ(centre.items.size(), 1u);
    EXPECT_TRUE(centre.items[0].toast);
}

TEST(AgentNotifications, InboxKeepsTheNewestFiftyAndIdsKeepCounting) {
    NotificationCentre centre;
    // Titles 0 to 59 are pushed and the first ten drop out. Ids start at 0 and do not follow the
    // position: the last entry sits at index 49 but has id 59.
    for (int i = 0; i < 60; ++i) push_notification(centre, Notification{.title = std::to_string(i)});
    ASSERT_EQ(centre.items.size(), kNotificationsKept);
    EXPECT_EQ(centre.items.front().title, "10");
    EXPECT_EQ(centre.items.back().id, 59u);
}

// The 51st push drops id 0, and with it id 0's toast.
TEST(AgentNotifications, TheFiftyFirstPushDropsTheOldestAndItsToast) {
    NotificationCentre centre;
    const steady_clock::time_point t0{};
    push_notification(centre, Notification{.time = t0, .toast = true});
    for (int i = 1; i <= 50; ++i) push_notification(centre, Notification{.time = t0});
    ASSERT_EQ(centre.items.size(), 50u);
    EXPECT_EQ(centre.items.front().id, 1u);
    EXPECT_EQ(centre.items.back().id, 50u);
    // At t0 the toast is far from its six seconds, so a null result can only come from its entry
    // being dropped.
    EXPECT_EQ(current_notification_toast(centre, t0, 6.0), nullptr);
    EXPECT_FALSE(centre.toast);
}

TEST(InboxRows, AgeTexts) {
    // Ages turn to minutes at 60 s and to hours at 3,600 s, rounded down, and there is no step to
    // days: 90,000 s is 25h. An age below zero reads like a fresh one.
    const std::pair<int, std::string_view> kCases[] = {
        {-3, "just now"}, {0, "just now"}, {4, "just now"}, {5, "5s ago"}, {59, "59s ago"},
        {60, "1 min ago"}, {3599, "59 min ago"}, {3600, "1h ago"}, {7199, "1h ago"}, {90000, "25h ago"},
    };
    for (const auto& [secs, text] : kCases) EXPECT_EQ(notification_age_text(seconds(secs)), text) << secs;
    EXPECT_EQ(notification_age_text(milliseconds(4999)), "just now") << "whole seconds, rounded down";
}

TEST(InboxRows, TitleLimitIsSevenPointsACharacterBetweenEightAndForty) {
    struct Case { float row, age; std::size_t limit; };
    // The quotient is cut to a whole number: (318 − 40 − 44) / 7 = 33.4 gives 33. For a width of
    // −50 it is negative, so the lower bound has to apply before the value becomes an unsigned
    // count.
    const Case kCases[] = {
        {330, 40, 35},    // (330 − 40 − 44) / 7 = 35.1
        {318, 40, 33},    // a scroll bar takes 12
        {600, 40, 40},    // wide rows stop at 40
        {100, 40, 8},     // narrow ones keep 8
        {-50, 40, 8},
    };
    for (const Case& c : kCases) EXPECT_EQ(notification_title_limit(c.row, c.age), c.limit) << c.row;
}

TEST(AgentNotifications, ToastLifetime) {
    NotificationCentre centre;
    const steady_clock::time_point t0{};
    push_notification(centre, Notification{.time = t0, .toast = true});
    EXPECT_NE(current_notification_toast(centre, t0 + seconds(5), 6.0), nullptr);
    EXPECT_EQ(current_notification_toast(centre, t0 + milliseconds(6001), 6.0), nullptr);
    // The lookup itself clears an expired toast, so asking for the current toast changes the
    // centre.
    EXPECT_FALSE(centre.toast);

    push_notification(centre, Notification{.time = t0, .toast = true});
    EXPECT_EQ(current_notification_toast(centre, t0, 0.0), nullptr);  // 0 s: cleared at the first look

    push_notification(centre, Notification{.time = t0, .toast = true});
    centre.items.clear();  // its notification is gone
    EXPECT_EQ(current_notification_toast(centre, t0, 6.0), nullptr);
}

TEST(Notifications, EachKindHasItsHeadingMarkAndColour) {
    struct Case { NotificationKind kind; std::string_view heading, mark; Rgb light, dark; bool opens; };
    // Nothing ties this table to the enum, so a new kind needs its own row here. Failed is the row
    // that does not lead to a conversation.
    const Case kCases[] = {
        {NotificationKind::Approval, "Needs your approval", "•", {125, 88, 0}, {232, 180, 76}, true},
        {NotificationKind::Finished, "Agent finished", "✓", {15, 110, 42}, {61, 191, 88}, true},
        {NotificationKind::Failed, "Qov", "⚠", {138, 74, 21}, {208, 138, 90}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.heading);
        EXPECT_EQ(notification_heading(c.kind), c.heading);
        EXPECT_EQ(notification_mark(c.kind), c.mark);
        EXPECT_EQ(notification_colour(c.kind, Palette::Light), c.light);
        EXPECT_EQ(notification_colour(c.kind, Palette::Dark), c.dark);
        EXPECT_EQ(notification_opens_conversation(c.kind), c.opens);
    }
}

} // namespace
} // namespace qov::core
