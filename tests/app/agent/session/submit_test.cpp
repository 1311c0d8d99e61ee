// tests/app/agent/session/submit_test.cpp
#include "app/src/agent/session/submit.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <map>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "app/src/agent/session/session_services.hpp"

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/session/context_estimate.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/poll.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

using records::ChatItem;
using agent::testing::items_of;

// Prompts start turns on channels the test holds; each request is kept.
class Submit : public ::testing::Test {
protected:
    // The data folder hook has to be in place before the session is made and before anything is
    // saved. services_ has its own initializer, which has run by the time this body starts, so the
    // session gets a filled pointer.
    Submit() {
        convo::set_store_hooks({.data_dir = [this] { return temp.path() / "data"; }});
        session = new_agent_session(temp.path(), std::nullopt, 1, services_);
    }
    ~Submit() override {
        // The hook captures this, so it is removed while temp is still alive.
        convo::set_store_hooks({});
    }
    // Ends the running turn as the turn thread would.
    void finish_turn() {
        // senders.back() belongs to the newest turn, so this ends the latest prompt's turn. The
        // event just sits in the channel until poll_turn takes it, on this same thread, which
        // makes the test independent of timing.
        senders.back().send(turn::TurnEvent::Finished{});
        RepaintRequest repaint;
        poll_turn(session, repaint);
        ASSERT_FALSE(session.busy);
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        for (const auto& n : items_of<ChatItem::Notice>(session)) out.push_back(n.text);
        return out;
    }
    void grow_history(std::size_t size) {
        // Tops the history up to size and does nothing if it is already that long. The role
        // follows the index: from empty, 0 is "assistant", 1 is "user" and so on, so
        // grow_history(13) ends with an assistant message at 12.
        while (session.history.size() < size)
            session.history.push_back({.role = session.history.size() % 2 ? "user" : "assistant", .content = "x"});
    }
    // The prompt is the last message of a request, after any reminder or report of terminal
    // commands.
    std::string request_user_text() const { return requests.back().history.back().content; }
    std::size_t reminder_count(const turn::TurnRequest& request) const {
        std::size_t count = 0;
        // Counts messages that begin with the tag, each comparison adding 0 or 1; a message that
        // has the tag further inside is not counted.
        for (const relay::WireMessage& m : request.history) count += m.content.starts_with("<system-reminder>");
        return count;
    }

    // Declared first and therefore destroyed last, so the folder outlives the session that saves
    // into it.
    test::TempDir temp;
    AgentSession session;
    std::vector<turn::TurnRequest> requests;
    // Grows in step with requests: senders[i] feeds the turn that requests[i] started. Tests with
    // two sessions rely on this pairing.
    std::vector<turn::TurnEventSender> senders;
    SessionServicesPtr services_ = std::make_shared<const SessionServices>(SessionServices{
        .start_turn = [this](turn::TurnRequest request) {
            // Takes the place of the turn thread: the request is kept for inspection and the turn
            // stays open until the test sends Finished, so nothing happens between two lines of a
            // test by itself.
            requests.push_back(std::move(request));
            auto [tx, rx] = platform::make_channel<turn::TurnEvent>();
            senders.push_back(std::move(tx));
            return std::move(rx);
        },
        .ask_account = [] { return std::string("Not signed in. Use /signin to enter your access token."); },
    });
};

