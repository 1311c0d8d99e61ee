// app/src/agent/session/prompt_text.cpp
#include "app/src/agent/session/prompt_text.hpp"

#include <algorithm>
#include <array>

#include "platform/src/text.hpp"

namespace qov::agent::session {

namespace {

// Matched as a whole command or as a prefix. Its length, 8, is also the index where
// parse_slash_command expects the space before a focus.
constexpr std::string_view kCompact = "/compact";

// One hit is enough for asks_for_parallel_work. Entries must be lower case, since they are
// searched in lower-cased text, and each spelling variant needs its own entry: "spawn worker" does
// not match "spawn a worker".
constexpr std::array<std::string_view, 16> kTeamPhrases = {
    "orchestrate",     "multi-agent",     "multi agent",        "multiple agents",
    "spawn worker",    "spawn agent",     "spawn a worker",     "spawn a team",
    "team of agents",  "team of workers", "agent team",         "worker agents",
    "coordinate workers", "coordinate agents", "subagents",     "sub-agents",
};
// These count only beside "in parallel", and as substrings, so "rebuild" satisfies "build".
constexpr std::array<std::string_view, 8> kParallelVerbs = {
    "investigate", "fix", "build", "review", "trace", "debug", "analyze", "analyse",
};
// Weaker than the team phrases: one of these alone decides nothing, two different ones do.
constexpr std::array<std::string_view, 12> kParallelSignals = {
    "in parallel",     "parallel investigation", "simultaneously", "concurrently",
    "coordinate",      "delegate",               "divide the work", "split the work",
    "divide and conquer", "workers",             "investigators",   "multiple angles",
};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

} // namespace

std::optional<SlashCommand> parse_slash_command(std::string_view trimmed) {
    using Kind = SlashCommand::Kind;
    if (trimmed == kCompact) return SlashCommand{Kind::Compact, std::nullopt};
    // For "/compactx" the character at index 8 is 'x', so the text falls through and stays a
    // prompt. A tab in that place does the same.
    if (trimmed.starts_with(kCompact) && trimmed.size() > kCompact.size() && trimmed[kCompact.size()] == ' ') {
        std::string focus(platform::trim_unicode(trimmed.substr(kCompact.size() + 1)));
        // A focus of blanks only becomes no focus, which keeps the promise that a present focus is
        // never blank.
        if (focus.empty()) return SlashCommand{Kind::Compact, std::nullopt};
        return SlashCommand{Kind::Compact, std::move(focus)};
    }
    if (trimmed == "/login" || trimmed == "/signin") return SlashCommand{Kind::SignIn, std::nullopt};
    if (trimmed == "/logout" || trimmed == "/signout") return SlashCommand{Kind::SignOut, std::nullopt};
    if (trimmed == "/account" || trimmed == "/whoami") return SlashCommand{Kind::Account, std::nullopt};
    return std::nullopt;
}

bool asks_for_parallel_work(std::string_view text) {
    const std::string lower = platform::lower_unicode(text);
    if (contains_any(lower, kTeamPhrases)) return true;
    if (lower.find("in parallel") != std::string::npos && contains_any(lower, kParallelVerbs)) return true;
    // Counts distinct entries, not occurrences: "delegate this to workers" scores 2 and passes,
    // while "run the tests in parallel" scores 1 and has no listed verb, so it does not.
    const auto signals = std::count_if(kParallelSignals.begin(), kParallelSignals.end(), [&](std::string_view signal) {
        return lower.find(signal) != std::string::npos;
    });
    return signals >= 2;
}

// The order of the checks matters: without a token the account is ignored, and the email is read
// only once the account is known to exist and to have auth.
std::string account_answer(bool signed_in, const std::optional<relay::AccountInfo>& account) {
    if (!signed_in) return "Not signed in. Use /signin to enter your access token.";
    if (!account) return "Couldn't reach the relay to check your account.";
    if (!account->auth) return "Signed in (this relay doesn't require auth).";
    return "Signed in as " + account->email;
}

} // namespace qov::agent::session
