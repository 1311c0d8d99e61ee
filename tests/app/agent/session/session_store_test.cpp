// tests/app/agent/session/session_store_test.cpp
#include "app/src/agent/session/session_store.hpp"

#include <gtest/gtest.h>
#include <algorithm>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "platform/src/file_io.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

using testing::resume_conversation;

using testing::add_answer;
using testing::save_and_wait;
using testing::items_of;

// The stem is the creation time, a dash and a slug of the title. Spaces become dashes, punctuation
// is dropped, letters beyond ASCII stay, and the slug is cut to 32 characters before dashes at its
// ends are trimmed.
TEST(ConversationStem, SlugRules) {
    struct Case {
        const char* title;
        const char* stem;
    };
    // The sixth title shows the order of the steps: its two stars are dropped, its two spaces
    // become dashes and count towards the 32, so 26 letters and only four digits fit; then the
    // leading dashes go. In the fourth title the dropped signs do not count, so six digits fit.
    // Dashes in a row are not merged, and a title with nothing usable leaves the bare time and
    // dash.
    const Case cases[] = {
        {"Fix the parser: now!", "1700000000-Fix-the-parser-now"},
        {"?!... --", "1700000000-"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "1700000000-abcdefghijklmnopqrstuvwxyzABCDEF"},
        {"***###abcdefghijklmnopqrstuvwxyz0123456789", "1700000000-abcdefghijklmnopqrstuvwxyz012345"},
        {"two  spaces", "1700000000-two--spaces"},
        {"* * abcdefghijklmnopqrstuvwxyz0123456789", "1700000000-abcdefghijklmnopqrstuvwxyz0123"},
        {"Über die Brücke: café — 東京!", "1700000000-Über-die-Brücke-café--東京"},
        {"Ünïcödé ", "1700000000-Ünïcödé"},
    };
    for (const Case& c : cases) EXPECT_EQ(conversation_file_stem(1700000000, c.title), c.stem) << c.title;
}

// Hooks and an account of the test's own, both restored after each test, and
// sessions that toast into the test.
class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = dir_.path();
        // The folder is read from `data_` at each call and not copied, so a test can point the
        // store elsewhere halfway through.
        convo::set_store_hooks({.data_dir = [this] { return data_; }});
        convo::set_sync_hooks({.queue_conversation_upload = [this](const std::filesystem::path& f) { uploads_.push_back(f); }});
        // The current account belongs to the process and not to the fixture, so each test starts
        // by signing out. This also fills `folder_` for the first time.
        signed_in_as(std::nullopt);
    }
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override {
        convo::set_store_hooks({});
        convo::set_sync_hooks({});
        convo::set_current_account(std::nullopt);
    }
    // Switches the account and works out again where its conversations belong; being signed out
    // has a folder of its own too. Sessions made earlier keep their owner, which the owner tests
    // rely on. A test that changes `data_` must call this again if it wants `folder_` to follow.
    void signed_in_as(std::optional<std::string> account) {
        convo::set_current_account(std::move(account));
        folder_ = data_ / "accounts" / convo::account_folder_name(convo::current_account_id()) / "conversations";
    }
    // The fixed creation time makes the file name predictable: with the default title the stem is
    // 1700000000-Fix-the-build. The session takes its owner from the account signed in at this
    // moment, and its transcript holds two items, the prompt and the finished answer.
    AgentSession session_with_answer(std::uint64_t pane, std::string title = "Fix the build") {
        AgentSession session = new_agent_session("/", std::nullopt, pane, services_);
        session.created_epoch = 1700000000;
        session.title = std::move(title);
        session.items.push_back(ChatItem{ChatItem::User{"fix it"}});
        add_answer(session, "Fixed.");
        return session;
    }
    test::TempDir dir_;
    std::filesystem::path data_;
    std::filesystem::path folder_;
    std::vector<std::string> toasts_;
    std::vector<std::filesystem::path> uploads_;
    // The callback writes into this fixture's `toasts_`, so a session given these services must
    // not notify after the test has ended.
    SessionServicesPtr services_ = std::make_shared<const SessionServices>(
        SessionServices{.notify = [this](std::string text) { toasts_.push_back(std::move(text)); }});
};