TEST_F(Submit, BusySessionKeepsTheText) {
    ASSERT_TRUE(submit_prompt(session, "first", temp.path().string()));
    // Planted so that the refused submission has something to lose: the note, the items and the
    // request count must all be as they were.
    session.attach_status = InputNote{"note"};
    const std::size_t items = session.items.size();
    EXPECT_FALSE(submit_prompt(session, "second", temp.path().string()));
    EXPECT_EQ(session.items.size(), items);
    EXPECT_TRUE(session.attach_status);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(Submit, SlashCommandsStartNoTurn) {
    // The history is still empty here, so compaction is refused with a notice, yet the call
    // returns true because the command was handled.
    EXPECT_TRUE(submit_prompt(session, "/compact", "/"));
    EXPECT_EQ(notices(), std::vector<std::string>{"Nothing to compact yet — the conversation is still short."});
    submit_prompt(session, "/login", "/");
    // The command itself just raises a flag on the session and starts no turn.
    EXPECT_TRUE(session.signin_requested);
    // Spaces around a command are dropped before it is matched.
    submit_prompt(session, "  /logout ", "/");
    EXPECT_TRUE(session.signout_requested);
    submit_prompt(session, "/whoami", "/");
    // The answer arrives asynchronously and is picked up by poll_turn, so the loop polls until
    // account_answer is cleared, for at most 500 × 5 ms, or about 2.5 seconds plus the polling
    // itself.
    for (int i = 0; i < 500 && session.account_answer; ++i) {
        RepaintRequest repaint;
        poll_turn(session, repaint);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(notices().back(), "👤 Not signed in. Use /signin to enter your access token.");
    // Thirteen messages are enough for compaction to act; the result is twelve, with the summary
    // at index 1.
    grow_history(13);
    submit_prompt(session, "/compact   the parser", "/");
    EXPECT_EQ(session.history.size(), 12u);
    // The text after the command becomes the focus. The three spaces before it are dropped, so
    // "the parser" follows the colon after one space.
    EXPECT_NE(session.history[1].content.find("## Focus\nThe user asked to focus on: the parser"), std::string::npos);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(session.busy);

    submit_prompt(session, "/LOGIN", temp.path().string());
    ASSERT_EQ(requests.size(), 1u) << "other letter case is a prompt";
    EXPECT_EQ(request_user_text(), "/LOGIN");
}

TEST_F(Submit, FirstPromptBuildsTheRequest) {
    // Taken before the submission, as the lower bound for the time at the front of the turn id.
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    ASSERT_TRUE(submit_prompt(session, "  Fix the build  ", temp.path().string()));
    ASSERT_EQ(requests.size(), 1u);
    const turn::TurnRequest& request = requests[0];
    EXPECT_EQ(session.title, "Fix the build");
    EXPECT_FALSE(session.conversation_id.empty());
    EXPECT_EQ(request.conversation_id, session.conversation_id);
    // Compares the whole message, so it also shows that a plain prompt carries no images or files.
    EXPECT_EQ(request.history.back(), (relay::WireMessage{.role = "user", .content = "Fix the build"}));
    // The turn id ends in the number of messages sent, counting the reminder and the prompt
    // themselves.
    const std::string suffix = "-" + std::to_string(request.history.size());
    EXPECT_TRUE(request.turn_id.ends_with(suffix)) << request.turn_id;
    // std::stoull stops at the first character that is not a digit, so it reads the seconds before
    // the dash and ignores the suffix.
    EXPECT_GE(std::stoull(request.turn_id), before);
    EXPECT_EQ(request.cwd, temp.path());
    EXPECT_EQ(request.stop, session.stop);
    EXPECT_EQ(reminder_count(request), 1u);
    // The reminder sits right before the prompt, which is why it is looked for at size - 2.
    EXPECT_NE(request.history[request.history.size() - 2].content.find("Autonomous mode (A⁺) is OFF"),
              std::string::npos);
    // An empty answer is added to the transcript at once, and the turn's tokens are later written
    // into it.
    ASSERT_TRUE(std::holds_alternative<ChatItem::Assistant>(session.items.back().value));
    EXPECT_TRUE(session.busy);
}

TEST_F(Submit, RemindersFirstSecondAndAfterCompaction) {
    submit_prompt(session, "one", temp.path().string());
    finish_turn();
    submit_prompt(session, "two", temp.path().string());
    // The one reminder counted is the first prompt's, still in the history; a new one would make
    // two.
    EXPECT_EQ(reminder_count(requests[1]), 1u) << "nothing changed: no second reminder";
    finish_turn();
    // Fills the history far enough for /compact to have something to drop, the first reminder
    // included.
    grow_history(13);
    submit_prompt(session, "/compact", temp.path().string());
    submit_prompt(session, "three", temp.path().string());
    const turn::TurnRequest& after = requests.back();
    ASSERT_EQ(reminder_count(after), 1u);
    // Its place just before the prompt shows that this reminder is new and not one that survived
    // the compaction. It has to state the folder and the mode again, because the model can no
    // longer see the earlier one.
    const std::string& reminder = after.history[after.history.size() - 2].content;
    EXPECT_NE(reminder.find("Working directory for this pane is now"), std::string::npos);
    EXPECT_NE(reminder.find("Autonomous mode (A⁺) is OFF"), std::string::npos);
}

TEST_F(Submit, ParallelWorkTurnsAPlainAgentIntoALead) {
    // The wording of the prompt is what switches the mode, and it does so before the request is
    // built, so this same turn already runs as a lead.
    submit_prompt(session, "Investigate the crash in parallel", temp.path().string());
    EXPECT_TRUE(session.orchestrator_agent);
    EXPECT_EQ(requests.back().mode, turn::AgentMode::OrchestratorAgent);
    EXPECT_TRUE(notices().front().starts_with("Multi-agent task detected — orchestration enabled."));

    // A worker's task may speak of splitting and delegating without making the worker a lead
    // itself.
    AgentSession worker = new_worker_session(temp.path(), 2, "auto", "split the work and delegate it", services_);
    EXPECT_FALSE(worker.orchestrator_agent);
}

TEST_F(Submit, FullContextCompactsBeforeThePrompt) {
    grow_history(13);
    // The limit is 0.85 × 200,000 = 170,000 tokens, which 800,000 characters exceed as long as a
    // token averages less than about 4.7 characters.
    session.history[2].content.assign(800'000, 'x');  // well past 0.85 of 200,000 tokens
    submit_prompt(session, "go on", temp.path().string());
    const auto texts = notices();
    ASSERT_FALSE(texts.empty());
    // The notice comes first, and the request already holds the summary at index 1, so the
    // compaction took place before the prompt was added and the prompt itself is kept whole.
    EXPECT_TRUE(texts.front().starts_with("Context compacted"));
    EXPECT_TRUE(requests.back().history[1].content.starts_with("[CONVERSATION COMPACTED"));
    EXPECT_EQ(agent::testing::user_prompts(session), std::vector<std::string>{"go on"});
}

TEST_F(Submit, AttachmentsSplitIntoImagesAndDocuments) {
    attachments::Attachment image{"a.png", "image/png", "AAAA", 3};
    // Two pixels by one at four bytes each, eight bytes in all, which has to agree with the width
    // and height set below. The preview is separate from the image data "AAAA", so the test can
    // tell which of them ends up where.
    image.preview.assign(2 * 1 * 4, 200);
    image.preview_width = 2;
    image.preview_height = 1;
    session.attachments = {image};
    // Blank text is normally nothing to send, but an attachment is waiting, so a turn starts with
    // an empty prompt.
    submit_prompt(session, "   ", temp.path().string());
    EXPECT_EQ(agent::testing::user_prompts(session), std::vector<std::string>{""});
    const std::vector<ChatItem::Images> shown = items_of<ChatItem::Images>(session);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].thumbs.size(), 1u);
    EXPECT_EQ(shown[0].thumbs[0].media_type, "image/png") << "the transcript keeps the small preview";
    // The thumbnail was encoded from the preview's pixels; were it a copy of the attachment it
    // would read "AAAA".
    EXPECT_TRUE(shown[0].thumbs[0].data.starts_with("iVBORw0KGgo")) << shown[0].thumbs[0].data;
    ASSERT_EQ(requests.back().history.back().images.size(), 1u);
    EXPECT_EQ(requests.back().history.back().images[0].data_b64, "AAAA") << "the model gets the image itself";
    finish_turn();
    // The media type decides the route: these go into the message's files and are named together
    // in one notice, with no thumbnails.
    session.attachments = {{"a.pdf", "application/pdf", "QQ", 1}, {"b.pdf", "application/pdf", "QQ", 1}};
    submit_prompt(session, "read these", temp.path().string());
    EXPECT_EQ(notices().back(), "📄 Attached a.pdf, b.pdf");
    EXPECT_EQ(requests.back().history.back().files.size(), 2u);
    // Emptied by the submission, so the next prompt does not send the same files again.
    EXPECT_TRUE(session.attachments.empty());
}

TEST_F(Submit, CommandsRunFromTheInputReachTheModelWithTheNextPrompt) {
    // The fields are the command, its output and its exit code; a missing exit code, as in the
    // next item, means that it has not finished.
    session.items.push_back({ChatItem::Shell{"make", "main.c:3: error: expected ';'", 2}});
    session.items.push_back({ChatItem::Shell{"sleep 100", "", std::nullopt}});  // still running
    submit_prompt(session, "why did that fail?", temp.path().string());
    const std::vector<relay::WireMessage>& history = requests.back().history;
    // Makes sure that size - 2 below is a valid index.
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history.back().content, "why did that fail?");
    const relay::WireMessage& runs = history[history.size() - 2];
    // Sent as a system message ahead of the prompt, so the user's own words stay exactly as typed.
    EXPECT_EQ(runs.role, "system");
    EXPECT_NE(runs.content.find("- ran in the terminal: $ make → exit 2\n    output: main.c:3: error: expected ';'"),
              std::string::npos)
        << runs.content;
    EXPECT_EQ(runs.content.find("sleep 100"), std::string::npos) << "only finished commands";
    finish_turn();

    submit_prompt(session, "thanks", temp.path().string());
    // The first report is still part of the history that is sent, so one mention is right; telling
    // it again would make two.
    std::size_t mentions = 0;
    for (const relay::WireMessage& m : requests.back().history) mentions += m.content.find("$ make") != std::string::npos;
    EXPECT_EQ(mentions, 1u) << "a command is told once";
}

