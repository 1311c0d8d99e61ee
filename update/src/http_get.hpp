// update/src/http_get.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"

namespace qov::update {

// One GET for the updater. Only https addresses are fetched, plain http only
// on this machine's loopback, and a redirect must lead to https: a
// downloaded program is run, so nothing on the way may swap it.

struct GetLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds whole;  // request to last byte
};

// A returned text stops the transfer and becomes its failure.
using StopText = std::optional<std::string>;
struct BodySink {
    // The final answer's status and announced length, before its first byte
    // (also for an empty body).
    std::function<StopText(long status, std::optional<std::uint64_t> length)> on_answer;
    std::function<StopText(std::string_view chunk)> on_chunk;
};

// The read size, download and hashing alike.
inline constexpr std::size_t kChunkBytes = 65'536;

// Failure detail: the sink's text, or the HTTP client's.
Result<void> http_get(const std::string& url, const GetLimits& limits, const BodySink& sink);

// https, or http to 127.0.0.1, [::1] or localhost.
bool is_allowed_address(std::string_view url);

} // namespace qov::update