TEST_F(Saving, WritesTheRecordAndKeepsThePath) {
    AgentSession empty = new_agent_session("/", std::nullopt, 1, services_);
    save_and_wait(empty);
    EXPECT_FALSE(empty.file_path) << "an empty transcript leaves no file";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "1700000000-New-agent-conversation.json"));

    AgentSession session = session_with_answer(2);
    session.orchestrator_agent = true;
    // No harness is named here; the saved record below must still spell out the default one as
    // "qov".
    session.workers.push_back(WorkerEntry{.name = "w1", .model = "auto", .task = "t", .pane = 7});
    session.plan = SessionPlan{"Plan", "1. go", "do it"};
    session.plan_status = PlanStatus::InProgress;
    save_and_wait(session);
    const std::filesystem::path file = folder_ / "1700000000-Fix-the-build.json";
    EXPECT_EQ(session.file_path, file);
    // The conversation id is the file name without its extension, so the two are fixed together by
    // the first save.
    EXPECT_EQ(session.conversation_id, "1700000000-Fix-the-build");
    EXPECT_EQ(uploads_, std::vector<std::filesystem::path>{file}) << "queued for the relay";
    auto saved = records::parse_saved_conversation(*platform::read_file_text(file));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "Fix the build");
    EXPECT_EQ(saved->source, records::ConversationSource::Orchestrator);
    EXPECT_TRUE(saved->orchestrator);
    ASSERT_EQ(saved->worker_panes.size(), 1u);
    EXPECT_EQ(saved->worker_panes[0].harness, "qov");
    ASSERT_TRUE(saved->plan);
    EXPECT_EQ(saved->plan->status, "in_progress");
    // Compares the whole transcript after a trip through the file, so an item field that is not
    // written or not read back shows up here.
    EXPECT_EQ(saved->items, session.items);
    // Counts regular files only, so that a folder placed beside the conversation would not matter.
    const auto files = std::count_if(std::filesystem::directory_iterator(folder_), {},
                                     [](const std::filesystem::directory_entry& e) { return e.is_regular_file(); });
    EXPECT_EQ(files, 1) << "no temporary file left";

    // The title takes part in the name only at the first save. Once the session has a path, a new
    // title changes the record and not the file name.
    session.title = "Renamed later";
    add_answer(session, "More.");
    save_and_wait(session);
    EXPECT_EQ(session.file_path, file) << "later saves overwrite the same file";
    EXPECT_TRUE(toasts_.empty());
}

TEST_F(Saving, OwnerGuard) {
    signed_in_as("aaaaaaaaaaaaaaaa");
    AgentSession mine = session_with_answer(1);
    // The owner is set when the session is made, before any save.
    EXPECT_EQ(mine.owner_uid, "aaaaaaaaaaaaaaaa");
    signed_in_as("bbbbbbbbbbbbbbbb");
    // The path is set by hand to a place in the second account's folder, so the test can tell a
    // save that clears the path from one that merely skips writing.
    mine.file_path = folder_ / "old.json";
    save_and_wait(mine);
    EXPECT_FALSE(mine.file_path) << "another account's conversation is forgotten, not written";
    EXPECT_FALSE(std::filesystem::exists(data_ / "accounts" / "bbbbbbbbbbbbbbbb" / "conversations" / "old.json"));
    EXPECT_TRUE(uploads_.empty());
    // The path was cleared above, so this save has to name the file anew. It gets the plain stem
    // without a number because nothing was written under it.
    signed_in_as("aaaaaaaaaaaaaaaa");
    save_and_wait(mine);
    EXPECT_EQ(mine.file_path, folder_ / "1700000000-Fix-the-build.json") << "back in its account, the same name";

    // A session without an owner is treated differently from one owned by someone else: it is not
    // refused, but takes the account signed in at the time of the save.
    signed_in_as(std::nullopt);
    AgentSession signed_out = session_with_answer(2, "Started signed out");
    signed_in_as("cccccccccccccccc");
    save_and_wait(signed_out);
    EXPECT_EQ(signed_out.owner_uid, "cccccccccccccccc") << "adopted by the account signed in since";
    auto saved = records::parse_saved_conversation(*platform::read_file_text(*signed_out.file_path));
    EXPECT_EQ(saved->owner_uid, "cccccccccccccccc");
    EXPECT_EQ(signed_out.file_path->parent_path(), folder_) << "written into the account's folder";
}

