// tests/app/pane/view/block_list_test.cpp
// The block list in whole headless frames: cards selected by a click, the
// filter bar opened from a card's button taking the keys, the right-click
// menu, and output selected with the mouse copied as plain text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "imgui_internal.h"

#include "app/src/pane/run_command.hpp"
#include "app/src/pane/view/block_output.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/raster.hpp"

namespace qov::pane::view {
namespace {

// The list's layout at the default font size of 15: rows of 14 points.
constexpr float kRow = 14;
constexpr float kCardPadX = 12, kCardPadY = 8, kCardGap = 6, kListMargin = 8;

shell::Block finished_block(const Pane& pane, std::uint64_t n, std::string command, std::string output, int code = 0) {
    shell::Block block;
    block.id = pane.id * kBlockIdsPerPane + n;
    block.command = std::move(command);
    block.cwd = "~";
    shell::push_output(block, output);
    shell::finish_block(block, code);
    return block;
}

struct BlockListWindow : app::test::Window {
    // The region of the pane's virtual list as the last frame left it.
    ImRect list_rect() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("/blocks_") != std::string_view::npos && w->Active) return w->Rect();
        ADD_FAILURE() << "no block list drawn";
        return {};
    }
    float advance() {
        float a = 0;
        ui.frame([&](ui::Frame& f) {
            update_frame(app, f, ctx);
            a = f.text_extent(ui::FontFamily::Monospace, kRow, "M").x;
        });
        return a;
    }
    // Character `column` of output row `row` of the last card, which holds
    // `rows` rows; the list keeps it at the bottom.
    ImVec2 last_card_char(std::size_t rows, std::size_t row, std::size_t column) {
        const ImRect list = list_rect();
        const float rows_top = list.Max.y - kCardGap - kCardPadY - static_cast<float>(rows) * kRow;
        return ImVec2(list.Min.x + kListMargin + kCardPadX + advance() * (column + 0.3f),
                      rows_top + kRow * (row + 0.5f));
    }
    void press_at(ImVec2 at, bool right = false) {
        ui.mouse_move(at);
        frame();
        if (right) {
            ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
            frame();
            ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
            frame();
        } else {
            click(at);
        }
    }
    // The open popup once it has settled where it fits on screen.
    const ImGuiWindow* open_popup() {
        frames(2);
        return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    }
};

class BlockList : public ::testing::Test {
protected:
    void SetUp() override {
        Pane& pane = w.pane();
        pane.blocks.push_back(finished_block(pane, 1, "ls /nonexistent", "ls: cannot access '/nonexistent'\r\n", 2));
        pane.blocks.push_back(finished_block(pane, 2, "printf", "alpha\r\nbeta error\r\ngamma ERROR x\r\n"));
        w.frames(4);
    }
    const shell::Block& last() { return w.pane().blocks.back(); }
    BlockListWindow w;
};

TEST_F(BlockList, AClickSelectsACardAndASecondClickDeselectsIt) {
    const ImVec2 on_text = w.last_card_char(3, 1, 12);
    w.click(on_text);
    EXPECT_EQ(w.pane().selected_block, last().id);
    w.frames(2);
    w.click(w.last_card_char(3, 1, 12));
    EXPECT_FALSE(w.pane().selected_block);
}

TEST_F(BlockList, MouseSelectionIsCopiedAsPlainTextWithCtrlShiftC) {
    const ImVec2 from = w.last_card_char(3, 0, 2), to = w.last_card_char(3, 1, 4);
    w.drag(from, to);
    EXPECT_FALSE(w.pane().selected_block) << "a drag selects text, not the card";
    w.press(ui::kCtrlShift, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), "pha\nbeta");
}

TEST_F(BlockList, SelectedOutputIsThePrimarySelectionAndAMiddleClickPastesIt) {
    w.drag(w.last_card_char(3, 0, 2), w.last_card_char(3, 1, 4));
    EXPECT_EQ(w.ui.primary(), "pha\nbeta");
    EXPECT_EQ(w.ui.clipboard(), "") << "selecting alone leaves the clipboard";
    w.ui.middle_click(w.last_card_char(3, 2, 8), w.drawer());
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "pha\nbeta") << "the middle click pasted nothing into the prompt";
    EXPECT_TRUE(w.pane().session == std::nullopt) << "and ran nothing";
}

