// tests/app/agent/session/end_to_end_test.cpp
// A prompt submitted to a live session runs the real turn engine against a
// relay on loopback, with the machine's own tools.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/history_answers.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "app/src/records/chat_item_json.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/session/worker_notes.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/agent/session/session_fixture.hpp"

namespace qov::agent::session {
namespace {

using testing::resume_conversation;

using namespace std::chrono_literals;
using records::ChatItem;
using test::ScriptedReply;

ScriptedReply stream(std::vector<std::string> lines) {
    ScriptedReply reply;
    reply.content_type = "application/x-ndjson";
    for (std::string& line : lines) reply.lines.push_back({std::move(line)});
    return reply;
}

const std::string kDone = R"({"event":"done","usage":{"prompt_tokens":10,"completion_tokens":2,"cached_tokens":1}})";

class EndToEnd : public test::RelayTest {
protected:
    EndToEnd() {
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        env.set("QOV_DISABLE_CONVO_SYNC", "1");
        relay.on("GET", "/health", {.body = "ok"});
        convo::set_store_hooks({.data_dir = [this] { return data_dir(); }});
        convo::set_current_account(convo::account_id_from_email("ada@example.com"));
        work = temp.path() / "work";
        std::filesystem::create_directories(work);
    }
    ~EndToEnd() override {
        convo::set_current_account(std::nullopt);
        convo::set_store_hooks({});
    }

    // Frames until the turn ends, allowing every approval it asks for.
    void run_turn_to_end(AgentSession& session, std::vector<std::string>& approved) {
        for (auto until = std::chrono::steady_clock::now() + 60s; session.busy;) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the turn never ended";
            RepaintRequest repaint;
            poll_turn(session, repaint);
            if (session.approval_reply) {
                const auto& card = std::get<ChatItem::Approval>(session.items[session.approval_card].value);
                approved.push_back(card.command);
                ASSERT_TRUE(answer_approval(session, session.approval_card, turn::ApprovalDecision::AllowOnce));
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::filesystem::path work;
    // Real turns with this machine's tools.
    SessionServicesPtr services_ = std::make_shared<const SessionServices>(SessionServices{
        .start_turn = [](turn::TurnRequest request) { return turn::start_turn(std::move(request), live_turn_services()); },
    });
};

TEST_F(EndToEnd, PromptRunsToolsIsSavedAndReopens) {
    relay.on_sequence("POST", "/v1/agent/stream", {
        stream({R"({"event":"token","text":"Running "})", R"({"event":"token","text":"it."})",
                R"({"event":"tool_calls","calls":[{"id":"c1","name":"run_command","arguments":"{\"command\":\"printf made > made.txt; echo ran-it\"}"}]})",
                kDone}),
        stream({R"({"event":"tool_calls","calls":[{"id":"c2","name":"write_file","arguments":"{\"path\":\"notes.txt\",\"content\":\"alpha\\nbeta\\n\"}"}]})",
                kDone}),
        stream({R"({"event":"token","text":"All done."})", kDone}),
    });
    AgentSession session = new_agent_session(work, std::nullopt, 1, services_);
    ASSERT_TRUE(submit_prompt(session, "Make the files", work.string()));
    EXPECT_FALSE(submit_prompt(session, "Another", work.string())) << "a running turn keeps the input";
    std::vector<std::string> approved;
    run_turn_to_end(session, approved);
    ASSERT_TRUE(wait_for_saves(30s));

    EXPECT_EQ(approved, (std::vector<std::string>{"printf made > made.txt; echo ran-it", "notes.txt"}));
    std::string answers, tool_output;
    const ChatItem::Diff* diff = nullptr;
    for (const ChatItem& item : session.items) {
        if (auto* a = std::get_if<ChatItem::Assistant>(&item.value)) answers += a->text.str() + "|";
        if (auto* t = std::get_if<ChatItem::Tool>(&item.value)) tool_output += t->output;
        if (auto* d = std::get_if<ChatItem::Diff>(&item.value)) diff = d;
    }
    EXPECT_EQ(answers, "Running it.|All done.|");
    EXPECT_NE(tool_output.find("ran-it"), std::string::npos);
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->adds, 2u);
    EXPECT_TRUE(std::filesystem::exists(work / "made.txt"));

    ASSERT_TRUE(session.file_path);
    EXPECT_EQ(session.file_path->parent_path(), convo::conversations_dir());
    EXPECT_TRUE(std::filesystem::exists(*session.file_path));

    // Reopened once the pane that held it is gone, as after a restart.
    const std::filesystem::path file = *session.file_path;
    const std::size_t shown = session.items.size();
    session = AgentSession{};
    std::optional<AgentSession> reopened = resume_conversation(file, work, 2, services_);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->read_only);
    EXPECT_EQ(reopened->items.size(), shown + 1) << "a resume note follows the transcript";
    std::string recap;
    for (const relay::WireMessage& m : reopened->history) recap += m.role + ":" + m.content + "\n";
    EXPECT_NE(recap.find("Make the files"), std::string::npos);
    EXPECT_NE(recap.find("notes.txt"), std::string::npos) << recap;
    EXPECT_NE(recap.find("All done."), std::string::npos);
}

