// ui/src/repaint.hpp
#pragma once
#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/src/clock.hpp"

namespace qov::ui {

// When the next frame is due. Requests made during a frame are collected
// here; the earliest wins. With no request the runner sleeps until input.
class RepaintSchedule {
public:
    void request_at(platform::SteadyTime when) { due_ = due_ ? std::min(*due_, when) : when; }
    std::optional<platform::SteadyTime> due() const { return due_; }
    // How long to sleep from `now`: none means "until input", zero "now".
    std::optional<std::chrono::nanoseconds> wait_from(platform::SteadyTime now) const {
        if (!due_) return std::nullopt;
        return std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(*due_ - now));
    }
    void clear() { due_.reset(); }

private:
    std::optional<platform::SteadyTime> due_;
};

} // namespace qov::ui
