// app/src/core/slow_frame.cpp
#include "app/src/core/slow_frame.hpp"

#include <cstdio>

#include "app/src/crash/crash_report.hpp"
#include "app/src/core/environment.hpp"

namespace qov::app {
namespace {

thread_local std::string t_frame_phase;

} // namespace

void set_frame_phase(std::string_view phase) { t_frame_phase.assign(phase); }

std::optional<std::string> debug_log_path() {
    if (!env_var_not_blank("QOV_DEBUG_LOG")) return std::nullopt;
    return env_var("QOV_DEBUG_LOG");
}

std::string slow_frame_line(std::uint64_t ms, std::string_view phase, std::uint64_t tabs, std::uint64_t panes) {
    std::string line = "{\"event\":\"slow_frame\",\"ms\":" + std::to_string(ms) + ",\"phase\":\"";
    line += phase;
    line += "\",\"tabs\":" + std::to_string(tabs) + ",\"panes\":" + std::to_string(panes) + "}";
    return crash::redact_secrets(line);
}

void log_slow_frame(const FrameRecord& frame, std::chrono::steady_clock::time_point now) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - frame.started);
    if (elapsed < kSlowFrameThreshold) return;
    if (!debug_log_path()) return;
    const std::string line = slow_frame_line(static_cast<std::uint64_t>(elapsed.count()), t_frame_phase, frame.tabs,
                                             frame.panes) + "\n";
    const std::optional<std::string> path = debug_log_path();  // it may have changed meanwhile
    if (!path) return;
    std::FILE* file = std::fopen(path->c_str(), "a");
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

} // namespace qov::app
