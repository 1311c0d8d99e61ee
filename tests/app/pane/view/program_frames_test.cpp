// tests/app/pane/view/program_frames_test.cpp
// Real full-screen programs in a real pane, drawn by headless frames.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/src/pane/run_command.hpp"
#include "shell/src/grid.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/raster.hpp"
#include "app/src/widgets/theme.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::pane::view {
namespace {

using namespace std::chrono_literals;

std::string screen(pane::InteractiveRun& run) {
    std::lock_guard lock(run.session.terminal->mutex);
    return shell::screen_text(run.session.terminal->terminal.grid);
}

std::uint16_t grid_cols(pane::InteractiveRun& run) {
    std::lock_guard lock(run.session.terminal->mutex);
    return run.session.terminal->terminal.grid.cols;
}

// A listed program reads its view's size from its first byte: what it
// reads as it starts (stty size) is the size the view shows it at, so it
// never has to take a resize it may miss while starting.
TEST(ProgramFrames, AProgramStartsAtItsViewsSize) {
    qov::test::TempDir dir;
    const auto program = dir.write("htop", "#!/bin/sh\nstty size > started.txt\nsleep 30\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    app::test::Window w;
    w.frames(2);
    w.pane().cwd = dir.path();
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), "./htop", w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.pane().interactive) << "./htop is not taken for a listed program";
    const auto written = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(dir / "started.txt", error);
        return !error && size > 0;
    };
    ASSERT_TRUE(w.frames_until(written));
    w.frames(3);
    std::ifstream started(dir / "started.txt");
    std::size_t rows = 0, cols = 0;
    started >> rows >> cols;
    pane::InteractiveRun& run = *w.pane().interactive;
    EXPECT_EQ(cols, run.cols);
    EXPECT_EQ(rows, run.rows);
    EXPECT_EQ(cols, grid_cols(run)) << "the view resized the program after it started";
}

// vim draws over the banner, redraws at the new size when the pane is split,
// and takes a multi-line paste literally (no auto-indent, no mappings).
TEST(ProgramFrames, VimDrawsResizesAndTakesABracketedPaste) {
    qov::test::TempDir dir;
    const auto file = dir.write("notes.txt", "hello 中文 end\n");
    app::test::Window w;
    w.frames(2);
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), "vim -u NONE -N -i NONE -c 'set ai' " + file.string(), w.ctx),
              pane::RunOutcome::Started);
    ASSERT_TRUE(w.pane().interactive);
    EXPECT_FALSE(w.pane().interactive->has_output) << "the banner shows until vim draws";
    ASSERT_TRUE(w.frames_until([&] { return w.pane().interactive && w.pane().interactive->has_output &&
                                             screen(*w.pane().interactive).find("hello 中文 end") != std::string::npos; }));
    const std::size_t wide = w.pane().interactive->cols;
    EXPECT_EQ(grid_cols(*w.pane().interactive), wide) << "the grid has the size sent to the pseudo-terminal";

    w.pane().split_request = SplitDir::Right;
    w.frames(2);
    Pane& left = app::first_leaf(w.app.ws.tabs[0].root);
    ASSERT_TRUE(left.interactive);
    ASSERT_TRUE(w.frames_until([&] { return left.interactive->cols < wide; }));
    const std::size_t narrow = left.interactive->cols;
    // vim's ruler of the redrawn screen ends on the new last column.
    ASSERT_TRUE(w.frames_until([&] { return grid_cols(*left.interactive) == narrow &&
                                             screen(*left.interactive).find("hello 中文 end") != std::string::npos; }));

    w.app.ws.tabs[0].focused_pane = left.id;
    w.ui.type_text("O");
    w.frames(3);
    w.ui.set_clipboard("  first\n    second\nthird");
    w.press(ui::kCtrlShift, ImGuiKey_V);  // Ctrl+V is vim's own key
    w.frames(3);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.ui.type_text(":wq");
    w.frame();
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return !app::first_leaf(w.app.ws.tabs[0].root).interactive; }));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "  first\n    second\nthird\nhello 中文 end\n") << "the paste came in literally";
}

