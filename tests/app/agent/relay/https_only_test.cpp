// tests/app/agent/relay/https_only_test.cpp
// The shared client decides once per process whether plain http is allowed,
// so this check has a test program of its own.
#include "app/src/agent/relay/relay.hpp"

#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

TEST(HttpsOnly, PlainHttpToAnotherHostFailsBeforeSending) {
    test::TestRelay relay("127.0.0.2");  // loopback to the kernel, not to the client
    relay.on("GET", "/health", {.status = 204});
    test::ScopedEnv env;
    env.set("QOV_RELAY_URL", relay.base_url());

    RelayResult<std::string> answer = relay_get("/health");
    EXPECT_TRUE(relay_http_client().is_https_only);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().status, 0);
    EXPECT_FALSE(answer.error().body.empty());
    EXPECT_TRUE(relay.requests().empty());
}

} // namespace
} // namespace qov::agent::relay