// A conversation saved while signed out, reopened while signed in, goes to
// the account's folder on its next save, where the account's list finds it.
TEST_F(Saving, AnUnownedConversationResumedWhileSignedInMovesToTheAccount) {
    AgentSession before = session_with_answer(1, "Made signed out");
    save_and_wait(before);
    // Keeps the path by value, since the session resumed below will be given another.
    const std::filesystem::path signed_out_file = *before.file_path;

    // From here on `folder_` is the account's folder, while the file just saved stays in the
    // signed-out one.
    signed_in_as(convo::account_id_from_email("ada@example.com"));
    std::optional<AgentSession> resumed = resume_conversation(signed_out_file, "/", 2, services_);
    ASSERT_TRUE(resumed);
    // Adds a prompt after the resume, so the old and the new file differ and the count at the end
    // can tell whether the old one was touched.
    resumed->items.push_back(ChatItem{ChatItem::User{"and now?"}});
    save_and_wait(*resumed);
    ASSERT_TRUE(resumed->file_path);
    EXPECT_EQ(resumed->file_path->parent_path(), folder_);
    EXPECT_EQ(resumed->owner_uid, convo::current_owner_uid());
    EXPECT_EQ(resumed->file_path->filename(), signed_out_file.filename()) << "under its own name";
    std::optional<records::SavedConversation> old = convo::load_saved_conversation(signed_out_file);
    ASSERT_TRUE(old);
    // Two items are the prompt and the answer from before the resume. The new prompt went only
    // into the account's copy.
    EXPECT_EQ(old->items.size(), 2u) << "the signed-out file is left as it was";
}

TEST_F(Saving, AConversationPastTheUploadLimitSaysSoOnce) {
    AgentSession session = session_with_answer(3, "Huge");
    save_and_wait(session);
    EXPECT_TRUE(items_of<ChatItem::Notice>(session).empty());
    // One answer of 8,000,001 characters takes the texts themselves past the limit, so the session
    // can tell without looking at the written file.
    add_answer(session, std::string(8'000'001, 'x'));
    save_and_wait(session);
    // Saves again with the transcript still too big: a notice that is already there must not be
    // added a second time.
    save_and_wait(session);
    const auto notices = items_of<ChatItem::Notice>(session);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.starts_with("⚠ This conversation is now too big to sync")) << notices[0].text;
    std::optional<records::SavedConversation> saved = convo::load_saved_conversation(*session.file_path);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::holds_alternative<ChatItem::Notice>(saved->items.back().value)) << "the file says so too";
}

// Texts under the limit that pass it once escaped: the saver finds out, the
// file says so, and the transcript does from the next poll on, once.
TEST_F(Saving, AFilePastTheLimitOnlyOnceWrittenSaysSoInTheTranscriptToo) {
    AgentSession session = session_with_answer(4, "Escaped");
    // JSON writes a newline as two characters, so 5,000,000 of them take about 10,000,000 bytes in
    // the file. The size of the texts alone does not show this.
    add_answer(session, std::string(5'000'000, '\n'));
    save_and_wait(session);
    EXPECT_TRUE(items_of<ChatItem::Notice>(session).empty()) << "the texts alone are under the limit";
    std::optional<records::SavedConversation> saved = convo::load_saved_conversation(*session.file_path);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::holds_alternative<ChatItem::Notice>(saved->items.back().value)) << "the file says so";
    RepaintRequest repaint;
    // The saver found the size out while writing, and the poll is what brings its finding into the
    // transcript. Until then the file has a notice that the session lacks.
    poll_turn(session, repaint);
    ASSERT_EQ(items_of<ChatItem::Notice>(session).size(), 1u);
    // The transcript now carries the notice itself while the file is still past the limit, so
    // neither the saver nor the poll may add another.
    save_and_wait(session);
    poll_turn(session, repaint);
    EXPECT_EQ(items_of<ChatItem::Notice>(session).size(), 1u);
    saved = convo::load_saved_conversation(*session.file_path);
    ASSERT_TRUE(saved);
    // Counts over all items and not just the last one, so a second notice anywhere in the file is
    // noticed.
    EXPECT_EQ(std::count_if(saved->items.begin(), saved->items.end(),
                            [](const ChatItem& item) { return std::holds_alternative<ChatItem::Notice>(item.value); }),
              1);
}