TEST_F(BlockList, TheMenusCopyTakesTheSelectionAndCopyCommandTheCommand) {
    w.drag(w.last_card_char(3, 1, 5), w.last_card_char(3, 2, 5));
    // Right-click the card and choose the first row, "Copy".
    w.press_at(w.last_card_char(3, 3, 20), true);
    const ImGuiWindow* menu = w.open_popup();
    ASSERT_TRUE(menu) << "the right-click opens the menu";
    const ImVec2 row0(menu->Pos.x + menu->WindowPadding.x + 40, menu->Pos.y + menu->WindowPadding.y + 11);
    w.click(row0);
    EXPECT_EQ(w.ui.clipboard(), "error\ngamma");
    EXPECT_FALSE(w.open_popup()) << "choosing an entry closes the menu";

    // A click clears the selection; then "Copy command" (the second row).
    w.click(w.last_card_char(3, 0, 1));
    w.frames(2);
    w.press_at(w.last_card_char(3, 3, 20), true);
    menu = w.open_popup();
    ASSERT_TRUE(menu);
    w.click(ImVec2(row0.x, menu->Pos.y + menu->WindowPadding.y + 22 + 11));
    EXPECT_EQ(w.ui.clipboard(), "printf");
}

TEST_F(BlockList, EscapeClosesTheMenuAndARightClickElsewhereDropsTheSelection) {
    w.press_at(w.last_card_char(3, 3, 20), true);
    ASSERT_TRUE(w.open_popup());
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.open_popup()) << "Escape left the menu open";

    // Output selected in the last block, then the menu of the first one.
    w.drag(w.last_card_char(3, 1, 5), w.last_card_char(3, 2, 5));
    // The first card's bottom padding: the last card's top lies 51 points
    // above its first output row's middle, a divider (6 + 1 + 6) above that.
    const ImVec2 first_card(w.last_card_char(3, 0, 20).x, w.last_card_char(3, 0, 20).y - 51 - 13 - kCardPadY / 2);
    w.press_at(first_card, true);
    ASSERT_TRUE(w.open_popup());
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.ui.set_clipboard("untouched");
    w.press(ui::kCtrlShift, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), "untouched") << "the selection in another block outlived the right-click";
}

TEST_F(BlockList, RerunFromTheMenuRunsTheCommandAgain) {
    w.press_at(w.last_card_char(3, 3, 20), true);
    const ImGuiWindow* menu = w.open_popup();
    ASSERT_TRUE(menu);
    // Four copy rows, a separator (3 + 1 + 3 points), then "Rerun".
    w.click(ImVec2(menu->Pos.x + menu->WindowPadding.x + 40, menu->Pos.y + menu->WindowPadding.y + 4 * 22 + 7 + 11));
    ASSERT_TRUE(w.frames_until([&] { return w.pane().blocks.size() == 3; })) << "no new block";
    EXPECT_EQ(w.pane().blocks.back().command, "printf");
    ASSERT_TRUE(w.frames_until([&] { return !w.pane().session; }));
}

TEST_F(BlockList, AltUpAndDownWalkTheBookmarksRoundTheEnds) {
    Pane& pane = w.pane();
    for (std::uint64_t n = 3; n <= 40; ++n) pane.blocks.push_back(finished_block(pane, n, "echo " + std::to_string(n), "line\r\n"));
    w.frames(3);
    const std::uint64_t first = pane.blocks.front().id, middle = pane.blocks[20].id;
    pane.bookmarks = {first, middle};

    w.press(ui::kAlt, ImGuiKey_UpArrow);
    EXPECT_EQ(pane.selected_block, middle) << "from the end, the newest bookmark";
    w.press(ui::kAlt, ImGuiKey_UpArrow);
    EXPECT_EQ(pane.selected_block, first);
    w.frames(3);
    // The first card is now in view at the top: a click there deselects it.
    const ImRect list = w.list_rect();
    w.click(ImVec2(list.Min.x + 60, list.Min.y + kListMargin + kCardPadY + 6));
    EXPECT_EQ(pane.selected_block, std::nullopt) << "the list did not bring the bookmark into view";

    pane.selected_block = first;
    w.press(ui::kAlt, ImGuiKey_UpArrow);
    EXPECT_EQ(pane.selected_block, middle) << "round from the first to the last";
    w.press(ui::kAlt, ImGuiKey_DownArrow);
    EXPECT_EQ(pane.selected_block, first) << "round from the last to the first";
}

