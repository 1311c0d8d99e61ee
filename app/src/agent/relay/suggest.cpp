// app/src/agent/relay/suggest.cpp
#include "app/src/agent/relay/suggest.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::relay {

namespace {
// Builds one JSON request from the directory, the typed text and the recent commands, sends it
// with the session's headers, and narrows the reply to a single string. Each check that fails ends
// in the same empty result, so a caller cannot tell a time-out from a refusal or a malformed
// answer.
constexpr std::chrono::seconds kSuggestTimeout{6};
}

std::optional<std::string> request_suggestion(const std::string& cwd, const std::string& partial,
                                              const std::vector<std::string>& recent) {
    nlohmann::ordered_json body;
    body["cwd"] = cwd;
    body["partial"] = partial;
    body["recent"] = recent;
    // With the default handler dump() throws on invalid UTF-8, which a path or half-typed text can
    // contain; `replace` writes U+FFFD instead.
    RelayRequest request{.method = RelayRequest::Method::Post,
                         .path = "/v1/suggest",
                         .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         .timeout = kSuggestTimeout};
    add_relay_auth(request.headers);
    const RelayResult<RelayReply> reply = relay_send(std::move(request));
    if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
    const nlohmann::json answer = platform::parse_json_bounded(reply->body);
    if (!answer.is_object()) return std::nullopt;
    const auto suggestion = answer.find("suggestion");
    // get<std::string>() throws on another type, so null or a number ends here; an empty string
    // passes and is returned as a suggestion.
    if (suggestion == answer.end() || !suggestion->is_string()) return std::nullopt;
    return suggestion->get<std::string>();
}

} // namespace qov::agent::relay
