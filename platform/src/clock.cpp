/*
 * Supplies the process's steady clock as one shared object and, independently of it, turns a day
 * count into a calendar date.
 */
#include "platform/src/clock.hpp"

namespace qov::platform {

namespace {
class SystemSteadyClock final : public Clock {
public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
};
} // namespace

// Howard Hinnant's days_from_civil inverse, over 400-year eras.
CivilDate civil_from_days(std::int64_t days) {
    // Counts from 0000-03-01, so a leap day falls at the end of its year. Day 0 gives era 4, yoe
    // 369, doy 306, mp 10: 1970-01-01.
    const std::int64_t z = days + 719468;
    // Rounds down for negative z, which keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilDate date;
    date.day = doy - (153 * mp + 2) / 5 + 1;
    date.month = mp < 10 ? mp + 3 : mp - 9;
    date.year = static_cast<std::int64_t>(yoe) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

const Clock& steady_clock() {
    static const SystemSteadyClock clock;
    return clock;
}

} // namespace qov::platform
