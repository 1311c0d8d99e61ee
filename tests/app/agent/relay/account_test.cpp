// tests/app/agent/relay/account_test.cpp
#include "app/src/agent/relay/account.hpp"

#include <thread>

#include "app/src/agent/relay/session.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent {
namespace {

using test::RelayTest;

TEST(Account, InitialsOf) {
    struct Case {
        const char *display, *first, *last, *email, *initials;
    };
    const Case cases[] = {
        {"ada lovelace", "", "", "", "AL"},
        {"  ada ", "", "", "", "A"},
        {"ada\u3000lovelace", "", "", "", "AL"},  // ideographic space splits words
        {"ada -", "", "", "", "A"},                // a second word without a letter adds nothing
        {" ", "grace", "hopper", "", "GH"},
        {"", "", "hopper", "", "H"},
        {"- x", "grace", "hopper", "", "GH"},      // the first word decides
        {"-", "", "", "zoe@b.c", "Z"},
        {"", "", "", "7up@b.c", "7"},
        {"", "", "", "@b.c", "Q"},
        {"", "", "", "plain", "P"},
        {"", "", "", "", "Q"},
        {"\u00dfigrun", "", "", "", "SS"},          // sharp s upper-cases to two letters
        {"\u00e9mile zola", "", "", "", "\u00c9Z"},
        {"(ada)", "", "", "", "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(initials_of(c.display, c.first, c.last, c.email), c.initials) << c.display << "|" << c.email;
}

TEST(Account, DeviceLabels) {
    struct Case {
        const char *name, *platform, *label;
    };
    const Case cases[] = {
        {"Qov", "", "Qov desktop app"},
        {"Qov", "Linux", "Qov desktop app \u00b7 Linux"},
        {"", "Linux", "Linux"},
        {"", "", "Unknown device"},
        {"Firefox", "", "Firefox"},
        {"qov", "Linux", "qov \u00b7 Linux"},
    };
    for (const Case& c : cases) EXPECT_EQ(device_label(c.name, c.platform), c.label) << c.name << "|" << c.platform;
}

TEST_F(RelayTest, FetchAccountReadsTheProfileAndFillsTheCaches) {
    relay.on("GET", "/v1/me",
             {.body = R"({"auth":true,"role":"admin","email":"ada@b.c","first_name":"Ada","last_name":"Lovelace",)"
                      R"("display_name":"countess of lovelace","timezone":"Europe/London","created":1700000000,"plan":"pro"})"});
    RelayResult<AccountInfo> info = fetch_account();
    ASSERT_TRUE(info) << info.error().body;
    EXPECT_EQ(info.value(), (AccountInfo{true, "admin", "ada@b.c", "Ada", "Lovelace", "countess of lovelace",
                                         "Europe/London", 1700000000}));
    EXPECT_EQ(account_initials(), "CO");
    EXPECT_EQ(account_display_name(), "countess of lovelace");

    struct Case {
        const char* body;
        std::int64_t created;
    };
    const Case odd_values[] = {{R"({"created":1.5,"email":7})", 0},
                               {R"({"created":9223372036854775808})", 0},
                               {R"({"created":-5})", -5}};
    for (const Case& c : odd_values) {
        relay.on("GET", "/v1/me", {.body = c.body});
        RelayResult<AccountInfo> odd = fetch_account();
        ASSERT_TRUE(odd);
        EXPECT_EQ(odd.value().created, c.created) << c.body;
        EXPECT_EQ(odd.value().email, "");
    }
}

TEST_F(RelayTest, FetchAccountFailuresKeepTheCaches) {
    set_cached_profile("Ada", "AL");
    relay.on("GET", "/v1/me", {.status = 401, .body = R"({"message":"no"})"});
    RelayResult<AccountInfo> refused = fetch_account();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 401);
    EXPECT_FALSE(try_fetch_account());

    relay.on("GET", "/v1/me", {.body = "<html>"});
    RelayResult<AccountInfo> unreadable = fetch_account();
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().status, 0);
    EXPECT_TRUE(unreadable.error().body.starts_with("unreadable /v1/me response: ")) << unreadable.error().body;
    EXPECT_EQ(account_initials(), "AL");
}

TEST_F(RelayTest, InitialsBeforeAnyFetchComeFromTheStoredEmail) {
    EXPECT_EQ(account_initials(), "Q");
    ASSERT_TRUE(store_sign_in("tok", "zoe@b.c"));
    EXPECT_EQ(account_initials(), "Z");
    EXPECT_FALSE(account_display_name());
}

// With QOV_TOKEN set, the stored e-mail of an earlier sign-in names no
// account: the account is the one the token's profile names.
TEST_F(RelayTest, AnEnvironmentTokenTakesItsAccountFromItsProfile) {
    ASSERT_TRUE(store_sign_in("stored-tok", "stored@b.c"));
    EXPECT_EQ(load_auth_email(), std::optional<std::string>("stored@b.c"));
    env.set("QOV_TOKEN", "env-tok");
    EXPECT_EQ(load_auth_email(), std::nullopt);
    store_calls.clear();
    relay.on("GET", "/v1/me", {.body = R"({"email":" Token@B.C "})"});
    ASSERT_TRUE(fetch_account());
    EXPECT_EQ(store_calls, std::vector<std::string>{"account " + account_id_from_email("token@b.c")});
    ASSERT_FALSE(relay.requests_to("/v1/me").empty());
    EXPECT_EQ(relay.requests_to("/v1/me").back().header("authorization"), std::optional<std::string>("Bearer env-tok"));

    env.unset("QOV_TOKEN");
    store_calls.clear();
    ASSERT_TRUE(fetch_account());
    EXPECT_TRUE(store_calls.empty()) << "a stored session's account comes from its sign-in";
}

TEST_F(RelayTest, BackgroundRefreshStartsOncePerMinute) {
    relay.on("GET", "/v1/me", {.body = R"({"display_name":"Ada L"})"});
    refresh_account_async();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(relay.requests_to("/v1/me").empty()) << "signed out, the relay could only refuse";
    ASSERT_TRUE(store_sign_in("tok", "ada@b.c"));
    refresh_account_async();
    refresh_account_async();
    for (int i = 0; i < 500 && !cached_initials(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cached_initials(), "AL");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(relay.requests_to("/v1/me").size(), 1u);
    EXPECT_EQ(relay.requests_to("/v1/me")[0].header("authorization"), std::optional<std::string>("Bearer tok"));
}

} // namespace
} // namespace qov::agent
