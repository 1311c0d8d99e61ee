// tests/app/history/history_picker_test.cpp
#include "app/src/history/history_picker.hpp"

#include <gtest/gtest.h>

namespace qov::history {
namespace {

TEST(HistoryEntries, ShellLinesFirstPaneCommandsOncePromptsTrimmed) {
    const std::vector<std::string> shell = {"git push", "make", "ls"};  // newest first
    const std::vector<std::pair<std::string, std::uint64_t>> commands = {{"ls", 100}, {"make", 200}, {"ls", 300}};
    const std::vector<std::pair<std::string, std::uint64_t>> prompts = {{"fix it", 150}, {"  fix it ", 250}};
    // Saved conversations newest first; the older of two equal prompts stays.
    const std::vector<std::pair<std::string, std::uint64_t>> saved = {{"deploy ", 120}, {"deploy", 90}, {"fix it", 50}};
    // Shell lines have no time and count as 0, which puts them first. "make" and "ls" are also
    // pane commands, so their shell lines go and "git push" stays, while both runs of "ls" in the
    // panes are kept. Equal prompts are compared after trimming and the earliest time wins: "fix
    // it" at 50 over 150 and 250.
    const std::vector<HistoryEntry> entries = merge_history_entries(shell, commands, saved, prompts);
    std::vector<std::string> texts;
    for (const HistoryEntry& e : entries) texts.push_back(e.text + "@" + std::to_string(e.time));
    EXPECT_EQ(texts, (std::vector<std::string>{"git push@0", "fix it@50", "deploy@90", "ls@100", "make@200", "ls@300"}));
    EXPECT_TRUE(entries[1].is_prompt);
}

TEST(HistoryPickerKeys, OpensOnTheNewestAndWalksTheList) {
    HistoryPicker picker;
    // Each entry is text, time and whether it is a prompt; the newest is last.
    open_history_picker(picker, {{"a", 1, false}, {"b", 2, true}, {"c", 3, false}});
    EXPECT_EQ(clamped_selection(picker), 2u);
    // From index 2 the three presses go to 1, to 0, and then stay at 0.
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Up), std::nullopt);
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Up), std::nullopt);
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Up), std::nullopt);
    EXPECT_EQ(clamped_selection(picker), 0u) << "Up at the top stays";
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Enter), "a");
    EXPECT_FALSE(picker.open);

    // Enter closed the picker but left its entries, so the same list can be opened again; the
    // selection is back on the newest.
    open_history_picker(picker, picker.entries);
    apply_history_key(picker, HistoryKey::Down);
    EXPECT_FALSE(picker.open) << "Down at the newest entry closes without a pick";

    open_history_picker(picker, picker.entries);
    // From the tab it opens on, one ShiftTab leads to Commands and a second to Prompts.
    apply_history_key(picker, HistoryKey::ShiftTab);
    EXPECT_EQ(picker.tab, HistoryTab::Commands);
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Up), std::nullopt);
    // Without prompt "b" the tab holds "a" and "c", so a single Up from the newest is enough to
    // reach "a".
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Enter), "a") << "the Commands tab skips the prompt";

    open_history_picker(picker, {{"x", 1, false}});
    apply_history_key(picker, HistoryKey::ShiftTab);
    apply_history_key(picker, HistoryKey::ShiftTab);
    EXPECT_EQ(picker.tab, HistoryTab::Prompts);
    // Enter closes the picker even when there is nothing to pick.
    EXPECT_EQ(apply_history_key(picker, HistoryKey::Enter), std::nullopt) << "an empty tab picks nothing";
    EXPECT_FALSE(picker.open);
    open_history_picker(picker, {});
    apply_history_key(picker, HistoryKey::Escape);
    EXPECT_FALSE(picker.open);
}

TEST(HistoryPickerText, TruncatedToTheRoom) {
    const std::string long_text(500, 'x');
    // The ellipsis takes one place of its own: 57 places fit into 400, so 56 characters stay.
    EXPECT_EQ(truncate_to_width(long_text, 400), std::string(56, 'x') + "…");
    // A room of 20 would hold only two characters at that width, yet five and the ellipsis are
    // kept: there is a least length.
    EXPECT_EQ(truncate_to_width(long_text, 20), std::string(5, 'x') + "…");
    EXPECT_EQ(truncate_to_width("ls", 20), "ls");
    // Each é is two bytes in UTF-8; counting bytes could cut one in half.
    EXPECT_EQ(truncate_to_width("ééééééééé", 20), "ééééé…") << "cut on characters";
    // 400 / 8.4 is 47.6, so 47 places: 46 characters and the ellipsis.
    EXPECT_EQ(truncate_to_width(long_text, 400, 8.4f), std::string(46, 'x') + "…") << "at the face's own advance";
}

} // namespace
} // namespace qov::history
