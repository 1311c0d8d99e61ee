// app/src/agent/relay/account.cpp
#include "app/src/agent/relay/account.hpp"

#include <thread>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/json_bounded.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::relay {
namespace {

constexpr std::chrono::seconds kRefreshGap{60};
constexpr std::string_view kSeparator = " \u00b7 ";

// A missing member and one of another type both give an empty string, so callers cannot tell them
// apart.
std::string text_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The parser stores non-negative numbers as unsigned, and is_number_integer is true for those too,
// so the first branch is left with the signed ones. An unsigned value is taken only up to
// INT64_MAX; 2^63, 1.5 and "5" give 0.
std::int64_t created_member(const nlohmann::json& object) {
    const auto it = object.find("created");
    if (it == object.end()) return 0;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    return 0;
}

// Three number categories count, so "½" and "Ⅳ" qualify as well as "7".
bool is_letter_or_number(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const std::int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The upper-case form of the first letter or number of the trimmed text.
std::optional<std::string> first_letter(std::string_view text) {
    text = platform::trim_unicode(text);
    std::int32_t at = 0;
    while (at < static_cast<std::int32_t>(text.size())) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // U8_NEXT moves at past one character and makes c negative for ill-formed bytes, which are
        // then passed over. In "(ann)" the bracket is skipped, start is 1 and at is 2, and the
        // result is "A".
        U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
        if (c >= 0 && is_letter_or_number(c))
            return platform::upper_unicode(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return std::nullopt;
}

// The first two words, split at Unicode white space.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view text) {
    // The views point into text, so its storage must outlive them. A missing word is an empty
    // view.
    const std::vector<std::string_view> words = platform::split_unicode_words(text);
    return {words.empty() ? std::string_view() : words[0], words.size() < 2 ? std::string_view() : words[1]};
}

} // namespace

RelayResult<AccountInfo> fetch_account() {
    RelayResult<std::string> body = relay_get("/v1/me");
    // Returning before the cache is touched keeps the earlier name and initials when the request
    // fails.
    if (!body) return body.error();
    nlohmann::json reply = platform::parse_json_bounded(body.value());
    if (reply.is_discarded()) return RelayError{0, "unreadable /v1/me response: not JSON, or nested too deep"};
    // JSON of another kind, such as [], is read as an empty profile: a success with default
    // values, not an error.
    if (!reply.is_object()) reply = nlohmann::json::object();
    // The contains test comes first because operator[] on a non-const object would insert the
    // missing key.
    AccountInfo info{
        .auth = reply.contains("auth") && reply["auth"].is_boolean() && reply["auth"].get<bool>(),
        .role = text_member(reply, "role"),
        .email = text_member(reply, "email"),
        .first_name = text_member(reply, "first_name"),
        .last_name = text_member(reply, "last_name"),
        .display_name = text_member(reply, "display_name"),
        .timezone = text_member(reply, "timezone"),
        .created = created_member(reply),
    };
    // The initials are worked out once here, from the full profile, since the cache keeps only the
    // name and the initials.
    set_cached_profile(info.display_name, initials_of(info.display_name, info.first_name, info.last_name, info.email));
    // A token from the environment names its account only through its profile.
    if (token_from_environment() && !platform::trim_unicode(info.email).empty())
        convo::set_current_account(account_id_from_email(platform::trim_unicode(info.email)));
    return info;
}

std::optional<AccountInfo> try_fetch_account() {
    RelayResult<AccountInfo> info = fetch_account();
    if (!info) return std::nullopt;
    return std::move(info).value();
}

// The result is dropped: a failed background refresh is silent and leaves the cache as it was.
void account_refresh_worker() { (void)fetch_account(); }

void refresh_account_async() {
    // Without a token the relay could only refuse.
    if (!is_signed_in()) return;
    // Claimed only after the sign-in test, so a call made while signed out does not use up the gap
    // and hold back the first refresh after signing in.
    if (!claim_profile_refresh(std::chrono::steady_clock::now(), kRefreshGap)) return;
    platform::spawn_detached(account_refresh_worker, "account-refresh");
}

std::optional<std::string> account_display_name() {
    std::optional<std::string> name = cached_display_name();
    // fetch_account caches an empty display name too, so empty is treated here like not cached.
    if (name && name->empty()) return std::nullopt;
    return name;
}

std::string account_initials() {
    // The title bar asks every frame: the stored e-mail is read once.
    return cached_initials_or([] { return initials_of("", "", "", load_auth_email().value_or("")); });
}

std::string initials_of(std::string_view display_name, std::string_view first_name, std::string_view last_name,
                        std::string_view email) {
    const auto [first_word, second_word] = first_two_words(platform::trim_unicode(display_name));
    // The first word decides whether the display name is used: "red green blue" gives "RG" and
    // "red -" gives "R", but "- green" moves on to the first and last names.
    if (std::optional<std::string> a = first_letter(first_word))
        return *a + first_letter(second_word).value_or("");
    const std::optional<std::string> a = first_letter(first_name);
    const std::optional<std::string> b = first_letter(last_name);
    // One of the two is enough, so a last name alone gives a single letter.
    if (a || b) return a.value_or("") + b.value_or("");
    // Without an "@", find gives npos and the whole text is used. "42.x@host" gives "4".
    const std::string_view local = email.substr(0, email.find('@'));
    return first_letter(local).value_or("Q");
}

// An empty name falls back to the platform alone, and with both empty the label is "Unknown
// device". Only the exact name "Qov" is replaced; "Phone" with no platform stays "Phone".
std::string device_label(std::string_view name, std::string_view platform) {
    const std::string shown = name == "Qov" ? "Qov desktop app" : std::string(name);
    if (shown.empty()) return platform.empty() ? "Unknown device" : std::string(platform);
    if (platform.empty()) return shown;
    return shown + std::string(kSeparator) + std::string(platform);
}

} // namespace qov::agent::relay