TEST_F(BlockList, TheFilterButtonOpensABarWhoseFieldTakesTheKeys) {
    w.click(w.last_card_char(3, 1, 12));
    ASSERT_EQ(w.pane().selected_block, last().id);
    w.frames(2);
    // The filter button is the second from the right end of the meta row.
    const ImRect list = w.list_rect();
    const float right = list.Max.x - ImGui::GetStyle().ScrollbarSize - kListMargin - kCardPadX;
    const float card_top = list.Max.y - kCardGap - kCardPadY * 2 - 22 - 2 - 15 - 4 - 3 * kRow;
    float menu_w = 0, filter_w = 0;
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        menu_w = f.text_extent(ui::FontFamily::Proportional, 18, "⋮").x + 6;
        filter_w = f.text_extent(ui::FontFamily::Proportional, 18, "🔽").x + 6;
    });
    w.click(ImVec2(right - menu_w - filter_w / 2, card_top + kCardPadY + 11));
    ASSERT_TRUE(w.pane().block_filters.contains(last().id)) << "the filter is on";
    EXPECT_EQ(w.pane().selected_block, last().id) << "the button's click does not reach the card";
    for (const char c : std::string("error")) {
        w.ui.type_text(std::string(1, c));
        w.frame();
    }
    w.frames(2);
    EXPECT_EQ(w.pane().block_filters.at(last().id).query, "error");
    EXPECT_EQ(w.pane().prompt, "") << "the prompt did not take the keys";

    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.pane().block_filters.contains(last().id)) << "Escape in the field closes the bar";
}

} // namespace
} // namespace qov::pane::view
namespace qov::pane::view {
namespace {

TEST_F(BlockList, AListAtRestLetsTheWindowSleep) {
    w.frames(6);
    const auto wait = w.ui.repaint_wait();
    EXPECT_TRUE(!wait || *wait >= std::chrono::milliseconds(100)) << "asks for frames while nothing changes: " << wait->count();
}

} // namespace
} // namespace qov::pane::view
namespace qov::pane::view {
namespace {

// A real flood of wrapping, coloured lines streams into the running card:
// each publication the frame takes is laid out right in that frame, so no
// frame asks for a second one to correct the card's height.
// A block whose command starts with the robot holds an agent's answer: its
// output is laid out as markdown, through the list's own cache.
TEST(BlockListAgentBlocks, AnAgentBlocksOutputIsRenderedAsMarkdown) {
    BlockListWindow w;
    Pane& pane = w.pane();
    pane.blocks.push_back(finished_block(pane, 1, "\xF0\x9F\xA4\x96 agent", "# Done\r\n\r\n**All** tests pass.\r\n"));
    const std::size_t before = markdown_view::markdown_bytes_laid_out_on_this_thread();
    w.frames(3);
    EXPECT_GT(markdown_view::markdown_bytes_laid_out_on_this_thread(), before) << "drawn as plain text";
}

TEST(BlockListStreaming, EachPublicationTakesOneFrame) {
    BlockListWindow w;
    w.frames(2);
    Pane& pane = w.pane();
    const std::string flood = "awk 'BEGIN { for (i = 0; i < 150000; i++) printf \"\\033[3%dmline %d\\033[0m %s\\n\", "
                              "i % 7, i, (i % 3 ? \"short\" : sprintf(\"%0300d\", i)) }'";
    ASSERT_EQ(pane::run_command_in_pane(pane, flood, w.ctx), pane::RunOutcome::Started);
    int publications = 0, corrections = 0;
    std::uint64_t revision = 0;
    bool had_output = false, was_truncated = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pane.session && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        w.frame();
        const shell::Block& block = pane.blocks.back();
        // The new card, its first output and the notice that output was
        // left out change the card's shape: those frames may correct it.
        const bool only_grew = had_output && was_truncated == block.truncated;
        had_output = !block.output.empty();
        was_truncated = block.truncated;
        if (block.revision == std::exchange(revision, block.revision) || !only_grew) continue;
        ++publications;
        const auto wait = w.ui.repaint_wait();
        if (pane.session && wait && wait->count() == 0) ++corrections;
    }
    ASSERT_FALSE(pane.session) << "the flood never ended";
    EXPECT_GE(publications, 10);
    // A guessed height needed a correcting frame after every publication; a
    // loaded machine can merge a cut into a publication and cost one more.
    EXPECT_LE(corrections * 4, publications) << corrections << " of " << publications << " publications";
}

// `count` lines of `length` bytes each, line feed included.
std::string lines_of(std::size_t count, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out.append(std::string(length - 1, static_cast<char>('a' + i % 26))) += '\n';
    return out;
}

// Past the cap the output's size repeats while its lines differ: here every
// frame compacts the block back to the same size, alternating between 5,000
// and 9,999 lines. A view keyed on the size drew the other frame's line
// table and read past the block's.
TEST(BlockOutputPastTheCap, EveryFrameDrawsTheLinesTheBlockHolds) {
    const std::string wide = lines_of(6000, 100) + lines_of(1, 50);  // tail: one short line, then long ones
    const std::string narrow = lines_of(12000, 50);
    BlockListWindow w;
    w.frames(2);
    Pane& pane = w.pane();
    shell::Block running;
    running.id = pane.id * kBlockIdsPerPane + 1;
    running.command = "cat big.log";
    running.cwd = "~";
    pane.blocks.push_back(std::move(running));
    BlockOutputCache cache;  // kept as a card keeps its own
    std::size_t last_size = 0;
    int repeats = 0;
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        shell::Block& block = pane.blocks.back();
        shell::push_output(block, frame % 2 ? narrow : wide);
        repeats += block.output.size() == last_size;
        last_size = block.output.size();
        refresh_output_cache(block, nullptr, 80, cache);
        ASSERT_EQ(cache.rows.line_count(), shell::block_lines(block).size()) << "the rows of another frame";
        w.frame();
    }
    EXPECT_GE(repeats, 5) << "the stream never repeated a size, so it shows nothing";
    shell::finish_block(pane.blocks.back(), 0);
    w.frames(2);
}

