// app/src/core/slow_frame.cpp
#include "app/src/core/slow_frame.hpp"

#include <cstdio>
#include <ctime>

#include "app/src/crash/crash_report.hpp"
#include "app/src/core/environment.hpp"

namespace qov::core {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The phases of the frame on this thread so far: the one it is in and the
// longest that ended. The strings keep their room from frame to frame.
struct FramePhases {
    // Means something only while has_current is true; ending a phase leaves the old name in place.
    std::string current;
    SteadyTime current_since{};
    std::string longest;
    std::chrono::steady_clock::duration longest_took{};
    bool has_current = false;

    // Does nothing when no phase is open, so a repeated call cannot count the same span twice.
    void end_current(SteadyTime now) {
        if (!has_current) return;
        const auto took = now - current_since;
        // The empty test lets a first phase of zero length be named. On a tie the earlier phase
        // stays: of 20, 180 and 180 ms the first 180 is kept. Separate visits to one phase are not
        // added up.
        if (longest.empty() || took > longest_took) {
            longest.assign(current);
            longest_took = took;
        }
        has_current = false;
    }
    // current_since may keep its old value, since has_current guards its use.
    void clear() {
        current.clear();
        longest.clear();
        longest_took = {};
        has_current = false;
    }
};

// Each thread has its own record, so no lock is needed, but phases set on another thread do not
// reach this thread's line.
thread_local FramePhases t_phases;

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // A negative span becomes 0 instead of wrapping to a huge unsigned number.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::string utc_text(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Appends at the terminator strftime wrote: 1714555800250 ms gives "2024-05-01T09:30:00" and
    // then ".250Z".
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(((ms % 1000) + 1000) % 1000));
    return text;
}

} // namespace

void set_frame_phase(std::string_view phase, SteadyTime now) {
    // Must come before the assign, because it copies the old name. Both steps use the same `now`,
    // so phases meet without a gap.
    t_phases.end_current(now);
    t_phases.current.assign(phase);
    t_phases.current_since = now;
    t_phases.has_current = true;
}

std::optional<std::string> debug_log_path() {
    if (!env_var_not_blank("QOV_DEBUG_LOG")) return std::nullopt;
    return env_var("QOV_DEBUG_LOG");
}

std::string slow_frame_line(const SlowFrame& frame) {
    std::string line = "{\"event\":\"slow_frame\",\"time\":\"" + utc_text(frame.ended) +
                       "\",\"ms\":" + std::to_string(frame.ms) + ",\"phase\":\"";
    line += frame.phase;
    line += "\",\"phase_ms\":" + std::to_string(frame.phase_ms) + ",\"tabs\":" + std::to_string(frame.tabs) +
            ",\"panes\":" + std::to_string(frame.panes) + "}";
    // Redaction runs over the finished line, so the phase name is covered too.
    return crash::redact_secrets(line);
}

void log_slow_frame(const FrameRecord& frame, SteadyTime now, std::chrono::system_clock::time_point wall_now) {
    t_phases.end_current(now);
    const auto elapsed = now - frame.started;
    // Exactly 250 ms counts as slow. The time is tested first, so quick frames skip the
    // environment read.
    if (elapsed < kSlowFrameThreshold || !debug_log_path()) {
        // Without this the longest phase of a quick frame would carry over into the next one.
        t_phases.clear();
        return;
    }
    // SlowFrame only views the longest phase's name, so the line has to be built before the clear
    // below.
    const std::string line = slow_frame_line({.ended = wall_now,
                                              .ms = whole_ms(elapsed),
                                              .phase = t_phases.longest,
                                              .phase_ms = whole_ms(t_phases.longest_took),
                                              .tabs = frame.tabs,
                                              .panes = frame.panes}) + "\n";
    t_phases.clear();
    const std::optional<std::string> path = debug_log_path();  // it may have changed meanwhile
    if (!path) return;
    // Append mode keeps earlier lines and creates a missing file, but not a missing folder.
    std::FILE* file = std::fopen(path->c_str(), "a");
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

} // namespace qov::core
