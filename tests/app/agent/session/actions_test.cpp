// tests/app/agent/session/actions_test.cpp
#include "app/src/agent/session/actions.hpp"

#include <gtest/gtest.h>

#include "tests/app/agent/session/session_fixture.hpp"

namespace qov::agent::session {
namespace {

using testing::items_of;
using testing::wait_for_answer;
using testing::wait_for_approval;

// A spawn request answered with no workers.
const std::optional<std::optional<std::vector<turn::WorkerSpec>>> kRejectedSpawn{std::in_place};

// A session in the middle of a turn, as the poll leaves it: busy, an event
// channel whose other end stands for the turn thread, an open answer.
struct RunningTurn {
    AgentSession session = new_agent_session("/", std::nullopt, 1);
    // Held for the life of the fixture, because a channel whose sender is gone reports
    // Disconnected.
    std::optional<turn::TurnEventSender> turn;

    RunningTurn() {
        auto [sender, receiver] = platform::make_channel<turn::TurnEvent>();
        turn = std::move(sender);
        session.events = std::move(receiver);
        session.busy = true;
        session.items.push_back(ChatItem{ChatItem::User{"go"}});
        session.items.push_back(ChatItem{ChatItem::Assistant{.text = "Working on it"}});
    }
    // The session keeps the sending end and the test gets the receiving end, so the test sees just
    // what the turn thread would. Only the number of workers matters; the specs are left at their
    // defaults.
    platform::Receiver<std::optional<std::vector<turn::WorkerSpec>>> wait_for_spawn(std::size_t workers) {
        auto [reply, receiver] = platform::make_channel<std::optional<std::vector<turn::WorkerSpec>>>();
        session.pending_spawn = PendingSpawn{std::move(reply), "split", std::vector<turn::WorkerSpec>(workers)};
        // A structured binding is not moved implicitly on return, so the move has to be spelled
        // out.
        return std::move(receiver);
    }
    // Texts come in transcript order, so back() is the latest notice.
    std::vector<std::string> notices() const {
        std::vector<std::string> texts;
        for (const auto& notice : items_of<ChatItem::Notice>(session)) texts.push_back(notice.text);
        return texts;
    }
};

// Every reason has to leave the session idle and release whoever is waiting for a reply. Each case
// leaves at most one kind of request pending and checks how its waiting end is released.
TEST(EndTurn, ClosesWhatTheTurnLeftOpen) {
    enum Pending { Nothing, Approval, Question, Spawn, PaneRequests };
    struct Case {
        const char* name;
        Pending pending;
        EndReason reason;
        // The value end_turn must return: whether a request was still waiting. Pane requests alone
        // are enough to make it true.
        bool left_open;
    };
    const Case cases[] = {
        {"nothing pending", Nothing, EndReason::Ended, false},
        {"approval, stopped", Approval, EndReason::Stopped, true},
        {"question, stopped", Question, EndReason::Stopped, true},
        {"question, replaced", Question, EndReason::Replaced, true},
        {"question, closed", Question, EndReason::Closed, true},
        {"spawn request", Spawn, EndReason::Ended, true},
        {"only pane requests", PaneRequests, EndReason::Ended, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningTurn t;
        // Only the receiver for the case at hand is filled, and the checks after end_turn run for
        // whichever one is set.
        std::optional<platform::Receiver<std::uint8_t>> approval;
        std::optional<platform::Receiver<std::string>> answer;
        std::optional<platform::Receiver<std::optional<std::vector<turn::WorkerSpec>>>> spawn;
        std::optional<platform::Receiver<std::string>> pane_reply;
        if (c.pending == Approval) approval = wait_for_approval(t.session, "rm -rf build");
        if (c.pending == Question) answer = wait_for_answer(t.session, "Which branch?");
        if (c.pending == Spawn) spawn = t.wait_for_spawn(2);
        if (c.pending == PaneRequests) {
            auto [reply, receiver] = platform::make_channel<std::string>();
            t.session.pane_requests.push_back(turn::PaneRequest{turn::PaneOp{}, std::move(reply)});
            pane_reply = std::move(receiver);
        }

        EXPECT_EQ(end_turn(t.session, c.reason), c.left_open);
        // The stop flag is raised for every reason, even Ended, so a turn thread still at work
        // learns that nobody listens any more.
        EXPECT_TRUE(turn::flag_is_set(t.session.stop));
        EXPECT_FALSE(t.session.busy || t.session.events || needs_attention(t.session));
        EXPECT_TRUE(t.session.pane_requests.empty());
        EXPECT_TRUE(items_of<ChatItem::Assistant>(t.session).at(0).done);
        // An approval gets an explicit 2, the code for deny, and its card is marked as decided
        // against. A question gets no value: its sender is dropped, the receiver reads
        // Disconnected, and the card records a text that depends on the reason.
        if (approval) {
            EXPECT_EQ(approval->try_recv().value, std::optional<std::uint8_t>(2)) << "denied";
            EXPECT_EQ(items_of<ChatItem::Approval>(t.session)[0].decided, std::optional(false));
        }
        if (answer) {
            EXPECT_EQ(answer->try_recv().status, platform::RecvStatus::Disconnected) << "dropped unanswered";
            EXPECT_EQ(items_of<ChatItem::Question>(t.session)[0].abandoned, std::string(unanswered_text(c.reason)));
        }
        // The outer optional says that a reply came, the empty inner one that no workers were
        // granted. A dropped channel would leave the outer one empty instead.
        if (spawn) EXPECT_EQ(spawn->try_recv().value, kRejectedSpawn);
        if (pane_reply) EXPECT_EQ(pane_reply->try_recv().status, platform::RecvStatus::Disconnected);
    }
}

// Only a plan in progress whose turn ended by itself becomes Completed. Stopping it, or ending in
// any way while it awaits approval, makes it Abandoned, and a plan already Completed is left
// alone.
TEST(EndTurn, PlanBookkeeping) {
    struct Case {
        const char* name;
        bool plan_mode;
        PlanStatus before;
        EndReason reason;
        PlanStatus after;
        // Whether the user is told that the plan was left undecided. That takes three things
        // together: plan mode on, a plan awaiting approval, and the reason Ended.
        bool still_on_notice;
    };
    const Case cases[] = {
        {"in progress, ended", true, PlanStatus::InProgress, EndReason::Ended, PlanStatus::Completed, false},
        {"in progress, stopped", true, PlanStatus::InProgress, EndReason::Stopped, PlanStatus::Abandoned, false},
        {"awaiting, ended", true, PlanStatus::AwaitingApproval, EndReason::Ended, PlanStatus::Abandoned, true},
        {"awaiting, closed", true, PlanStatus::AwaitingApproval, EndReason::Closed, PlanStatus::Abandoned, false},
        {"completed stays", true, PlanStatus::Completed, EndReason::Stopped, PlanStatus::Completed, false},
        {"off, in progress, ended", false, PlanStatus::InProgress, EndReason::Ended, PlanStatus::Completed, false},
        {"off, awaiting, ended", false, PlanStatus::AwaitingApproval, EndReason::Ended, PlanStatus::Abandoned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningTurn t;
        t.session.plan = SessionPlan{"Plan", "1. do", "go"};
        t.session.plan_status = c.before;
        t.session.plan_mode->store(c.plan_mode);
        end_turn(t.session, c.reason);
        EXPECT_EQ(t.session.plan_status, c.after);
        EXPECT_EQ(t.session.plan_mode->load(), c.plan_mode) << "ending a turn never changes plan mode";
        // The empty check comes first because back() on an empty vector is undefined.
        const bool noticed = !t.notices().empty() && t.notices().back().starts_with("No decision was made on that plan");
        EXPECT_EQ(noticed, c.still_on_notice);
    }
}

// A call still running when the turn is stopped never hears its own end:
// its row shows stopped instead of running for ever.
TEST(EndTurn, ARunningToolRowShowsStopped) {
    RunningTurn t;
    // One running and one finished call, to show that only the running one is touched.
    t.session.items.push_back({ChatItem::Tool{"Run", "sleep 30", records::ToolStatus::Running, "partial"}});
    t.session.items.push_back({ChatItem::Tool{"Read", "a.txt", records::ToolStatus::Ok, "done"}});
    end_turn(t.session, EndReason::Stopped);
    // Looks rows up by title, not by index, so items added by end_turn do not matter. The result
    // points into the session's items, so it is fetched only after end_turn; a growing vector
    // would leave it dangling.
    const auto tool_titled = [&](std::string_view title) -> const ChatItem::Tool* {
        for (const ChatItem& item : t.session.items)
            if (const auto* tool = std::get_if<ChatItem::Tool>(&item.value); tool && tool->title == title) return tool;
        return nullptr;
    };
    const ChatItem::Tool* stopped = tool_titled("Run");
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->status, records::ToolStatus::Denied);
    // Output received so far is kept and the marker goes on a line of its own below it.
    EXPECT_EQ(stopped->output, "partial\n<stopped>");
    const ChatItem::Tool* finished = tool_titled("Read");
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->output, "done") << "a finished call is left alone";
}

// The fault this pins: a card left from an earlier request must never answer
// the request that replaced it.
TEST(Answers, AStaleCardNeverApprovesANewerRequest) {
    RunningTurn t;
    auto first = wait_for_approval(t.session, "git status");
    // Saved now, because the next request overwrites approval_card with its own card.
    const std::size_t first_card = t.session.approval_card;
    deny_pending_approval(t.session);  // what the poll does when a newer request arrives
    auto second = wait_for_approval(t.session, "rm -rf /tmp/x");
    const std::size_t second_card = t.session.approval_card;

    // The card passed in must be the one now pending. Otherwise the call returns false and sends
    // nothing, which the two receivers confirm.
    EXPECT_FALSE(answer_approval(t.session, first_card, turn::ApprovalDecision::AllowOnce));
    // This 2 comes from the denial above, not from the AllowOnce just refused.
    EXPECT_EQ(first.try_recv().value, std::optional<std::uint8_t>(2));
    // Empty means still connected with nothing sent, unlike Disconnected, which would mean the
    // request had been dropped.
    EXPECT_EQ(second.try_recv().status, platform::RecvStatus::Empty) << "the newer request still waits";
    const auto cards = items_of<ChatItem::Approval>(t.session);
    EXPECT_EQ(cards[0].decided, std::optional(false)) << "the dropped request reads as denied";
    EXPECT_EQ(cards[1].decided, std::nullopt);

    // Decisions travel as numbers: 0 allows once, 1 allows always, 2 denies. The card itself only
    // keeps true or false.
    EXPECT_TRUE(answer_approval(t.session, second_card, turn::ApprovalDecision::AlwaysAllow));
    EXPECT_EQ(second.try_recv().value, std::optional<std::uint8_t>(1));
    EXPECT_EQ(items_of<ChatItem::Approval>(t.session)[1].decided, std::optional(true));
    EXPECT_FALSE(answer_approval(t.session, second_card, turn::ApprovalDecision::Deny)) << "answered once";

    auto question = wait_for_answer(t.session, "Which one?");
    // Questions are guarded in the same way: a card number left from an approval does not match
    // the pending question.
    EXPECT_FALSE(answer_question(t.session, first_card, "stale"));
    EXPECT_TRUE(answer_question(t.session, t.session.question_card, "the second"));
    EXPECT_EQ(question.try_recv().value, std::optional<std::string>("the second"));
    EXPECT_EQ(items_of<ChatItem::Question>(t.session)[0].answer, std::optional<std::string>("the second"));
    EXPECT_FALSE(answer_question(t.session, t.session.question_card, "again")) << "none pending";
}

TEST(Answers, SpawnFastForwardStopAndSummary) {
    RunningTurn one;
    auto spawn = one.wait_for_spawn(1);
    accept_spawn_request(one.session);
    // The first step takes the reply that arrived, value() the list inside it. A refusal has no
    // list, so value() would throw and fail the test.
    EXPECT_EQ(spawn.try_recv().value->value().size(), 1u);
    RunningTurn three;
    auto spawn3 = three.wait_for_spawn(3);
    // Fast-forwarding first settles what is already waiting, here by accepting the workers, and
    // then announces itself. The order of the two notices pins this.
    fast_forward_turn(three.session);
    EXPECT_EQ(three.notices(), (std::vector<std::string>{"Accepted — starting 3 agents…",
                                                         "⏩ Fast-forwarding — the rest of this turn runs without asking."}));
    EXPECT_EQ(one.notices(), std::vector<std::string>{"Accepted — starting 1 agent…"});
    fast_forward_turn(three.session);
    EXPECT_EQ(three.notices().size(), 2u) << "a second fast-forward in the same turn does nothing";

    RunningTurn hands_off;
    // An autonomous session has nothing to skip, so neither the notice nor the flag appears.
    hands_off.session.autonomous = true;
    fast_forward_turn(hands_off.session);
    EXPECT_TRUE(hands_off.notices().empty());
    EXPECT_FALSE(turn::flag_is_set(hands_off.session.fast_forward));

    RunningTurn asking;
    // The summary shows only the first line of the request, without surrounding white space, and
    // picks its verb by kind: "run" for this one, "edit" for the next.
    auto approval = wait_for_approval(asking.session, "make install\nsecond line");
    EXPECT_EQ(approval_summary(asking.session), std::optional<std::string>("Wants to run: make install"));
    // A pending approval is allowed once, not always, so nothing is granted beyond this request.
    fast_forward_turn(asking.session);
    EXPECT_EQ(approval.try_recv().value, std::optional<std::uint8_t>(0)) << "allowed once";
    auto edit = wait_for_approval(asking.session, "  src/main.cpp\r\n", "edit");
    EXPECT_EQ(approval_summary(asking.session), std::optional<std::string>("Wants to edit: src/main.cpp"));
    // Stopping also clears the pending edit request, so there is no summary left to show.
    stop_turn(asking.session);
    EXPECT_EQ(asking.notices().back(), "⏹ Stopped.");
    EXPECT_EQ(approval_summary(asking.session), std::nullopt);

    AgentSession idle = new_agent_session("/", std::nullopt, 1);
    stop_turn(idle);
    EXPECT_TRUE(idle.items.empty()) << "stopping an idle session says nothing";

    RunningTurn rejected;
    auto spawn_r = rejected.wait_for_spawn(2);
    // Sends the same reply as a turn that ends with the request open, but adds a notice, since
    // here the user decided.
    reject_spawn_request(rejected.session);
    EXPECT_EQ(spawn_r.try_recv().value, kRejectedSpawn);
    EXPECT_EQ(rejected.notices(), std::vector<std::string>{"Rejected — no additional agents will be started."});
}

// Leaving plan mode settles the plan according to the exit: TurnedOff abandons it, Approved sets
// it in progress.
TEST(PlanMode, LeavingAnswersThePlanApproval) {
    RunningTurn t;
    t.session.plan_mode->store(true);
    t.session.plan = SessionPlan{"Plan", "1. do", "go"};
    auto approval = wait_for_answer(t.session, "Approve this plan?");
    leave_plan_mode(t.session, PlanExit::TurnedOff);
    // The waiting question gets a real answer here, whereas end_turn drops it unanswered. The turn
    // is still running and needs a text to go on with.
    EXPECT_EQ(approval.try_recv().value, std::optional<std::string>("Left plan mode without deciding on this plan"));
    EXPECT_EQ(t.session.plan_status, PlanStatus::Abandoned);
    EXPECT_FALSE(t.session.plan_mode->load());
    // Counted before the second call, to prove that it adds no item at all.
    const std::size_t items = t.session.items.size();
    leave_plan_mode(t.session, PlanExit::TurnedOff);
    EXPECT_EQ(t.session.items.size(), items) << "already off: nothing at all";

    RunningTurn keep;
    keep.session.plan = SessionPlan{"Plan", "1. do", "go"};
    // Never read, but held so that the answer below has a live receiver.
    auto refusal = wait_for_answer(keep.session, "Approve this plan?");
    // Answering a plan question with "Keep planning" refuses the plan, so its status becomes
    // Abandoned without leave_plan_mode being called.
    answer_question(keep.session, keep.session.question_card, "Keep planning — add tests");
    EXPECT_EQ(keep.session.plan_status, PlanStatus::Abandoned);

    RunningTurn approved;
    approved.session.plan_mode->store(true);
    approved.session.plan = SessionPlan{"Plan", "1. do", "go"};
    // No question is pending here, so the new status and the single notice come from the exit
    // alone.
    leave_plan_mode(approved.session, PlanExit::Approved);
    EXPECT_EQ(approved.session.plan_status, PlanStatus::InProgress);
    EXPECT_EQ(approved.notices(), std::vector<std::string>{"Plan mode OFF — carrying out the approved plan."});
}

} // namespace
} // namespace qov::agent::session