// The first turn stopped while its answer streams: the conversation is on
// disk with the partial answer, though the turn's own stop event never comes.
TEST_F(EndToEnd, StoppingTheFirstTurnSavesItsPartialAnswer) {
    ScriptedReply held = stream({R"({"event":"token","text":"Half an answ"})"});
    held.end = test::StreamEnd::Hold;
    relay.on("POST", "/v1/agent/stream", held);
    AgentSession session = new_agent_session(work, std::nullopt, 1, services_);
    ASSERT_TRUE(submit_prompt(session, "Write a long story", work.string()));
    const auto streamed = [&] {
        for (const ChatItem& item : session.items)
            if (auto* a = std::get_if<ChatItem::Assistant>(&item.value); a && !a->text.empty()) return true;
        return false;
    };
    for (auto until = std::chrono::steady_clock::now() + 30s; !streamed();) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "no token arrived";
        RepaintRequest repaint;
        poll_turn(session, repaint);
        std::this_thread::sleep_for(10ms);
    }
    stop_turn(session);
    relay.release();
    ASSERT_TRUE(wait_for_saves(30s));

    ASSERT_TRUE(session.file_path) << "the stopped turn was never saved";
    std::optional<records::SavedConversation> saved = convo::load_saved_conversation(*session.file_path);
    ASSERT_TRUE(saved);
    std::string texts;
    for (const ChatItem& item : saved->items) {
        if (auto* u = std::get_if<ChatItem::User>(&item.value)) texts += "user:" + u->text + "|";
        if (auto* a = std::get_if<ChatItem::Assistant>(&item.value)) texts += "answer:" + a->text.str() + "|";
        if (auto* n = std::get_if<ChatItem::Notice>(&item.value)) texts += "notice:" + n->text + "|";
    }
    EXPECT_EQ(texts, "user:Write a long story|answer:Half an answ|notice:⏹ Stopped.|");
}

// A call that fails before doing anything still leaves its row in the
// transcript, with the error the model was given.
TEST_F(EndToEnd, AFailedToolCallShowsItsRowWithTheError) {
    relay.on_sequence("POST", "/v1/agent/stream", {
        stream({R"({"event":"tool_calls","calls":[)"
                R"({"id":"c1","name":"edit_file","arguments":"{\"path\":\"/dev/zero\",\"old_string\":\"a\",\"new_string\":\"b\"}"},)"
                R"({"id":"c2","name":"create_pdf","arguments":"{\"output_path\":\"notes.txt\",\"content\":\"x\"}"},)"
                R"({"id":"c3","name":"delete_file","arguments":"{\"path\":\"missing.txt\"}"}]})",
                kDone}),
        stream({R"({"event":"token","text":"Those failed."})", kDone}),
    });
    AgentSession session = new_agent_session(work, std::nullopt, 1, services_);
    ASSERT_TRUE(submit_prompt(session, "Try the tools", work.string()));
    std::vector<std::string> approved;
    run_turn_to_end(session, approved);
    EXPECT_TRUE(approved.empty());

    std::vector<std::string> rows;
    for (const ChatItem::Tool& tool : testing::items_of<ChatItem::Tool>(session))
        rows.push_back(tool.title + " | " + tool.detail + " | " + std::string(records::enum_text(tool.status)) +
                       " | " + tool.output);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Edit file | /dev/zero | Failed | error reading /dev/zero: not a regular file",
                        "Create PDF | notes.txt | Refused | create_pdf: refused — notes.txt is not a .pdf. A PDF would "
                        "overwrite it with document bytes.",
                        "Delete file | missing.txt | Failed | error: missing.txt does not exist",
                    }));
}

