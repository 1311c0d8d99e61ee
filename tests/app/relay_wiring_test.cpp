// tests/app/relay_wiring_test.cpp
#include "app/src/relay_wiring.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/conversations.hpp"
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

    const agent::StoreCalls before = agent::recorded_store_calls();
    ASSERT_TRUE(agent::store_sign_in("tok", "Ada@b.c"));
    EXPECT_EQ(test::read_file(temp / "xdg" / "qov" / "auth_token"), "tok");
    const agent::StoreCalls after = agent::recorded_store_calls();
    EXPECT_EQ(after.current_account, agent::account_id_from_email("ada@b.c"));
    EXPECT_EQ(after.full_syncs, before.full_syncs + 1);
    agent::set_relay_hooks({});
}

} // namespace
} // namespace qov::app
