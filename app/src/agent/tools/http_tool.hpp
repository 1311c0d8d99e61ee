// app/src/agent/tools/http_tool.hpp
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/turn_records.hpp"

namespace qov::agent::tools {

// The agent's http_request tool: one HTTP or HTTPS request from this machine.
// Requests to local hosts go out without asking; others need the user's
// approval first (the turn engine asks). Failures are texts in angle brackets.

// Either a refusal text, or whether the host is remote. Pure, any thread
// (the agent panel checks clicked links with it on the UI thread).
struct HttpUrlCheck {
    std::optional<std::string> refusal{};
    bool is_remote = true;
};

// Local means the host, as written and as libcurl's own parser reads the
// URL, is "localhost", "0.0.0.0", "::1", a numeric "127." address or ends
// with ".localhost". Where the two reads differ the host is remote, so
// "http://localhost\@evil.example/" needs approval.
HttpUrlCheck check_http_url(std::string_view url);

inline constexpr std::chrono::milliseconds kHttpDefaultTimeout{15000};

struct HttpToolRequest {
    std::string url{};     // sent as given (not trimmed)
    std::string method{};  // upper-cased; must be an HTTP token
    nlohmann::json headers{};  // string members of an object, by name
    std::optional<std::string> body{};
    std::chrono::milliseconds timeout = kHttpDefaultTimeout;  // clamped to 100 ms … 120 s
};

// "HTTP <status>[  content-type: <type>]\n<body>", the body cut at 24,000
// characters. Blocks for the whole exchange; worker threads only; any number
// at once (one shared client). A local request follows its redirects only
// while they stay local, so approval cannot be skipped through one. Any
// status is an answer; a request that got none (a bad method or header, no
// connection, a time-out) is Failed.
turn::ToolAnswer exec_http_request(const HttpToolRequest& request);

} // namespace qov::agent::tools