// Conversation files under the data folder's accounts, with their sizes.
// Both read once the saves asked for so far are written.
std::map<std::filesystem::path, std::uintmax_t> conversation_files(const std::filesystem::path& data) {
    (void)wait_for_saves(std::chrono::seconds(30));
    // Keys are relative to the accounts folder, such as "<account>/conversations/<stem>.json". An
    // empty claim is listed too, with size 0, so a leftover shows up in the count.
    std::map<std::filesystem::path, std::uintmax_t> files;
    // With an error code, a missing accounts folder ends the loop at once and gives an empty map
    // instead of an exception.
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(data / "accounts", error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file() && convo::is_conversation_file_name(it->path()))
            files[std::filesystem::relative(it->path(), data / "accounts")] = it->file_size();
    return files;
}

// Flattens a saved file into one line for comparison, for example "user:hi|answer:yes|owner:" when
// no account owns it. Notices and other kinds of items are skipped, so they cannot upset a
// comparison.
std::string transcript_text(const std::filesystem::path& file) {
    (void)wait_for_saves(std::chrono::seconds(30));
    std::string text;
    const std::optional<records::SavedConversation> saved = convo::load_saved_conversation(file);
    // A file that cannot be loaded, such as an empty claim, gives a text that no real transcript
    // matches.
    if (!saved) return "<unreadable>";
    for (const ChatItem& item : saved->items) {
        if (auto* u = std::get_if<ChatItem::User>(&item.value)) text += "user:" + u->text + "|";
        if (auto* a = std::get_if<ChatItem::Assistant>(&item.value)) text += "answer:" + a->text.str() + "|";
    }
    return text + "owner:" + saved->owner_uid;
}

