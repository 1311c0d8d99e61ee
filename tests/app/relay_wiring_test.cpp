// tests/app/relay_wiring_test.cpp
#include "app/src/relay_wiring.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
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

} // namespace
} // namespace qov::app
