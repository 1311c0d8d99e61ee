// tests/app/agent/relay/session_test.cpp
#include "app/src/agent/relay/session.hpp"

#include <regex>

#include <sys/stat.h>

#include "app/src/core/directories.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

using test::RelayTest;

// Checks the signed-in session kept on disk: the token and e-mail files, the account chosen from
// them, sign-out, the device id and the limit on profile refreshes. The tests write files under
// the fixture's data folder or call store_sign_in, then compare what the loaders return, what is
// left on disk and which sync calls landed in store_calls. The cached profile and the current
// account belong to the whole process, so tests seed or reset them before they check that a step
// changed them or left them alone. mode_of gives just the permission bits, and 0 for a path it
// can't read.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST_F(RelayTest, SessionValuesAreTrimmedAndNeedAToken) {
    struct Case {
        const char* name;
        std::optional<std::string> env_token, token_file, email_file;
        std::optional<std::string> token, email;
    };
    // After the name come the three inputs (environment token, token file, e-mail file) and then
    // the expected token and e-mail. An empty pair of braces means unset or not written on the
    // input side, and no value on the expected side.
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, {}, {}},
        {"token file with blanks", {}, " tok\n", " a@b.c\n", "tok", "a@b.c"},
        {"blank token file", {}, " \n", "a@b.c", {}, {}},
        {"stale e-mail without a token", {}, {}, "a@b.c", {}, {}},
        {"environment wins, and the stored e-mail is not its account", "  env ", "file", "a@b.c", "env", {}},
        {"blank environment: the file", " ", "file", {}, "file", {}},
        {"token not UTF-8", {}, "\xff\xfe", "a@b.c", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files are written only when a case names them, so the ones from the case before must go
        // first.
        std::filesystem::remove_all(data_dir());
        if (c.env_token) env.set("QOV_TOKEN", *c.env_token);
        else env.unset("QOV_TOKEN");
        if (c.token_file) temp.write("data/qov/auth_token", *c.token_file);
        if (c.email_file) temp.write("data/qov/auth_email", *c.email_file);
        EXPECT_EQ(load_auth_token(), c.token);
        EXPECT_EQ(is_signed_in(), c.token.has_value());
        // The stored e-mail belongs to the stored token. It is reported only when that file's
        // token is the one in use, not with an environment token or with none.
        EXPECT_EQ(load_auth_email(), c.email);
    }
}

TEST_F(RelayTest, StoreSignInWritesPrivateFilesAndSwitchesTheAccount) {
    // Stands for the previous account's profile; the checks below show that signing in drops it.
    set_cached_profile("Ada", "AL");
    ASSERT_TRUE(store_sign_in("  tok-9 \n", " Ada@Example.org "));

    EXPECT_EQ(test::read_file(data_dir() / "auth_token"), "tok-9");
    // Trimmed but with its capitals kept: the lower-casing is for the account id alone.
    EXPECT_EQ(test::read_file(data_dir() / "auth_email"), "Ada@Example.org");
    EXPECT_EQ(mode_of(data_dir()), 0700u);
    EXPECT_EQ(mode_of(data_dir().parent_path()), 0700u);
    EXPECT_EQ(mode_of(data_dir() / "auth_token"), 0600u);
    EXPECT_EQ(mode_of(data_dir() / "auth_email"), 0600u);
    EXPECT_FALSE(cached_initials());
    EXPECT_FALSE(cached_display_name());

    // The id is the first 16 hex digits of the SHA-256 of the trimmed, lower-cased address. printf
    // adds no newline, which would change the hash.
    const std::string expected_id =
        test::command_output("printf %s ada@example.org | sha256sum").substr(0, 16);
    EXPECT_EQ(convo::current_account_id(), expected_id) << "the store works in the account";
    EXPECT_EQ(store_calls, (std::vector<std::string>{"full sync"}));
    EXPECT_EQ(account_id_from_email(" ADA@example.ORG\t"), expected_id);
    EXPECT_EQ(load_auth_email(), "Ada@Example.org");
}

TEST_F(RelayTest, StoreSignInReportsATokenItCannotSave) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* begins;
    };
    // The two ways to fail are making the folder and then writing the file in it, and the start of
    // the message tells them apart.
    const Case cases[] = {
        // A file where the data folder should be.
        {"no folder", [&] { temp.write("data/qov", "in the way"); }, "can't create "},
        // A folder holding a file where the token should be.
        {"token path is a folder", [&] { temp.write("data/qov/auth_token/x", "in the way"); }, "can't save "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the obstacle left by the case before, which would otherwise block this one's
        // arrangement.
        std::filesystem::remove_all(temp.path() / "data");
        store_calls.clear();
        convo::set_current_account(std::nullopt);
        set_cached_profile("Ada", "AL");
        c.arrange();
        Result<void> stored = store_sign_in("tok", "a@b.c");
        ASSERT_FALSE(stored);
        EXPECT_TRUE(stored.error().detail.starts_with(c.begins)) << stored.error().detail;
        // A failed save must leave everything as it was: no sync, no switch of account, and the
        // cached profile still there.
        EXPECT_TRUE(store_calls.empty());
        EXPECT_EQ(convo::current_account_id(), std::nullopt) << "no account for a sign-in not stored";
        EXPECT_EQ(cached_initials(), "AL");
    }
    // A bare file name has no parent folder to write in, so it is refused before anything is
    // saved.
    EXPECT_EQ(write_file_atomic("auth_token", "x").error().detail, "invalid path");
}

