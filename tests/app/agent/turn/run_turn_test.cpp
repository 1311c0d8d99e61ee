// tests/app/agent/turn/run_turn_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/run_turn.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"

namespace qov::agent::turn {
namespace {

using namespace std::chrono_literals;
using test::ScriptedReply;
using test::StreamEnd;
using test::StreamLine;

// Builds an NDJSON reply, one event per line. The end decides whether the stream then finishes, is
// cut or stays open.
ScriptedReply stream(std::vector<std::string> lines, StreamEnd end = StreamEnd::Finish) {
    ScriptedReply reply;
    reply.content_type = "application/x-ndjson";
    for (std::string& line : lines) reply.lines.push_back({std::move(line)});
    reply.end = end;
    // With no lines and a normal finish, the reply is a plain empty body.
    if (reply.lines.empty() && end == StreamEnd::Finish) reply.body = "";
    return reply;
}

// Ends a normal leg. Each leg that sends it adds 10 prompt tokens to the turn's usage, so three
// legs make 30.
const std::string kDone = R"({"event":"done","usage":{"prompt_tokens":10,"completion_tokens":2,"cached_tokens":1}})";

// Runs whole turns against the scripted relay with fake tool services. The relay's request log,
// kept and request last for the whole test, so a test with several turns has to allow for what
// earlier ones left there.
class RunTurn : public test::RelayTest {
protected:
    RunTurn() {
        // D-Bus clients find the session bus through this variable, so the turn runs without the
        // desktop's bus address.
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        relay.on("GET", "/health", {.body = "ok"});
        request.cwd = temp.path() / "work";
        std::filesystem::create_directories(request.cwd);
        // Fixed ids, because a test below compares a request body as exact text.
        request.turn_id = "1700000000-2";
        request.conversation_id = "conv-1";
        // Two messages to start from, so a turn with one plain answer ends at "history 3".
        request.history = {{.role = "system", .content = "You are the agent."}, {.role = "user", .content = "hi"}};
    }

    // Runs a turn to its end and returns its events as text. The events themselves go to kept, for
    // tests that look at fields the text leaves out.
    std::vector<std::string> run(test::Answers answers = {}) {
        auto receiver = start_turn(request, fakes.services);
        return test::drain(receiver, answers, &kept);
    }
    // The parsed bodies of the agent stream requests, oldest first, from the start of the test and
    // not just from the last run().
    std::vector<nlohmann::json> legs() const {
        std::vector<nlohmann::json> bodies;
        for (const auto& r : relay.requests_to("/v1/agent/stream")) bodies.push_back(nlohmann::json::parse(r.body));
        return bodies;
    }