// A worker whose relay leg answered 500 has failed, with the relay's error:
// read_agent said "status: IDLE (done)" and every view said Done.
TEST_F(EndToEnd, AWorkerWhoseLegAnswered500HasFailed) {
    relay.on("POST", "/v1/agent/stream", {.status = 500, .body = R"({"error":"upstream exploded"})"});
    AgentSession worker = new_worker_session(work, 1, "auto", "Write the docs", services_);
    ASSERT_TRUE(worker.busy);
    std::vector<std::string> approved;
    run_turn_to_end(worker, approved);
    EXPECT_EQ(session_work_state(worker), WorkState::Failed);
    EXPECT_NE(worker.last_turn_error.find("500"), std::string::npos) << worker.last_turn_error;
    const std::string status = worker_status_text(worker);
    EXPECT_TRUE(status.starts_with("status: FAILED\nerror: relay error: ")) << status;
}

// Kibibytes from a line of /proc/self/status ("VmHWM:", "VmRSS:").
std::size_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    return 0;
}

// A relay far faster than the frame: ten million one-byte tokens took 717
// MiB and ended the turn 69 s after the stream. The reader sends one event
// per read and stops reading while the session is behind, so memory stays
// bounded and the turn ends soon after the stream does; meanwhile the
// transcript holds the prompt and the text so far.
// A line of the relay's answer over 16 MiB is left out with a notice in the
// transcript, and the turn goes on with the lines after it.
TEST_F(EndToEnd, ALineOverSixteenMiBIsSkippedWithANotice) {
    const std::string huge = R"({"event":"token","text":")" + std::string(17u << 20, 'x') + R"("})";
    relay.on("POST", "/v1/agent/stream", stream({R"({"event":"token","text":"before "})", huge,
                                                 R"({"event":"token","text":"after"})", kDone}));
    AgentSession session = new_agent_session(work, std::nullopt, 1, services_);
    ASSERT_TRUE(submit_prompt(session, "Say it", work.string()));
    std::vector<std::string> approved;
    run_turn_to_end(session, approved);
    std::string answers, notices;
    for (const ChatItem& item : session.items) {
        if (auto* a = std::get_if<ChatItem::Assistant>(&item.value)) answers += a->text;
        if (auto* n = std::get_if<ChatItem::Notice>(&item.value)) notices += n->text + "|";
    }
    EXPECT_EQ(answers, "before after");
    EXPECT_NE(notices.find("⚠ Skipped a line of the relay's answer over 16 MiB"), std::string::npos) << notices;
}

