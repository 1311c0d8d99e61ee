// tests/app/agent/relay/provider_keys_test.cpp
#include "app/src/agent/relay/provider_keys.hpp"

#include <sys/stat.h>

#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/support/keyring_session.hpp"

namespace qov::agent::relay {
namespace {

using test::RelayTest;

// Checks where provider keys are saved, which store wins on lookup and how keys are cleared,
// against both a JSON file and the desktop keyring. The constructor drops the bus address outside
// a keyring session and unsets the variables listed in kProviders, so the keys of whoever runs the
// tests can't decide a result. Two tests cover the file and skip themselves inside a keyring
// session. The third does its work only inside such a session, and outside one it runs itself
// again through run_in_keyring_session.
class ProviderKeysTest : public RelayTest {
protected:
    ProviderKeysTest() {
        if (!test::is_in_keyring_session()) env.unset("DBUS_SESSION_BUS_ADDRESS");
        for (const ProviderEntry& entry : kProviders) env.unset(std::string(entry.env_var));
    }
    std::filesystem::path keys_file() const { return config_dir() / "keys.json"; }
    std::string keys_text() const {
        std::error_code error;
        return std::filesystem::exists(keys_file(), error) ? test::read_file(keys_file()) : "<none>";
    }
    bool is_in_keyring_session() const { return test::is_in_keyring_session(); }
};

TEST_F(ProviderKeysTest, WithoutABusKeysGoToAPrivateFile) {
    if (is_in_keyring_session()) GTEST_SKIP() << "checked outside the keyring session";
    EXPECT_EQ(save_provider_key("groq", " gsk-1 "), KeySource::File);
    EXPECT_EQ(save_provider_key("glm", "glm-1"), KeySource::File);
    // The exact text pins the format too: members sorted by name although groq was saved first,
    // two-space indents, no newline at the end, and the blanks around the key kept.
    EXPECT_EQ(keys_text(), "{\n  \"glm\": \"glm-1\",\n  \"groq\": \" gsk-1 \"\n}");
    struct stat info {};
    ASSERT_EQ(::stat(keys_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(keys_file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(provider_key("groq"), (std::pair<std::string, KeySource>{" gsk-1 ", KeySource::File}));
    // The environment outranks the file on lookup, but saved_provider_keys still lists the stored
    // keys alone, so env-key must not show up there.
    env.set("GROQ_API_KEY", "env-key");
    EXPECT_EQ(provider_key("groq"), (std::pair<std::string, KeySource>{"env-key", KeySource::Env}));
    EXPECT_EQ(saved_provider_keys(), (std::map<std::string, std::string>{{"glm", "glm-1"}, {"groq", " gsk-1 "}}));

    // A blank key clears it.
    EXPECT_EQ(save_provider_key("glm", "  "), std::nullopt);
    EXPECT_EQ(keys_text(), "{\n  \"groq\": \" gsk-1 \"\n}");
}

TEST_F(ProviderKeysTest, FileMembersOutsideTheTableStayPut) {
    if (is_in_keyring_session()) GTEST_SKIP() << "checked outside the keyring session";
    temp.write("appdata/qov/config/keys.json", R"({"mistral":"m-1","groq":"g-1","openai":"  "})");
    EXPECT_EQ(provider_key("mistral"), (std::pair<std::string, KeySource>{"m-1", KeySource::File}));
    EXPECT_FALSE(provider_key("openai"));
    EXPECT_EQ(saved_provider_keys(), (std::map<std::string, std::string>{{"groq", "g-1"}}));
    // Only groq counts as removed. The blank openai value is no key, and mistral is not this
    // table's to delete, so both are still in the file afterwards.
    EXPECT_EQ(remove_all_provider_keys(), 1u);
    EXPECT_EQ(load_keys_file(), (std::map<std::string, std::string>{{"mistral", "m-1"}, {"openai", "  "}}));

    // A value that is not a string spoils the whole file; the next save starts afresh.
    temp.write("appdata/qov/config/keys.json", R"({"groq":"g-1","glm":7})");
    EXPECT_TRUE(load_keys_file().empty());
    EXPECT_EQ(save_provider_key("openai", "sk-1"), KeySource::File);
    EXPECT_EQ(load_keys_file(), (std::map<std::string, std::string>{{"openai", "sk-1"}}));

    // Text after the closing brace makes the file count as empty, even though the object before it
    // is whole.
    temp.write("appdata/qov/config/keys.json", R"({"groq":"g-1"} trailing)");
    EXPECT_TRUE(load_keys_file().empty());
}

TEST_F(ProviderKeysTest, KeyringInAPrivateSession) {
    if (!is_in_keyring_session()) {
        EXPECT_TRUE(test::run_in_keyring_session(temp.path(), "ProviderKeysTest.KeyringInAPrivateSession"))
            << test::read_file(temp / "child.log");
        // The child has made the checks below; going on here, without the private keyring, would
        // run them against the wrong session.
        return;
    }
    // The keyring takes the key; no copy stays in the file.
    temp.write("appdata/qov/config/keys.json", R"({"groq":"old-file-key"})");
    EXPECT_EQ(save_provider_key("groq", "gsk-live"), KeySource::Keychain);
    EXPECT_EQ(keys_text(), "{}");
    EXPECT_EQ(test::command_output("secret-tool lookup service qov-byok user groq"), "gsk-live");
    EXPECT_EQ(provider_key("groq"), (std::pair<std::string, KeySource>{"gsk-live", KeySource::Keychain}));

    // And back: a key stored by another tool is found.
    ASSERT_EQ(std::system("printf glm-tool | secret-tool store --label=x service qov-byok user glm"), 0);
    EXPECT_EQ(keychain_get_key("glm"), "glm-tool");
    EXPECT_EQ(saved_provider_keys(), (std::map<std::string, std::string>{{"glm", "glm-tool"}, {"groq", "gsk-live"}}));

    temp.write("appdata/qov/config/keys.json", R"({"openai":"sk-file"})");
    // Three is groq and glm from the keyring plus openai from the file, so one call empties both
    // stores.
    EXPECT_EQ(remove_all_provider_keys(), 3u);
    EXPECT_EQ(test::command_output("secret-tool lookup service qov-byok user groq"), "");
    EXPECT_FALSE(keychain_get_key("glm"));
    EXPECT_TRUE(load_keys_file().empty());
}

} // namespace
} // namespace qov::agent::relay