TEST_F(RelayTest, SignOutTellsTheRelayAndRemovesTheSession) {
    relay.on("POST", "/v1/auth/signout", {.status = 204});
    ASSERT_TRUE(store_sign_in("tok-1", "a@b.c"));
    // Signing in has already recorded a "full sync"; clearing it leaves only what sign-out does
    // for the check below.
    store_calls.clear();
    set_cached_profile("Ada", "AL");

    relay_sign_out();
    // Sign-out doesn't wait for the relay's answer, so the test waits for the request to arrive
    // before it looks at it.
    const std::vector<test::RecordedRequest> sent = relay.await_requests_to("/v1/auth/signout", 1);
    ASSERT_EQ(sent.size(), 1u);
    // The token must be read before its file is removed, or the relay could not tell which session
    // to end.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "auth_token"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "auth_email"));
    EXPECT_EQ(store_calls, (std::vector<std::string>{"reset sync"}));
    EXPECT_EQ(convo::current_account_id(), std::nullopt);
    EXPECT_FALSE(cached_initials());
    EXPECT_FALSE(is_signed_in());

    // Signed out already: nothing is sent, the local steps still run.
    relay_sign_out();
    EXPECT_EQ(relay.requests_to("/v1/auth/signout").size(), 1u);
}

TEST_F(RelayTest, SignOutDoesNotWaitForTheRelaysAnswer) {
    // The answer is held for five seconds. Sign-out has to return within half of that, which it
    // could not do if it waited for the reply.
    relay.on("POST", "/v1/auth/signout", {.status = 204, .lines = {{"", std::chrono::seconds(5)}}});
    ASSERT_TRUE(store_sign_in("tok-1", "a@b.c"));
    const auto start = std::chrono::steady_clock::now();
    relay_sign_out();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(relay.await_requests_to("/v1/auth/signout", 1).size(), 1u);
}

TEST_F(RelayTest, SignOutWithAnEnvironmentTokenKeepsItButDropsTheFiles) {
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");  // unreachable: ignored
    ASSERT_TRUE(store_sign_in("tok-1", "a@b.c"));
    // Set only after the sign-in, so there are files to remove and a token that sign-out has no
    // means to take away.
    env.set("QOV_TOKEN", "env-tok");
    relay_sign_out();
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "auth_token"));
    EXPECT_TRUE(is_signed_in());
    EXPECT_FALSE(load_auth_email());
}

TEST_F(RelayTest, DeviceIdIsMadeOnceAndKept) {
    const std::regex form("[0-9a-f]{24}");
    // No data folder: nothing is created and every call makes a new id. (The
    // first resolution in a process makes the folder, so it goes after it.)
    (void)core::data_dir();
    std::filesystem::remove_all(data_dir());
    const std::string first = load_device_id();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_FALSE(std::filesystem::exists(data_dir()));

    // A blank file counts as no id: a new one is made and, as the folder exists now, written over
    // it.
    temp.write("data/qov/device_id", " \n");
    const std::string made = load_device_id();
    EXPECT_TRUE(std::regex_match(made, form)) << made;
    EXPECT_EQ(test::read_file(data_dir() / "device_id"), made);
    EXPECT_EQ(load_device_id(), made);

    // Text already stored is trimmed and kept even when it doesn't have the form of a made id.
    temp.write("data/qov/device_id", " any text \n");
    EXPECT_EQ(load_device_id(), "any text");
}

TEST_F(RelayTest, ProfileRefreshIsClaimedOncePerGap) {
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(claim_profile_refresh(now, std::chrono::seconds(60)));
    // The time is passed in, so the test needs no sleep. A refused claim must not restart the gap:
    // 59 s is refused and 60 s is granted, counted from the claim that succeeded.
    EXPECT_FALSE(claim_profile_refresh(now + std::chrono::seconds(59), std::chrono::seconds(60)));
    EXPECT_TRUE(claim_profile_refresh(now + std::chrono::seconds(60), std::chrono::seconds(60)));
    clear_account_cache();
    // Only one second after the last granted claim, so it succeeds just because the cache was
    // cleared.
    EXPECT_TRUE(claim_profile_refresh(now + std::chrono::seconds(61), std::chrono::seconds(60)));
}

} // namespace
} // namespace qov::agent::relay