TEST_F(EndToEnd, AFloodOfTokensIsReadAtTheFramesPace) {
    constexpr std::size_t kTokens = 3'000'000;
    constexpr std::size_t kMaxGrowthKib = 100 * 1024;
    // Above the goal (2 s) for a loaded machine, below what a backlog of
    // events takes to apply.
    constexpr auto kMaxEndAfterStream = 5s;
    // A frame as a busy window draws it: the poll's share, then the rest.
    constexpr auto kFrameRest = 50ms;
    ScriptedReply flood = stream({kDone});
    flood.lines.insert(flood.lines.begin(), {R"({"event":"token","text":"x"})", 0ms, kTokens});
    relay.on("POST", "/v1/agent/stream", flood);

    AgentSession session = new_agent_session(work, std::nullopt, 1, services_);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const std::size_t before_kib = status_kib("VmRSS:");
    ASSERT_TRUE(submit_prompt(session, "Say x a lot", work.string()));
    std::size_t shown_while_streaming = 0;
    for (auto until = std::chrono::steady_clock::now() + 120s; session.busy;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the turn never ended";
        RepaintRequest repaint;
        poll_turn(session, repaint);
        if (session.busy && !relay.last_stream_end() && session.items.size() >= 2) {
            ASSERT_TRUE(std::holds_alternative<ChatItem::User>(session.items[0].value)) << "the prompt shows";
            if (auto* a = std::get_if<ChatItem::Assistant>(&session.items.back().value))
                shown_while_streaming = std::max(shown_while_streaming, a->text.size());
        }
        std::this_thread::sleep_for(kFrameRest);
    }
    const auto ended = std::chrono::steady_clock::now();
    const std::size_t growth_kib = status_kib("VmHWM:") - std::min(before_kib, status_kib("VmHWM:"));

    ASSERT_TRUE(relay.last_stream_end());
    const auto end_after_stream = ended - *relay.last_stream_end();
    RecordProperty("peak_growth_kib", std::to_string(growth_kib));
    RecordProperty("turn_end_after_stream_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(end_after_stream).count()));
    EXPECT_LT(growth_kib, kMaxGrowthKib);
    EXPECT_LT(end_after_stream, kMaxEndAfterStream);
    EXPECT_GT(shown_while_streaming, 0u) << "the text so far shows while the rest comes";
    const auto answers = testing::items_of<ChatItem::Assistant>(session);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text.size(), kTokens);
    EXPECT_TRUE(answers[0].done);
}

// A flood's answer was held three times over by its end: the transcript's
// text, the turn's own copy (which became the save's) and the saved file's
// text, built whole before it was written. The turn now keeps a long answer
// in a file, the save shares the transcript's text and the file is written
// as it is serialised: the answer is held once.
TEST_F(EndToEnd, AFloodsAnswerIsHeldOnceThroughItsSave) {
    constexpr std::size_t kTokenBytes = 4096;
    constexpr std::size_t kTokens = 6 * 1024;
    constexpr std::size_t kAnswerBytes = kTokenBytes * kTokens;  // 24 MiB
    ScriptedReply flood = stream({kDone});
    flood.lines.insert(flood.lines.begin(),
                       {R"({"event":"token","text":")" + std::string(kTokenBytes, 'x') + R"("})", 0ms, kTokens});
    relay.on("POST", "/v1/agent/stream", flood);

    AgentSession session = new_agent_session(work, std::nullopt, 1, services_);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before_kib = status_kib("VmRSS:");
    ASSERT_TRUE(submit_prompt(session, "Say x a lot", work.string()));
    std::vector<std::string> approved;
    run_turn_to_end(session, approved);
    ASSERT_TRUE(wait_for_saves(30s));
    const std::size_t growth_kib = status_kib("VmHWM:") - std::min(before_kib, status_kib("VmHWM:"));

    RecordProperty("peak_growth_kib", std::to_string(growth_kib));
    EXPECT_LT(growth_kib * 1024, kAnswerBytes * 3 / 2) << "the answer was held more than once";
    const auto answers = testing::items_of<ChatItem::Assistant>(session);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text.size(), kAnswerBytes);
    ASSERT_TRUE(session.file_path);
    const Result<records::SavedConversation> saved = convo::read_saved_conversation(*session.file_path);
    ASSERT_TRUE(saved);
    const auto* saved_answer = std::get_if<ChatItem::Assistant>(&saved->items.at(1).value);
    ASSERT_NE(saved_answer, nullptr);
    EXPECT_TRUE(saved_answer->text == answers[0].text) << "the file holds the answer whole";
    ASSERT_FALSE(session.history.empty());
    EXPECT_TRUE(session.history.back().content.empty()) << "the history refers to the transcript";
    EXPECT_EQ(history_with_answers(session).back().content.size(), kAnswerBytes) << "and sends it whole";
}

} // namespace
} // namespace qov::agent::session
