#include "platform/src/clock.hpp"

namespace qov::platform {

namespace {
class SystemSteadyClock final : public Clock {
public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
};
} // namespace

const Clock& steady_clock() {
    static const SystemSteadyClock clock;
    return clock;
}

} // namespace qov::platform