// Saves asked for while one is written: the newest snapshot is the one the
// file ends with, and none is lost or written twice over it.
// A save never replaces a version of the file the session did not load: one
// written there meanwhile (a sync, a window with no lock) stays, and the
// user is told; the session's own saves go on overwriting their own.
TEST_F(Saving, AFileChangedElsewhereIsNotOverwritten) {
    AgentSession first = session_with_answer(1);
    save_and_wait(first);
    ASSERT_TRUE(first.file_path);
    const std::filesystem::path file = *first.file_path;
    // Lets go of the first session before the file is opened again, so that one session alone has
    // the conversation.
    first = AgentSession{};
    std::optional<AgentSession> opened = resume_conversation(file, "/", 2, services_);
    ASSERT_TRUE(opened);
    // The session's own write changes the file as well. This save must succeed, and what it wrote
    // becomes the version that the next save expects to find.
    add_answer(*opened, "Own save.");
    save_and_wait(*opened);
    EXPECT_NE(qov::test::read_file(file).find("Own save."), std::string::npos);
    // The message is evaluated only when the check fails, which means the list has an entry, so
    // front() is never called on an empty one.
    EXPECT_TRUE(toasts_.empty()) << toasts_.front();

    // The foreign version is a well-formed conversation, so the save is refused because the file
    // differs from the one last seen and not because it cannot be read.
    const std::string elsewhere =
        R"({"title": "t", "created_epoch": 1700000000, "items": [{"User": "a turn from elsewhere"}]})";
    ASSERT_TRUE(platform::write_file_atomic(file, elsewhere).ok());
    add_answer(*opened, "Would replace it.");
    save_and_wait(*opened);
    // Compares the exact text, so even a rewrite with the same meaning would fail.
    EXPECT_EQ(qov::test::read_file(file), elsewhere);
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0], "Couldn't save this conversation — its file was changed elsewhere since it was opened "
                          "here; reopen it to go on with what is there");
}

