// tests/app/pane/run_loop_test.cpp
#include "app/src/pane/run_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>
#include <mutex>

#include "app/src/core/background.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/run_command.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane {
namespace {

using namespace std::chrono_literals;

// Records every detection it is asked for; a gate, when set, holds each run
// until the test opens it.
struct FakeDetector {
    std::mutex mutex;
    std::vector<std::optional<project::ProjectLanguages>> previous;
    std::shared_future<void> gate;
    std::string branch = "main";

    ProjectDetector detector() {
        return [this](const std::filesystem::path& dir, const std::optional<std::string>& node,
                      const std::optional<project::ProjectLanguages>& prev) {
            std::shared_future<void> wait;
            project::ProjectLanguages found{dir};
            {
                std::lock_guard lock(mutex);
                previous.push_back(prev);
                wait = gate;
                found.git = project::GitInfo{branch};
            }
            if (wait.valid()) wait.wait();
            if (node) found.node = project::NodeInfo{*node, {*node}};
            return found;
        };
    }
    std::size_t runs() {
        std::lock_guard lock(mutex);
        return previous.size();
    }
    // The detection thread records its call a moment after it starts.
    std::size_t runs_after_start(std::size_t expected) {
        auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
        while (runs() < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        return runs();
    }
};

// Counts the wakes background work asks of the window while it lives.
struct WakeCounter {
    std::atomic<int> count = 0;
    WakeCounter() { core::set_repaint_waker([this] { ++count; }); }
    ~WakeCounter() { core::set_repaint_waker({}); }
    bool reach(int wanted) {
        const auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
        while (count.load() < wanted && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        return count.load() >= wanted;
    }
};

bool wait_for_screen(InteractiveRun& run, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(run.session.terminal->mutex);
            if (shell::screen_text(run.session.terminal->terminal.grid).find(text) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("SHELL", "/bin/sh");
        ctx_.clock = &clock_;
        ctx_.detector = fake_.detector();
        pane_ = app::new_pane(0);
        pane_.cwd = dir_.path();
        pane_.last_detect = clock_.now();
    }
    void frame() {
        ctx_.repaint_after.reset();
        pane_run_loop(pane_, ctx_, std::nullopt);
    }
    // Frames until the running detection has delivered.
    void until_detected() {
        auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
        while (pane_.project_rx && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            frame();
        }
        ASSERT_FALSE(pane_.project_rx);
    }

    test::ScopedEnv env_;
    test::TempDir dir_;
    platform::ManualClock clock_;
    FakeDetector fake_;
    FrameContext ctx_;
    Pane pane_;
};

TEST_F(RunLoop, DetectionCadence) {
    frame();  // a new pane asks for a detection at once, without a previous result
    ASSERT_EQ(fake_.runs_after_start(1), 1u);
    EXPECT_FALSE(fake_.previous[0]);
    until_detected();
    ASSERT_TRUE(pane_.project);
    ASSERT_TRUE(pane_.project->git);
    EXPECT_EQ(pane_.project->git->branch, "main");

    frame();
    EXPECT_EQ(ctx_.repaint_after, 3000ms);
    clock_.advance(3s);  // exactly three seconds still waits
    frame();
    EXPECT_EQ(fake_.runs(), 1u);
    clock_.advance(1ns);
    frame();
    ASSERT_EQ(fake_.runs_after_start(2), 2u);
    EXPECT_TRUE(fake_.previous[1]) << "the periodic detection passes the previous result";
    until_detected();
}

// The window draws again for a detection only when its result changes what
// the pane shows: a detection that finds the same asks for no frame, wakes
// none, and none polls for it while it runs.
TEST_F(RunLoop, ADetectionThatFindsTheSameAsksNoFrame) {
    WakeCounter wakes;
    const auto take_detection = [&] {
        until_detected();
        return ctx_.repaint_after;
    };
    frame();
    EXPECT_EQ(take_detection(), 0ms) << "the first result shows at once";
    ASSERT_TRUE(wakes.reach(1)) << "a changed result wakes the window";

    std::promise<void> open;
    fake_.gate = open.get_future().share();
    clock_.advance(3s + 1ns);
    frame();
    ASSERT_EQ(fake_.runs_after_start(2), 2u);
    frame();
    EXPECT_EQ(ctx_.repaint_after, 3000ms) << "a running detection is not polled";
    open.set_value();
    EXPECT_EQ(take_detection(), 3000ms) << "the same result asks for no frame";
    EXPECT_EQ(wakes.count.load(), 1);

    std::promise<void> open_slow;
    {
        std::lock_guard lock(fake_.mutex);
        fake_.branch = "topic";
        fake_.gate = open_slow.get_future().share();
    }
    clock_.advance(3s + 1ns);
    frame();
    ASSERT_EQ(fake_.runs_after_start(3), 3u);
    clock_.advance(5s);
    frame();
    EXPECT_EQ(ctx_.repaint_after, 3000ms) << "nor one slower than the interval";
    open_slow.set_value();
    EXPECT_EQ(take_detection(), 0ms) << "a changed result shows at once";
    EXPECT_EQ(pane_.project->git->branch, "topic");
    EXPECT_TRUE(wakes.reach(2));
}

TEST_F(RunLoop, FinishedCommandRequestsDetectionAfterTheRunningOne) {
    std::promise<void> open;
    fake_.gate = open.get_future().share();
    frame();  // detection 1 starts and is held
    ASSERT_EQ(fake_.runs_after_start(1), 1u);

    ASSERT_EQ(submit_prompt_command(pane_, "true", ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_TRUE(pane_.detect_project);
    EXPECT_EQ(fake_.runs(), 1u) << "one detection per pane at a time";

    open.set_value();
    until_detected();  // the call that takes the result starts nothing yet
    EXPECT_EQ(fake_.runs(), 1u);
    frame();
    ASSERT_EQ(fake_.runs_after_start(2), 2u);
    EXPECT_FALSE(fake_.previous[1]) << "a requested detection starts without a previous result";
}

// Nine panes of one folder ask while a detection of it is held: they share
// it or the one run after it, rather than running git nine times.
TEST_F(RunLoop, PanesOfOneFolderShareTheirOverlappingDetections) {
    std::promise<void> open;
    fake_.gate = open.get_future().share();
    std::vector<Pane> panes;
    for (std::uint64_t id = 1; id <= 9; ++id) {
        panes.push_back(app::new_pane(id));
        panes.back().cwd = dir_.path();
    }
    for (Pane& pane : panes) pane_run_loop(pane, ctx_, std::nullopt);
    ASSERT_GE(fake_.runs_after_start(1), 1u);
    open.set_value();
    const auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    const auto all_detected = [&] {
        return std::all_of(panes.begin(), panes.end(), [](const Pane& p) { return p.project.has_value(); });
    };
    while (!all_detected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        for (Pane& pane : panes) pane_run_loop(pane, ctx_, std::nullopt);
    }
    ASSERT_TRUE(all_detected());
    for (const Pane& pane : panes) EXPECT_EQ(pane.project->directory, dir_.path());
    EXPECT_LE(fake_.runs(), 2u);
}

// A real progress bar in a real pseudo-terminal: each state shows in the
// running block as it arrives, overwriting the last one in its colour, and
// the agent reads the bar as it ended.
TEST_F(RunLoop, ProgressBarShowsLiveAndOverwritten) {
    const std::string script =
        "import sys\n"
        "for n in (10, 55, 100):\n"
        "    print('\\r\\x1b[32mget ' + str(n) + '%\\x1b[0m', end='', flush=True)\n"
        "    sys.stdin.readline()\n"
        "print('\\ndone')\n";
    dir_.write("bar.py", script);
    ASSERT_EQ(run_command_in_pane(pane_, "stty -echo; python3 bar.py", ctx_), RunOutcome::Started);
    const std::uint64_t id = pane_.running_block;
    auto shown = [&] {
        const shell::StyledLines lines = shell::block_lines(pane_.blocks.back());
        return lines.empty() ? std::string() : std::string(lines.back().text);
    };
    for (const char* state : {"get 10%", "get 55%", "get 100%"}) {
        SCOPED_TRACE(state);
        auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
        while (shown() != state && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(shown(), state);
        const shell::StyledLines lines = shell::block_lines(pane_.blocks.back());
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.back().spans.front().fg, 3u);
        EXPECT_EQ(pane_.blocks.back().status, shell::BlockStatus::Running);
        shell::pty_write(*pane_.session, "\n");
    }
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    ASSERT_EQ(pane_.blocks.back().id, id);
    EXPECT_EQ(pane_.blocks.back().exit_code, 0);
    EXPECT_EQ(read_pane_output(pane_), "$ stty -echo; python3 bar.py\nget 100%\ndone");
}

std::vector<std::string> block_texts(const shell::Block& block) {
    std::vector<std::string> out;
    for (const shell::StyledLine& line : shell::block_lines(block)) out.emplace_back(line.text);
    return out;
}

// Three bars drawn, then redrawn in place (cursor up three rows, each row
// erased to its end) one byte at a time, as pip, cargo and docker draw them.
TEST_F(RunLoop, MultiBarProgressShowsOnlyItsCurrentRows) {
    const std::string script =
        "import sys, time\n"
        "def put(text):\n"
        "    for c in text:\n"
        "        sys.stdout.write(c); sys.stdout.flush()\n"
        "put('fetching\\n')\n"
        "for step in (1, 2, 3):\n"
        "    if step > 1: put('\\x1b[3A')\n"
        "    for bar in range(3):\n"
        "        put('\\r\\x1b[32mlayer' + str(bar) + '\\x1b[0m ' + '#' * (step * 4) + '\\x1b[K\\n')\n"
        "    if step == 2: sys.stdin.readline()\n"
        "put('done\\n')\n";
    dir_.write("bars.py", script);
    ASSERT_EQ(run_command_in_pane(pane_, "stty -echo; python3 bars.py", ctx_), RunOutcome::Started);
    const std::vector<std::string> halfway{"fetching", "layer0 ########", "layer1 ########", "layer2 ########"};
    auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (block_texts(pane_.blocks.back()) != halfway && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(block_texts(pane_.blocks.back()), halfway) << "while it runs, the bars stand in place";
    shell::pty_write(*pane_.session, "\n");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(block_texts(pane_.blocks.back()),
              (std::vector<std::string>{"fetching", "layer0 ############", "layer1 ############", "layer2 ############",
                                        "done"}));
    EXPECT_EQ(shell::block_lines(pane_.blocks.back())[1].spans.front().fg, 3u);
}

// The listing tmux gives for the same names at the same width.
std::vector<std::string> tmux_listing(const std::filesystem::path& dir, int width) {
    const std::string socket = "qov-ls-" + std::to_string(::getpid());
    const std::string tmux = "tmux -u -L " + socket + " -f /dev/null ";
    const std::string start = tmux + "new-session -d -x " + std::to_string(width) + " -y 20 \"cd '" + dir.string() +
                              "' && LC_ALL=C.UTF-8 ls -C; sleep 60\"";
    EXPECT_EQ(std::system(start.c_str()), 0);
    std::vector<std::string> rows;
    auto deadline = std::chrono::steady_clock::now() + test::kCommandDeadline;
    while (rows.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        FILE* pipe = ::popen((tmux + "capture-pane -p").c_str(), "r");
        if (pipe == nullptr) break;
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) rows.push_back(line);
        }
    }
    std::system((tmux + "kill-server").c_str());
    return rows;
}

TEST_F(RunLoop, ListingOfWideNamesMatchesTheTerminalsColumns) {
    for (const char* name : {"日本語.txt", "a", "中文目录", "emoji😀.md", "readme", "한국어", "x.cpp", "漢字テスト"})
        dir_.write(name, "");
    env_.set("LC_ALL", "C.UTF-8");
    pane_.output_columns = 40;
    ASSERT_EQ(run_command_in_pane(pane_, "ls -C", ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    std::vector<std::string> shown;
    for (std::string line : block_texts(pane_.blocks.back())) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        shown.push_back(line);
    }
    const std::vector<std::string> expected = tmux_listing(dir_.path(), 40);
    ASSERT_GT(expected.size(), 1u) << "ls should need several rows at 40 columns";
    EXPECT_EQ(shown, expected);
}

TEST_F(RunLoop, DurationIsTheCommandsOwnRunTime) {
    ASSERT_EQ(run_command_in_pane(pane_, "sleep 0.3", ctx_), RunOutcome::Started);
    clock_.advance(std::chrono::minutes(5));  // frames may come late; the run time does not follow them
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    ASSERT_TRUE(pane_.blocks.back().duration_ms);
    EXPECT_GE(*pane_.blocks.back().duration_ms, 300u);
    EXPECT_LT(*pane_.blocks.back().duration_ms, 300'000u);
}

TEST_F(RunLoop, InteractiveRunStoresOnlyItsFinalScreen) {
    // Stays live until it reads a line, so the first frame sees a running program.
    ASSERT_EQ(run_command_in_pane(pane_, test::fake_program(dir_, "htop", "printf 'one\\ntwo'; read -r line"), ctx_), RunOutcome::Started);
    ASSERT_TRUE(pane_.interactive);
    EXPECT_FALSE(pane_.session);
    frame();
    ASSERT_TRUE(pane_.interactive);
    EXPECT_GE(ctx_.repaint_after.value_or(1h), 1s) << "a live program asks for no frame on a clock: its output wakes the window";
    ASSERT_TRUE(wait_for_screen(*pane_.interactive, "two"));
    shell::pty_write(pane_.interactive->session, "\r");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(pane_.blocks[0].output, "one\ntwo\n");
    EXPECT_EQ(pane_.blocks[0].status, shell::BlockStatus::Succeeded);

    ASSERT_EQ(run_command_in_pane(pane_, test::fake_program(dir_, "less", "exit 4"), ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_EQ(pane_.blocks[1].output, "") << "a blank screen stores nothing";
    EXPECT_EQ(pane_.blocks[1].exit_code, 4);
}

// Keys typed as a full-screen program quits, which it never read, are the
// next prompt input: a line break stays one, Backspace edits, an arrow key
// is dropped, and nothing runs until the user presses Enter.
TEST_F(RunLoop, KeysTheQuittingProgramNeverReadReachThePrompt) {
    ASSERT_EQ(run_command_in_pane(pane_, test::fake_program(dir_, "less", "stty raw -echo; printf ready; sleep 0.5"), ctx_),
              RunOutcome::Started);
    ASSERT_TRUE(wait_for_screen(*pane_.interactive, "ready"));
    shell::pty_write(pane_.interactive->session, "echo typed > after\rech\x1b[Aoo x\x7f");
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "after"));
    EXPECT_EQ(pane_.blocks.size(), 1u);
    EXPECT_EQ(pane_.prompt, "echo typed > after\nechoo ");
}

TEST_F(RunLoop, ReplacedInteractiveRunIsFinished) {
    ASSERT_EQ(run_command_in_pane(pane_, test::fake_program(dir_, "vim", "printf first; sleep 30"), ctx_), RunOutcome::Started);
    ASSERT_TRUE(wait_for_screen(*pane_.interactive, "first"));
    ASSERT_EQ(run_command_in_pane(pane_, test::fake_program(dir_, "vim", "printf second; sleep 30"), ctx_), RunOutcome::Started);
    ASSERT_EQ(pane_.blocks.size(), 2u);
    EXPECT_EQ(pane_.blocks[0].output, "first\n");
    EXPECT_EQ(pane_.blocks[0].exit_code, -1);
    EXPECT_EQ(pane_.interactive->block_id, pane_.blocks[1].id);
    EXPECT_EQ(pane_.blocks[1].status, shell::BlockStatus::Running);
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A flood runs at the command's own pace while no frame takes any of it (a
// busy or hidden window), and what waits for the frame stays bounded; the
// frame after it shows the block's newest output, whole to its last line.
TEST_F(RunLoop, AFloodRunsAheadOfTheFramesInBoundedMemory) {
    const std::filesystem::path marker = dir_.path() / "flooded";
    const std::string flood = "yes 'a line of a flood, long enough to look like a build log' | head -n 1800000; "
                              "touch '" + marker.string() + "'; echo END";
    const std::size_t before = resident_bytes();
    std::size_t peak = before;
    ASSERT_EQ(run_command_in_pane(pane_, flood, ctx_), RunOutcome::Started);
    // 100 MB through the pty: a loaded machine gives the reader little time.
    auto deadline = std::chrono::steady_clock::now() + 4 * test::kCommandDeadline;
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, resident_bytes());
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(marker)) << "the command waited for the frames";
    EXPECT_LT(peak - before, 40u << 20) << "the flood piled up in memory";
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    const shell::Block& block = pane_.blocks.back();
    EXPECT_TRUE(block.truncated);
    EXPECT_LE(block.output.size(), shell::MAX_BLOCK_OUTPUT + 100);
    const std::string shown = read_pane_output(pane_);
    EXPECT_TRUE(shown.ends_with("build log\nEND")) << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 40));
    EXPECT_EQ(block.exit_code, 0);
}

// Output taken in large chunks reaches the block whole and in order, every
// byte once, however the chunks fell.
TEST_F(RunLoop, AFloodReachesTheBlockWholeAndInOrder) {
    ASSERT_EQ(run_command_in_pane(pane_, "seq 1 120000", ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    std::string expected;
    for (int n = 1; n <= 120000; ++n) expected += std::to_string(n) + '\n';
    const shell::Block& block = pane_.blocks.back();
    ASSERT_FALSE(block.truncated);
    const std::string shown = shell::block_plain_text(block);
    EXPECT_TRUE(shown == expected) << shown.size() << " bytes shown of " << expected.size();
}

// The feeder finishes a flood's block itself, so the frame at the end only
// swaps it in: the block comes closed, whole to its last line, and equal to
// the same output closed on the UI thread.
TEST_F(RunLoop, AFloodsBlockComesFinishedFromTheFeeder) {
    const std::string flood = "for n in 1 2 3; do printf '\\033[32mstep %s\\033[0m\\r' $n; done; echo; "
                              "yes 'a line of a flood, long enough to look like a build log' | head -n 60000; "
                              "printf '\\033[1;31mlast\\033[0m line\\n'";
    ASSERT_EQ(run_command_in_pane(pane_, flood, ctx_), RunOutcome::Started);
    ASSERT_TRUE(test::pump_until_idle(pane_, ctx_));
    const shell::Block& block = pane_.blocks.back();
    EXPECT_EQ(block.exit_code, 0);
    EXPECT_TRUE(block.output_closed);
    EXPECT_TRUE(block.truncated);
    const shell::StyledLines lines = shell::block_lines(block);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "step 3");
    EXPECT_EQ(lines.back().text, "last line");
    EXPECT_EQ(lines.back().spans.front().fg, 2u);
    shell::Block on_ui_thread = block;
    on_ui_thread.output_closed = false;
    shell::finish_block(on_ui_thread, 0, clock_);
    EXPECT_TRUE(shell::block_lines(on_ui_thread) == lines);
    EXPECT_EQ(shell::block_plain_text(on_ui_thread), shell::block_plain_text(block));
}

TEST_F(RunLoop, AgentDirectoryChangeAndDetailsFlag) {
    std::filesystem::create_directory(dir_ / "src");
    pane_.agent = agent::session::new_agent_session(pane_.cwd, std::nullopt, pane_.id);
    pane_.agent->pending_cd = "cd src";
    pane_.detect_project = false;
    pane_.project_rx.reset();
    pane_run_loop(pane_, ctx_, 0);
    EXPECT_EQ(pane_.cwd, std::filesystem::canonical(dir_ / "src"));
    EXPECT_TRUE(pane_.detect_project);
    EXPECT_FALSE(pane_.agent->pending_cd);
    EXPECT_TRUE(pane_.agent->details_open);
    pane_run_loop(pane_, ctx_, 5);
    EXPECT_FALSE(pane_.agent->details_open);
}

} // namespace
} // namespace qov::pane