// The longest stretch of pixels on row y, in [x0, x1), that stand out from
// the row's most common colour.
int longest_lit_stretch(const qov::test::Picture& picture, int y, int x0, int x1) {
    std::map<ImU32, int> counts;
    for (int x = x0; x < x1; ++x) ++counts[picture.at(x, y)];
    const ImU32 ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first;
    int longest = 0, stretch = 0;
    for (int x = x0; x < x1; ++x) {
        stretch = qov::test::colour_distance(picture.at(x, y), ground) > 60 ? stretch + 1 : 0;
        longest = std::max(longest, stretch);
    }
    return longest;
}

// A program's underlined cells are underlined on its screen, and only they:
// one row holds an unbroken line as long as the ten underlined cells.
TEST(ProgramFrames, UnderlinedCellsAreUnderlinedOnTheScreen) {
    app::test::Window w;
    w.frames(2);
    ASSERT_EQ(pane::submit_prompt_command(
                  w.pane(), "printf '\\033[?1049h\\033[H\\033[4mUNDERLINED\\033[0m plain text'; sleep 30", w.ctx),
              pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return w.pane().interactive && w.pane().interactive->has_output &&
                                             screen(*w.pane().interactive).find("UNDERLINED") != std::string::npos; }));
    w.frames(2);
    float advance = 0;
    w.ui.frame([&](ui::Frame& f) {
        app::update_frame(w.app, f, w.ctx);
        advance = f.text_extent(ui::FontFamily::Monospace, 14, "M").x;
    });
    const qov::test::Picture picture = qov::test::rasterize(*ImGui::GetDrawData(), IM_COL32_BLACK);
    const Rect pane = w.pane().pane_rect;
    int longest = 0;
    for (int y = static_cast<int>(pane.min_y) + 1; y < static_cast<int>(pane.max_y) - 1; ++y)
        longest = std::max(longest, longest_lit_stretch(picture, y, static_cast<int>(pane.min_x) + 1,
                                                        static_cast<int>(pane.max_x) - 1));
    EXPECT_GE(longest, static_cast<int>(9.5f * advance));
    EXPECT_LE(longest, static_cast<int>(10.5f * advance)) << "the line runs on under the plain text";
}

// The most common colour inside the pane, one pixel in from its edges.
ImU32 pane_ground(const qov::test::Picture& picture, const Rect& pane) {
    std::map<ImU32, int> counts;
    for (int y = static_cast<int>(pane.min_y) + 1; y < static_cast<int>(pane.max_y) - 1; ++y)
        for (int x = static_cast<int>(pane.min_x) + 1; x < static_cast<int>(pane.max_x) - 1; ++x)
            ++counts[picture.at(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

// A reversed screen (a visual bell's flash) is painted inverted: the ground
// takes the text colour until the program sets it back.
TEST(ProgramFrames, AReversedScreenIsPaintedInverted) {
    qov::test::TempDir dir;
    const auto flag = dir.path() / "back";
    app::test::Window w;
    w.frames(2);
    ASSERT_EQ(pane::submit_prompt_command(w.pane(),
                                          "printf '\\033[?1049h\\033[HREVERSED\\033[?5h'; while [ ! -e " +
                                              flag.string() + " ]; do sleep 0.05; done; printf '\\033[?5l'; sleep 30",
                                          w.ctx),
              pane::RunOutcome::Started);
    auto reversed = [&] {
        if (!w.pane().interactive) return false;
        std::lock_guard lock(w.pane().interactive->session.terminal->mutex);
        return w.pane().interactive->session.terminal->terminal.grid.reverse_screen;
    };
    ASSERT_TRUE(w.frames_until([&] { return reversed() && screen(*w.pane().interactive).find("REVERSED") == 0; }));
    w.frames(2);
    const ImU32 text_colour = widgets::rgb(0xE1, 0xE1, 0xE1), ground = widgets::rgb(0x0C, 0x0C, 0x0C);
    EXPECT_LT(qov::test::colour_distance(
                  pane_ground(qov::test::rasterize(*ImGui::GetDrawData(), IM_COL32_BLACK), w.pane().pane_rect),
                  text_colour),
              10);
    std::ofstream(flag.string()) << "";
    ASSERT_TRUE(w.frames_until([&] { return !reversed(); }));
    w.frames(2);
    EXPECT_LT(qov::test::colour_distance(
                  pane_ground(qov::test::rasterize(*ImGui::GetDrawData(), IM_COL32_BLACK), w.pane().pane_rect),
                  ground),
              10);
}

} // namespace
} // namespace qov::pane::view
