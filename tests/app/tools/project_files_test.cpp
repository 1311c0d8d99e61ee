// tests/app/tools/project_files_test.cpp
#include "app/src/tools/project_files.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starters whose channels the test holds: a job "answers" when the test
// sends on its sender.
struct FakeJobs {
    // Kept in starting order, so an index names the nth job. Removing an entry destroys its
    // sender, which ends that job without an answer.
    std::vector<std::pair<fs::path, platform::Sender<fs::path>>> roots;
    std::vector<std::pair<fs::path, platform::Sender<FolderListing>>> listings;
    struct Search {
        std::string query;
        bool match_case, regex;
        platform::Sender<std::vector<SearchHit>> sender;
    };
    std::vector<Search> searches;

    // The starters capture this object, so it has to outlive them. No thread is involved: each one
    // hands out the receiver and keeps the sender, and so the test decides when, and whether, a
    // job answers.
    FileJobStarters starters() {
        FileJobStarters jobs;
        jobs.repo_root = [this](fs::path dir) {
            auto [tx, rx] = platform::make_channel<fs::path>();
            roots.emplace_back(dir, std::move(tx));
            // rx is a structured binding and not a plain local, so the move is spelt out.
            return std::move(rx);
        };
        jobs.listing = [this](fs::path dir) {
            auto [tx, rx] = platform::make_channel<FolderListing>();
            listings.emplace_back(dir, std::move(tx));
            return std::move(rx);
        };
        // The root is left unnamed and not recorded; tests see the query and the two switches.
        jobs.search = [this](fs::path, std::string query, bool match_case, bool regex) {
            auto [tx, rx] = platform::make_channel<std::vector<SearchHit>>();
            searches.push_back({std::move(query), match_case, regex, std::move(tx)});
            return std::move(rx);
        };
        return jobs;
    }
};

TEST(ProjectFiles, TheLastRootWinsAndEachNewRootResetsTheExplorer) {
    FakeJobs fake;
    const FileJobStarters jobs = fake.starters();
    ProjectFiles files;
    // 60 ms is the wait asked for while a root or listing job is open. Below, 0 ms means that
    // something landed, and nullopt that nothing is pending.
    EXPECT_EQ(step_working_directory(files, "/repo/sub", jobs), 60ms);
    EXPECT_EQ(files.explorer.root, "/repo/sub") << "the folder shows at once";
    // Leftovers of the old root, put in so that the reset by the next root can be seen.
    files.explorer.expanded.insert("/repo/sub/x");
    files.search.hits = {{"a", "b", 1}};
    files.search.last_search = "ab";

    EXPECT_EQ(step_working_directory(files, "/other", jobs), 60ms);
    EXPECT_TRUE(files.explorer.expanded.empty());
    EXPECT_TRUE(files.search.hits.empty());
    EXPECT_TRUE(files.search.last_search.empty());
    // Starting the second root job dropped the first receiver, so send reports false.
    EXPECT_FALSE(fake.roots[0].second.send("/repo")) << "the first answer has nobody to go to";
    EXPECT_TRUE(fake.roots[1].second.send("/other-top"));
    EXPECT_EQ(step_working_directory(files, "/other", jobs), 0ms);
    EXPECT_EQ(files.explorer.root, "/other-top");
    EXPECT_EQ(step_working_directory(files, "/other", jobs), std::nullopt) << "nothing more to wait for";
    // The explorer now shows "/other-top" while the working directory is still "/other". That
    // difference must not start a third job.
    EXPECT_EQ(fake.roots.size(), 2u);
}

