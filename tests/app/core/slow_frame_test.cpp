#include "app/src/core/slow_frame.hpp"

#include <gtest/gtest.h>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {
using namespace std::chrono;

TEST(SlowFrame, LineFormatWithRedaction) {
    EXPECT_EQ(slow_frame_line(250, "central_panel", 2, 5),
              R"({"event":"slow_frame","ms":250,"phase":"central_panel","tabs":2,"panes":5})");
    // A secret-like assignment runs to the next white space, so the rest of
    // the line goes with it.
    EXPECT_EQ(slow_frame_line(300, "token=abc123", 1, 1), R"({"event":"slow_frame","ms":300,"phase":"[REDACTED])");
    EXPECT_EQ(slow_frame_line(300, "mail me@example.com", 1, 1),
              R"({"event":"slow_frame","ms":300,"phase":"mail [REDACTED]","tabs":1,"panes":1})");
}

class SlowFrameLog : public test::TempDirTest {
protected:
    FrameRecord frame_of(steady_clock::time_point start) { return FrameRecord{3, 4, start}; }
    test::ScopedEnv env;
};

TEST_F(SlowFrameLog, ThresholdAndAppend) {
    const auto log = temp / "frames.log";
    temp.write("frames.log", "earlier\n");
    env.set("QOV_DEBUG_LOG", log.string());
    const steady_clock::time_point start{};
    set_frame_phase("frame_start");

    log_slow_frame(frame_of(start), start + microseconds(249'900));
    EXPECT_EQ(test::read_file(log), "earlier\n");
    log_slow_frame(frame_of(start), start + milliseconds(250));
    set_frame_phase("new_session_menu");
    log_slow_frame(frame_of(start), start + milliseconds(1234));
    EXPECT_EQ(test::read_file(log),
              "earlier\n"
              R"({"event":"slow_frame","ms":250,"phase":"frame_start","tabs":3,"panes":4})"
              "\n"
              R"({"event":"slow_frame","ms":1234,"phase":"new_session_menu","tabs":3,"panes":4})"
              "\n");
}

TEST_F(SlowFrameLog, BlankOrUnwritablePathWritesNothing) {
    const steady_clock::time_point start{};
    env.set("QOV_DEBUG_LOG", "   ");
    EXPECT_EQ(debug_log_path(), std::nullopt);
    log_slow_frame(frame_of(start), start + seconds(1));

    env.set("QOV_DEBUG_LOG", (temp / "missing/dir/log").string());
    log_slow_frame(frame_of(start), start + seconds(1));
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}

} // namespace
} // namespace qov::app
