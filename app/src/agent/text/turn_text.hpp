// app/src/agent/text/turn_text.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qov::agent::text {

// Small text helpers of the turn engine. Pure, any thread.

// A path as text for the model or the relay, with invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Token counts up to 999 as they are, then "12.3k", and from a million
// "1.0M".
std::string format_token_count(std::uint64_t count);

// Of an answer (or its reasoning) the panel lays out at most this much: while
// it streams in, as every frame lays it out again, and once it is done.
inline constexpr std::size_t kStreamedShownBytes = 64 * 1024;
inline constexpr std::size_t kLongestShownAnswerBytes = 1024 * 1024;

// What the panel lays out of a long answer: its last `bytes` at most, from a
// line's start when that part holds a line break, else from a character
// boundary, so that a flood never makes a frame lay out megabytes.
// `skipped` bytes come before it.
struct StreamedTail {
    std::size_t skipped = 0;
    std::string_view shown;
};
StreamedTail streamed_tail(std::string_view text, std::size_t bytes);
// The part of an answer the panel shows, streaming or done.
StreamedTail shown_answer(std::string_view text, bool is_done);
// "… 11.7 MB above, kept with the conversation"
std::string streamed_tail_note(std::size_t skipped);

} // namespace qov::agent::text
