// app/src/core/slow_frame.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qov::core {

// With QOV_DEBUG_LOG naming a file, one JSON line is appended to it for every
// frame that took 250 ms or more. UI thread; every failure is silent.

constexpr std::chrono::milliseconds kSlowFrameThreshold{250};

struct FrameRecord {
    std::uint64_t tabs = 0;
    std::uint64_t panes = 0;
    std::chrono::steady_clock::time_point started;
};

// The frame enters `phase` ("frame_start", "central_panel", …) at `now`; the
// phase it was in ends there. It must stay a plain word, it is written
// unescaped.
void set_frame_phase(std::string_view phase,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// QOV_DEBUG_LOG when it is set and not blank (untrimmed), else none.
std::optional<std::string> debug_log_path();

// What one slow frame's line says: when it ended, how long it took, and the
// phase that took longest in it.
struct SlowFrame {
    std::chrono::system_clock::time_point ended;
    std::uint64_t ms = 0;
    std::string_view phase;
    std::uint64_t phase_ms = 0;
    std::uint64_t tabs = 0;
    std::uint64_t panes = 0;
};

// {"event":"slow_frame","time":"2024-05-01T09:30:00.250Z","ms":…,"phase":"…",
// "phase_ms":…,"tabs":…,"panes":…} (UTC, milliseconds) after the redaction
// of secrets; no trailing newline.
std::string slow_frame_line(const SlowFrame& frame);

// Ends the frame's phases at `now`. Below the threshold this costs nothing
// more: no environment read, no allocation.
void log_slow_frame(const FrameRecord& frame,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
                    std::chrono::system_clock::time_point wall_now = std::chrono::system_clock::now());

} // namespace qov::core
