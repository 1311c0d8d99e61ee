// app/src/agent/relay/account.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/relay/relay.hpp"

namespace qov::agent::relay {

// The signed-in account's profile from "/v1/me", and the texts built on it.

struct AccountInfo {
    bool auth = false;  // whether the relay requires signing in
    std::string role{};
    std::string email{};
    std::string first_name{};
    std::string last_name{};
    std::string display_name{};
    std::string timezone{};
    std::int64_t created = 0;  // as the relay gives it; 0 when not a 64-bit integer
    bool operator==(const AccountInfo&) const = default;
};

// One blocking GET (6 s at most); on success also replaces the cached display
// name and initials. A body that is not JSON is status 0 with
// "unreadable /v1/me response: {}". Any thread.
RelayResult<AccountInfo> fetch_account();
std::optional<AccountInfo> try_fetch_account();

// The thread body of a background refresh: fetch_account for its cache update.
void account_refresh_worker();
// Starts account_refresh_worker on a thread of its own unless one started
// less than 60 s ago (a sign-in or sign-out clears that).
void refresh_account_async();

// The cached display name when not empty.
std::optional<std::string> account_display_name();
// The cached initials, else those of the stored e-mail ("Q" signed out).
std::string account_initials();

// Upper-cased first letters (letters or numbers, in the Unicode sense) of the
// display name's first two words, else of the first and last names, else of
// the e-mail's local part; "Q" when none has one.
std::string initials_of(std::string_view display_name, std::string_view first_name, std::string_view last_name,
                        std::string_view email);

// The label of one sign-in session's device: "Qov desktop app · Linux", ….
std::string device_label(std::string_view name, std::string_view platform);

} // namespace qov::agent::relay