    test::FakeTurnServices fakes;
    TurnRequest request;
    std::vector<TurnEvent> kept;
};

TEST_F(RunTurn, RoundLoopOutcomes) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
        std::vector<std::string> events;
        // How many stream requests the turn makes, retries included.
        std::size_t legs;
    };
    const std::string router = R"({"event":"router","model":"claude sonnet 4.6","provider":"p","reason":"fast"})";
    const std::string read_call =
        R"({"event":"tool_calls","calls":[{"id":"c1","name":"read_file","arguments":"{\"path\":\"a\"}"}]})";
    // The history counts start from two messages. A tool round adds the assistant's call and the
    // tool's result, giving 4, and a final answer makes 5; in the leaked call case the last leg
    // has no text, so the count stays at 4. Blank lines and lines that are not JSON are skipped.
    // The empty stream is asked for three times, the first try and two retries, while a stream cut
    // after a token is not retried.
    const Case kCases[] = {
        {"final answer",
         {stream({router, "", "not json", R"({"event":"token","text":"Hel"})", R"({"event":"token","text":"lo"})", kDone})},
         {"routed claude sonnet 4.6", "token Hello", "history 3", "finished turn"},
         1},
        {"nothing after done belongs to the answer",
         {stream({R"({"event":"token","text":"Hi"})", kDone, R"({"event":"token","text":" late"})", read_call})},
         {"token Hi", "history 3", "finished turn"},
         1},
        {"a round of tools, then the answer",
         {stream({read_call, kDone}), stream({R"({"event":"token","text":"ok"})", kDone})},
         {"started Title read_file | a", "finished ok", "history 4", "token ok", "history 5", "finished turn"},
         2},
        {"a call written as text runs as leaked-1 without a request",
         {stream({R"({"event":"token","text":"{\"name\":\"read_file\",\"arguments\":{\"path\":\"a\"}}"})", kDone}),
          stream({kDone})},
         {"token {\"name\":\"read_file\",\"arguments\":{\"path\":\"a\"}}", "started Title read_file | a", "finished ok",
          "history 4", "history 4", "finished turn"},
         2},
        {"401 with a message", {{.status = 401, .body = R"({"message":"token expired"})"}}, {"sign in token expired"}, 1},
        {"401 plain", {{.status = 401, .body = "nope", .content_type = "text/plain"}},
         {"sign in Sign in to Qov to use the agent."}, 1},
        {"500 with a body", {{.status = 500, .body = "  boom \n", .content_type = "text/plain"}},
         {"error relay error: 500 Internal Server Error — boom"}, 1},
        {"503 empty", {{.status = 503, .body = "", .content_type = "text/plain"}},
         {"error relay error: 503 Service Unavailable"}, 1},
        {"stream error event", {stream({R"({"event":"notice","message":"slow"})", R"({"event":"error","message":"bad"})"})},
         {"notice slow", "error bad"}, 1},
        {"empty streams: two retries then an error", {stream({})},
         {"error the relay stream ended without a result (connection dropped) — please try again"}, 3},
        {"tokens then a cut",
         {stream({R"({"event":"token","text":"par"})"}, StreamEnd::Cut)},
         {"token par", "error the response stream was cut off before completing — the output above may be incomplete"},
         1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        relay.on_sequence("POST", "/v1/agent/stream", c.replies);
        // The relay's log runs on across the cases, so a case's legs are the difference from this
        // count.
        const std::size_t before = relay.requests_to("/v1/agent/stream").size();
        kept.clear();
        // The same request serves every case and the counts still start from two messages, so a
        // turn does not add to the caller's history.
        EXPECT_EQ(run(), c.events);
        EXPECT_EQ(relay.requests_to("/v1/agent/stream").size() - before, c.legs);
    }
}

// A flood's answer was held by the turn beside the transcript's. Past a
// megabyte the turn keeps it in a file: read back whole for the leg after
// its tool calls, and left out of the history at the turn's end, where the
// transcript holds it.
TEST_F(RunTurn, ALongAnswerIsKeptInAFileAndSentWholeWhenCallsFollow) {
    const std::string piece(64 * 1024, 'y');
    // 1.25 MiB a leg: past what stays in memory, and both legs' events, which
    // the test keeps, under the reader's bound on what waits to be applied.
    constexpr std::size_t kPieces = 20;
    const std::size_t answer_bytes = piece.size() * kPieces;
    // One line sent 20 times without a pause: 65,536 × 20 = 1,310,720 bytes of answer in a leg.
    const StreamLine tokens{R"({"event":"token","text":")" + piece + R"("})", 0ms, kPieces};
    const std::string read_call =
        R"({"event":"tool_calls","calls":[{"id":"c1","name":"read_file","arguments":"{\"path\":\"a\"}"}]})";
    ScriptedReply with_calls = stream({read_call, kDone});
    // The tokens go in front of the other lines, since text after the done event does not count as
    // part of the answer.
    with_calls.lines.insert(with_calls.lines.begin(), tokens);
    ScriptedReply last = stream({kDone});
    last.lines.insert(last.lines.begin(), tokens);
    relay.on_sequence("POST", "/v1/agent/stream", {with_calls, last});
    run();

    const auto bodies = legs();
    ASSERT_EQ(bodies.size(), 2u);
    // Overwritten by each assistant message, so it ends up as the last one the second leg carried:
    // the answer given along with the tool call.
    std::string sent;
    for (const nlohmann::json& message : bodies[1]["messages"])
        if (message["role"] == "assistant") sent = message["content"].get<std::string>();
    EXPECT_EQ(sent.size(), answer_bytes) << "the answer goes out whole";
    // The size alone would not show a wrong byte, so the content is checked as well.
    EXPECT_EQ(sent.find_first_not_of('y'), std::string::npos);
    // Ends at the last history event, the one from the turn's end. It points into kept, which must
    // not change while it is used.
    const TurnEvent::HistoryUpdated* history = nullptr;
    for (TurnEvent& event : kept)
        if (auto* h = std::get_if<TurnEvent::HistoryUpdated>(&event.payload)) history = h;
    ASSERT_NE(history, nullptr);
    // Both legs' answers have this size, and the expected value is that of one: the last answer is
    // counted, not the sum.
    EXPECT_EQ(history->left_out_answer, answer_bytes);
    EXPECT_TRUE(history->history.back().content.empty()) << "the transcript holds the last answer";
}

