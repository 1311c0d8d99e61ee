// app/src/agent/session/prompt_text.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/relay/account.hpp"

namespace qov::agent::session {

// What the agent input's text means before it reaches the agent. Pure.

struct SlashCommand {
    enum class Kind : std::uint8_t { Compact, SignIn, SignOut, Account };
    Kind kind = Kind::Compact;
    std::optional<std::string> focus;  // "/compact <focus>", trimmed, never blank
};

// The commands the session answers itself, matched byte for byte on the
// trimmed text: "/compact" (a space and a focus may follow), "/login",
// "/signin", "/logout", "/signout", "/account", "/whoami". Anything else —
// other letter case, "/compactx", other words — is a prompt.
std::optional<SlashCommand> parse_slash_command(std::string_view trimmed);

// A prompt that asks for several agents: a team phrase, "in parallel" with a
// work verb, or two distinct parallel signals, as substrings of the
// lower-cased text.
bool asks_for_parallel_work(std::string_view text);

// The "/account" answer after "👤 ": from whether a token is stored and
// what the relay said (none: it could not be reached).
std::string account_answer(bool signed_in, const std::optional<relay::AccountInfo>& account);

} // namespace qov::agent::session
