// app/src/agent/relay/hooks.hpp
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"

namespace qov::agent::relay {

// What the relay client needs of the layers above it. The application's
// wiring sets the table once at start-up, before any relay thread runs; tests
// set their own. An unset entry means the service is absent: no folder (the
// session files cannot be read or written), no opener, no conversation store.
struct RelayHooks {
    std::function<std::filesystem::path()> data_dir;
    std::function<std::filesystem::path()> config_dir;
    std::function<Result<void>(std::string_view target)> open_external;

    // The conversation store's account, switched at sign-in and sign-out.
    std::function<void(std::optional<std::string> account_id)> set_current_account;

    // The current account's conversations folder, created when missing; the
    // turn's spill files and the memory export live beside it.
    std::function<std::filesystem::path()> conversations_dir;
};

void set_relay_hooks(RelayHooks hooks);
const RelayHooks& relay_hooks();

} // namespace qov::agent::relay