TEST_F(RunTurn, LegsCarryHistoryNudgesAndTheRoutedModel) {
    std::filesystem::create_directories(config_dir());
    // Written before the turn starts; the key comes back under provider_keys in the first request.
    std::ofstream(config_dir() / "keys.json") << R"({"openai":"sk-test"})";
    const std::string router = R"({"event":"router","model":"claude sonnet 4.6","provider":"p","reason":"fast"})";
    const std::string read_call =
        R"({"event":"tool_calls","calls":[{"id":"c1","name":"read_file","arguments":"{\"path\":\"a\"}"}]})";
    // Two rounds ask for the same read, then a leg with no text ends the turn.
    relay.on_sequence("POST", "/v1/agent/stream",
                      {stream({router, read_call, kDone}), stream({read_call, kDone}), stream({kDone})});
    run();
    auto bodies = legs();
    ASSERT_EQ(bodies.size(), 3u);

    // Kept as raw text, because the comparison below covers the exact bytes. nlohmann::json sorts
    // object keys by name, which is why the expected fields are in alphabetical order.
    const std::string first = relay.requests_to("/v1/agent/stream")[0].body;
    // Read from the request itself, as the test does not know it beforehand. What it checks is
    // that the second leg sends the same one.
    const std::string device = bodies[0]["device_id"];
    const std::string project = relay::resolve_project_id(request.cwd);
    std::string tools;
    // Builds the expected tools array in the order the fakes list them, with the name repeated as
    // the description.
    for (const char* name : {"read_file", "grep", "list_dir", "edit_file", "run_command"})
        tools += std::string(tools.empty() ? "" : ",") + R"({"description":")" + name + R"(","name":")" + name +
                 R"(","parameters":{}})";
    EXPECT_EQ(first, R"({"autonomous":false,"bias":"responsive","conversation_id":"conv-1","cwd":")" +
                         request.cwd.string() + R"(","device_id":")" + device +
                         R"(","memory_enabled":false,"messages":[{"content":"You are the agent.","role":"system"},)"
                         R"({"content":"hi","role":"user"}],"model":"auto","project_id":")" +
                         project + R"(","provider_keys":{"openai":"sk-test"},"reasoning":null,"tool_role":"normal",)"
                         R"("tools":[)" + tools + R"(],"turn_id":"1700000000-2"})");

    // The router's display name pins the automatic model from the second leg on.
    EXPECT_EQ(bodies[1]["model"], "claude-sonnet-4-6");
    EXPECT_EQ(bodies[1]["turn_id"], "1700000000-2");
    EXPECT_EQ(bodies[1]["device_id"], device);
    // Round 1's nudge rides only in its own leg, after the history.
    const auto& second = bodies[1]["messages"];
    // Two starting messages, the assistant's call, its result and the nudge.
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[4]["role"], "system");
    EXPECT_TRUE(second[4]["content"].get<std::string>().starts_with("<system-reminder>\nTool round 1 of 8."));
    EXPECT_EQ(second[3], (nlohmann::json{{"role", "tool"}, {"content", "<text of read_file>"}, {"tool_call_id", "c1"}}));
    const auto& third = bodies[2]["messages"];
    // Two starting messages, two rounds of call and result, and one nudge. If the first nudge had
    // stayed in the history there would be eight.
    EXPECT_EQ(third.size(), 7u);
    EXPECT_TRUE(third[6]["content"].get<std::string>().find("Tool round 2 of 8.") != std::string::npos);
    // The repeated read was answered from the cache and left the first result whole.
    EXPECT_EQ(third[3]["content"], "<text of read_file>");

    // Finished is the last event of a turn that succeeds, so it is found at the back of kept.
    auto* finished = kept.back().get_if<TurnEvent::Finished>();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->usage.legs, 3u);
    // Usage is summed over the legs: 3 × 10 prompt tokens. The repeated read still counts as a
    // tool call.
    EXPECT_EQ(finished->usage.prompt_tokens, 30u);
    EXPECT_EQ(finished->usage.tool_calls, 2u);
    // Usage keeps the router's display name, while the requests carry the model id
    // "claude-sonnet-4-6".
    EXPECT_EQ(finished->usage.model, "claude sonnet 4.6");
    EXPECT_EQ(finished->usage.route_reason, "fast");
    // No leg sent a token, so the time to the first one stays 0.
    EXPECT_EQ(finished->usage.time_to_first_token_ms, 0u);
    EXPECT_FALSE(finished->usage.budget_capped);
}

