// tests/app/app/settings_view/provider_keys_section_test.cpp
#include "app/src/app/settings_view/provider_keys_section.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/src/settings/settings_window.hpp"
#include "imgui_internal.h"
#include "tests/app/frame/account_window.hpp"
#include "tests/support/keyring_session.hpp"

namespace qov::app {
namespace {

using agent::relay::KeySource;

// A key is trimmed first, and only one with at least four characters left gets a mask: four dots
// and its last four. "  sk-123456 \t\n" trims to "sk-123456" and shows "3456", while "   abc   "
// trims to three characters and gives an empty mask, since four dots and the rest would show it
// whole. Inner spaces count as characters, as "ab cd" shows.
TEST(ProviderKeyMask, ShowsTheLastFourCharactersOfTheTrimmedKey) {
    const std::pair<const char*, const char*> kCases[] = {
        {"", ""},
        {"abc", ""},
        {"   abc   ", ""},
        {"abcd", "····abcd"},
        {"sk-proj-123456", "····3456"},
        {"  sk-123456 \t\n", "····3456"},
        {"ab cd", "····b cd"},
        {"éèê", ""},                 // three characters in six bytes
        {"clé-éèêë", "····éèêë"},    // the last four characters, not bytes
        {"k🔑🔑🔑🔑", "····🔑🔑🔑🔑"},
    };
    for (const auto& [key, mask] : kCases) EXPECT_EQ(settings::mask_key(key), mask) << key;
}

// Where the AI page's key rows end: the column's right edge, less its
// scroll bar and a point.
float row_right() { return 236 + 28 + settings::settings_column_width(1000 - 236) - ImGui::GetStyle().ScrollbarSize - 1; }
// Inside every key field, whichever buttons its row shows.
float field_middle() { return row_right() - 58 - 8 - 24 - 8 - 95; }

// Drives the AI page through real clicks and typing. The same fixture serves a plain run, where
// keys land in keys.json, and a run inside a keyring session, where they land in the keychain;
// each test checks which one it is in.
class ProviderKeysPage : public test::AccountWindow {
protected:
    ProviderKeysPage() {
        // A provider key exported in the developer's own shell would otherwise count as that
        // provider's source, and the checks for "Not set" would fail.
        for (const agent::relay::ProviderEntry& entry : agent::relay::kProviders) env.unset(std::string(entry.env_var));
        // In the keyring run the bus address comes from the variable that kKeyringSessionBus
        // names. This body runs after the base class's constructor, so it has the last word on the
        // address.
        if (qov::test::is_in_keyring_session())
            env.set("DBUS_SESSION_BUS_ADDRESS", std::getenv(qov::test::kKeyringSessionBus));
    }
    // Dereferences the open window, so a test must have set settings_window first, for instance
    // through open_ai_page.
    settings::SettingsWindow& window() { return *w.app.settings_window; }
    std::string keys_file_text() {
        std::error_code error;
        const std::filesystem::path file = config_dir() / "keys.json";
        return std::filesystem::exists(file, error) ? qov::test::read_file(file) : "<none>";
    }

    // Opens the AI page scrolled to its foot, once its first check answered.
    void open_ai_page() {
        w.app.settings_window = settings::new_settings_window(settings::SettingsPage::AI);
        // The later steps look up the providers' states, which are empty until the first check has
        // answered. This assertion leaves only the helper when it fails; the calling test goes on.
        ASSERT_TRUE(frames_until([&] { return !window().keys.states.empty(); })) << "the keys were never checked";
        // Dear ImGui scrolls the window under the pointer, so the pointer must be over the page
        // before the wheel turns.
        w.ui.mouse_move(ImVec2(600, 400));
        for (int i = 0; i < 8; ++i) {
            w.ui.mouse_wheel(-10);
            w.frame();
        }
    }

    // Types into the OpenAI field: from the bottom, the rows above glm's
    // until a typed letter lands in OpenAI's entry. The y of that row.
    std::optional<float> type_into_openai(std::string_view key) {
        // Walks up in steps of 3 points and uses a probe letter to learn which provider's field
        // was hit, so the test does not depend on the order or height of the rows. The y it
        // returns also serves for clicking the buttons of that row.
        for (float y = 676; y > 200; y -= 3) {
            w.click(ImVec2(field_middle(), y));
            if (!ImGui::GetIO().WantTextInput) continue;
            w.type_per_frame("q");
            if (window().typed_keys["openai"].text != "q") {
                // The probe letter went into another provider's field; wiping all typed keys keeps
                // it from staying there as an unsaved key.
                for (auto& [id, typed] : window().typed_keys) typed.wipe();
                continue;
            }
            // Takes the probe back, or the key would be saved with a leading "q".
            w.press(ui::kNoModifiers, ImGuiKey_Backspace);
            w.type_per_frame(key);
            return y;
        }
        return std::nullopt;
    }

