// app/src/agent/turn/leg_answer.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/src/fd.hpp"

namespace qov::agent::turn {

// A leg's answer as it streams in. Past kHeldAnswerBytes it goes on in an
// unnamed temporary file instead of memory: the transcript holds a flood's
// megabytes already, and the turn reads them back only when tool calls
// follow them. Where no file can be written it stays in memory. Turn thread.
inline constexpr std::size_t kHeldAnswerBytes = 1u << 20;

class LegAnswer {
public:
    void append(std::string_view piece);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool is_in_file() const { return file_.is_open(); }
    // The text while it is all in memory, else empty.
    std::string_view held() const { return file_.is_open() ? std::string_view() : held_; }
    // The whole text, moved out or read back from the file; the answer is
    // empty after it.
    std::string take();

private:
    std::string held_;  // all of it, or what follows the file's part
    platform::Fd file_;
    std::size_t written_ = 0;  // the file's part
    std::size_t size_ = 0;
    bool is_file_refused_ = false;  // no file could be written: memory holds it all
};

} // namespace qov::agent::turn
