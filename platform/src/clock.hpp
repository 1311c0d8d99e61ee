// platform/src/clock.hpp
#pragma once
#include <atomic>
#include <chrono>

namespace qov::platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// The seam for logic that depends on elapsed time (detection cadence, toast
// lifetimes, settle rules): production code takes a Clock, tests a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
};

// The process's monotonic clock.
const Clock& steady_clock();

// A clock that only moves when told to; safe to read from any thread.
class ManualClock final : public Clock {
public:
    SteadyTime now() const override { return SteadyTime(std::chrono::nanoseconds(ticks_.load())); }
    void advance(std::chrono::nanoseconds by) { ticks_ += by.count(); }

private:
    std::atomic<std::int64_t> ticks_{0};
};

} // namespace qov::platform
