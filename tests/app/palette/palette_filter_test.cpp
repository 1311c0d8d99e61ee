/*
 * Checks how a palette query turns into rows, on PaletteState values filled by hand. fuzzy_match
 * scores one name, list_palette_commands applies query and category to the command table, and
 * filter_palette merges commands with conversations, drive objects and files by score. A row
 * travels as a kind and an index, which palette_choice turns back into a command code or a path.
 */
#include "app/src/palette/palette_filter.hpp"

#include <gtest/gtest.h>

namespace qov::palette {
namespace {

using Kind = PaletteItemKind;

// The totals fit 17 for a match on the first character, 9 for one right after the last, 11 at a
// later word start and 1 elsewhere, less 1 for a 16-byte name and 10 for a 120-byte one. So "sp"
// gives 17 + 9 - 1 = 25 and "pr" gives 1 + 11 - 1 = 11. Positions are byte offsets: é takes two
// bytes, so 't' is at 2.
TEST(FuzzyMatch, ScoresTheGreedyLeftmostAlignment) {
    struct Case {
        const char* candidate;
        const char* query;
        std::optional<int> score;
        std::vector<std::size_t> positions;
    };
    // The table keeps only a pointer into this string, so it must outlive the cases.
    const std::string long_path = "abc" + std::string(117, 'x');
    const Case kCases[] = {
        {"Split Pane Right", "sp", 25, {0, 1}},
        {"Split Pane Right", "pr", 11, {1, 11}},  // the 'p' of "Split", not of "Pane"
        {"New Terminal Tab", " NEW ", 34, {0, 1, 2}},
        {"New Terminal Tab", "new", 34, {0, 1, 2}},
        {"ét", "ÉT", std::nullopt, {}},             // only ASCII letters fold
        {"ét", "ét", 17 + 9, {0, 2}},
        {long_path.c_str(), "abc", 35 - 10, {0, 1, 2}},
        {"Split Pane Right", "   ", 0, {}},
        {"Split Pane Right", "spx", std::nullopt, {}},
        {"a_b", "ab", 17 + 11, {0, 2}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.candidate) + " / " + c.query);
        const std::optional<FuzzyMatch> m = fuzzy_match(c.candidate, c.query);
        ASSERT_EQ(m.has_value(), c.score.has_value());
        if (!m) continue;
        EXPECT_EQ(m->score, *c.score);
        EXPECT_EQ(m->positions, c.positions);
    }
}

// A blank query, the wide space U+3000 included, lists the four suggested rows, and a category
// narrows even those: "agent" leaves row 14, "pane" leaves none.
TEST(PaletteCommands, CategoryAndQuerySelectTheRows) {
    struct Case {
        const char* query;
        std::optional<std::string_view> category;
        std::vector<std::size_t> rows;
    };
    const Case kCases[] = {
        {"", std::nullopt, {3, 8, 14, 15}},  // New Terminal Tab, Global Search, New Agent Chat, New Personal Workflow
        {" \u3000 ", std::nullopt, {3, 8, 14, 15}},
        {"macos", std::nullopt, {}},         // the permissions row is never offered
        {"", "pane", {}},
        {"", "agent", {14}},
        {"sp", "pane", {0, 1, 2}},           // equal scores keep table order, Close Pane scores less
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.query);
        PaletteState state;
        state.query = c.query;
        state.category = c.category;
        EXPECT_EQ(list_palette_commands(state), c.rows);
    }
}

TEST(FilterPalette, MergesTheKindsBestFirst) {
    PaletteState state;
    state.query = "new";
    // Seven equal titles show that ties keep the input order and that six conversations at most
    // are listed.
    for (int i = 0; i < 7; ++i) state.conversations.push_back({"/c" + std::to_string(i), "new", "now"});
    state.drive_objects.push_back({"/d/new.prompt.json", "new", "prompt"});
    state.project_files = {"New Agent Chat", "unrelated.txt"};
    const std::vector<PaletteItem> expected = {
        {Kind::Command, 3},  // "New Tab": the whole query at its start, in a short name
        {Kind::Conversation, 0}, {Kind::Conversation, 1}, {Kind::Conversation, 2}, {Kind::Conversation, 3},
        {Kind::Conversation, 4}, {Kind::Conversation, 5},  // the seventh is cut although it beats the other commands
        {Kind::DriveObject, 0},
        {Kind::Command, 14}, {Kind::File, 0},  // a command before a file of equal score
        {Kind::Command, 15}, {Kind::Command, 1}, {Kind::Command, 9},
    };
    EXPECT_EQ(filter_palette(state), expected);
    // The total ignores the query: 26 entries here, against the 13 rows listed above.
    EXPECT_EQ(palette_total(state), 16u + 7 + 1 + 2);

    state.category = "agent";
    EXPECT_EQ(filter_palette(state), (std::vector<PaletteItem>{{Kind::Command, 14}, {Kind::Command, 9}}))
        << "a category offers its commands only";
    state.category.reset();
    state.query = " ";
    EXPECT_EQ(filter_palette(state).size(), 4u);
}

// An item's index has a meaning only beside the state it was filtered from: a table row for a
// command, a place in that kind's own list for the others.
TEST(FilterPalette, ChoicesCopyWhatWasPicked) {
    PaletteState state;
    state.conversations.push_back({"/c/one.json", "One", "now"});
    state.drive_objects.push_back({"/d/two.prompt.json", "two", "prompt"});
    state.project_files = {"src/three.cpp"};
    EXPECT_EQ(palette_choice(state, {Kind::Command, 0}), PaletteChoice(CommandChoice{CommandCode::SplitRight}));
    EXPECT_EQ(palette_choice(state, {Kind::Conversation, 0}), PaletteChoice(ConversationChoice{"/c/one.json"}));
    EXPECT_EQ(palette_choice(state, {Kind::DriveObject, 0}), PaletteChoice(DriveObjectChoice{"/d/two.prompt.json"}));
    EXPECT_EQ(palette_choice(state, {Kind::File, 0}), PaletteChoice(FileChoice{"src/three.cpp"}));
}

// The last two arguments are up and down. An empty list has no last index, so its result has to be
// 0.
TEST(FilterPalette, SelectionNeverWraps) {
    EXPECT_EQ(move_selection(0, 3, true, false), 0u);
    EXPECT_EQ(move_selection(2, 3, false, true), 2u);
    EXPECT_EQ(move_selection(4, 3, false, false), 2u) << "clamped after the list shrank";
    EXPECT_EQ(move_selection(4, 0, false, true), 0u);
}

} // namespace
} // namespace qov::palette
