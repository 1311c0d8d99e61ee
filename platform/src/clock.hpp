// platform/src/clock.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace qov::platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// The seam for logic that depends on elapsed time (detection cadence, toast
// lifetimes, settle rules): production code takes a Clock, tests a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
};

// The proleptic Gregorian date `days` days after 1970-01-01 (before it when
// negative); any 64-bit count, so years past 9999 stay right.
struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1;
};
CivilDate civil_from_days(std::int64_t days);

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