    // Whether the toolkit still holds `text` in the field state it keeps.
    static bool toolkit_holds(std::string_view text) {
        // The field state is internal to Dear ImGui and keeps the text in several buffers, one of
        // wide characters and two of bytes. Comparing elements as unsigned numbers lets one search
        // serve them all, as long as the text sought is ASCII.
        const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
        const auto has = [&](const auto& buffer) {
            // The bound keeps the comparison inside the buffer: seven characters in a buffer of
            // ten are tried at 0 to 3, and an empty buffer is not read at all.
            for (int at = 0; at + static_cast<int>(text.size()) <= buffer.Size; ++at)
                if (std::equal(text.begin(), text.end(), buffer.Data + at,
                               [](char c, auto held) { return static_cast<unsigned>(c) == static_cast<unsigned>(held); }))
                    return true;
            return false;
        };
        return has(state.TextW) || has(state.TextA) || has(state.InitialTextA);
    }

    // Dereferences the lookup's result, so it may be called only after a check has filled the
    // states.
    const settings::ProviderKeyState& openai() { return *settings::provider_key_state(window(), "openai"); }

    // Save, then Remove, through the row's buttons; `saved` is the outcome
    // line and `source` where the key went.
    void save_and_remove(const std::string& saved, agent::relay::KeySource source) {
        // Needs a provider with no key in any store, and leaves it that way: the same row is
        // followed from "Not set" through saved to removed.
        open_ai_page();
        EXPECT_FALSE(openai().source) << "Not set";
        const std::optional<float> y = type_into_openai("sk-live-7Yq2");
        ASSERT_TRUE(y) << "no OpenAI key field";
        EXPECT_EQ(window().typed_keys["openai"].text, "sk-live-7Yq2");
        w.frame();
        // No key yet: Save is the rightmost button.
        w.click(ImVec2(row_right() - 25, *y));
        // The save's answer is picked up by later frames, so the test draws until the outcome line
        // appears and prints the line it got if it is another one.
        ASSERT_TRUE(frames_until([&] { return window().key_status == saved; })) << window().key_status.value_or("none");
        EXPECT_EQ(openai().source, source);
        EXPECT_EQ(openai().mask, "····7Yq2");
        EXPECT_TRUE(window().typed_keys["openai"].text.empty()) << "the typed key stayed";
        EXPECT_FALSE(toolkit_holds("sk-live")) << "the toolkit kept a copy of the typed key";

        // With a key stored, the button at the right end of the row is Remove, so nearly the same
        // point now removes the key.
        w.click(ImVec2(row_right() - 29, *y));
        ASSERT_TRUE(frames_until([&] { return window().key_status == "OpenAI key removed."; }));
        EXPECT_FALSE(openai().source);
        // Asks the stores themselves, so that a row that merely looks empty does not pass.
        EXPECT_FALSE(agent::relay::provider_key("openai"));
    }
};

TEST_F(ProviderKeysPage, WithoutAKeyringTheKeyGoesToAPrivateFile) {
    if (qov::test::is_in_keyring_session()) GTEST_SKIP() << "checked outside the keyring session";
    // The surrounding spaces check that a key from the environment is trimmed before it is masked:
    // "ant-env-key9" shows "key9".
    env.set("ANTHROPIC_API_KEY", "  ant-env-key9 ");
    save_and_remove("OpenAI key saved (local 0600 file — no OS keychain here).", agent::relay::KeySource::File);
    // Removing the last key leaves the file in place with an empty object.
    EXPECT_EQ(keys_file_text(), "{}");
    const settings::ProviderKeyState* anthropic = settings::provider_key_state(window(), "anthropic");
    ASSERT_TRUE(anthropic);
    EXPECT_EQ(*anthropic, (settings::ProviderKeyState{"anthropic", agent::relay::KeySource::Env, "····key9"}));

    // The file is owner-only while it holds the key.
    EXPECT_EQ(agent::relay::save_provider_key("groq", "gsk-1234"), agent::relay::KeySource::File);
    struct stat info {};
    ASSERT_EQ(::stat((config_dir() / "keys.json").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 is read and write for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(frames_until([&] { return settings::provider_key_state(window(), "groq")->source == agent::relay::KeySource::File; }))
        << "a key saved elsewhere never showed";
}

TEST_F(ProviderKeysPage, WithAKeyringTheKeyGoesToIt) {
    // Outside a keyring session the test starts itself again inside one and passes if that run
    // does. The filter string must stay equal to the suite and test name, or the child run would
    // not select this test.
    if (!qov::test::is_in_keyring_session()) {
        EXPECT_TRUE(qov::test::run_in_keyring_session(temp.path(), "ProviderKeysPage.WithAKeyringTheKeyGoesToIt"))
            << qov::test::read_file(temp / "child.log");
        return;
    }
    open_ai_page();
    const std::optional<float> y = type_into_openai("sk-ring-4242");
    ASSERT_TRUE(y);
    w.frame();
    w.click(ImVec2(row_right() - 25, *y));
    ASSERT_TRUE(frames_until([&] { return window().key_status == "OpenAI key saved to your OS keychain."; }));
    // Reads the keychain with a separate program, so the check does not rest on the code that
    // stored the key. The service and user attributes are the ones the entry is found by.
    EXPECT_EQ(qov::test::command_output("secret-tool lookup service qov-byok user openai"), "sk-ring-4242");
    EXPECT_EQ(openai(), (settings::ProviderKeyState{"openai", agent::relay::KeySource::Keychain, "····4242"}));
    EXPECT_EQ(keys_file_text(), "<none>") << "a second copy on disk";
    w.click(ImVec2(row_right() - 29, *y));
    ASSERT_TRUE(frames_until([&] { return window().key_status == "OpenAI key removed."; }));
    EXPECT_EQ(qov::test::command_output("secret-tool lookup service qov-byok user openai"), "");
}

TEST_F(ProviderKeysPage, TheStoresAreReadAtMostOnceASecond) {
    if (qov::test::is_in_keyring_session()) GTEST_SKIP() << "checked outside the keyring session";
    settings::SettingsWindow window = settings::new_settings_window(settings::SettingsPage::AI);
    // The time is handed in, so the one-second limit is tested with made-up times; the sleeps only
    // give the worker time to finish.
    const platform::SteadyTime start{};
    using enum settings::KeysSection;
    EXPECT_TRUE(settings::step_provider_keys(window, JustOpened, start)) << "opening the page checks";
    while (settings::step_provider_keys(window, StillOpen, start)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(window.keys.states.size(), agent::relay::kProviders.size());
    // The last check was made at start: 999 ms later no new one begins, and at exactly 1 s one
    // does.
    EXPECT_FALSE(settings::step_provider_keys(window, StillOpen, start + std::chrono::milliseconds(999)));
    EXPECT_TRUE(settings::step_provider_keys(window, StillOpen, start + std::chrono::seconds(1)));
    while (settings::step_provider_keys(window, StillOpen, start + std::chrono::seconds(1)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(settings::step_provider_keys(window, JustOpened, start + std::chrono::seconds(1))) << "reopening checks at once";

    // A save clicked while a check runs waits for it, then goes first.
    window.typed_keys["glm"].text = "glm-key-abcd";
    // The check begun by reopening has not been stepped to its end yet. The typed entry is taken
    // out at once all the same, so the key does not wait in the field.
    save_typed_key(window, "glm");
    EXPECT_FALSE(window.typed_keys.contains("glm"));
    // Goes on until nothing is running and the outcome line is set; the end of the check alone
    // would not show that the save was done.
    while (settings::step_provider_keys(window, StillOpen, start + std::chrono::seconds(1)) || !window.key_status)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(window.key_status, "GLM key saved (local 0600 file — no OS keychain here).");
    EXPECT_EQ(settings::provider_key_state(window, "glm")->mask, "····abcd");

    // The sender half of the pair dies with the temporary, so the receiver finds a closed channel.
    // The step must then report a stopped request and return false, where waiting for an answer
    // would have no end.
    window.keys.rx = platform::make_channel<settings::KeyCheck>().second;  // a worker that died
    EXPECT_FALSE(settings::step_provider_keys(window, StillOpen, start + std::chrono::seconds(1)));
    EXPECT_EQ(window.key_status, std::string(settings::kRequestStopped));
}

} // namespace
} // namespace qov::app