// The account lookup may answer after the stem was claimed in the signed-out
// folder: the conversation is still written once, into the account's folder,
// and nothing of it stays behind to be offered for adoption.
TEST_F(Submit, AConversationIsFiledWithTheAccountKnownLast) {
    // Signed in all along: only the account's lookup is slow.
    test::ScopedEnv env;
    // A token makes the session count as signed in, while the address without a listener keeps a
    // real lookup from answering. The account is then known exactly when the test sets it.
    env.set("QOV_TOKEN", "tok");
    env.set("QOV_RELAY_URL", "http://127.0.0.1:9");  // nothing listens
    enum class Arrives { BeforeTheTurn, DuringTheTurn, AfterTheTurn };
    const std::string ada = convo::account_id_from_email("ada@example.com");
    const struct {
        const char* name;
        Arrives arrives;
    } cases[] = {{"before", Arrives::BeforeTheTurn}, {"during", Arrives::DuringTheTurn}, {"after", Arrives::AfterTheTurn}};
    // Each round has its own data folder, so files from an earlier round are not counted in the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path data = temp.path() / c.name;
        // Captures the path by value because the hook stays installed after this round's local
        // variable is gone.
        convo::set_store_hooks({.data_dir = [data] { return data; }});
        // The current account is shared state outside the session, so the one set by the previous
        // round has to be cleared first.
        convo::set_current_account(std::nullopt);
        if (c.arrives == Arrives::BeforeTheTurn) convo::set_current_account(ada);
        {
            AgentSession window = new_agent_session(temp.path(), std::nullopt, 2, services_);
            ASSERT_TRUE(submit_prompt(window, "Fix the build", temp.path().string()));
            ASSERT_TRUE(window.file_path) << "saved at once";
            // The file is complete before any event was sent: the prompt, an empty answer and the
            // owner the window had at that moment, which depends on the case.
            EXPECT_EQ(transcript_text(*window.file_path), "user:Fix the build|answer:|owner:" + window.owner_uid)
                << "a kill now loses at most the answer";
            if (c.arrives == Arrives::DuringTheTurn) convo::set_current_account(ada);
            senders.back().send(turn::TurnEvent::Token{"Fixed."});
            // Both events wait in the channel, and the single poll below takes them together and
            // ends the turn.
            senders.back().send(turn::TurnEvent::Finished{});
            RepaintRequest repaint;
            poll_turn(window, repaint);
            ASSERT_FALSE(window.busy);
            if (c.arrives == Arrives::AfterTheTurn) {
                convo::set_current_account(ada);
                // The turn is already over here, so it is this further poll that notices the
                // account and moves the file.
                poll_turn(window, repaint);  // the next frame
            }
            // The id is read after the polls, because filing under another folder may claim a
            // different stem.
            const std::filesystem::path file = ada + "/conversations/" + window.conversation_id + ".json";
            const auto files = conversation_files(data);
            ASSERT_EQ(files.size(), 1u) << "no claim or copy stays behind";
            EXPECT_EQ(files.begin()->first, file);
            // A size above zero rules out a bare claim that was never filled.
            EXPECT_GT(files.begin()->second, 0u);
            EXPECT_EQ(transcript_text(data / "accounts" / file), "user:Fix the build|answer:Fixed.|owner:" + ada);
        }
        // Checked after the window is gone, so a save made while it closes would be caught as
        // well.
        EXPECT_EQ(convo::count_signed_out_conversations(), std::optional<std::size_t>(0));
        EXPECT_EQ(convo::adoption_offer().error(), "No conversations were saved while you were signed out.");
    }
    // The account outlives this test, and the tests after it expect to start signed out.
    convo::set_current_account(std::nullopt);
}

