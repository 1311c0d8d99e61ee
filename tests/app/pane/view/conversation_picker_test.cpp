// tests/app/pane/view/conversation_picker_test.cpp
#include "app/src/pane/view/conversation_picker.hpp"

#include <gtest/gtest.h>

#include "platform/src/clock.hpp"
#include "ui/src/headless.hpp"

namespace qov::pane::view {
namespace {

using namespace std::chrono_literals;

// Passes made-up conversation lists through the picker's row filter, then drives the resulting
// rows with key actions. The helper here gives its conversations numbered paths and titles and one
// shared timestamp, so a test can name a row by its index. Key actions change the Pane in place,
// so the order of calls within that test matters. The drop hint is checked apart from the picker,
// by laying it out in a headless UI and measuring it.
std::vector<agent::convo::ConversationEntry> entries(std::size_t n, std::chrono::system_clock::time_point at) {
    std::vector<agent::convo::ConversationEntry> list;
    for (std::size_t i = 0; i < n; ++i)
        list.push_back({.path = "/c/" + std::to_string(i) + ".json", .title = "Chat " + std::to_string(i), .updated = at});
    return list;
}

TEST(ConversationPickerRows, FirstFiftyFilteredByLowerCasedTitle) {
    const auto now = std::chrono::system_clock::now();
    // Ten more than the cap of 50. "Chat 55" exists in the list yet finds nothing, so the cap is
    // applied before the filter.
    auto list = entries(60, now - 10min);
    list[3].title = "Déploiement ÉTÉ";
    EXPECT_EQ(conversation_picker_rows(list, "", now).size(), 50u);
    EXPECT_EQ(conversation_picker_rows(list, "chat 55", now).size(), 0u) << "past the first 50";
    // The query is already lower case and the title holds "ÉTÉ", so lower-casing has to cover
    // accented letters as well as ASCII.
    const auto found = conversation_picker_rows(list, "été", now);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/c/3.json");
    EXPECT_FALSE(found[0].when.empty());
    // A query that matches nothing takes precedence over the count of conversations saved
    // elsewhere.
    EXPECT_EQ(empty_picker_message("zzz", 3), "No matches");
    EXPECT_EQ(empty_picker_message("", 3), "None in this account — 3 saved elsewhere on this device");
    EXPECT_EQ(empty_picker_message("", 0), "No saved conversations yet");
}

TEST(ConversationPickerKeys, WrapChooseAndClose) {
    const auto rows = conversation_picker_rows(entries(3, std::chrono::system_clock::now()), "", std::chrono::system_clock::now());
    Pane pane;
    pane.picker_open = true;
    // Over three rows the selection goes 0, 2, 0, 1, so the final choice lands on "/c/1.json".
    apply_picker_key(pane, pane::PromptAction::PickerPrevious, rows);
    EXPECT_EQ(pane.picker_selection, 2u) << "Up on the first row wraps to the last";
    apply_picker_key(pane, pane::PromptAction::PickerNext, rows);
    EXPECT_EQ(pane.picker_selection, 0u) << "Down on the last wraps to the first";
    apply_picker_key(pane, pane::PromptAction::PickerNext, rows);
    apply_picker_key(pane, pane::PromptAction::PickerChooseSplit, rows);
    ASSERT_TRUE(pane.open_conversation.has_value());
    EXPECT_EQ(pane.open_conversation->first, "/c/1.json");
    EXPECT_EQ(pane.open_conversation->second, 1) << "Shift+Enter opens in a split";
    EXPECT_FALSE(pane.picker_open);

    Pane empty;
    empty.picker_open = true;
    apply_picker_key(empty, pane::PromptAction::PickerChoose, {});
    EXPECT_TRUE(empty.picker_open) << "Enter with no rows does nothing";
    EXPECT_FALSE(empty.open_conversation);
    apply_picker_key(empty, pane::PromptAction::PickerClose, {});
    EXPECT_FALSE(empty.picker_open);
}

// The drop hint: the name with "Argument" beside it, "File" on a row below.
TEST(DropHint, TheNameThenArgumentAndFileBelow) {
    ui::HeadlessContext ui;
    Pane pane;
    pane.id = 7;
    pane.drop_hint = Notice{"main.cpp", platform::steady_clock().now()};
    const ui::Rect input{ImVec2(20, 400), ImVec2(600, 430)};
    ui::Rect hint;
    float name_width = 0, row = 0;
    // Each pass overwrites the measurements, so the assertions see the second frame, once Dear
    // ImGui has had one frame to measure the contents.
    for (int i = 0; i < 2; ++i)
        ui.frame([&](ui::Frame& f) {
            show_drop_hint(f, pane, input);
            // The area's name ends in the pane's id, 7 here.
            hint = f.area_rect("drop_hint7");
            name_width = f.text_extent(ui::FontFamily::Proportional, 11.5f, "main.cpp").x;
            row = f.text_extent(ui::FontFamily::Proportional, 10.5f, "File").y;
        });
    EXPECT_GE(hint.height(), 14 + 2 * row) << "one row for the name, one for \"File\"";
    EXPECT_GE(hint.width(), 20 + name_width + 14) << "\"Argument\" 14 points after the name";
    // The hint sits above the input with its bottom edge 6 points clear of it: 400 - 6 = 394,
    // within a point.
    EXPECT_NEAR(hint.max.y, input.min.y - 6, 1.0f);
}

} // namespace
} // namespace qov::pane::view