TEST_F(RunTurn, MalformedTextCallsReaskThenFallBack) {
    const std::string malformed = R"({"event":"token","text":"<tool_call>read_file</tool_call>"})";
    // The same malformed reply answers every request, so no attempt can recover. The third leg
    // still asks for "auto", the fourth names a fallback model, and when that fails too the turn
    // ends with an error.
    relay.on("POST", "/v1/agent/stream", stream({malformed, kDone}));
    auto events = run();
    EXPECT_EQ(events.back(), "error the model returned a malformed tool call and no alternative model was available "
                             "to recover it — please try again.");
    auto bodies = legs();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[2]["model"], "auto");
    EXPECT_EQ(bodies[3]["model"], "gpt-5.4");
}

TEST_F(RunTurn, StopEndsASilentStream) {
    // The reply sends nothing and stays open, so the turn can end neither by a result nor by a
    // dropped connection.
    relay.on("POST", "/v1/agent/stream", stream({}, StreamEnd::Hold));
    auto receiver = start_turn(request, fakes.services);
    // Wait until the leg is out, then press Stop while the relay says nothing.
    for (int i = 0; i < 200 && relay.requests_to("/v1/agent/stream").empty(); ++i) std::this_thread::sleep_for(20ms);
    // Gives the turn time to get from sending the request to waiting for the reply.
    std::this_thread::sleep_for(200ms);
    request.stop->store(true);
    const auto pressed = std::chrono::steady_clock::now();
    // Returns when the turn has ended, so the time measured below runs from the stop flag to the
    // end of the turn.
    auto events = test::drain(receiver, {});
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped"}));
    // Lets go of the reply the relay is still holding open.
    relay.release();
}

// An exception never leaves the turn thread (it would end the program): the
// turn ends with an error the panel shows.
TEST_F(RunTurn, AnExceptionEndsTheTurnNotTheProgram) {
    // Thrown while the turn gathers its tools; the exception's own text must come back at the end
    // of the error event.
    fakes.services.tool_schemas = [](AgentMode) -> std::vector<Json> { throw std::out_of_range("basic_string::substr"); };
    auto receiver = start_turn(request, fakes.services);
    EXPECT_EQ(test::drain(receiver, {}),
              (std::vector<std::string>{"error the turn stopped on an internal error: basic_string::substr"}));
}

TEST_F(RunTurn, AnIncompleteServicesTableStartsNothing) {
    // One empty entry is enough to refuse the turn, and the error names it.
    fakes.services.exec_glob = nullptr;
    auto receiver = start_turn(request, fakes.services);
    EXPECT_EQ(test::drain(receiver, {}),
              (std::vector<std::string>{"error the agent can't run: tool services missing (exec_glob)"}));
    // Looks at requests of all kinds, so not even the health check may have gone out.
    EXPECT_TRUE(relay.requests().empty());
}

} // namespace
} // namespace qov::agent::turn

namespace qov::agent::turn {
namespace {

TEST_F(RunTurn, AReadOnlyTurnLosesItsToolsAtTheInvestigationBudget) {
    std::vector<ScriptedReply> replies;
    // Eight rounds with ids c0 to c7 and patterns p0 to p7. The patterns differ, so no two calls
    // share a read cache key.
    for (int i = 0; i < 8; ++i)
        replies.push_back(stream({R"({"event":"tool_calls","calls":[{"id":"c)" + std::to_string(i) +
                                      R"(","name":"grep","arguments":"{\"pattern\":\"p)" + std::to_string(i) + R"(\"}"}]})",
                                  kDone}));
    replies.push_back(stream({R"({"event":"token","text":"answer"})", kDone}));
    relay.on_sequence("POST", "/v1/agent/stream", replies);
    run();
    auto bodies = legs();
    // Eight tool rounds and the leg that gives the answer.
    ASSERT_EQ(bodies.size(), 9u);
    // Index 7 is the eighth leg, sent after seven rounds, and it still offers tools. The ninth,
    // sent after eight rounds, does not.
    EXPECT_TRUE(bodies[7].contains("tools"));
    EXPECT_FALSE(bodies[8].contains("tools"));  // absent, not empty
    auto* finished = kept.back().get_if<TurnEvent::Finished>();
    ASSERT_TRUE(finished);
    // The three-leg turn above, with two tool rounds, expects false here.
    EXPECT_TRUE(finished->usage.budget_capped);
    EXPECT_EQ(finished->usage.time_to_first_token_ms <= finished->usage.total_ms, true);
}

} // namespace
} // namespace qov::agent::turn