TEST(ProjectFiles, ListingsStartOncePerShownFolderAndLandInTheCache) {
    FakeJobs fake;
    const FileJobStarters jobs = fake.starters();
    ProjectFiles files;
    // Setting both by hand stands in for a finished root job, so only listings are at work here.
    files.last_cwd = files.explorer.root = "/p";
    EXPECT_EQ(step_listings(files, jobs), 60ms);
    // The first listing is still open, so this step waits for it and starts no second one.
    EXPECT_EQ(step_listings(files, jobs), 60ms);
    ASSERT_EQ(fake.listings.size(), 1u) << "one listing per folder at a time";
    fake.listings[0].second.send(FolderListing{{{"src", "src", true}, {"a.txt", "a.txt", false}}, "/p"});
    EXPECT_EQ(step_listings(files, jobs), 0ms);
    // "src" is not expanded, so just the two top entries show.
    EXPECT_EQ(shown_rows(files.explorer).size(), 2u);

    // The set is edited directly here, so the revision is raised by hand along with it.
    files.explorer.expanded.insert("/p/src");
    ++files.explorer.revision;
    (void)step_listings(files, jobs);
    ASSERT_EQ(fake.listings.size(), 2u);
    fake.listings.pop_back();  // the job ends without an answer
    EXPECT_EQ(step_listings(files, jobs), 0ms);
    EXPECT_TRUE(files.explorer.listing_cache.at("/p/src").entries.empty()) << "recorded as empty, not asked again";
    // One entry was popped and none was added. Without the empty record the folder would be asked
    // for again at each step.
    EXPECT_EQ(fake.listings.size(), 1u);
}

