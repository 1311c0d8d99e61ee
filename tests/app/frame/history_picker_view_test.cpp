// tests/app/frame/history_picker_view_test.cpp
// The pane prompt's history picker in whole headless frames: its height by
// tab, the prompt preview, and picking with the pointer.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

constexpr float kChrome = 2 * 6 + 34 + 1 + 1 + 24;  // margins, header, lines, footer

TEST(HistoryPickerView, PromptsTabShowsFewerRowsAndAPreviewAndAClickPicks) {
    test::Window w;
    w.frames(3);
    std::vector<history::HistoryEntry> entries;
    for (int i = 0; i < 12; ++i) entries.push_back({"make target" + std::to_string(i), 1000 + i, false});
    entries.push_back({std::string(300, 'p') + " the long prompt", 2000, true});
    entries.push_back({"short prompt", 2001, true});
    history::open_history_picker(w.pane().history_picker, entries);
    w.frames(2);
    const std::string id = "history_picker" + std::to_string(w.pane().id);
    EXPECT_FLOAT_EQ(w.area(id).height(), kChrome + 9 * 27) << "nine rows on All";

    w.press(ui::kShift, ImGuiKey_Tab);
    w.press(ui::kShift, ImGuiKey_Tab);
    ASSERT_EQ(w.pane().history_picker.tab, history::HistoryTab::Prompts);
    const ui::Rect prompts = w.area(id);
    EXPECT_FLOAT_EQ(prompts.height(), kChrome + 2 * 27 + 151) << "two rows and the preview";

    // The header's first tab starts 86 points in.
    w.click(ImVec2(prompts.min.x + 92, prompts.min.y + 6 + 17));
    EXPECT_EQ(w.pane().history_picker.tab, history::HistoryTab::All);
    EXPECT_TRUE(w.pane().history_picker.open);

    // The bottom row is the newest entry.
    const ui::Rect all = w.area(id);
    w.click(ImVec2(all.min.x + 100, all.min.y + 6 + 34 + 1 + 8 * 27 + 13));
    EXPECT_FALSE(w.pane().history_picker.open);
    w.frames(2);
    EXPECT_EQ(w.pane().prompt, "short prompt");
}

TEST(HistoryPickerView, KeysTypedAfterEscapeReachThePrompt) {
    test::Window w;
    w.frames(3);
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    ASSERT_TRUE(w.pane().history_picker.open);
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.pane().history_picker.open);
    w.type_per_frame("echo ok");
    EXPECT_EQ(w.pane().prompt, "echo ok");
}

} // namespace
} // namespace qov::app
