// app/src/core/text_helpers.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::core {

// Small text helpers shared by many views. Pure functions, any thread; texts
// are UTF-8 and a "character" is one Unicode scalar value.

// A copy in which every invalid byte sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// "just now", "1 min ago", "5 mins ago", "3 hrs ago", "13 days ago",
// "2 weeks ago": the age of `then` at `now`; a future time is "just now".
std::string format_time_ago(std::chrono::system_clock::time_point then,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The same for whole seconds since 1970-01-01 UTC; 0 gives the empty text.
std::string format_epoch_ago(std::uint64_t epoch_secs,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace qov::core
