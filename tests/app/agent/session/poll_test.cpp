// tests/app/agent/session/poll_test.cpp
#include "app/src/agent/session/poll.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/session/history_answers.hpp"
#include "app/src/agent/text/turn_text.hpp"

namespace qov::agent::session {
namespace {

using records::ChatItem;
using E = turn::TurnEvent;

// A session whose running turn is a channel the test writes to.
struct Scripted {
    // The items end in an empty Assistant, as before a turn's first token: tokens fill that item,
    // and a turn without text has to remove it.
    Scripted() {
        auto [tx, rx] = platform::make_channel<turn::TurnEvent>();
        // The sender sits in an optional so that a test can destroy it with reset() and close the
        // channel while the turn still counts as running.
        sender.emplace(std::move(tx));
        session.events = std::move(rx);
        session.busy = true;
        session.history.push_back({.role = "system", .content = "sys"});
        session.items.push_back({ChatItem::User{"go"}});
        session.items.push_back({ChatItem::Assistant{}});
    }
    void send(turn::TurnEvent event) { sender->send(std::move(event)); }
    RepaintRequest poll() {
        RepaintRequest repaint;
        poll_turn(session, repaint);
        return repaint;
    }
    // The pointers lead into session.items, in transcript order. A poll can add, change or remove
    // items, so call this again after one instead of keeping an older result.
    template <class T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const ChatItem& item : session.items)
            if (auto* v = std::get_if<T>(&item.value)) out.push_back(v);
        return out;
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        for (const auto* n : all<ChatItem::Notice>()) out.push_back(n->text);
        return out;
    }

    AgentSession session;
    std::optional<turn::TurnEventSender> sender;
};

records::UsageView usage(std::uint32_t files = 0, bool capped = false) {
    records::UsageView u;
    u.prompt_tokens = 10;
    u.files_changed = files;
    u.budget_capped = capped;
    return u;
}

// All three events wait in the channel before the single poll, so it has to stop at Finished:
// reading on would give "Hello late". The end also clears busy, lets go of the channel and asks
// for no repaint.
TEST(Poll, EndingEventClosesTheAnswerAndDropsLateEvents) {
    Scripted s;
    s.send(E::Token{"Hello"});
    s.send(E::Finished{usage()});
    s.send(E::Token{" late"});
    RepaintRequest repaint = s.poll();
    const auto answers = s.all<ChatItem::Assistant>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->text, "Hello");
    EXPECT_TRUE(answers[0]->done);
    ASSERT_TRUE(answers[0]->usage);
    EXPECT_EQ(answers[0]->usage->prompt_tokens, 10u);
    EXPECT_FALSE(s.session.busy);
    EXPECT_FALSE(s.session.events);
    EXPECT_FALSE(repaint.after);
}

