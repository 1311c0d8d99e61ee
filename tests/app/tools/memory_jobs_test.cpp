// tests/app/app/memory_jobs_test.cpp
#include "app/src/tools/memory_jobs.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/relay/relay.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the memory tab's background jobs against a scripted relay. A test registers the relay's
// answers, spawns a list, change, export or clear, and then steps the tab until its receivers are
// gone. After that it checks the tab's fields and the requests the relay recorded. Results reach
// the tab while step_memory runs, so a check on a job's outcome has to come after step_until,
// while a check on what a spawn sets at once comes before it.
constexpr const char* kList = "/v1/memory/list?project_id=proj&limit=200";
// The second note is the pinned one, so the filtered order differs from the relay's. The empty
// author and the run of spaces are there for the row conversions checked below.
constexpr const char* kTwoNotes =
    R"({"items":[{"id":"n1","note":"Use tabs","author":"","mem_type":"style","pinned":false},)"
    R"({"id":"n2","note":"Build with   ninja","author":"me","pinned":true}]})";

class MemoryJobs : public test::RelayTest {
protected:
    MemoryJobs() {
        // Without this variable a list finds the user signed out and sends no request, as the
        // signed-out test shows.
        env.set("QOV_TOKEN", "token");
        // The same id as in kList, so that the tab's list requests meet the scripted answer.
        tab.project_id = "proj";
    }

    // Steps the tab (not shown, so no identity job starts) until `done`.
    bool step_until(const std::function<bool()>& done) {
        // The limit runs on real time because the jobs do. The tab is handed the manual clock,
        // which stands still here, so no time passes for the tab during the wait. A job that never
        // answers gives false after 30 s instead of hanging the test.
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            (void)step_memory(tab, false, ".", clock.now());
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // A clear has a receiver of its own, so both must be gone. This is also true before anything
    // was spawned, so spawn first and wait afterwards.
    bool idle() { return !tab.rx && !tab.clear_rx; }

    MemoryTab tab;
    platform::ManualClock clock;
};

TEST(RecalledNotes, MetaShowsTheMatchAndTheAge) {
    // A match of 0 counts as no score and an empty age as no age. The dot stands only between two
    // parts that are both there.
    const std::pair<agent::turn::MemoryPreview, std::string> kCases[] = {
        {{"n", "2m ago", false, 87}, "87% match \u00b7 2m ago"},
        {{"n", "", false, 87}, "87% match"},
        {{"n", "2m ago", false, 0}, "2m ago"},
        {{"n", "", false, 0}, ""},
    };
    for (const auto& [note, meta] : kCases) EXPECT_EQ(recalled_note_meta(note), meta);
}

TEST_F(MemoryJobs, ListPinEditDeleteShowTheRelaysState) {
    relay.on("GET", kList, {.body = kTwoNotes});
    spawn_memory_list(tab);
    // Set by the spawn itself, before any step.
    EXPECT_TRUE(tab.loading);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    ASSERT_EQ(tab.rows.size(), 2u);
    // An empty author is shown as "agent", the kind in capitals, and a run of spaces in the note
    // as one space.
    EXPECT_EQ(tab.rows[0].author, "agent");
    EXPECT_EQ(tab.rows[0].kind, "STYLE");
    EXPECT_EQ(tab.rows[1].preview, "Build with ninja");
    // The filter returns indexes into tab.rows and leaves the rows where they are: 1 is the pinned
    // "n2".
    EXPECT_EQ(filter_memory_rows("", tab.rows), (std::vector<std::size_t>{1, 0})) << "pinned first";
    EXPECT_EQ(filter_memory_rows("ninja", tab.rows), (std::vector<std::size_t>{1}));
    EXPECT_FALSE(tab.loading);

    relay.on("PATCH", "/v1/memory/n1", {.body = "{}"});
    relay.on("POST", "/v1/memory/delete", {.body = R"({"deleted":1})"});
    // The last two fields are the new text and the new pin state. One left as nullopt is missing
    // from the PATCH body, so pinning cannot overwrite the text.
    spawn_memory_action(tab, {MemoryAction::Kind::Update, "n1", std::nullopt, true});
    // Waiting between the actions fixes the order of the requests, which patches[0] and patches[1]
    // below rely on.
    ASSERT_TRUE(step_until([&] { return idle(); }));
    spawn_memory_action(tab, {MemoryAction::Kind::Update, "n1", "Use spaces", std::nullopt});
    ASSERT_TRUE(step_until([&] { return idle(); }));
    spawn_memory_action(tab, {MemoryAction::Kind::Delete, "n2", std::nullopt, std::nullopt});
    ASSERT_TRUE(step_until([&] { return idle(); }));
    const auto patches = relay.requests_to("/v1/memory/n1");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].body, R"({"pinned":true})");
    EXPECT_EQ(patches[1].body, R"({"content":"Use spaces"})");
    EXPECT_EQ(relay.requests_to("/v1/memory/delete").back().body, R"({"id":"n2"})");
    // One list from the start and one after each of the three actions: 1 + 3 = 4.
    EXPECT_EQ(relay.requests_to(kList).size(), 4u) << "every change lists again";
}

