// app/src/agent/relay/session.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::relay {

// Who the program is towards the relay: the session token, the signed-in
// e-mail and the device id, kept as "auth_token", "auth_email" and
// "device_id" in the data directory. Every call reads the environment anew
// and a file again once it changed, so a sign-in or sign-out on any thread
// or in another process counts from the next call. Readers trim and treat an
// empty value as absent.

// QOV_TOKEN when set and not blank, else the "auth_token" file.
std::optional<std::string> load_auth_token();
// Where that file is, whether or not it exists: no agent tool may read it.
std::filesystem::path auth_token_file();
bool is_signed_in();
// The stored e-mail, only while a token exists.
// QOV_TOKEN holds a token: it then stands for the session, and nothing
// stored (e-mail, account folder) names its account.
bool token_from_environment();
std::optional<std::string> load_auth_email();
// The stored id, else a new one (16 hex digits of the wall-clock nanoseconds
// and 8 of the process id) written with a plain write; a failed write is
// ignored. Creates no folder.
std::string load_device_id();

// Adds "authorization: Bearer <token>" when a token exists.
void add_relay_auth(HttpHeaders& headers);

// Writes the trimmed token and e-mail (owner-only files in a folder created
// owner-only), makes the e-mail's account current in the conversation store,
// clears the account caches and asks for a full sync. Only a failed token
// write is reported, with the text of write_file_atomic as the detail;
// then nothing else changes.
Result<void> store_sign_in(std::string_view token, std::string_view email);

// Whole-file replacement through a temporary file, readable by the owner
// only; missing folders are created owner-only. Errors: "invalid path",
// "can't create {folder}: {error}", "can't write {file}: {error}",
// "can't save {file}: {error}".
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Ends the session: tells the relay in the background (6 s at most, no
// health probe, the token read before it is deleted), resets the
// conversation sync, deletes "auth_token" and "auth_email", forgets the
// current account and clears the caches. Every failure is ignored.
void relay_sign_out();

// The process-wide account caches, each behind its own lock; filled by the
// profile fetch, emptied at every sign-in and sign-out.
std::optional<std::string> cached_display_name();
std::optional<std::string> cached_initials();
// The cached initials; when there are none, `make`'s, kept until the next
// profile fetch, sign-in or sign-out unless one of those came first.
std::string cached_initials_or(const std::function<std::string()>& make);
void set_cached_profile(std::string display_name, std::string initials);
// Records `now` as the start of a background refresh unless one started less
// than `gap` before; true when the caller should start it.
bool claim_profile_refresh(std::chrono::steady_clock::time_point now, std::chrono::seconds gap);
void clear_account_cache();

// The conversation store's account id of an e-mail address.
using convo::account_id_from_email;

} // namespace qov::agent::relay