// A flood of one-byte tokens once held one frame for 40 s: each frame takes
// a slice and asks for the next at once, until all of it is in.
TEST(Poll, AFloodOfTokensIsTakenOverSeveralFrames) {
    constexpr std::size_t kTokens = 400'000;
    Scripted s;
    for (std::size_t i = 0; i < kTokens; ++i) s.send(E::Token{"x"});
    RepaintRequest repaint = s.poll();
    ASSERT_EQ(s.all<ChatItem::Assistant>().size(), 1u);
    EXPECT_LT(s.all<ChatItem::Assistant>()[0]->text.size(), kTokens);
    ASSERT_TRUE(repaint.after);
    // Zero means that events are still waiting. A running turn whose channel has been emptied asks
    // for 60 ms instead, as StillRunningTurnAsksForARepaint checks.
    EXPECT_EQ(*repaint.after, std::chrono::milliseconds(0));
    // The frame limit turns a poll that makes no progress into a failed check below instead of an
    // endless loop.
    for (int frame = 0; frame < 100'000 && s.all<ChatItem::Assistant>()[0]->text.size() < kTokens; ++frame) s.poll();
    EXPECT_EQ(s.all<ChatItem::Assistant>()[0]->text.size(), kTokens);
    EXPECT_TRUE(s.session.busy);
}

// A flood of notices once became as many transcript rows, saved with the
// conversation: a repeat raises the count on its row, and a turn keeps at
// most fifty, then says that the rest was left out.
TEST(Poll, RelayNoticesAreCoalescedAndCappedPerTurn) {
    Scripted s;
    for (int i = 0; i < 1000; ++i) s.send(E::Notice{"rate limited"});
    // A repeat joins the row before it only while nothing comes between. After this token the same
    // notice starts a row of its own, without a count.
    s.send(E::Token{"ok"});
    s.send(E::Notice{"rate limited"});
    for (int i = 0; i < 100'000; ++i) s.send(E::Notice{"n" + std::to_string(i)});
    s.send(E::Finished{usage()});
    for (int frame = 0; frame < 100'000 && s.session.busy; ++frame) s.poll();
    ASSERT_FALSE(s.session.busy);
    const std::vector<std::string> notices = s.notices();
    // The 1000 repeats make row 0, the one after the token row 1, and n0 to n47 make rows 2 to 49.
    // That is fifty, so n48 brings the closing line at index 50 and the rest add nothing.
    ASSERT_EQ(notices.size(), 51u);
    EXPECT_EQ(notices[0], "⚠ rate limited (×1000)");
    EXPECT_EQ(notices[1], "⚠ rate limited") << "the answer went on in between";
    EXPECT_EQ(notices[2], "⚠ n0");
    EXPECT_EQ(notices[49], "⚠ n47");
    EXPECT_EQ(notices[50], "⚠ The relay sent more notices in this turn; they are left out.");
}

// A turn leaves its long answer out of the history it sends back, as the
// transcript holds it: the history refers to the answer's item, or holds the
// parts again when a notice split the answer over two items.
TEST(Poll, AnAnswerLeftOutOfTheHistoryIsTheTranscripts) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split by a notice" : "one item");
        Scripted s;
        s.send(E::Token{"abc"});
        if (split) s.send(E::Notice{"slow"});
        s.send(E::Token{"def"});
        std::vector<relay::WireMessage> history = s.session.history;
        history.push_back({.role = "user", .content = "go"});
        history.push_back({.role = "assistant", .content = ""});
        s.send(E::HistoryUpdated{history, 6});
        s.send(E::Finished{usage()});
        s.poll();
        ASSERT_FALSE(s.session.busy);
        // With one item the history entry may stay empty, because history_with_answers fills in
        // that item's text. With two there is no single item to refer to, so the poll has to write
        // the joined "abcdef" into the history itself.
        EXPECT_EQ(s.session.history.back().content, split ? "abcdef" : "") << "held only when split";
        EXPECT_EQ(history_with_answers(s.session).back().content, "abcdef");
    }
}

// The session starts with an empty Assistant item. No token fills it here, so the end of the turn
// has to take it out and leave just the tool row.
TEST(Poll, ToolOnlyTurnLeavesNoEmptyAnswer) {
    Scripted s;
    s.send(E::ToolStarted{"c1", "Read file", "a.txt"});
    s.send(E::ToolFinished{"c1", turn::Outcome::Ok});
    s.send(E::Finished{usage()});
    s.poll();
    EXPECT_TRUE(s.all<ChatItem::Assistant>().empty());
    ASSERT_EQ(s.all<ChatItem::Tool>().size(), 1u);
    EXPECT_EQ(s.all<ChatItem::Tool>()[0]->status, records::ToolStatus::Ok);
}

// Each tool event lands on the row of its own call: the outcome once went to
// "the last running tool", and every failure was stored as denied.
TEST(Poll, ToolEventsLandOnTheirOwnCallsRow) {
    Scripted s;
    s.send(E::ToolStarted{"c1", "Read file", "a.txt"});
    s.send(E::ToolStarted{"c2", "Run command", "make"});
    // c1's output comes after c2 has started: matching by id puts it on the first row, where "the
    // last running tool" would have been c2.
    s.send(E::ToolOutput{"c1", "late line"});
    s.send(E::ToolFinished{"c1", turn::Outcome::Failed, "error: ssh to h failed: Connection refused"});
    s.send(E::ToolFinished{"c2", turn::Outcome::Ok});
    s.send(E::ToolFinished{"c3", turn::Outcome::Denied});  // a denied write shows no row
    s.send(E::ToolStarted{"c4", "Blocked in plan mode", "write_file"});
    s.send(E::ToolFinished{"c4", turn::Outcome::Refused, "write_file is unavailable"});
    s.send(E::Finished{usage()});
    s.poll();
    const auto tools = s.all<ChatItem::Tool>();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0]->status, records::ToolStatus::Failed);
    EXPECT_EQ(tools[0]->output, "late line\nerror: ssh to h failed: Connection refused");
    EXPECT_EQ(tools[1]->status, records::ToolStatus::Ok);
    EXPECT_EQ(tools[1]->output, "");
    EXPECT_EQ(tools[2]->status, records::ToolStatus::Refused);
}