TEST(ProjectFiles, SearchDebounceReplacedReceiversAndShortQueries) {
    FakeJobs fake;
    const FileJobStarters jobs = fake.starters();
    platform::ManualClock clock;
    ProjectFiles files;
    SearchState& search = files.search;

    search.query = "ab";
    // Records the time of the edit. The search waits until 300 ms have gone by without another
    // one.
    search_edited(search, clock.now());
    clock.advance(200ms);
    EXPECT_EQ(step_search(files, clock.now(), jobs), 100ms);
    search.query = "abc";
    search_edited(search, clock.now());
    // 450 ms after the first edit but only 250 ms after the second. A wait counted from the first
    // would have started a search by now.
    clock.advance(250ms);
    (void)step_search(files, clock.now(), jobs);
    EXPECT_TRUE(fake.searches.empty()) << "typing restarts the wait";
    // 250 + 60 = 310 ms since the last edit, past the 300 ms.
    clock.advance(60ms);
    EXPECT_EQ(step_search(files, clock.now(), jobs), 100ms);
    ASSERT_EQ(fake.searches.size(), 1u);
    EXPECT_EQ(fake.searches[0].query, "abc");
    EXPECT_TRUE(search.searching);

    // A newer query replaces the running search; the old answer is lost.
    search.query = "  abcd ";
    search_edited(search, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    ASSERT_EQ(fake.searches.size(), 2u);
    // Spaces around the query are trimmed before it is searched.
    EXPECT_EQ(fake.searches[1].query, "abcd");
    // The newer search replaced this one's receiver, so the old hits cannot overwrite the new
    // ones.
    EXPECT_FALSE(fake.searches[0].sender.send({{"old", "x", 1}}));
    fake.searches[1].sender.send({{"new", "x", 1}});
    EXPECT_EQ(step_search(files, clock.now(), jobs), std::nullopt);
    EXPECT_EQ(search.hits, (std::vector<SearchHit>{{"new", "x", 1}}));
    EXPECT_FALSE(search.searching);

    // The same query again keeps the results; a switch runs it again.
    search_edited(search, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    EXPECT_EQ(fake.searches.size(), 2u);
    // Takes the switch by reference, flips it and restarts the wait. The text is unchanged, so the
    // switches must count when a search is compared with the last one.
    flip_search_switch(search, search.match_case, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    ASSERT_EQ(fake.searches.size(), 3u);
    EXPECT_TRUE(fake.searches[2].match_case);

    // One ASCII character clears the hits and starts nothing; "é" is two bytes.
    search.query = "a";
    search_edited(search, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    // The hit of "abcd" was still there; a query too short to run must not leave older results
    // standing.
    EXPECT_TRUE(search.hits.empty());
    EXPECT_FALSE(search.searching);
    EXPECT_EQ(fake.searches.size(), 3u);
    search.query = "\xc3\xa9";
    search_edited(search, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    EXPECT_EQ(fake.searches.size(), 4u);
}

// Hits belong to the root they were searched in: a search that answers after
// the root moved is dropped, and the same folder spelt with a trailing "/"
// is no move at all.
TEST(ProjectFiles, ASearchAnsweringAfterTheRootMovedIsDropped) {
    FakeJobs fake;
    const FileJobStarters jobs = fake.starters();
    platform::ManualClock clock;
    ProjectFiles files;
    (void)step_working_directory(files, "/a", jobs);
    // The root job for "/a" never answers in this test. Searching does not wait for it, because
    // the folder is the explorer's root from the start.
    files.search.query = "needle";
    search_edited(files.search, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    ASSERT_EQ(fake.searches.size(), 1u);

    (void)step_working_directory(files, "/a/", jobs);
    EXPECT_EQ(fake.roots.size(), 1u) << "the same folder";
    // Still has a receiver, since the step to "/a/" reset nothing.
    fake.searches[0].sender.send({{"x.txt", "needle", 1}});
    (void)step_search(files, clock.now(), jobs);
    EXPECT_EQ(files.search.hits.size(), 1u);

    // The edit is recorded before the text changes, which works because the query is read when the
    // wait ends: "needle2" is what differs from the last search and starts the second one.
    search_edited(files.search, clock.now());
    files.search.query = "needle2";
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    ASSERT_EQ(fake.searches.size(), 2u);
    (void)step_working_directory(files, "/b", jobs);
    EXPECT_FALSE(files.search.searching) << "the new root drops the running search";
    EXPECT_FALSE(fake.searches[1].sender.send({{"x.txt", "needle2", 1}}));
    (void)step_search(files, clock.now(), jobs);
    EXPECT_TRUE(files.search.hits.empty());

    // An answer that slips through still names its root.
    search_edited(files.search, clock.now());
    clock.advance(301ms);
    (void)step_search(files, clock.now(), jobs);
    // The same text runs again because the new root cleared last_search.
    ASSERT_EQ(fake.searches.size(), 3u);
    // Assigned directly, past step_working_directory, so the receiver survives and the answer does
    // arrive. Only comparing the root it was searched in with the present one can drop it.
    files.explorer.root = "/c";
    fake.searches[2].sender.send({{"x.txt", "needle2", 1}});
    (void)step_search(files, clock.now(), jobs);
    EXPECT_TRUE(files.search.hits.empty());
    // A dropped answer still ends the search, or the tab would show it as running on.
    EXPECT_FALSE(files.search.searching);
}

// A file made by another program in a listed folder shows without any
// click: the folder is watched and listed again, its old rows shown until
// the new listing lands.
TEST(ProjectFiles, AFolderChangedOnDiskIsListedAgain) {
    test::TempDir temp;
    FakeJobs fake;
    FileJobStarters jobs = fake.starters();
    // The callback does nothing, as no event loop needs waking: the test keeps stepping instead.
    jobs.folder_watch = [] { return std::make_shared<platform::FolderWatch>([] {}); };
    ProjectFiles files;
    // A real folder this time, since the watch needs something on disk; the listings are still
    // answered by hand.
    files.last_cwd = files.explorer.root = temp.path();
    (void)step_listings(files, jobs);
    ASSERT_EQ(fake.listings.size(), 1u);
    EXPECT_TRUE(files.watched.contains(temp.path())) << "watched before its listing runs";
    fake.listings[0].second.send(list_folder(temp.path()));
    (void)step_listings(files, jobs);
    EXPECT_TRUE(shown_rows(files.explorer).empty());

    // Adds an entry to the watched top folder. The file inside it gives no row of its own below,
    // because "src" is not expanded.
    fs::create_directories(temp / "src");
    temp.write("src/a.txt", "hello");
    // The system reports the change at a time of its own, so the loop steps until the second
    // listing starts or 30 s are over.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fake.listings.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        (void)step_listings(files, jobs);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(fake.listings.size(), 2u);
    EXPECT_EQ(fake.listings[1].first, temp.path());
    EXPECT_TRUE(files.explorer.listing_cache.contains(temp.path())) << "the old rows stay meanwhile";
    fake.listings[1].second.send(list_folder(temp.path()));
    (void)step_listings(files, jobs);
    ASSERT_EQ(shown_rows(files.explorer).size(), 1u);
    EXPECT_EQ(shown_rows(files.explorer)[0].label, "src");

    // Drops the cached listings but keeps the root, so the next step lists and watches that folder
    // again.
    reset_explorer(files);
    (void)step_listings(files, jobs);
    EXPECT_EQ(files.watched, (std::set<fs::path>{temp.path()})) << "only what is listed or listing";
}

} // namespace
} // namespace qov::tools
