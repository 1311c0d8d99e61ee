// app/src/settings/provider_keys.cpp
#include "app/src/settings/provider_keys.hpp"

#include "app/src/core/background.hpp"
#include "app/src/settings/settings_window.hpp"
#include "platform/src/text.hpp"

namespace qov::settings {

using agent::relay::KeySource;

namespace {

// Keeps the settings section's picture of the provider keys up to date with one worker check at a
// time. Each frame step_provider_keys takes a finished answer, then may hand the waiting changes
// to a new worker, which applies them and reads the stores back as sources and masks. The worker
// owns the changes it was given and answers through the channel, so window.keys is changed only by
// the polling side.
constexpr std::string_view kMiddleDots = "\u00b7\u00b7\u00b7\u00b7";

std::string_view display_name(std::string_view id) {
    for (const agent::relay::ProviderEntry& entry : agent::relay::kProviders)
        if (entry.id == id) return entry.display_name;
    return id;
}

std::string change_outcome(const KeyChange& change) {
    const std::string name(display_name(change.id));
    if (change.kind == KeyChange::Kind::Remove) {
        agent::relay::remove_provider_key(change.id);
        return name + " key removed.";
    }
    // The answer names the store that took the key; none reads as a cleared key.
    const std::optional<agent::relay::KeySource> stored = agent::relay::save_provider_key(change.id, change.key.text);
    if (stored == agent::relay::KeySource::Keychain) return name + " key saved to your OS keychain.";
    if (stored == agent::relay::KeySource::File) return name + " key saved (local 0600 file — no OS keychain here).";
    return name + " key cleared.";
}

void start_check(SettingsWindow& window) {
    std::vector<KeyChange> changes = std::move(window.keys.waiting);
    // A moved-from vector has no guaranteed content; emptied here, no change can be sent twice.
    window.keys.waiting.clear();
    window.keys.rx = core::spawn_job([changes = std::move(changes)]() mutable { return check_provider_keys(std::move(changes)); },
                               "settings-keys");
}

void take_check(SettingsWindow& window, platform::SteadyTime now) {
    platform::RecvResult<KeyCheck> got = window.keys.rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return;
    window.keys.rx.reset();
    // Set for a stopped worker too, so a failure is retried after the recheck time and not on the
    // next frame.
    window.keys.answered_at = now;
    if (got.status == platform::RecvStatus::Disconnected) {
        window.key_status = std::string(kRequestStopped);
        return;
    }
    // A check that carried no changes has no outcome line and leaves the earlier one standing.
    if (got.value->status) window.key_status = std::move(got.value->status);
    window.keys.states = std::move(got.value->states);
}

} // namespace

std::string mask_key(std::string_view key) {
    const std::string_view trimmed = platform::trim_unicode(key);
    // The loop below steps back four characters, so it needs at least four: "abcd1234" gives four
    // dots and "1234".
    if (platform::char_count(trimmed) < 4) return {};
    std::size_t start = trimmed.size();
    for (int chars = 0; chars < 4; ++chars) start = platform::previous_utf8_char(trimmed, start);
    return std::string(kMiddleDots) + std::string(trimmed.substr(start));
}

KeyCheck check_provider_keys(std::vector<KeyChange> changes) {
    KeyCheck check;
    for (const KeyChange& change : changes) check.status = change_outcome(change);
    for (const agent::relay::ProviderEntry& entry : agent::relay::kProviders) {
        ProviderKeyState state{std::string(entry.id), std::nullopt, {}};
        if (std::optional<std::pair<std::string, agent::relay::KeySource>> key = agent::relay::provider_key(entry.id)) {
            state.source = key->second;
            state.mask = mask_key(key->first);
            // Only the mask leaves this function; the plain key is overwritten once the mask is
            // made.
            agent::relay::wipe_secret(key->first);
        }
        check.states.push_back(std::move(state));
    }
    return check;
}

bool step_provider_keys(SettingsWindow& window, KeysSection section, platform::SteadyTime now) {
    const bool opened = section == KeysSection::JustOpened;
    ProviderKeysView& keys = window.keys;
    // The answer comes first: it renews answered_at and frees rx, so changes clicked meanwhile can
    // start in this same frame.
    if (keys.rx) take_check(window, now);
    const bool due = !keys.answered_at || now - *keys.answered_at >= kProviderKeysRecheck;
    if (!keys.rx && (!keys.waiting.empty() || opened || due)) start_check(window);
    return keys.rx.has_value();
}

const ProviderKeyState* provider_key_state(const SettingsWindow& window, std::string_view id) {
    // The pointer leads into the states vector and is good only until the next answer replaces it.
    for (const ProviderKeyState& state : window.keys.states)
        if (state.id == id) return &state;
    return nullptr;
}

void reset_provider_key_status(SettingsWindow& window) {
    window.key_status.reset();
    window.keys.answered_at.reset();
}

} // namespace qov::settings
