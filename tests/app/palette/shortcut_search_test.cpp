// tests/app/palette/shortcut_search_test.cpp
#include <gtest/gtest.h>

#include <vector>

#include "app/src/core/key_names.hpp"
#include "app/src/palette/shortcut_search.hpp"

namespace qov::palette {
namespace {

using Rows = std::vector<std::size_t>;

// Queries are trimmed, ignore case and match key names as well as titles. "shift" and the raw "⇧"
// find the same rows because a key can be searched by its name or its symbol. Results stay in
// table order.
TEST(ShortcutFilter, ListedRowsByQuery) {
    struct Case { const char* query; Rows rows; };
    // All 17 rows, including row 16, which this list shows but the command palette leaves out.
    const Rows all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Case kCases[] = {
        {"", all},
        {"   ", all},
        {"ctrl", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"CTRL", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"  Ctrl ", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"shift", {1, 5, 6, 8, 9, 11, 12}},
        {"agent", {9, 10, 11, 12, 13, 14}},
        {"tab", {3, 4, 5, 6}},
        {"⇧", {1, 5, 6, 8, 9, 11, 12}},   // the raw symbol
        {"=", {9}},
        {"\\", {7}},
        {"macos", {16}},
        {"zzz", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(listed_shortcut_rows(c.query), c.rows);
    }
}

// Pins rows by number because palette items refer to commands by their row in this table. Moving a
// row changes what such an index runs.
TEST(ShortcutTable, CodesAndKeyNames) {
    const auto& table = shortcut_table();
    EXPECT_EQ(table[6].code, CommandCode::ToggleVerticalTabs);
    EXPECT_EQ(table[7].code, CommandCode::ToggleTools);
    EXPECT_EQ(table[10].code, CommandCode::AttachLastOutput);
    EXPECT_EQ(table[13].code, CommandCode::SignedOutConversations);
    // Rows with keys must come first: the table is split at kRowsWithKeys, with no keyless row
    // before it.
    for (std::size_t row = 0; row < kShortcutRows; ++row) EXPECT_EQ(table[row].keys.empty(), row >= kRowsWithKeys);
    EXPECT_EQ(core::key_display_name("⌃"), "Ctrl");
    EXPECT_EQ(core::key_display_name("⌘"), "Ctrl");
    EXPECT_EQ(core::key_display_name("⇧"), "Shift");
    EXPECT_EQ(core::key_display_name("⌥"), "Alt");
    EXPECT_EQ(core::key_display_name("⇥"), "Tab");
    // A symbol without a name of its own is passed through unchanged, as "⏎" is in the joined
    // names below.
    EXPECT_EQ(core::key_display_name("↑"), "↑");
    // Lowercases beyond ASCII, unlike fuzzy_match, which keeps "É" and "é" apart.
    EXPECT_EQ(prepare_shortcut_query(" ÉCLAIR "), "éclair");
    EXPECT_EQ(core::join_key_names({"⌃", "⇧", "K"}), "Ctrl+Shift+K");
    EXPECT_EQ(core::join_key_names({"⌘", "⏎"}), "Ctrl+⏎");
    // The flags stand for Ctrl, Shift and Alt, in the order they are written out.
    EXPECT_EQ(core::modifier_prefix(false, true, true, "F"), "Shift+Alt+F");
    EXPECT_EQ(core::modifier_prefix(true, false, false, "C"), "Ctrl+C");
}

} // namespace
} // namespace qov::palette
