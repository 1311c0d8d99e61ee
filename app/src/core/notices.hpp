// app/src/core/notices.hpp
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qov::core {

// The process-wide notice queue: one-line texts that any thread appends and
// the frame drains once per frame into toasts. Unbounded, first in first out;
// the lock is held for one append or one swap only.
void push_notice(std::string text);

// Every queued text in append order; leaves the queue empty.
std::vector<std::string> drain_notices();

// A notice that must not vanish with its toast (a warning at start-up, made
// before any window): the frame shows it and keeps it in the inbox.
void push_kept_notice(std::string text);
std::vector<std::string> drain_kept_notices();

} // namespace qov::core
