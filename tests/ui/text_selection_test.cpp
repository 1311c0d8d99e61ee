// tests/ui/text_selection_test.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/src/headless.hpp"
#include "ui/src/text_selection.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui {
namespace {

// Drags a simulated mouse over rows of monospace text and checks the selection left behind and the
// text copied from it. Output draws the rows and records the width of a character and the height
// of a line, from which it turns a row and column into a mouse position; it must be drawn before a
// position is asked for. The drag helper plays press, move and release over several frames, and
// the selection in Output carries the state between them.
constexpr float kMonoSize = 14;
constexpr ImU32 kSelection = IM_COL32(40, 80, 160, 255);
const ImVec2 kSelectionOrigin(20, 20);

// Output lines drawn as selectable rows 7, 8, 9, coloured in two runs.
struct Output {
    std::vector<std::string> lines{"total 12 drwxr-xr-x", "-rw-r--r-- main.rs", "-rw-r--r-- notes.md"};
    TextSelection selection;
    float advance = 0, line_height = 0;

    void draw(Frame& f) {
        f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(600, 300)));
        advance = f.text_extent(FontFamily::Monospace, kMonoSize, "M").x;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ImGui::SetCursorScreenPos(ImVec2(kSelectionOrigin.x, kSelectionOrigin.y + line_height * i));
            const std::string& line = lines[i];
            const std::vector<TextRun> runs{{line.substr(0, 5), IM_COL32(200, 80, 80, 255), FontFamily::Monospace, kMonoSize},
                                            {line.substr(5), IM_COL32_WHITE, FontFamily::Monospace, kMonoSize}};
            // The row ids given here must be the ones copied() uses, since the selection outlives
            // the frame and is matched to the lines afterwards.
            line_height = f.selectable_text_runs(selection, 7 + i, runs, 500, {}, kSelection).size.y;
        }
        ImGui::PopStyleVar();
        f.end_area();
    }
    ImVec2 at(std::size_t line, std::size_t column) const {
        // A little left of the character's middle lands before it.
        return ImVec2(kSelectionOrigin.x + advance * column + advance * 0.3f, kSelectionOrigin.y + line_height * (line + 0.5f));
    }
    std::string copied() const {
        std::vector<SelectableRow> rows;
        for (std::size_t i = 0; i < lines.size(); ++i) rows.push_back({7 + i, lines[i]});
        return selected_text(selection, rows);
    }
};

// Positions are taken once the rows have been drawn and measured.
void drag(HeadlessContext& ui, Output& out, std::size_t line_a, std::size_t col_a, std::size_t line_b,
          std::size_t col_b) {
    auto draw = [&](Frame& f) { out.draw(f); };
    ui.frame(draw);
    ui.frame(draw);
    const ImVec2 from = out.at(line_a, col_a), to = out.at(line_b, col_b);
    // Each mouse event gets a frame of its own, so press, movement and release are seen one after
    // another. With equal ends nothing moves between press and release, which makes it a plain
    // click.
    ui.mouse_move(from);
    ui.frame(draw);
    ui.mouse_button(ui::Press::Down);
    ui.frame(draw);
    ui.mouse_move(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
    ui.frame(draw);
    ui.mouse_move(to);
    ui.frame(draw);
    ui.mouse_button(ui::Press::Up);
    ui.frame(draw);
}

TEST(TextSelection, DragAcrossRowsCopiesTheExactText) {
    struct Case { const char* name; std::size_t line_a, col_a, line_b, col_b; const char* copied; };
    // In the first case column 9 of row 0 starts "drwxr-xr-x", and column 15 of row 1 ends "main",
    // since "-rw-r--r-- " takes 11 characters.
    const Case kCases[] = {
        {"down across two rows and a run boundary", 0, 9, 1, 15, "drwxr-xr-x\n-rw-r--r-- main"},
        {"upwards gives the same order", 1, 15, 0, 9, "drwxr-xr-x\n-rw-r--r-- main"},
        {"within one row", 2, 11, 2, 16, "notes"},
        {"past the end of a line takes the rest", 1, 11, 2, 40, "main.rs\n-rw-r--r-- notes.md"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeadlessContext ui;
        Output out;
        drag(ui, out, c.line_a, c.col_a, c.line_b, c.col_b);
        EXPECT_FALSE(out.selection.is_dragging);
        EXPECT_EQ(out.copied(), c.copied);
    }
}

TEST(TextSelection, AClickWithoutADragClearsTheSelection) {
    HeadlessContext ui;
    Output out;
    drag(ui, out, 0, 0, 1, 4);
    ASSERT_FALSE(out.selection.is_empty());
    // Same context and Output as before, so the click meets the selection just made.
    drag(ui, out, 2, 3, 2, 3);
    EXPECT_TRUE(out.selection.is_empty());
    EXPECT_EQ(out.copied(), "");
}

} // namespace
} // namespace qov::ui
