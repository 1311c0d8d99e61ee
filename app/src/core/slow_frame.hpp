// app/src/core/slow_frame.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qov::app {

// With QOV_DEBUG_LOG naming a file, one JSON line is appended to it for every
// frame that took 250 ms or more. UI thread; every failure is silent.

constexpr std::chrono::milliseconds kSlowFrameThreshold{250};

struct FrameRecord {
    std::uint64_t tabs = 0;
    std::uint64_t panes = 0;
    std::chrono::steady_clock::time_point started;
};

// The phase the frame entered last on this thread ("frame_start",
// "central_panel", …); it must stay a plain word, it is written unescaped.
void set_frame_phase(std::string_view phase);

// QOV_DEBUG_LOG when it is set and not blank (untrimmed), else none.
std::optional<std::string> debug_log_path();

// {"event":"slow_frame","ms":…,"phase":"…","tabs":…,"panes":…} after the
// redaction of secrets; no trailing newline.
std::string slow_frame_line(std::uint64_t ms, std::string_view phase, std::uint64_t tabs, std::uint64_t panes);

// Below the threshold this costs one clock reading: no environment read, no
// allocation.
void log_slow_frame(const FrameRecord& frame,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

} // namespace qov::app
