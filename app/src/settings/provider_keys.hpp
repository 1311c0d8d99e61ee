// app/src/settings/provider_keys.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/settings/secret_text.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"

namespace qov::settings {

struct SettingsWindow;

// The AI page's provider keys. Reading the keyring is a D-Bus call that can
// block or prompt, so a worker reads the stores and hands back only where
// each key comes from and its mask: a stored key never reaches the UI
// thread. Saves and removals run on the same worker, in click order.

// Four middle dots and the last four characters of the trimmed key; empty
// for a key of fewer than four.
std::string mask_key(std::string_view key);

// What the section knows of one provider's key.
struct ProviderKeyState {
    std::string id;
    std::optional<agent::relay::KeySource> source;  // none: no key anywhere
    std::string mask;
    bool operator==(const ProviderKeyState&) const = default;
};

// A Save (with the text as typed) or a Remove.
struct KeyChange {
    enum class Kind : std::uint8_t { Save, Remove };
    Kind kind = Kind::Save;
    std::string id;
    SecretText key;
};

// A check's answer: the last change's outcome line, and every provider's
// state after the changes, in table order.
struct KeyCheck {
    std::optional<std::string> status;
    std::vector<ProviderKeyState> states;
};

// The section's view of the stores, kept by the settings window.
struct ProviderKeysView {
    std::vector<ProviderKeyState> states;            // empty until the first check answers
    std::optional<platform::Receiver<KeyCheck>> rx;   // a check under way
    std::vector<KeyChange> waiting;                   // clicked while a check ran
    std::optional<platform::SteadyTime> answered_at;  // none: check at the next chance
    int drawn_frame = -1;                             // the toolkit's frame that last drew the section
};

// The worker body: carries out the changes in order, then reads every
// provider's store.
KeyCheck check_provider_keys(std::vector<KeyChange> changes);

// The stores are read again at most this often while the section shows, so
// a key changed elsewhere (the environment aside) shows soon after.
inline constexpr std::chrono::seconds kProviderKeysRecheck{1};

// One frame of the section's bookkeeping: takes a check's answer (a worker
// that ended without one is a failure line), then starts a check when
// changes wait, when the section has just opened (it is drawn after a frame
// without it) or a second after the last answer. True while a check runs.
enum class KeysSection : bool { StillOpen, JustOpened };
bool step_provider_keys(SettingsWindow& window, KeysSection section, platform::SteadyTime now);

// The state of one provider from the last check, none before it.
const ProviderKeyState* provider_key_state(const SettingsWindow& window, std::string_view id);

// For another account: no outcome line, and the stores read again soon.
void reset_provider_key_status(SettingsWindow& window);

} // namespace qov::settings
