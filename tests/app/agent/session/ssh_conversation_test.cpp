// tests/app/agent/session/ssh_conversation_test.cpp
// An SSH conversation through the real turn engine, a relay on loopback and
// an sshd on loopback: saved with its host, quit, resumed, and every tool
// after the resume acting on the host, never on this machine.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "platform/src/process.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/support/test_sshd.hpp"

namespace qov::agent::session {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using records::ChatItem;
using test::ScriptedReply;

// Closes each scripted leg: call() and answer() both place it after their own event. Lines go out
// in the order given, so an event put after it would come once the leg had already reported that
// it was done.
const std::string kDone = R"({"event":"done","usage":{"prompt_tokens":10,"completion_tokens":2,"cached_tokens":1}})";

// Each string becomes one reply line, matching NDJSON's rule of one JSON value per line. The
// vector is taken by value so that its strings can be moved out without touching the caller's.
ScriptedReply stream(std::vector<std::string> lines) {
    ScriptedReply reply;
    reply.content_type = "application/x-ndjson";
    for (std::string& line : lines) reply.lines.push_back({std::move(line)});
    return reply;
}

// One leg that asks for one call.
ScriptedReply call(const std::string& id, const std::string& name, const nlohmann::json& args) {
    // The arguments travel as a string holding JSON, not as a nested object, hence args.dump():
    // {"path":"seed.txt"} is escaped once more when the event itself is dumped. The extra braces
    // make "calls" an array with one object in it.
    const nlohmann::json event = {{"event", "tool_calls"},
                                  {"calls", {{{"id", id}, {"name", name}, {"arguments", args.dump()}}}}};
    return stream({event.dump(), kDone});
}

ScriptedReply answer(const std::string& text) {
    return stream({nlohmann::json{{"event", "token"}, {"text", text}}.dump(), kDone});
}

// Two folders stand for the two machines: work is this one and sshd.home() is the host. A test
// gives both the same relative names, lets a tool run, and looks at which folder changed.
class SshConversation : public test::RelayTest {
protected:
    SshConversation() {
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        env.set("QOV_DISABLE_CONVO_SYNC", "1");
        relay.on("GET", "/health", {.body = "ok"});
        // The hook captures this, so it is good only as long as the fixture lives; the destructor
        // has to take it back.
        convo::set_store_hooks({.data_dir = [this] { return data_dir(); }});
        work = temp.path() / "work";
        fs::create_directories(work);
    }
    ~SshConversation() override {
        // Runs before the members and the base are destroyed, so no later store call can reach
        // data_dir() through a dead fixture.
        convo::set_store_hooks({});
    }
    void SetUp() override {
        // With SIGPIPE ignored, writing to a pipe whose reader has gone returns an error instead
        // of ending the whole test process.
        platform::ignore_broken_pipe_signal();
        // No usable sshd on the machine skips the test, while one that is present but did not
        // start fails it. A fatal result or a skip here also keeps the test body from running.
        if (sshd.missing()) GTEST_SKIP() << *sshd.missing();
        ASSERT_FALSE(sshd.failure()) << *sshd.failure();
    }

