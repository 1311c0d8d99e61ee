// tests/app/agent/turn/dispatch_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/dispatch.hpp"
#include "app/src/agent/turn/tool_table.hpp"

#include <barrier>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"

namespace qov::agent::turn {
namespace {

using test::Answers;
using test::dispatch_on_thread;

// Runs rounds of tool calls against fake services and compares what each round leaves behind: the
// events it sends, the tool messages it adds to request.history, and the counters and caches in
// DispatchState. Tests shape a tool's behaviour by replacing a function in fakes.services before
// the round. Most go through dispatch_on_thread; those that must act on single events or know the
// turn thread start dispatch_round on a thread of their own and read the channel until it closes.
// State carries over from round to round unless a test resets it.
class Dispatch : public ::testing::Test {
protected:
    Dispatch() { request.cwd = temp.path(); }

    // Keeps history order and leaves out the assistant message that some tests put in front.
    std::vector<std::string> contents_of_tool_messages() const {
        std::vector<std::string> texts;
        for (const relay::WireMessage& m : request.history)
            if (m.role == "tool") texts.push_back(m.content);
        return texts;
    }

    test::TempDir temp;
    test::FakeTurnServices fakes;
    TurnRequest request;
    DispatchState state;
};

// A repeated read is answered with a pointer to the first result, which therefore has to stay
// whole. If the round also holds a changing call, both reads really run, and the earlier text
// gives way to a note that it is superseded. Arguments that are not JSON do not end the round; the
// call goes on without a subject. Plan mode refuses the write and still runs the read after it.
TEST_F(Dispatch, RoundsOfReadsAndChanges) {
    struct Case {
        const char* name;
        std::vector<records::WireToolCall> calls;
        bool plan_mode;
        std::vector<std::string> events;
        std::vector<std::string> texts;
    };
    const std::string read_a = R"({"path":"a.txt"})";
    // A cached answer leaves the earlier result it points at whole.
    const Case kCases[] = {
        {"two identical reads: the second is answered from the cache",
         {{"1", "read_file", read_a}, {"2", "read_file", read_a}},
         false,
         {"started Title read_file | a.txt", "finished ok", "started Read file | a.txt (cached)", "finished ok"},
         {"<text of read_file>", "(already read above — reuse the earlier result for `a.txt`)"}},
        {"a changing call in the round switches the cache off",
         {{"1", "read_file", read_a}, {"2", "read_file", read_a}, {"3", "run_command", R"({"command":"true"})"}},
         false,
         {"started Title read_file | a.txt", "finished ok", "started Title read_file | a.txt", "finished ok",
          "approval 0 true", "started Run command | true", "output out of true", "finished ok"},
         {"[superseded by a later read of this file below — re-read if needed]", "<text of read_file>",
          "exit_code=0\noutput of true"}},
        {"unknown tool and arguments that are not JSON",
         {{"1", "frobnicate", "not json"}},
         false,
         {"started Title frobnicate | ", "finished ok"},
         {"<text of frobnicate>"}},
        {"plan mode blocks the write, the read runs",
         {{"1", "write_file", R"({"path":"x"})"}, {"2", "read_file", read_a}},
         true,
         {"started Blocked in plan mode | write_file", "finished refused", "started Title read_file | a.txt",
          "finished ok"},
         {"<write_file is unavailable: this conversation is in PLAN MODE, so nothing may change yet. Keep researching "
          "with read_file, grep, glob, find_files and list_dir, then call exit_plan_mode with your plan. The user "
          "approves it and you carry it out.>",
          "<text of read_file>"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        request.history.clear();
        // Puts the message that made the calls ahead of their answers, as in a real conversation.
        request.history.push_back({.role = "assistant", .tool_calls = c.calls});
        request.plan_mode->store(c.plan_mode);
        // Without a fresh state, a.txt would still be in the cache from the first case, and later
        // reads would come back as cached.
        state = {};
        auto run = dispatch_on_thread(c.calls, request, fakes.services, state);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(contents_of_tool_messages(), c.texts);
        // Cached and blocked calls are counted as well as those that ran.
        EXPECT_EQ(state.tool_calls, c.calls.size());
    }
}

TEST_F(Dispatch, FailedReadsAreNotCachedAndChangesClearTheCache) {
    // Only the path "missing" fails; every other read succeeds.
    fakes.services.exec_read_tool = [](const std::string& name, const Json& args, const std::filesystem::path&,
                                       const SshHost&, const SharedFlag&) {
        std::string path = args.value("path", "");
        if (path == "missing") return ToolResult{"Read file", path, "<error: no such file>", Outcome::Failed};
        return ToolResult{"Read file", path, "text"};
    };
    request.history.clear();
    // All rounds share one state, so what one round caches is there for the next.
    auto round = [&](std::vector<records::WireToolCall> calls) { return dispatch_on_thread(calls, request, fakes.services, state); };
    round({{"1", "read_file", R"({"path":"missing"})"}, {"2", "read_file", R"({"path":"a"})"}});
    // The key is the tool's name and the path. The failed read leaves no key, so trying it again
    // reads the disk and does not point back at an error.
    EXPECT_EQ(state.read_cache, (std::set<std::string>{"read_file:a"}));
    // The file does not exist, so this edit changes nothing, and still the cache is emptied: a
    // call that may change files is enough, whatever comes of it.
    round({{"3", "edit_file", R"({"path":"nowhere","old_string":"x"})"}});
    EXPECT_TRUE(state.read_cache.empty());
    auto again = round({{"4", "read_file", R"({"path":"a"})"}});
    // The row has no "(cached)" mark, which shows that the file was read again.
    EXPECT_EQ(again.events, (std::vector<std::string>{"started Read file | a", "finished ok"}));
}

TEST_F(Dispatch, BatchReadsRunConcurrentlyAndReportInCallOrder) {
    // Three reads that can only finish once all three are running at once.
    std::barrier meet(3);
    fakes.services.exec_read_tool = [&meet](const std::string& name, const Json& args, const std::filesystem::path&,
                                            const SshHost&, const SharedFlag&) {
        // Holds each read until all three have arrived. If they ran one after another, the first
        // would wait here for good, so a loss of concurrency shows as a hanging test and not as a
        // failed expectation.
        meet.arrive_and_wait();
        return ToolResult{name, args.value("path", args.value("pattern", "")), "done " + name};
    };
    std::vector<records::WireToolCall> calls = {{"1", "grep", R"({"pattern":"p"})"},
                                       {"2", "list_dir", R"({"path":"d"})"},
                                       {"3", "find_files", R"({"pattern":"*.c"})"}};
    auto run = dispatch_on_thread(calls, request, fakes.services, state);
    // The three may finish in any order after the barrier; rows and messages must still follow the
    // calls.
    EXPECT_EQ(run.events, (std::vector<std::string>{"started grep | p", "finished ok", "started list_dir | d",
                                                    "finished ok", "started find_files | *.c", "finished ok"}));
    EXPECT_EQ(contents_of_tool_messages(), (std::vector<std::string>{"done grep", "done list_dir", "done find_files"}));
}

// 400 greps once started 224 threads at once: eight run at a time, started
// in call order, and every answer keeps its place.
TEST_F(Dispatch, ABigBatchRunsEightReadsAtATimeInOrder) {
    // Guards the three variables below, which the stub touches from several threads at once.
    std::mutex mutex;
    std::vector<std::string> started;
    int running = 0;
    int most_running = 0;
    fakes.services.exec_read_tool = [&](const std::string& name, const Json& args, const std::filesystem::path&,
                                        const SshHost&, const SharedFlag&) {
        const std::string pattern = args.value("pattern", "");
        {
            std::lock_guard lock(mutex);
            started.push_back(pattern);
            // Raising the count and taking the maximum happen under one lock, so no peak is missed
            // between the two.
            most_running = std::max(most_running, ++running);
        }
        // Keeps each read open long enough for others to overlap with it. The lock is not held
        // here, or the reads would queue up behind one another and the peak would stay at 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            std::lock_guard lock(mutex);
            --running;
        }
        return ToolResult{name, pattern, "found " + pattern};
    };
    std::vector<records::WireToolCall> calls;
    std::vector<std::string> expected;
    // 120 calls are many times the limit of eight, so threads started without a limit would push
    // the peak past it.
    for (int i = 0; i < 120; ++i) {
        const std::string pattern = "p" + std::to_string(i);
        calls.push_back({std::to_string(i), "grep", R"({"pattern":")" + pattern + R"("})"});
        expected.push_back("found " + pattern);
    }
    dispatch_on_thread(calls, request, fakes.services, state);
    // The first bound is the rule itself; the second rules out that it is met by running the reads
    // one by one.
    EXPECT_LE(most_running, 8);
    EXPECT_GT(most_running, 1) << "the reads still overlap";
    EXPECT_EQ(contents_of_tool_messages(), expected);
    ASSERT_EQ(started.size(), 120u);
    // Each read starts no later than eight places after its turn.
    for (std::size_t i = 0; i < started.size(); ++i) {
        // Drops the leading "p", so "p17" gives 17.
        const std::size_t number = std::stoul(started[i].substr(1));
        // Reads are handed out in order, but a thread may be held up before it notes its start. At
        // most seven others can be in that position, so the read noted at place i has a number of
        // at most i + 7: the first one noted may be any of p0 to p7, never p8.
        EXPECT_LT(number, i + 8) << "read " << number << " started " << i << "th";
    }
}

TEST_F(Dispatch, AReadThatThrowsRunsAgainOnTheTurnThread) {
    // Filled in by the turn thread itself before it dispatches, so the stub can tell that thread
    // from a worker.
    auto turn_thread = std::make_shared<std::thread::id>();
    fakes.services.exec_read_tool = [turn_thread](const std::string&, const Json&, const std::filesystem::path&,
                                                  const SshHost&, const SharedFlag&) {
        // Fails on every thread but the turn's own, so the answer below can only come from the
        // second try.
        if (std::this_thread::get_id() != *turn_thread) throw std::runtime_error("worker failed");
        return ToolResult{"Read file", "a", "rerun text"};
    };
    auto [sender, receiver] = platform::make_channel<TurnEvent>();
    // The sender moves into the thread, so the channel can close when the turn is over and drain()
    // can return.
    std::thread turn([&, sender = std::move(sender)] {
        *turn_thread = std::this_thread::get_id();
        ApprovalContext approvals{false, request.fast_forward, sender};
        dispatch_round({{"1", "read_file", R"({"path":"a"})"}}, request, fakes.services, approvals, sender, state);
    });
    auto events = test::drain(receiver, {});
    turn.join();
    // One row only: the failed try on the worker leaves no trace in the events.
    EXPECT_EQ(events, (std::vector<std::string>{"started Read file | a", "finished ok"}));
    EXPECT_EQ(contents_of_tool_messages(), (std::vector<std::string>{"rerun text"}));
}

// A read still running after a second shows its row at once, with what it
// waits on; the batch's report then fills that row, and the quick read
// before it reports as before.
TEST_F(Dispatch, AReadRunningPastASecondShowsWhatItWaitsOn) {
    // Lets the test decide when the slow read ends, so nothing depends on guessing how long a
    // second takes on a busy machine.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    fakes.services.exec_read_tool = [released](const std::string&, const Json& args, const std::filesystem::path&,
                                               const SshHost&, const SharedFlag&) {
        const std::string path = args.value("path", "");
        // The limit of 30 seconds is a way out: if the early row never comes, the read ends by
        // itself and the expectations fail, where an endless wait would hang the test.
        if (path == "slow.txt") released.wait_for(std::chrono::seconds(30));
        return ToolResult{"Read file", path, "text of " + path};
    };
    auto [sender, receiver] = platform::make_channel<TurnEvent>();
    std::thread turn([&, sender = std::move(sender)] {
        ApprovalContext approvals{false, request.fast_forward, sender};
        dispatch_round({{"1", "read_file", R"({"path":"fast.txt"})"}, {"2", "read_file", R"({"path":"slow.txt"})"}},
                       request, fakes.services, approvals, sender, state);
    });
    std::vector<std::string> events;
    while (auto next = receiver.recv()) {
        events.push_back(test::describe(*next));
        // Releases the slow read once its waiting row has come as the very first event. The size
        // check also keeps this to one time: call 2 gets a second started row later, and a second
        // set_value would throw.
        if (auto* row = next->get_if<TurnEvent::ToolStarted>(); row && row->call_id == "2" && events.size() == 1)
            release.set_value();
    }
    turn.join();
    // The fast read finished long before, yet its row comes second, because the batch reports
    // together and in call order. The waiting row alone runs ahead of that order.
    EXPECT_EQ(events, (std::vector<std::string>{"started Read file | waiting on slow.txt", "started Read file | fast.txt",
                                                "finished ok", "started Read file | slow.txt", "finished ok"}));
    EXPECT_EQ(contents_of_tool_messages(), (std::vector<std::string>{"text of fast.txt", "text of slow.txt"}));
}

// A tool that throws answers its own call; the round goes on.
TEST_F(Dispatch, AThrowingToolAnswersItsCall) {
    // Stands for a fault inside a tool, not a refusal: the exception leaves the service function.
    fakes.services.exec_glob = [](const std::filesystem::path&, const std::string&) -> std::string {
        throw std::out_of_range("basic_string::substr");
    };
    auto run = dispatch_on_thread({{"1", "glob", R"({"pattern":"*"})"}, {"2", "grep", R"({"pattern":"b"})"}}, request,
                                  fakes.services, state);
    // The answer names the tool and carries the exception's text, and the grep after it runs as
    // usual.
    EXPECT_EQ(contents_of_tool_messages(),
              (std::vector<std::string>{"<error: glob failed: basic_string::substr>", "<text of grep>"}));
}

TEST_F(Dispatch, ApprovalAnswers) {
    struct Case {
        const char* name;
        std::uint8_t answer;
        bool drop_reply;
        std::vector<std::string> events;
        bool allowed_after;
    };
    // Byte 1 is "always allow": the card for the background job also covers the later ls, which
    // then asks nothing. A denial holds for its own call only, so in the other cases ls gets a
    // card as well. A value outside the known ones and a card without a reply both count as a
    // denial, so no command runs without a clear yes.
    const Case kCases[] = {
        {"always allow for a background job covers later commands", 1, false,
         {"started Start background job | serve", "approval 1 serve", "always 1", "finished ok",
          "started Run command | ls", "output out of ls", "finished ok"},
         true},
        {"a stray byte denies", 3, false,
         {"started Start background job | serve", "approval 1 serve", "finished denied", "approval 0 ls",
          "finished denied"},
         false},
        {"a dropped card denies", 0, true,
         {"started Start background job | serve", "approval 1 serve", "finished denied", "approval 0 ls",
          "finished denied"},
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The first case leaves this set to true, which would keep the cards of the next cases
        // from being shown.
        request.allow_commands = false;
        Answers answers;
        answers.approval = [&](const TurnEvent::ApprovalRequest&) { return c.answer; };
        std::vector<records::WireToolCall> calls = {{"1", "run_command", R"({"command":"serve","run_in_background":true})"},
                                           {"2", "run_command", R"({"command":"ls"})"}};
        auto [sender, receiver] = platform::make_channel<TurnEvent>();
        std::thread turn([&, sender = std::move(sender)] {
            ApprovalContext approvals{false, request.fast_forward, sender};
            dispatch_round(calls, request, fakes.services, approvals, sender, state);
        });
        std::vector<std::string> events;
        while (auto next = receiver.recv()) {
            events.push_back(test::describe(*next));
            if (auto* e = next->get_if<TurnEvent::ApprovalRequest>()) {
                // When no reply is sent, the reply end goes away together with the event as the
                // loop moves on. The waiting turn must take that as a denial and not wait on.
                if (!c.drop_reply) e->reply.send(answers.approval(*e));
            }
        }
        turn.join();
        EXPECT_EQ(events, c.events);
        // The permission is kept on the request, so it lasts beyond the round in which it was
        // given.
        EXPECT_EQ(request.allow_commands, c.allowed_after);
    }
}

TEST_F(Dispatch, HandsOffTurnsNeverAsk) {
    // The same kind of command that asks in an ordinary turn runs here without a card.
    request.autonomous = true;
    auto run = dispatch_on_thread({{"1", "run_command", R"({"command":"make"})"}}, request, fakes.services, state);
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Run command | make", "output out of make", "finished ok"}));
    // Switched off again so that the second half rests on fast_forward alone.
    request.autonomous = false;
    request.fast_forward->store(true);
    run = dispatch_on_thread({{"2", "http_request", R"({"url":"https://example.com"})"}}, request, fakes.services, state);
    EXPECT_EQ(run.events, (std::vector<std::string>{"started HTTP request | GET https://example.com", "finished ok"}));
}

TEST_F(Dispatch, StopBeforeTheNextCall) {
    // Sets the stop flag from inside the running command, which places the stop between the first
    // call and the second without any timing.
    fakes.services.exec_run_command = [this](const std::string&, const CommandPlace&, const SshHost&,
                                             const SharedFlag& stop, const OutputSink&) {
        stop->store(true);  // the user pressed Stop while it ran
        return CommandOutput{"<stopped>", -1};
    };
    // Allowed beforehand, as no card is answered in this test's main point: what happens after the
    // command.
    request.allow_commands = true;
    std::vector<records::WireToolCall> calls = {{"1", "run_command", R"({"command":"sleep 9"})"},
                                       {"2", "read_file", R"({"path":"a"})"},
                                       {"3", "grep", R"({"pattern":"b"})"}};
    auto run = dispatch_on_thread(calls, request, fakes.services, state);
    EXPECT_EQ(run.outcome, DispatchOutcome::Stopped);
    EXPECT_EQ(run.events.back(), "stopped");
    // The stopped command still gets its message; the read and the grep are neither run nor
    // answered.
    EXPECT_EQ(contents_of_tool_messages().size(), 1u);
}

// Every tool of the table, called once with empty arguments in a round of its own.
class EveryTool : public Dispatch {
protected:
    // Memory notes go to the relay: a local one that answers nothing.
    EveryTool() { env.set("QOV_RELAY_URL", relay.base_url()); }

    // History, plan flag and state are new for each tool, so no cached read, repeated command or
    // earlier count can colour the next result. With empty arguments many tools answer with an
    // error; that is enough here, since the tests look at where a call goes and which rows it
    // shows.
    test::RoundRun call_alone(const ToolRow& row, bool plan_mode) {
        request.history = {{.role = "assistant", .tool_calls = {{"1", std::string(row.name), "{}"}}}};
        request.plan_mode = make_shared_flag();
        request.plan_mode->store(plan_mode);
        state = {};
        return dispatch_on_thread({{"1", std::string(row.name), "{}"}}, request, fakes.services, state);
    }

    test::TestRelay relay;
    test::ScopedEnv env;
};

TEST_F(EveryTool, DispatchesToItsBranch) {
    for (const ToolRow& row : kTools) {
        SCOPED_TRACE(row.name);
        // The fakes' record grows over the whole loop, so only entries past this mark belong to
        // the current tool.
        const std::size_t calls_before = fakes.recorded().size();
        call_alone(row, false);
        const std::vector<std::string> calls = fakes.recorded();
        const bool read_executor_ran =
            std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end(),
                        [&](const std::string& call) { return call.starts_with("read " + std::string(row.name)); });
        // Only the reads, and a name no branch takes, reach the read executor.
        const bool reads = row.branch == ToolBranch::Read || row.branch == ToolBranch::NotOffered;
        EXPECT_EQ(read_executor_ran, reads);
        // Each call gets exactly one tool message, also when its arguments are unusable.
        EXPECT_EQ(contents_of_tool_messages().size(), 1u);
    }
}

TEST_F(EveryTool, PlanModeRefusesWhatChangesAnything) {
    for (const ToolRow& row : kTools) {
        SCOPED_TRACE(row.name);
        const auto run = call_alone(row, true);
        // Workers are offered as one batch before the round's calls run.
        const bool blocked = std::find(run.events.begin(), run.events.end(),
                                       "started Blocked in plan mode | " + std::string(row.name)) != run.events.end();
        // Compares the behaviour with the table's own flag, so it cannot notice a flag that is
        // itself set wrongly; the check on changes_files below covers that for tools that change
        // files.
        EXPECT_EQ(blocked, row.is_blocked_in_plan_mode);
        if (row.changes_files) {
            EXPECT_TRUE(blocked);
        }
    }
}

// Takes return and argument types from the std::function it is given, so one helper fits every
// service whatever its signature.
template <class R, class... A>
void fail_always(std::function<R(A...)>& service) {
    // The return type is spelled out because the body returns nothing; without it the lambda would
    // be void and not fit services that return a value.
    service = [](A...) -> R { throw std::runtime_error("service down"); };
}

// A tool whose service fails before it showed a row gets one with its title.
TEST_F(EveryTool, AFailedCallShowsItsToolsTitle) {
    // Every service a tool may reach has to be in this list. One that is left out goes on
    // succeeding, and the failure path of its tool is then not tried, without any sign of it.
    TurnServices& s = fakes.services;
    fail_always(s.exec_tool_search), fail_always(s.exec_read_tool), fail_always(s.exec_glob);
    fail_always(s.resolve_tool_path), fail_always(s.diff_lines), fail_always(s.run_over_ssh);
    fail_always(s.exec_apply_patch), fail_always(s.read_change_text), fail_always(s.write_change_file);
    fail_always(s.guard_tool_path), fail_always(s.exec_web_fetch), fail_always(s.exec_web_search);
    fail_always(s.exec_run_command), fail_always(s.start_job), fail_always(s.exec_write_stdin);
    fail_always(s.exec_await_command), fail_always(s.exec_process_list), fail_always(s.exec_process_kill);
    fail_always(s.check_http_url), fail_always(s.exec_http_request), fail_always(s.exec_browser_snapshot);
    fail_always(s.check_screenshot_path), fail_always(s.exec_browser_screenshot), fail_always(s.exec_mcp_list_tools);
    fail_always(s.exec_mcp_resources), fail_always(s.exec_call_mcp_tool), fail_always(s.exec_desktop_control);
    fail_always(s.load_image_for_tool), fail_always(s.render_pdf), fail_always(s.skills_prompt_text);
    for (const ToolRow& row : kTools) {
        if (row.branch == ToolBranch::NotOffered) continue;  // answered as an unknown tool
        SCOPED_TRACE(row.name);
        for (const std::string& event : call_alone(row, false).events) {
            if (!event.starts_with("started ")) continue;
            // Cuts the title out from between "started ", eight characters long, and " | ". In
            // "started Read file | a" the bar's space is at 17, so 17 - 8 = 9 characters give
            // "Read file".
            const std::string title = event.substr(8, event.find(" | ") - 8);
            EXPECT_FALSE(title.empty());
            EXPECT_NE(title, row.name) << "a failed call's row fell back to the tool's name";
        }
    }
}

} // namespace
} // namespace qov::agent::turn
