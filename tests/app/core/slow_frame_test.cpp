/*
 * Checks how a slow frame becomes a JSON line with secrets cut out, and when that line reaches the
 * file named by QOV_DEBUG_LOG. A frame is played as set_frame_phase calls in time order, ended by
 * one log_slow_frame. That last call gets the counts and the end but no phases, so the phase state
 * is kept between the calls. The steady times are made up, so nothing sleeps.
 */
#include "app/src/core/slow_frame.hpp"

#include <gtest/gtest.h>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::core {
namespace {
using namespace std::chrono;

// 2023-11-14T22:13:20.250Z
const system_clock::time_point kWallTime = system_clock::time_point(seconds(1'700'000'000) + milliseconds(250));

TEST(SlowFrame, LineFormatWithRedaction) {
    SlowFrame frame{.ended = kWallTime, .ms = 250, .phase = "central_panel", .phase_ms = 240, .tabs = 2, .panes = 5};
    EXPECT_EQ(slow_frame_line(frame),
              R"({"event":"slow_frame","time":"2023-11-14T22:13:20.250Z","ms":250,"phase":"central_panel",)"
              R"("phase_ms":240,"tabs":2,"panes":5})");
    // A secret-like assignment runs to the next white space, so the rest of
    // the line goes with it.
    frame.phase = "token=abc123";
    EXPECT_EQ(slow_frame_line(frame),
              R"({"event":"slow_frame","time":"2023-11-14T22:13:20.250Z","ms":250,"phase":"[REDACTED])");
    // An e-mail address ends at the closing quote, so only the address is replaced and the fields
    // after it stay.
    frame.phase = "mail me@example.com";
    EXPECT_EQ(slow_frame_line(frame),
              R"({"event":"slow_frame","time":"2023-11-14T22:13:20.250Z","ms":250,"phase":"mail [REDACTED]",)"
              R"("phase_ms":240,"tabs":2,"panes":5})");
}

class SlowFrameLog : public test::TempDirTest {
protected:
    // The 3 and 4 come out as "tabs" and "panes" in the expected lines.
    FrameRecord frame_of(steady_clock::time_point start) { return FrameRecord{3, 4, start}; }
    test::ScopedEnv env;
};

// The line names the phase that ran longest, not the one the frame ended in.
TEST_F(SlowFrameLog, ThresholdAppendAndTheLongestPhase) {
    const auto log = temp / "frames.log";
    temp.write("frames.log", "earlier\n");
    env.set("QOV_DEBUG_LOG", log.string());
    const steady_clock::time_point start{};

    set_frame_phase("frame_start", start);
    // 249.9 ms is still under the limit and must leave the file as it was; it must not be rounded
    // up to 250 and logged.
    log_slow_frame(frame_of(start), start + microseconds(249'900), kWallTime);
    EXPECT_EQ(test::read_file(log), "earlier\n");

    set_frame_phase("frame_start", start);
    set_frame_phase("pane_loops", start + milliseconds(10));
    set_frame_phase("central_panel", start + milliseconds(1100));
    set_frame_phase("new_session_menu", start + milliseconds(1200));
    // The phases last 10, 1090, 100 and 34 ms, 1234 in all, so pane_loops is named although
    // new_session_menu was the last one set.
    log_slow_frame(frame_of(start), start + milliseconds(1234), kWallTime);

    set_frame_phase("frame_start", start);
    // The new frame has one phase of 300 ms. If times were carried over from the frame before,
    // pane_loops with its 1090 would win again.
    log_slow_frame(frame_of(start), start + milliseconds(300), kWallTime + seconds(1));
    EXPECT_EQ(test::read_file(log),
              "earlier\n"
              R"({"event":"slow_frame","time":"2023-11-14T22:13:20.250Z","ms":1234,"phase":"pane_loops",)"
              R"("phase_ms":1090,"tabs":3,"panes":4})"
              "\n"
              R"({"event":"slow_frame","time":"2023-11-14T22:13:21.250Z","ms":300,"phase":"frame_start",)"
              R"("phase_ms":300,"tabs":3,"panes":4})"
              "\n");
}

TEST_F(SlowFrameLog, BlankOrUnwritablePathWritesNothing) {
    const steady_clock::time_point start{};
    env.set("QOV_DEBUG_LOG", "   ");
    EXPECT_EQ(debug_log_path(), std::nullopt);
    log_slow_frame(frame_of(start), start + seconds(1));

    // The parent folders do not exist, and logging must not create them.
    env.set("QOV_DEBUG_LOG", (temp / "missing/dir/log").string());
    log_slow_frame(frame_of(start), start + seconds(1));
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}

} // namespace
} // namespace qov::core