TEST_F(MemoryJobs, AFailedListKeepsTheRowsAndSaysSo) {
    relay.on("GET", kList, {.body = kTwoNotes});
    spawn_memory_list(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    // Registering the same route again replaces its earlier answer.
    relay.on("GET", kList, {.status = 502, .body = "bad gateway"});
    spawn_memory_list(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_EQ(tab.rows.size(), 2u);
    EXPECT_TRUE(tab.list_failed);
    // The address is looked up again for the next job, so that one fails to connect, where the one
    // before got an error status.
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");  // the relay gone altogether
    spawn_memory_list(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_EQ(tab.rows.size(), 2u);
    EXPECT_TRUE(tab.list_failed);
}

TEST_F(MemoryJobs, SignedOutTheListAsksNobodyAndEmptiesTheRows) {
    relay.on("GET", kList, {.body = kTwoNotes});
    spawn_memory_list(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    ASSERT_EQ(tab.rows.size(), 2u);
    // The token goes only after the rows are filled, so that their removal can be seen.
    env.unset("QOV_TOKEN");
    spawn_memory_list(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_TRUE(tab.signed_out);
    // Being signed out is a state apart from failure: a failed list keeps the rows, this one drops
    // them.
    EXPECT_FALSE(tab.list_failed);
    EXPECT_TRUE(tab.rows.empty()) << "another account's notes";
    EXPECT_EQ(memory_notes_hint(tab, 0), kSignInText);
    EXPECT_EQ(relay.requests_to(kList).size(), 1u);
}

TEST_F(MemoryJobs, ExportCountsTheNotesItWrote) {
    relay.on("GET", kList, {.body = kTwoNotes});
    // The export fetches the notes itself; tab.rows is still empty here.
    spawn_memory_export(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    const fs::path file = agent::convo::account_dir() / "memories_export.jsonl";
    ASSERT_TRUE(tab.status);
    EXPECT_EQ(tab.status->first, "Exported 2 notes \u2192 " + file.string());
    EXPECT_EQ(export_status_text(agent::relay::MemoryExport{"/x", 1}), "Exported 1 note \u2192 /x");
    relay.on("GET", kList, {.status = 500});
    spawn_memory_export(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_EQ(tab.status->first, "Export failed.");
}

TEST_F(MemoryJobs, DeleteAllWithAndWithoutClientAction) {
    relay.on("POST", "/v1/memory/delete", {.body = R"({"deleted":2})"});
    // A row to lose, so that the emptying shows.
    tab.rows = {MemoryRow{"a"}};
    spawn_memory_clear(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_EQ(relay.requests_to("/v1/memory/delete").back().body, R"({"all":true})");
    EXPECT_TRUE(tab.rows.empty());
    EXPECT_EQ(tab.status->first, "All notes cleared.");
    EXPECT_FALSE(tab.delete_conversations_pending);

    relay.on("POST", "/v1/memory/delete", {.body = R"({"deleted":2,"client_action":"delete_conversations"})"});
    spawn_memory_clear(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_TRUE(tab.delete_conversations_pending);

    relay.on("POST", "/v1/memory/delete", {.status = 500});
    relay.on("GET", kList, {.body = kTwoNotes});
    // Lowered by hand, since the clear before raised it; the last check can then tell whether a
    // failed clear raises it.
    tab.delete_conversations_pending = false;
    spawn_memory_clear(tab);
    // The clears above left no rows, so their return proves that the new list landed. Waiting for
    // idle alone would not show that.
    ASSERT_TRUE(step_until([&] { return idle() && !tab.rows.empty(); })) << "a failed clear lists again";
    EXPECT_EQ(tab.status->first, std::string(kClearFailedText));
    EXPECT_FALSE(tab.delete_conversations_pending);
}

// Export pressed while the delete-all is still waiting on the relay: both
// answers arrive, so the conversations the user chose to delete still go.
TEST_F(MemoryJobs, ExportDuringADeleteAllLosesNeitherAnswer) {
    // The 600 ms delay keeps the clear's answer out while the export is spawned and runs.
    relay.on("POST", "/v1/memory/delete",
             {.lines = {{R"({"deleted":2,"client_action":"delete_conversations"})", 600ms}}});
    relay.on("GET", kList, {.body = kTwoNotes});
    spawn_memory_clear(tab);
    spawn_memory_export(tab);
    ASSERT_TRUE(step_until([&] { return idle(); }));
    EXPECT_TRUE(tab.delete_conversations_pending);
    // The single list is the export's own; a clear that succeeds does not list again.
    EXPECT_EQ(relay.requests_to(kList).size(), 1u);
}

TEST_F(MemoryJobs, IdentityOfTheShownFolderThenItsNotes) {
    const fs::path dir = temp.path() / "project";
    fs::create_directories(dir);
    (void)step_memory(tab, true, dir, clock.now());
    EXPECT_EQ(tab.identity_dir, dir);
    EXPECT_TRUE(tab.loading);
    // Two jobs follow each other here: the new id arrives first, then the list for it has to
    // finish as well.
    ASSERT_TRUE(step_until([&] { return tab.project_id != "proj" && idle(); }));
    EXPECT_EQ(tab.project_id, agent::relay::resolve_project_id(dir));
    EXPECT_FALSE(tab.loading);
}

TEST_F(MemoryJobs, TheStatusLineGoesAfterFiveSeconds) {
    tab.status = std::pair(std::string("All notes cleared."), clock.now());
    // Already the folder that is stepped below, so showing the tab starts no identity job and the
    // returned waits concern the status line alone.
    tab.identity_dir = ".";
    EXPECT_EQ(step_memory(tab, true, ".", clock.now()), 500ms);
    // Just past the limit of 5000 ms. The step then drops the line and has nothing left to wait
    // for.
    clock.advance(5001ms);
    EXPECT_EQ(step_memory(tab, true, ".", clock.now()), std::nullopt);
    EXPECT_FALSE(tab.status);
}

} // namespace
} // namespace qov::tools