// How many of the pixels from x0 to x1 on row y stand out from `ground`.
int lit_between(const qov::test::Picture& picture, float x0, float x1, int y, ImU32 ground) {
    int lit = 0;
    for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
        lit += qov::test::colour_distance(picture.at(x, y), ground) > 60;
    return lit;
}

// One finished block with `output`, painted: the cell advance, where its
// first character sits, the cell's left edge and the picture.
struct PaintedBlock {
    float advance;
    ImVec2 first;
    float left;
    qov::test::Picture picture;
};
PaintedBlock paint_one_block(BlockListWindow& w, std::string_view output) {
    Pane& pane = w.pane();
    pane.blocks.push_back(finished_block(pane, 1, "printf", std::string(output)));
    w.frames(4);
    const float advance = w.advance();
    const ImVec2 first = w.last_card_char(1, 0, 0);
    return {advance, first, first.x - 0.3f * advance, qov::test::rasterize(*ImGui::GetDrawData(), IM_COL32_BLACK)};
}

// The underline under an underlined run, as painted: one row below the
// glyphs is lit all along the run and nowhere along the plain text after it.
TEST(BlockOutputPixels, AnUnderlinedRunIsUnderlinedAndOnlyIt) {
    BlockListWindow w;
    const auto [advance, first, left, picture] = paint_one_block(w, "\x1b[4mUNDERLINED\x1b[0m plain text\r\n");
    const ImU32 ground = picture.at(static_cast<int>(left + 40 * advance), static_cast<int>(first.y));
    const float under_from = left + 1, under_to = left + 10 * advance - 1;
    const float plain_from = left + 11 * advance + 1, plain_to = left + 21 * advance - 1;
    bool underlined = false;
    for (int y = static_cast<int>(first.y); y < static_cast<int>(first.y + kRow / 2 + 2) && !underlined; ++y) {
        const int under = lit_between(picture, under_from, under_to, y, ground);
        const int plain = lit_between(picture, plain_from, plain_to, y, ground);
        underlined = under >= 0.95f * (under_to - under_from) && plain < 0.5f * (plain_to - plain_from);
    }
    EXPECT_TRUE(underlined) << "no row under the run is lit from end to end";
}

