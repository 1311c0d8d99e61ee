// app/src/agent/relay/http_status.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qov::agent::relay {

// The standard reason phrase of an HTTP status code ("Bad Gateway" for
// 502), none for a code without one. The one table for every relay caller.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// "502 Bad Gateway"; a code without a phrase gives "599 <unknown status code>".
std::string status_text(std::uint16_t status);

} // namespace qov::agent::relay