// Two windows on one home: in one the account answered late, after its stem
// was claimed in the signed-out folder; the other, signed in from the start,
// claimed the same second's stem in the account's folder. Each conversation
// keeps a file of its own.
TEST_F(Submit, TwoWindowsClaimingTheSameSecondsStemKeepTheirOwnFiles) {
    test::ScopedEnv env;
    env.set("QOV_TOKEN", "tok");
    env.set("QOV_RELAY_URL", "http://127.0.0.1:9");  // nothing listens
    const std::string ada = convo::account_id_from_email("ada@example.com");
    const std::filesystem::path data = temp.path() / "data";
    convo::set_current_account(std::nullopt);
    AgentSession late = new_agent_session(temp.path(), std::nullopt, 2, services_);
    AgentSession known = new_agent_session(temp.path(), std::nullopt, 3, services_);
    // The stem is made of the creation time and the prompt, so equal values here force both
    // windows to want "1700000000-Same-prompt".
    late.created_epoch = known.created_epoch = 1'700'000'000;
    ASSERT_TRUE(submit_prompt(late, "Same prompt", temp.path().string()));
    // The order matters: late has already claimed its stem in the signed-out folder, and known
    // makes its claim after this, in the account's folder. Neither claim sees the other.
    convo::set_current_account(ada);
    ASSERT_TRUE(submit_prompt(known, "Same prompt", temp.path().string()));
    EXPECT_EQ(known.conversation_id, "1700000000-Same-prompt");
    RepaintRequest repaint;
    // senders[1] is known's turn, as it was submitted second. It finishes first, so its file
    // already stands in the account's folder when late is moved there.
    senders[1].send(turn::TurnEvent::Token{"known's answer"});
    senders[1].send(turn::TurnEvent::Finished{});
    poll_turn(known, repaint);
    senders[0].send(turn::TurnEvent::Token{"late's answer"});
    senders[0].send(turn::TurnEvent::Finished{});
    poll_turn(late, repaint);

    const std::string folder = ada + "/conversations/";
    // Moving to the account's folder claims a stem there anew. The plain one is taken, so late
    // gets "-2" and its conversation id changes with it.
    EXPECT_EQ(late.conversation_id, "1700000000-Same-prompt-2") << "claimed again where it is written";
    const auto files = conversation_files(data);
    ASSERT_EQ(files.size(), 2u);
    // Two files alone would not prove much; the contents show that neither conversation was
    // written over the other.
    EXPECT_EQ(transcript_text(data / "accounts" / (folder + "1700000000-Same-prompt.json")),
              "user:Same prompt|answer:known's answer|owner:" + ada);
    EXPECT_EQ(transcript_text(data / "accounts" / (folder + "1700000000-Same-prompt-2.json")),
              "user:Same prompt|answer:late's answer|owner:" + ada);
    EXPECT_EQ(convo::count_signed_out_conversations(), std::optional<std::size_t>(0));
    convo::set_current_account(std::nullopt);
}