TEST_F(Saving, TheNewestSnapshotWins) {
    // Atomic because the hook runs on the saving side while the test goes on asking for saves.
    std::atomic<bool> let_go{false};
    std::atomic<int> writes{0};
    // Holds the first write until `let_go`, so that the saves asked for below pile up behind it
    // instead of being written one after another.
    convo::set_before_conversation_write([&] {
        ++writes;
        while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    AgentSession session = session_with_answer(5, "Often saved");
    // Six saves in all: this one and the five in the loop, each with one more answer than the
    // last.
    save_session(session);
    for (int i = 0; i < 5; ++i) {
        add_answer(session, "answer " + std::to_string(i));
        save_session(session);
    }
    let_go = true;
    // The hook refers to local variables, so all writes must be over before it is removed and
    // before they go out of scope.
    ASSERT_TRUE(wait_for_saves(std::chrono::seconds(30)));
    convo::set_before_conversation_write({});
    // At most two and not exactly two: if the saver starts only after all six were asked for, a
    // single write of the newest snapshot is enough.
    EXPECT_LE(writes.load(), 2) << "the one running, then the newest of those that waited";
    std::optional<records::SavedConversation> saved = convo::load_saved_conversation(*session.file_path);
    ASSERT_TRUE(saved);
    // The last snapshot has seven items, the prompt, its answer and the five added in the loop. An
    // older snapshot written last would have fewer.
    EXPECT_EQ(saved->items, session.items);
}

TEST_F(Saving, NewStemsStayUnique) {
    AgentSession first = session_with_answer(1);
    save_and_wait(first);
    // The stem is made of the second and the title, so this one collides with the file just
    // written and gets "-2".
    AgentSession second = session_with_answer(2);  // same second, same title
    save_and_wait(second);
    EXPECT_EQ(second.file_path, folder_ / "1700000000-Fix-the-build-2.json");

    AgentSession third = session_with_answer(3);
    // Fixes the id without writing anything, so looking in the folder alone would not show that
    // the third name is taken.
    claim_conversation_stem(third, folder_);  // its first prompt fixed the id; no file yet
    AgentSession fourth = session_with_answer(4);
    save_and_wait(fourth);
    EXPECT_EQ(third.conversation_id, "1700000000-Fix-the-build-3");
    EXPECT_EQ(fourth.conversation_id, "1700000000-Fix-the-build-4") << "a live session holds -3";

    // Its own file exists too, but a session that already has a path skips the search for a free
    // name. Otherwise each save would move it on to the next number.
    save_and_wait(first);
    EXPECT_EQ(first.file_path, folder_ / "1700000000-Fix-the-build.json") << "a saved session keeps its own";
}

TEST_F(Saving, FailedWriteKeepsThePathAndTellsTheUser) {
    // The data folder is now a plain file, so no account folder can be created below it and the
    // write has to fail. The hook picks the change up because it reads `data_` at each call.
    data_ = dir_.write("not-a-folder", "x");
    AgentSession session = session_with_answer(1);
    save_and_wait(session);
    EXPECT_TRUE(uploads_.empty()) << "nothing to upload";
    // One failed save gives one message, and no retry adds to it.
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_TRUE(toasts_[0].starts_with("Couldn't save this conversation — ")) << toasts_[0];

    // Here the parent of the path is a plain file, so a session that already has a path fails as
    // well. The first part covers one that has not been saved before.
    const std::filesystem::path unwritable = dir_.write("blocker", "x") / "kept.json";
    session.file_path = unwritable;
    save_and_wait(session);
    EXPECT_EQ(session.file_path, unwritable) << "a failed save keeps the old path";
    // The second failure is reported again, so the user is told at each save that did not reach
    // the disk.
    EXPECT_EQ(toasts_.size(), 2u);
    EXPECT_TRUE(uploads_.empty());
}

TEST_F(Saving, ResumeClosesWhatAMidTurnSaveLeftOpen) {
    // The exact wording matters: the same text is put into the saved items as a leftover of an
    // earlier resume and later expected once as the new notice.
    const std::string resume_notice =
        "Resumed from disk — the agent's context was rebuilt from this transcript. Tool outputs, commands and "
        "diffs are carried across as a summary, not verbatim; ask it to re-read a file or re-run a command if it "
        "needs the exact contents.";
    // No owner is given, which is what lets the signed-in account take the conversation over
    // below.
    records::SavedConversation saved{.title = "Half done", .created_epoch = 1600000000, .orchestrator = true};
    saved.worker_panes = {{.pane = 4, .name = "a", .harness = "qov"}, {.pane = 5, .name = "b", .harness = "claude"}};
    saved.plan_mode = true;
    saved.plan = records::SavedPlan{"Plan", "1. go", "do it", "awaiting_approval"};
    // The transcript as a save in the middle of a turn leaves it: an answer not done, a tool
    // without a result, an approval not decided and a question not answered. The last question was
    // closed earlier and has its reason, to show that a resume does not replace it.
    saved.items = {
        ChatItem{ChatItem::Notice{resume_notice}},
        ChatItem{ChatItem::User{"go"}},
        ChatItem{ChatItem::Assistant{.text = "Running the tests"}},
        ChatItem{ChatItem::Tool{.title = "Run", .detail = "make test"}},
        ChatItem{ChatItem::Approval{.command = "rm -rf build"}},
        ChatItem{ChatItem::Question{.question = "Which?"}},
        ChatItem{ChatItem::Question{.question = "Old?", .abandoned = "Unanswered — the turn ended."}},
    };
    const std::filesystem::path file = dir_.write("half.json", records::serialize_saved_conversation(saved));
    signed_in_as("dddddddddddddddd");

    // Both the folder and the pane come from the caller, so the session works in /work wherever
    // the conversation was held before.
    std::optional<AgentSession> resumed = resume_conversation(file, "/work", 9);
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(resumed->busy);
    EXPECT_EQ(resumed->title, "Half done");
    EXPECT_EQ(resumed->cwd, "/work");
    EXPECT_EQ(resumed->file_path, std::nullopt) << "an unowned file's saves go to the account's folder";
    EXPECT_EQ(resumed->created_epoch, 1600000000u);
    EXPECT_EQ(resumed->owner_uid, "dddddddddddddddd") << "an unowned file joins the signed-in account";
    // The notice that stood first in the file is taken out, so the user's prompt is now the first
    // item.
    EXPECT_TRUE(resumed->items.front() == (ChatItem{ChatItem::User{"go"}})) << "the old resume notice is gone";
    EXPECT_TRUE(items_of<ChatItem::Assistant>(*resumed)[0].done);
    // A tool that was still running cannot finish after a resume, so it counts as failed. In the
    // same way an open approval counts as refused, so nothing is left waiting for a reply.
    EXPECT_EQ(items_of<ChatItem::Tool>(*resumed)[0].status, records::ToolStatus::Failed);
    EXPECT_EQ(items_of<ChatItem::Approval>(*resumed)[0].decided, std::optional(false));
    const auto questions = items_of<ChatItem::Question>(*resumed);
    EXPECT_EQ(questions[0].abandoned, std::optional<std::string>("Unanswered — the conversation was closed."));
    // Only open questions get the closing reason; this one keeps the reason it was saved with.
    EXPECT_EQ(questions[1].abandoned, std::optional<std::string>("Unanswered — the turn ended."));
    // The recap in the history is what the agent gets to see of the old transcript. Had it been
    // written before the open items were closed, it would show the question as still pending.
    const bool recap_says_closed = std::ranges::any_of(resumed->history, [](const relay::WireMessage& message) {
        return message.content.find("- asked the user: \"Which?\" → unanswered — the conversation was closed") !=
               std::string::npos;
    });
    EXPECT_TRUE(recap_says_closed) << "the question is closed before the recap is written";
    // Two notices: the one about plan mode, then the new resume notice, which comes last.
    const auto notices = items_of<ChatItem::Notice>(*resumed);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "Plan mode ended with the previous session — it is not restored on resume.");
    EXPECT_EQ(notices[1].text, resume_notice);
    // Plan mode is off again, and a plan that was awaiting approval is abandoned, as the turn that
    // would have taken the answer is gone.
    EXPECT_FALSE(resumed->plan_mode->load());
    EXPECT_EQ(resumed->plan_status, PlanStatus::Abandoned);
    // The agent is told in its own history as well, since the notices above are for the user.
    EXPECT_TRUE(resumed->history.back().content.starts_with("[resumed session] The earlier session was in PLAN MODE."));
    // One worker that runs on something other than qov is enough; the first worker here does run
    // on qov.
    EXPECT_TRUE(resumed->orchestrator_cli && !resumed->orchestrator_agent) << "a claude worker makes a CLI lead";
    EXPECT_FALSE(resumed->autonomous);
    ASSERT_EQ(resumed->workers.size(), 2u);
    // Marks a worker that comes from the file and was not started by this session.
    EXPECT_TRUE(resumed->workers[1].restored);
    EXPECT_EQ(resumed->workers[1].harness, HarnessChoice::Claude);

    std::optional<AgentSession> again = resume_conversation(file, "/work", 9);
    ASSERT_TRUE(again);
    save_and_wait(*resumed);
    std::optional<AgentSession> twice = resume_conversation(file, "/work", 9);
    const auto twice_notices = items_of<ChatItem::Notice>(*twice);
    EXPECT_EQ(std::count(twice_notices.begin(), twice_notices.end(), ChatItem::Notice{resume_notice}), 1)
        << "one resume notice after two resumes";

    // A file that does not parse and one that does not exist both give no session, not an empty
    // one.
    EXPECT_FALSE(resume_conversation(dir_.write("bad.json", "{not json"), "/", 1));
    EXPECT_FALSE(resume_conversation(dir_ / "missing.json", "/", 1));
}

TEST_F(Saving, ResumeHealsEmptyMessagesAndSaysSoOnStandardError) {
    records::SavedConversation saved{.title = "Empty answer"};
    // The answer is finished but has no text, so it would go into the history as an empty message.
    saved.items = {ChatItem{ChatItem::User{"hi"}}, ChatItem{ChatItem::Assistant{.done = true}},
                   ChatItem{ChatItem::User{"again"}}};
    const std::filesystem::path file = dir_.write("empty.json", records::serialize_saved_conversation(saved));
    ::testing::internal::CaptureStderr();
    std::optional<AgentSession> resumed = resume_conversation(file, "/", 1);
    // Stops capturing before the checks, so their own messages are not swallowed. The resume has
    // finished by then, since the helper polls until the session is open.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(err, "qov: healed 1 empty wire message(s) while resuming a conversation\n");
    // The system message and the two prompts. The empty answer is left out, which is the one
    // message that the line on standard error counts.
    ASSERT_EQ(resumed->history.size(), 3u);
    EXPECT_EQ(resumed->history[0].role, "system");
    EXPECT_EQ(resumed->history[1].content, "hi");
    EXPECT_EQ(resumed->history[2].content, "again");
    EXPECT_EQ(resumed->conversation_id, "") << "fixed from the file's stem at the first prompt";
    // The id comes from the name of the resumed file, "empty.json", and not from the creation time
    // and title as for a new conversation.
    EXPECT_EQ(claim_conversation_stem(*resumed, folder_), "empty");
}

} // namespace
} // namespace qov::agent::session