// A line of coloured blanks and nothing else, as a colour chart or a bar
// prints it: its background is painted across its ten cells and stops there.
TEST(BlockOutputPixels, ALineOfColouredBlanksIsPainted) {
    BlockListWindow w;
    const auto [advance, first, left, picture] = paint_one_block(w, "\x1b[41m          \x1b[0m\r\n");
    const auto is_red = [](ImU32 c) {
        const int r = (c >> IM_COL32_R_SHIFT) & 0xFF, g = (c >> IM_COL32_G_SHIFT) & 0xFF, b = (c >> IM_COL32_B_SHIFT) & 0xFF;
        return r > g + 80 && r > b + 80;
    };
    const int y = static_cast<int>(first.y);
    int red = 0;
    const int from = static_cast<int>(left + 1), to = static_cast<int>(left + 10 * advance - 1);
    for (int x = from; x < to; ++x) red += is_red(picture.at(x, y));
    EXPECT_EQ(red, to - from) << "the bar is not painted across its cells";
    for (float x = left + 10 * advance + 1; x < left + 20 * advance; ++x)
        EXPECT_FALSE(is_red(picture.at(static_cast<int>(x), y))) << "painted past the bar at " << x;
}

// Marks and flags keep the characters after them in their columns: a mark
// sits on its letter, taking no cell, and a flag's pair of regional
// indicators takes two cells, its glyph drawn within them.
TEST(BlockOutputCells, MarksTakeNoCellAndAFlagTakesTwo) {
    struct Case {
        const char* name;
        std::string start;  // then four blanks and "ab"
        std::size_t cells;  // what it takes
    };
    const Case cases[] = {
        {"a combining acute", "e\u0301", 1},
        {"two marks on one letter", "o\u0308\u0301", 1},
        {"a flag", "\U0001F1E9\U0001F1EA", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockListWindow w;
        Pane& pane = w.pane();
        pane.blocks.push_back(finished_block(pane, 1, "printf", c.start + "    ab\r\n"));
        w.frames(4);
        w.drag(w.last_card_char(1, 0, c.cells + 4), w.last_card_char(1, 0, c.cells + 6));
        w.press(ui::kCtrlShift, ImGuiKey_C);
        EXPECT_EQ(w.ui.clipboard(), "ab") << "the letters after it are out of their columns";
        w.click(w.last_card_char(1, 0, 40));  // drops the selection before the pixels are taken
        w.frames(4);
        const float advance = w.advance();
        const ImVec2 first = w.last_card_char(1, 0, 0);
        const float left = first.x - 0.3f * advance;
        const qov::test::Picture picture = qov::test::rasterize(*ImGui::GetDrawData(), IM_COL32_BLACK);
        const ImU32 ground = picture.at(static_cast<int>(left + 40 * advance), static_cast<int>(first.y));
        int drawn = 0, spilt = 0;
        for (int y = static_cast<int>(first.y - kRow / 2); y < static_cast<int>(first.y + kRow / 2); ++y) {
            drawn += lit_between(picture, left, left + c.cells * advance, y, ground);
            spilt += lit_between(picture, left + c.cells * advance + 1, left + (c.cells + 4) * advance, y, ground);
        }
        EXPECT_GT(drawn, 10) << "nothing drawn in its cells";
        EXPECT_EQ(spilt, 0) << "drawn past its cells";
    }
}

} // namespace
} // namespace qov::pane::view
