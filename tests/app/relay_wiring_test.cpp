// tests/app/relay_wiring_test.cpp
#include "app/src/relay_wiring.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/records/conversation.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/convo_sync.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/core/directories.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"

namespace qov::app {
namespace {

// First in this file: the profile is asked for at most once a minute.
TEST(RelayWiring, AStoredSignInAsksForTheProfileAtStart) {
    // Locals are destroyed in reverse order: the relay goes first, then the environment, then the
    // folder that the variables point into.
    test::TempDir temp;
    test::ScopedEnv env;
    test::TestRelay relay;
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    env.unset("QOV_TOKEN");
    env.set("QOV_RELAY_URL", relay.base_url());
    // Both sign-in files have to be in place before install_wiring, which looks for a stored
    // sign-in when it runs. With QOV_TOKEN unset, the sign-in can't come from the environment of
    // whoever runs the tests.
    temp.write("xdg/qov/auth_token", "tok");
    temp.write("xdg/qov/auth_email", "ada@b.c");
    relay.on("GET", "/v1/me", {.body = R"({"email": "ada@b.c", "display_name": "Ada"})"});
    install_wiring();
    // This waits for the request to arrive, not for its answer to be handled, which is why the
    // name is polled for separately below.
    EXPECT_EQ(relay.await_requests_to("/v1/me", 1).size(), 1u) << "no profile refresh at start";
    // The answer is taken before the folder goes.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         agent::relay::account_display_name() != "Ada" && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above ends either on the name or after 30 seconds; this check tells the two apart.
    EXPECT_EQ(agent::relay::account_display_name(), "Ada");
}

TEST(RelayWiring, SessionFilesLandInTheDataDirectoryAndReachTheStore) {
    test::TempDir temp;
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    env.unset("QOV_TOKEN");
    install_wiring();

    int full_syncs = 0;
    // Set after install_wiring, so that this counter is the hook in place when the sign-in below
    // asks for a sync. It holds a reference to a local and must be taken out before the test
    // returns.
    agent::convo::set_sync_hooks({.request_full_sync = [&] { ++full_syncs; }});
    ASSERT_TRUE(agent::relay::store_sign_in("tok", "Ada@b.c"));
    EXPECT_EQ(test::read_file(temp / "xdg" / "qov" / "auth_token"), "tok");
    EXPECT_EQ(agent::convo::current_account_id(), agent::convo::account_id_from_email("ada@b.c"));
    EXPECT_EQ(agent::convo::conversations_dir(), temp / "xdg" / "qov" / "accounts" / *agent::convo::current_account_id() / "conversations");
    EXPECT_EQ(full_syncs, 1);
    agent::convo::set_sync_hooks({});
    // The current account is state of the process, not of this test, so it would otherwise still
    // be set for the tests that follow.
    agent::convo::set_current_account(std::nullopt);
}

TEST(RelayWiring, TheFirstDataDirMovesOlderConversationsIntoTheAccount) {
    test::TempDir temp;
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    const std::filesystem::path data = temp / "xdg" / "qov";
    temp.write("xdg/qov/auth_token", "tok");
    temp.write("xdg/qov/auth_email", "ada@b.c");
    records::SavedConversation old;
    old.title = "old";
    // The file lies in the folder shared by all accounts, where conversations were kept before
    // each account had its own. Only a title is set, so the owner checked later has to come from
    // the move.
    temp.write("xdg/qov/conversations/1-old.json", records::serialize_saved_conversation(old));
    // No profile refresh for the stored sign-in: a worker still asking when
    // the test process exits meets the TLS library's state freed under it.
    (void)agent::relay::claim_profile_refresh(std::chrono::steady_clock::now(), std::chrono::hours(1));
    install_wiring();
    // Migrations run once a process and an earlier test may have used up that run, so the guards
    // are reset just before the data_dir call that is to do the moving.
    core::reset_migration_guards();
    EXPECT_EQ(core::data_dir(), data);
    const std::filesystem::path moved =
        data / "accounts" / agent::convo::account_id_from_email("ada@b.c") / "conversations" / "1-old.json";
    ASSERT_TRUE(std::filesystem::exists(moved)) << "the store's migration runs behind data_dir";
    EXPECT_EQ(agent::convo::load_saved_conversation(moved).value().owner_uid, agent::convo::account_id_from_email("ada@b.c"));
    EXPECT_TRUE(std::filesystem::exists(data / "conversations" / "MIGRATED.txt"));
    // The second data_dir call must leave the counter at 1, which shows that the guard holds and
    // that the folder is not gone through again on each call.
    EXPECT_EQ(core::migration_runs().conversations, 1);
    EXPECT_EQ(core::data_dir(), data);
    EXPECT_EQ(core::migration_runs().conversations, 1) << "once a process";
}

// The mask drops the file type bits, so a folder's 040700 compares as 0700. If stat fails, the
// failure is recorded and the zeroed struct gives 0, which matches neither mode expected below.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The README says the data folder is the user's alone: the folders and files
// made before any conversation is saved are too, whatever the umask, and a
// data folder an older version left open is closed.
TEST(RelayWiring, DataFoldersAndFilesAreTheUsersAlone) {
    test::TempDir temp;
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    env.unset("QOV_TOKEN");
    const std::filesystem::path data = temp / "xdg" / "qov";
    std::filesystem::create_directories(data);
    // The mode is set explicitly, so the folder starts out open to others whatever umask the tests
    // were started with.
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    // Under umask 022 a plain mkdir gives 0755 and a plain file 0644, so 0700 and 0600 can only
    // come from modes the program asks for. The umask belongs to the whole process, so it is put
    // back before the checks.
    const mode_t umask_before = ::umask(022);
    install_wiring();
    core::reset_migration_guards();
    EXPECT_EQ(core::data_dir(), data);
    const std::string device_id = agent::relay::load_device_id();
    ::umask(umask_before);

    // With no token stored or in the environment nobody is signed in, and conversations go to the
    // account folder "local".
    for (const std::filesystem::path& folder :
         {data, data / "accounts", data / "accounts" / "local", data / "accounts" / "local" / "conversations"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(mode_of(folder), 0700u);
    }
    // The file holds exactly the id that was returned, with no newline after it.
    EXPECT_EQ(test::read_file(data / "device_id"), device_id);
    EXPECT_EQ(mode_of(data / "device_id"), 0600u);
}

} // namespace
} // namespace qov::app

namespace qov::agent {
namespace {
namespace fs = std::filesystem;

// The program's own wiring: sign-in asks the relay for the list and sends
// what the account's folder holds; sign-out leaves nothing waiting.
TEST(ConvoSyncWiring, SignInSyncsThroughTheStoreAndSignOutResets) {
    test::TempDir temp;
    test::ScopedEnv env;
    test::TestRelay relay;
    env.set("HOME", temp.path().string());
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    env.unset("APPDATA");
    env.unset("QOV_TOKEN");
    env.unset("QOV_DISABLE_CONVO_SYNC");
    env.set("QOV_RELAY_URL", relay.base_url());
    // The relay lists no conversations, so the one in the account's folder counts as new there and
    // has to be sent.
    relay.on("GET", "/v1/conversations", {.body = R"({"conversations": []})"});
    relay.on("PUT", "/v1/conversations/1700000000-kept", {.status = 200});
    app::install_wiring();

    const std::string account = convo::account_id_from_email("ada@example.com");
    const fs::path folder = temp / "xdg" / "qov" / "accounts" / account / "conversations";
    fs::create_directories(folder);
    // Written before the sign-in, because the sign-in starts the sync that looks through this
    // folder. The temporary stream closes at the end of the statement, so the file is complete by
    // then.
    std::ofstream(folder / "1700000000-kept.json") << R"({"title": "kept", "updated_at": 7})";
    ASSERT_TRUE(relay::store_sign_in("tok", "ada@example.com"));
    // The upload happens in the background and has to be waited for. The list request must have
    // been recorded by then, so the next check reads the count without waiting.
    ASSERT_EQ(relay.await_requests_to("/v1/conversations/1700000000-kept", 1).size(), 1u);
    EXPECT_EQ(relay.requests_to("/v1/conversations").size(), 1u);
    EXPECT_EQ(relay.requests_to("/v1/conversations/1700000000-kept")[0].method, "PUT");

    // The upload is queued just before the sign-out, so it is still waiting when the sign-out has
    // to drop it.
    convo::queue_conversation_upload(folder / "1700000000-kept.json");  // what a save does
    relay::relay_sign_out();
    // An upload that must not happen can't be awaited. The pause gives one left in the queue time
    // to arrive, and the count has to stay at the 1 from the sign-in.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(relay.requests_to("/v1/conversations/1700000000-kept").size(), 1u);
    convo::set_sync_hooks({});
    relay::set_convo_sync_hooks({});
}

} // namespace
} // namespace qov::agent
