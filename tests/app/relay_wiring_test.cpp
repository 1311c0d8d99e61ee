// tests/app/relay_wiring_test.cpp
#include "app/src/relay_wiring.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/records/conversation.hpp"
#include "app/src/agent/relay_client/hooks.hpp"
#include "app/src/agent/relay_client/session.hpp"
#include "app/src/directories.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

TEST(RelayWiring, SessionFilesLandInTheDataDirectoryAndReachTheStore) {
    test::TempDir temp;
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    env.unset("QOV_TOKEN");
    install_relay_hooks();
    EXPECT_EQ(agent::relay_hooks().data_dir(), data_dir());
    EXPECT_EQ(agent::relay_hooks().config_dir(), config_dir());

    int full_syncs = 0;
    convo::set_sync_hooks({.request_full_sync = [&] { ++full_syncs; }});
    ASSERT_TRUE(agent::store_sign_in("tok", "Ada@b.c"));
    EXPECT_EQ(test::read_file(temp / "xdg" / "qov" / "auth_token"), "tok");
    EXPECT_EQ(convo::current_account_id(), convo::account_id_from_email("ada@b.c"));
    EXPECT_EQ(convo::conversations_dir(), temp / "xdg" / "qov" / "accounts" / *convo::current_account_id() / "conversations");
    EXPECT_EQ(full_syncs, 1);
    convo::set_sync_hooks({});
    convo::set_current_account(std::nullopt);
    agent::set_relay_hooks({});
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
    temp.write("xdg/qov/conversations/1-old.json", records::serialize_saved_conversation(old));
    install_relay_hooks();
    reset_migration_guards();
    EXPECT_EQ(data_dir(), data);
    const std::filesystem::path moved =
        data / "accounts" / convo::account_id_from_email("ada@b.c") / "conversations" / "1-old.json";
    ASSERT_TRUE(std::filesystem::exists(moved)) << "the store's migration runs behind data_dir";
    EXPECT_EQ(convo::load_saved_conversation(moved).value().owner_uid, convo::account_id_from_email("ada@b.c"));
    EXPECT_TRUE(std::filesystem::exists(data / "conversations" / "MIGRATED.txt"));
    EXPECT_EQ(migration_runs().conversations, 1);
    EXPECT_EQ(data_dir(), data);
    EXPECT_EQ(migration_runs().conversations, 1) << "once a process";
    agent::set_relay_hooks({});
}

} // namespace
} // namespace qov::app