// A slow read's early row says what it waits on; the call's real row takes
// its place instead of adding a second.
TEST(Poll, AWaitingRowBecomesItsCallsRow) {
    Scripted s;
    s.send(E::ToolStarted{"c2", "Read file", "waiting on slow.txt"});
    s.send(E::ToolStarted{"c1", "Read file", "fast.txt"});
    s.send(E::ToolFinished{"c1", turn::Outcome::Ok});
    // This second ToolStarted for c2 has to update row 0 in place. c1's row was added and finished
    // in between, so a match on the newest row would miss it.
    s.send(E::ToolStarted{"c2", "Read file", "slow.txt", "on this machine"});
    s.send(E::ToolFinished{"c2", turn::Outcome::Ok});
    s.poll();
    const auto tools = s.all<ChatItem::Tool>();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0]->detail, "slow.txt");
    EXPECT_EQ(tools[0]->place, "on this machine");
    EXPECT_EQ(tools[0]->status, records::ToolStatus::Ok);
    EXPECT_EQ(tools[1]->detail, "fast.txt");
}

// Resetting the sender closes the channel without any ending event. One poll has to handle both
// the queued token and the closure, and end the turn with a notice so that the session does not
// stay busy.
TEST(Poll, VanishedTurnEndsInTheNextFrame) {
    Scripted s;
    s.send(E::Token{"part"});
    s.sender.reset();
    s.poll();
    EXPECT_FALSE(s.session.busy);
    EXPECT_EQ(s.notices(), std::vector<std::string>{"✗ The turn ended unexpectedly."});
}

TEST(Poll, StillRunningTurnAsksForARepaint) {
    Scripted s;
    s.send(E::Token{"a"});
    RepaintRequest repaint = s.poll();
    ASSERT_TRUE(repaint.after);
    EXPECT_EQ(*repaint.after, std::chrono::milliseconds(60));
    EXPECT_TRUE(s.session.busy);
}

