// app/src/agent/relay/gzip.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qov::agent::relay {

// One gzip member (RFC 1952) of the bytes at the given deflate level.
std::string gzip_compress(std::string_view bytes, int level);

// The bytes of one gzip member; none when the input is not gzip, is cut
// short, or would inflate to more than `max_bytes` (decompression stops
// there, so a small bomb never grows in memory).
std::optional<std::string> gunzip(std::string_view compressed, std::size_t max_bytes);

} // namespace qov::agent::relay