// A program killed right after a prompt's submission, before the saver
// wrote anything, once left only the empty claim of its file: the prompt was
// lost with the answer.
TEST_F(Submit, AKillRightAfterTheSubmissionLeavesThePromptInItsFile) {
    // The child reports over this pipe that the submission has returned, so the parent kills it
    // after that point and not at a guessed time.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A forked child has just the thread that called fork, so this is done before the test has
    // asked for any save.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // Set in the child's own memory, so the parent's saver is not affected. With the saver
        // held here, whatever is found in the file must have been written during submit_prompt
        // itself.
        convo::set_before_conversation_write([] {
            while (true) ::pause();  // the saver never gets to write
        });
        const bool submitted = submit_prompt(session, "Keep this prompt", temp.path().string());
        const char mark = submitted ? '1' : '0';
        (void)!::write(ready[1], &mark, 1);
        while (true) ::pause();
    }
    ::close(ready[1]);
    char mark = 0;
    // The parent has closed its own write end, so if the child dies early the read returns 0
    // instead of blocking forever.
    const bool told = ::read(ready[0], &mark, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // The child is reaped before the files are read, so it can no longer change them. The
    // assertions come after that, so a failure leaves no process behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(told && mark == '1') << "the child submitted";
    const auto files = conversation_files(temp.path() / "data");
    ASSERT_EQ(files.size(), 1u);
    // The prompt is there with an empty answer, and the owner is empty because no account was set.
    EXPECT_EQ(transcript_text(temp.path() / "data" / "accounts" / files.begin()->first), "user:Keep this prompt|answer:|owner:");
}

// A flood's answer came back from the turn as the history's copy of it and
// stayed there beside the transcript's: the history now refers to the
// transcript, and the next prompt still sends the answer whole.
TEST_F(Submit, ALongAnswerIsHeldOnceAndSentWholeWithTheNextPrompt) {
    // 307,200 bytes, far more than the rest of the history, so a second copy cannot hide in the
    // sums below.
    const std::string answer(300 * 1024, 'y');
    ASSERT_TRUE(submit_prompt(session, "first", temp.path().string()));
    // Builds what the turn would hand back: the messages it was sent, plus the full answer.
    std::vector<relay::WireMessage> history = requests.back().history;
    history.push_back({.role = "assistant", .content = answer});
    // Measured on the full text before the session sees it, as the value to match once the session
    // holds a reference instead.
    const float full = estimate_context_fraction(history, session_mode(session), std::nullopt, session.model);
    senders.back().send(turn::TurnEvent::Token{answer});
    // The token has put the answer into the transcript by the time the history arrives, so there
    // is already something for the history to refer to.
    senders.back().send(turn::TurnEvent::HistoryUpdated{history});
    senders.back().send(turn::TurnEvent::Finished{});
    RepaintRequest repaint;
    poll_turn(session, repaint);
    ASSERT_FALSE(session.busy);
    std::size_t history_bytes = 0;
    for (const relay::WireMessage& m : session.history) history_bytes += m.content.size();
    EXPECT_LT(history_bytes, answer.size()) << "the history holds no copy of the answer";
    // The estimate has to count the answer at its full length; counting just the short reference
    // would delay compaction until the context was overfull.
    EXPECT_FLOAT_EQ(context_fraction(session), full);
    EXPECT_EQ(transcript_text(*session.file_path), "user:first|answer:" + answer + "|owner:");

    ASSERT_TRUE(submit_prompt(session, "second", temp.path().string()));
    const std::vector<relay::WireMessage>& sent = requests.back().history;
    // std::equal with three iterators reads as many messages from sent as history has, so sent
    // must be at least that long.
    ASSERT_GE(sent.size(), history.size());
    EXPECT_TRUE(std::equal(history.begin(), history.end(), sent.begin())) << "the answer goes out whole";
    EXPECT_EQ(sent.back().content, "second");
}

} // namespace
} // namespace qov::agent::session