    // Frames until the turn ends, allowing every approval; each card's text
    // and where it said it acts.
    void run_turn_to_end(AgentSession& session) {
        // The deadline is set once, before the loop, so the 60 seconds cover the whole turn with
        // all its legs and approvals, not each frame. A session that is not busy leaves at once.
        for (auto until = std::chrono::steady_clock::now() + 60s; session.busy;) {
            // A fatal assertion returns from this helper alone; the calling test goes on to its
            // own checks, which then fail as well.
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the turn never ended";
            RepaintRequest repaint;
            poll_turn(session, repaint);
            // A turn that needs consent waits with approval_reply set, and approval_card is the
            // index of its card in items. Without an answer here the turn would stay busy until
            // the deadline.
            if (session.approval_reply) {
                const auto& card = std::get<ChatItem::Approval>(session.items[session.approval_card].value);
                approvals.push_back(card.command + " | " + card.place);
                // AllowOnce covers this call and no other, so a later call of the same tool shows
                // its own card and is recorded too.
                ASSERT_TRUE(answer_approval(session, session.approval_card, turn::ApprovalDecision::AllowOnce));
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    nlohmann::json saved_document(const fs::path& path) const {
        // Saves are queued, so the file may lag behind the session. Reading before the queue has
        // drained could find the state before the last turn.
        EXPECT_TRUE(wait_for_saves(30s));
        return nlohmann::json::parse(test::read_file(path));
    }

    test::TestSshd sshd;
    fs::path work;
    // Real turns with this machine's tools.
    SessionServicesPtr services_ = std::make_shared<const SessionServices>(SessionServices{
        .start_turn = [](turn::TurnRequest request) { return turn::start_turn(std::move(request), live_turn_services()); },
    });
    // Adds up over turns, in the order the cards appeared; a test that wants one turn's cards
    // clears it first.
    std::vector<std::string> approvals;
};

// The tool answers the model got, in order, from the history.
std::vector<std::string> tool_answers(const AgentSession& session) {
    std::vector<std::string> out;
    // Walks the whole history, so answers from earlier turns come first and the newest is at the
    // back.
    for (const relay::WireMessage& m : session.history)
        if (m.role == "tool") out.push_back(m.content);
    return out;
}

std::vector<std::string> notices(const AgentSession& session) {
    std::vector<std::string> out;
    for (const auto& n : testing::items_of<ChatItem::Notice>(session)) out.push_back(n.text);
    return out;
}

// Compares whole strings; a notice that merely has the text inside it does not count.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(SshConversation, AResumedHostKeepsItsToolsOffUntilReconnectedThenEveryToolActsThere) {
    // The same name exists on both sides with different text, so the content a read returns tells
    // which machine it came from.
    std::ofstream(work / "seed.txt") << "LOCAL seed - wrong side\n";
    std::ofstream(sshd.home() / "seed.txt") << "REMOTE seed\n";
    // Each request takes the next reply, so the order must match the three prompts below: two legs
    // for the live turn, two for the resumed one and eight after the reconnect, twelve in all. A
    // leg too many or too few would shift each reply after it.
    relay.on_sequence("POST", "/v1/agent/stream",
                      {
                          // The live SSH turn: a write whose folders do not exist yet.
                          call("w1", "write_file", {{"path", "made/deep/a.txt"}, {"content", "one\n"}}),
                          answer("Written."),
                          // The resumed turn, tools off: a call that comes anyway.
                          call("r1", "read_file", {{"path", "seed.txt"}}),
                          answer("I cannot use tools now."),
                          // After the reconnect, each tool in turn.
                          call("a1", "read_file", {{"path", "seed.txt"}}),
                          call("a2", "run_command", {{"command", "touch ran-here"}}),
                          call("a3", "edit_file",
                               {{"path", "seed.txt"}, {"old_string", "REMOTE"}, {"new_string", "EDITED"}}),
                          call("a4", "apply_patch",
                               {{"path", "made/deep/a.txt"},
                                {"edits", {{{"old_string", "one"}, {"new_string", "two"}}}}}),
                          call("a5", "list_dir", {{"path", "made"}}),
                          call("a6", "delete_file", {{"path", "made/deep/a.txt"}}),
                          call("a7", "run_command", {{"command", "sleep 0"}, {"run_in_background", true}}),
                          answer("All done."),
                      });

    // A live SSH conversation, as a handover makes it.
    fs::path file;
    {
        std::vector<std::string> args = sshd.client_args();
        // Added to the live connection alone. The saved options are later compared with the plain
        // client_args(), so both the "-o" and its value have to be left out of the file.
        args.insert(args.end(), {"-o", "SetEnv=API_TOKEN=secret"});
        AgentSession live = new_ssh_agent_session(work, 1, test::TestSshd::kHost, args, services_);
        ASSERT_TRUE(submit_prompt(live, "Write the file", work.string()));
        run_turn_to_end(live);
        EXPECT_EQ(approvals, std::vector<std::string>{"made/deep/a.txt | on 127.0.0.1"});
        EXPECT_EQ(test::read_file(sshd.home() / "made/deep/a.txt"), "one\n") << "the write made its folders";
        EXPECT_FALSE(fs::exists(work / "made"));
        ASSERT_TRUE(live.file_path);
        // Copied out because the session is destroyed at the end of this block; the path is all
        // that the resume gets from it.
        file = *live.file_path;
        const nlohmann::json saved = saved_document(file);
        EXPECT_EQ(saved["source"], "remote");
        EXPECT_EQ(saved["host"]["destination"], "127.0.0.1");
        EXPECT_EQ(saved["host"]["options"].get<std::vector<std::string>>(), sshd.client_args())
            << "the options, without the value set for the remote side";
        // Searches the raw text of the file, so the value is found wherever it might have been
        // written, not just among the host's options.
        EXPECT_EQ(test::read_file(file).find("secret"), std::string::npos);
    }  // quit

    std::optional<AgentSession> resumed = testing::resume_conversation(file, work, 2, services_);
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(contains(notices(*resumed),
                         "This conversation ran on 127.0.0.1; its tools stay off until you reconnect"));
    // Offline and connected are two states of the session: here offline_host is set and ssh is
    // empty, and a successful reconnect_host() fills ssh.
    ASSERT_TRUE(resumed->offline_host);
    EXPECT_FALSE(resumed->ssh);
    EXPECT_EQ(resumed->offline_host->host, "127.0.0.1");

    // Tools off: none is offered, and one asked for anyway runs nowhere.
    approvals.clear();
    ASSERT_TRUE(submit_prompt(*resumed, "What is in seed.txt?", work.string()));
    run_turn_to_end(*resumed);
    const auto legs = relay.requests_to("/v1/agent/stream");
    // The live turn made two requests and this turn two more, so legs[2] is the first one sent
    // after the resume. The fatal check guards that index.
    ASSERT_EQ(legs.size(), 4u);
    EXPECT_FALSE(nlohmann::json::parse(legs[2].body).contains("tools")) << legs[2].body;
    // The one answer belongs to r1: the tool message of the live turn's write is not in the
    // resumed history.
    ASSERT_EQ(tool_answers(*resumed).size(), 1u);
    EXPECT_NE(tool_answers(*resumed).back().find("tools are off"), std::string::npos) << tool_answers(*resumed).back();
    // The call was turned down before any card was shown, so the user is not asked about something
    // that cannot run.
    EXPECT_TRUE(approvals.empty());
    {
        // The resumed turn saved the file again. Were the host dropped by that save, the next
        // resume would have nothing to reconnect to.
        const nlohmann::json saved = saved_document(file);
        EXPECT_EQ(saved["source"], "remote") << "a resume keeps the role";
        EXPECT_EQ(saved["host"]["destination"], "127.0.0.1");
    }

    // The user reconnects: every tool acts on the host.
    ASSERT_TRUE(reconnect_host(*resumed));
    ASSERT_TRUE(resumed->ssh);
    // The live session is gone, so these arguments were rebuilt from the file, which is why the
    // SetEnv pair is absent.
    EXPECT_EQ(resumed->ssh->args, sshd.client_args());
    // Marks where the transcript ends before the last turn; the rows and diffs below are gathered
    // from this index on, without the earlier turns' items.
    const std::size_t first_new = resumed->items.size();
    ASSERT_TRUE(submit_prompt(*resumed, "Go on", work.string()));
    run_turn_to_end(*resumed);

    const std::vector<std::string> answers = tool_answers(*resumed);
    // The last seven answers belong to a1 to a7, one per call, so last[i] is the answer to call
    // a(i+1). The size check keeps answers.end() - 7 inside the vector.
    ASSERT_GE(answers.size(), 7u);
    const std::vector<std::string> last(answers.end() - 7, answers.end());
    EXPECT_EQ(last[0], "REMOTE seed\n");
    EXPECT_TRUE(last[1].starts_with("exit_code=0")) << last[1];
    // The folder "made" exists on the host alone, so a listing that shows "deep/" can only have
    // come from there.
    EXPECT_NE(last[4].find("deep/"), std::string::npos) << last[4];
    EXPECT_EQ(last[5], "<deleted made/deep/a.txt>");
    // A background job is the exception: it runs here even in an SSH conversation, and its answer
    // tells the model so.
    EXPECT_NE(last[6].find("runs on this machine, not on 127.0.0.1"), std::string::npos) << last[6];
    EXPECT_TRUE(fs::exists(sshd.home() / "ran-here"));
    EXPECT_FALSE(fs::exists(work / "ran-here"));
    EXPECT_EQ(test::read_file(sshd.home() / "seed.txt"), "EDITED seed\n");
    EXPECT_EQ(test::read_file(work / "seed.txt"), "LOCAL seed - wrong side\n");
    EXPECT_FALSE(fs::exists(sshd.home() / "made/deep/a.txt"));

    // Every card and row names where it acted (a successful edit shows its
    // diff rather than a row).
    EXPECT_EQ(approvals, (std::vector<std::string>{
                             "touch ran-here | on 127.0.0.1",
                             "seed.txt | on 127.0.0.1",
                             "made/deep/a.txt (1 edits) | on 127.0.0.1",
                             "delete made/deep/a.txt on 127.0.0.1 | on 127.0.0.1",
                             "sleep 0  (runs on this machine, not on 127.0.0.1) | on this machine",
                         }));
    // Seven calls give six rows, since the edit_file call leaves a diff in place of a row.
    // apply_patch leaves both, so it shows up here and among the diffs.
    std::vector<std::string> rows;
    for (std::size_t i = first_new; i < resumed->items.size(); ++i)
        if (const auto* tool = std::get_if<ChatItem::Tool>(&resumed->items[i].value))
            rows.push_back(tool->title + " | " + tool->place);
    EXPECT_EQ(rows, (std::vector<std::string>{"Read file | on 127.0.0.1", "Run command | on 127.0.0.1",
                                              "Apply patch | on 127.0.0.1",
                                              "List directory | on 127.0.0.1", "Delete file | on 127.0.0.1",
                                              "Start background job | on this machine"}))
        << ::testing::PrintToString(rows);
    std::vector<std::string> diffs;
    for (std::size_t i = first_new; i < resumed->items.size(); ++i)
        if (const auto* diff = std::get_if<ChatItem::Diff>(&resumed->items[i].value))
            diffs.push_back(diff->path + " | " + diff->place);
    EXPECT_EQ(diffs, (std::vector<std::string>{"seed.txt | on 127.0.0.1", "made/deep/a.txt | on 127.0.0.1"})) << ::testing::PrintToString(diffs);
}

// An older file that says it ran remotely but names no host keeps its tools
// off and its role; a plain older file is local.
TEST_F(SshConversation, OlderFilesWithoutAHost) {
    const fs::path folder = convo::conversations_dir();
    const fs::path remote = folder / "1700000000-old-remote.json";
    const fs::path local = folder / "1700000001-old-local.json";
    // Says "remote" but has no "host" key, which the resume must read as a host that is unknown
    // rather than as a local conversation.
    std::ofstream(remote) << R"({"title": "old", "created_epoch": 1700000000, "source": "remote", "items": [{"User": "hi"}]})";
    std::ofstream(local) << R"({"title": "old", "created_epoch": 1700000001, "items": [{"User": "hi"}]})";

    std::optional<AgentSession> old_remote = testing::resume_conversation(remote, work, 1, services_);
    ASSERT_TRUE(old_remote);
    // offline_host is set even though no host is named; that is what keeps the tools off.
    EXPECT_TRUE(old_remote->offline_host);
    EXPECT_FALSE(reconnect_host(*old_remote)) << "there is no host to reach";
    // Saving must write the role back, or the next resume would take the file for a local one and
    // turn the tools on here.
    testing::save_and_wait(*old_remote);
    EXPECT_EQ(nlohmann::json::parse(test::read_file(remote))["source"], "remote");

    std::optional<AgentSession> old_local = testing::resume_conversation(local, work, 2, services_);
    ASSERT_TRUE(old_local);
    EXPECT_FALSE(old_local->offline_host);
    EXPECT_EQ(session_host(*old_local), nullptr);
    testing::save_and_wait(*old_local);
    const nlohmann::json saved = nlohmann::json::parse(test::read_file(local));
    EXPECT_EQ(saved["source"], "app");
    // saved is const, and operator[] on a const json needs the key to exist, so the save has to
    // write "host" as an explicit null for a local conversation.
    EXPECT_TRUE(saved["host"].is_null());
}

} // namespace
} // namespace qov::agent::session