TEST(Poll, ToolOutputIsCutOnACharacterBoundary) {
    Scripted s;
    s.send(E::ToolStarted{"c1", "Run command", "make"});
    std::string line;
    while (line.size() < 8'990) line += "é";  // two bytes each
    // The line is 8,990 bytes, 8,991 with its newline. Keeping exactly the last 6,000 would start
    // at byte 2,991, an odd offset and so the second byte of an "é"; the cut has to move to a
    // character's start.
    s.send(E::ToolOutput{"c1", line});
    s.poll();
    const std::string& out = s.all<ChatItem::Tool>()[0]->output;
    EXPECT_LE(out.size(), 6'000u);
    EXPECT_GE(out.size(), 5'990u);
    EXPECT_EQ(out.back(), '\n');
    // A UTF-8 continuation byte has 10 as its top two bits, so masking it with 0xC0 gives 0x80.
    EXPECT_NE(static_cast<unsigned char>(out.front()) & 0xC0, 0x80) << "starts inside a character";

    Scripted small;
    small.send(E::ToolStarted{"c1", "Run command", "make"});
    small.send(E::ToolOutput{"c1", "one"});
    small.send(E::ToolOutput{"c1", "two"});
    small.poll();
    EXPECT_EQ(small.all<ChatItem::Tool>()[0]->output, "one\ntwo\n");
}

// The number is one more than the names already counted for the base, then rises past those in
// use. "api-tests" counts for "api", so the "api" after it becomes "api-2" although plain "api" is
// free.
TEST(Poll, WorkerNamesRiseUntilFree) {
    struct Case { std::vector<std::string> started, listed; };
    const Case cases[] = {
        {{"api", "api"}, {"api", "api-2"}},
        {{"api-tests", "api"}, {"api-tests", "api-2"}},
        // Two names count for the third "api", but "api-3" is taken already.
        {{"api-3", "api", "api"}, {"api-3", "api-2", "api-4"}},
    };
    for (const Case& c : cases) {
        Scripted s;
        for (const std::string& name : c.started)
            s.send(E::WorkerStarted{name, "auto", std::string(200, 't'), 7, turn::WorkerHarness::QovAgent});
        s.poll();
        std::vector<std::string> names;
        for (const WorkerEntry& w : s.session.workers) names.push_back(w.name);
        EXPECT_EQ(names, c.listed);
        const auto notes = s.all<ChatItem::WorkerNote>();
        ASSERT_EQ(notes.size(), c.started.size());
        EXPECT_EQ(notes[0]->detail, std::string(140, 't') + "…");
    }
}

// A session left on its default model records the model reported by Meta; one with a model chosen
// by name keeps routed_model unset.
TEST(Poll, MetaOnlyRoutesAnAutomaticModel) {
    Scripted s;
    s.send(E::Meta{"gpt-x"});
    s.poll();
    EXPECT_EQ(s.session.routed_model, "gpt-x");
    Scripted fixed;
    fixed.session.model = "claude-sonnet-4-6";
    fixed.send(E::Meta{"gpt-x"});
    fixed.poll();
    EXPECT_FALSE(fixed.session.routed_model);
}

TEST(Poll, TaskCompletionNotices) {
    Scripted s;
    using TS = records::TaskState;
    s.send(E::TasksUpdated{{{TS::Pending, "a"}, {TS::Pending, "b"}, {TS::Pending, "c"}}});
    // Only b reaches Done between the two lists, so one notice comes, counting one of three; a
    // moving to InProgress gives none. The second list updates the first one's item instead of
    // adding another.
    s.send(E::TasksUpdated{{{TS::InProgress, "a"}, {TS::Done, "b"}, {TS::Pending, "c"}}});
    s.poll();
    EXPECT_EQ(s.all<ChatItem::Tasks>().size(), 1u);
    EXPECT_EQ(s.notices(), std::vector<std::string>{"✓ Completed b (1/3)"});
}

// The budget cap outranks changed files: two changed files suggest a commit, the same two with the
// cap suggest going on. A lead session, or a turn that changed nothing, gets no suggestion.
TEST(Poll, FollowUpSuggestions) {
    struct Case { records::UsageView usage; bool lead; std::optional<std::string> follow_up; };
    const Case cases[] = {
        {usage(2), false, "Commit the changes and push the branch."},
        {usage(2, true), false, "Keep going — finish the remaining work."},
        {usage(2), true, std::nullopt},
        {usage(0), false, std::nullopt},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.session.orchestrator_agent = c.lead;
        s.send(E::Finished{c.usage});
        s.poll();
        EXPECT_EQ(s.session.follow_up, c.follow_up);
    }
}

TEST(Poll, NewerApprovalDeniesTheOlderOne) {
    Scripted s;
    auto [first_tx, first_rx] = platform::make_channel<std::uint8_t>();
    auto [second_tx, second_rx] = platform::make_channel<std::uint8_t>();
    s.send(E::ApprovalRequest{std::move(first_tx), turn::ApprovalKind::Command, "rm -rf a"});
    s.send(E::ApprovalRequest{std::move(second_tx), turn::ApprovalKind::Edit, "b.txt"});
    s.poll();
    const auto cards = s.all<ChatItem::Approval>();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1]->kind, "edit");
    EXPECT_EQ(s.session.approval_card, s.session.items.size() - 1);
    auto old_answer = first_rx.try_recv();
    // The older request may be answered with Deny or have its sender dropped; the test accepts
    // both, since neither one is an approval.
    EXPECT_TRUE(old_answer.status == platform::RecvStatus::Disconnected ||
                (old_answer && *old_answer.value == static_cast<std::uint8_t>(turn::ApprovalDecision::Deny)));
    EXPECT_EQ(cards[0]->decided, false);
    // Empty, unlike Disconnected, means that the sender is still held and the newer request is
    // waiting for its answer.
    EXPECT_EQ(second_rx.try_recv().status, platform::RecvStatus::Empty);
}

// Both questions arrive in one poll. The older card is closed with a text that says why, and
// question_card, an index into the items, moves to the newer card at the end.
TEST(Poll, ANewerQuestionClosesTheOlderCard) {
    Scripted s;
    auto [first_tx, first_rx] = platform::make_channel<std::string>();
    auto [second_tx, second_rx] = platform::make_channel<std::string>();
    s.send(E::Question{std::move(first_tx), "Which branch?", {"main", "dev"}});
    s.send(E::Question{std::move(second_tx), "Which file?", {}});
    s.poll();
    const auto cards = s.all<ChatItem::Question>();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->abandoned, std::optional<std::string>("Unanswered — a new prompt replaced this turn."))
        << "its buttons no longer answer anything";
    EXPECT_EQ(cards[1]->abandoned, std::nullopt);
    EXPECT_EQ(s.session.question_card, s.session.items.size() - 1);
}

} // namespace
} // namespace qov::agent::session
