// tests/app/agent/relay/relay_fixture.hpp
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"

namespace qov::test {

// A relay on loopback that QOV_RELAY_URL points at, no token in the
// environment, the data and configuration folders in a fresh temporary
// folder (the conversation store's too), empty account caches, and the
// sync's calls recorded in `store_calls`.
class RelayTest : public ::testing::Test {
protected:
    RelayTest() {
        env.set("QOV_RELAY_URL", relay.base_url());
        env.unset("QOV_TOKEN");
        env.unset("QOV_TEST_RELAY_MARK");
        agent::relay::rebuild_relay_http_client();  // decided for this test's relay, not an earlier one's
        agent::relay::clear_account_cache();  // process-wide; earlier tests filled it
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.set("APPDATA", (temp / "appdata").string());
        agent::convo::set_store_hooks({.data_dir = [this] { return data_dir(); }});
        agent::convo::set_sync_hooks({
            .request_full_sync = [this] { store_calls.push_back("full sync"); },
            .reset_conversation_sync = [this] { store_calls.push_back("reset sync"); },
        });
    }
    ~RelayTest() override {
        agent::convo::set_sync_hooks({});
        agent::convo::set_store_hooks({});
        agent::convo::set_current_account(std::nullopt);  // a sign-in switched it
    }

    std::filesystem::path data_dir() const { return temp.path() / "data" / "qov"; }
    std::filesystem::path config_dir() const { return temp.path() / "appdata" / "qov" / "config"; }

    TempDir temp;
    ScopedEnv env;
    TestRelay relay;
    std::vector<std::string> store_calls;
};

// The standard output of a shell command.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace qov::test
