// tests/app/agent/ui_menu/model_menu_rows_test.cpp
#include "app/src/agent/ui_menu/model_menu_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qov::agent::ui_menu {
namespace {

// Checks the model menu's row logic without a window: building rows from a query plus the current
// model, bias and reasoning, finding the selected row, moving the highlight and applying a chosen
// row. Where a certain model matters, its row is found by label, so the tests survive new entries
// in the model table. apply_model_choice changes the session in place and returns settings only
// when there is a default to save, so the choice test checks both sides after every call.
std::vector<std::string> labels(const std::vector<ModelMenuRow>& rows) {
    std::vector<std::string> out;
    for (const ModelMenuRow& row : rows) out.push_back(row.label);
    return out;
}

// The result refers into the caller's vector, so that vector has to outlive it; a row from a
// temporary list would dangle after the full expression.
const ModelMenuRow& row_labelled(const std::vector<ModelMenuRow>& rows, std::string_view label) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const ModelMenuRow& r) { return r.label == label; });
    EXPECT_NE(it, rows.end()) << label;
    return *it;
}

TEST(ModelMenuRows, AutoRowsFirstThenModelsByNameWithTheirLevels) {
    const auto rows = model_menu_rows("", "auto", "responsive", std::nullopt);
    ASSERT_GT(rows.size(), 65u);
    EXPECT_EQ(rows[0].label, "auto (responsive)");
    EXPECT_EQ(rows[3].label, "auto (open-weights)");
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(rows[0].mark, kAutoMark);
    // Starting at 5 makes rows 4 and 5 the first pair, which keeps auto rows 0 to 3 out of the
    // name order. One model's levels share a display name, so neighbours may be equal.
    for (std::size_t i = 5; i < rows.size(); ++i)
        EXPECT_LE(agent::turn::kModelTable[rows[i - 1].index].display_name, agent::turn::kModelTable[rows[i].index].display_name);
    // The bracket in the query shows that the filter sees the level part of the label too, not
    // just the model name.
    const std::vector<std::string> o3 = {"o3 (low reasoning)", "o3 (medium reasoning)", "o3 (high)", "o3 (xhigh)"};
    EXPECT_EQ(labels(model_menu_rows("o3 (", "auto", "genius", std::nullopt)), o3);
    EXPECT_EQ(model_menu_rows("gpt-5.6 sol", "auto", "genius", std::nullopt).size(), 5u);
    // The stored level is a fixed word, not the label's text: "no reasoning" is kept as "none".
    EXPECT_EQ(row_labelled(rows, "gpt-5.6 sol (no reasoning)").level, "none");
}

TEST(ModelMenuRows, SelectionFollowsModelAndLevel) {
    struct Case {
        std::string model, bias;
        std::optional<std::string> reasoning;
        std::string selected;
    };
    const Case cases[] = {
        {"o3", "responsive", "high", "o3 (high)"},
        {"auto", "genius", "high", "auto (genius)"},
        {"claude-sonnet-4-6", "responsive", std::nullopt, "claude sonnet 4.6"},
    };
    for (const Case& c : cases) {
        const auto rows = model_menu_rows("", c.model, c.bias, c.reasoning);
        // Exactly one match is required first, because first_selected_row alone would hide a
        // second selected row.
        ASSERT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.selected; }), 1) << c.selected;
        EXPECT_EQ(rows[first_selected_row(rows)].label, c.selected);
    }
    // A level the model does not offer selects nothing; highlight falls back to the top.
    EXPECT_EQ(first_selected_row(model_menu_rows("", "claude-sonnet-4-6", "responsive", "high")), 0u);
}

TEST(ModelMenuRows, QueryIsTrimmedAndCaseBlind) {
    // Matching is by substring, so "high" also finds "(xhigh)"; saw_xhigh proves that such rows
    // are kept.
    const auto rows = model_menu_rows("  HIGH  ", "auto", "responsive", std::nullopt);
    ASSERT_FALSE(rows.empty());
    bool saw_xhigh = false;
    for (const ModelMenuRow& row : rows) {
        EXPECT_NE(row.label.find("high"), std::string::npos) << row.label;
        saw_xhigh |= row.label.ends_with("(xhigh)");
    }
    EXPECT_TRUE(saw_xhigh);
    EXPECT_TRUE(model_menu_rows("no such model", "auto", "responsive", std::nullopt).empty());
}

TEST(ModelMenuRows, HighlightStaysInsideTheList) {
    EXPECT_EQ(moved_highlight(0, -1, 5), 0u);
    EXPECT_EQ(moved_highlight(4, 1, 5), 4u);
    EXPECT_EQ(moved_highlight(2, 1, 5), 3u);
    // The step comes before the clamp: 9 - 1 = 8, cut to the last index 4. Clamping first would
    // give 3. An empty list gives 0, since it has no last index.
    EXPECT_EQ(moved_highlight(9, -1, 5), 4u);
    EXPECT_EQ(moved_highlight(0, 1, 0), 0u);
}

TEST(ModelMenuChoice, SavingChoiceWritesOnlyItsSlotAndAutoRowsNever) {
    session::AgentSession session;
    session.orchestrator_cli = true;
    EXPECT_EQ(open_model_menu_state(session).slot, 1);
    EXPECT_EQ(open_model_menu_state(session::AgentSession{}).slot, 0);

    const auto rows = model_menu_rows("", session.model, session.bias, session.reasoning);
    records::QovSettings settings;
    const auto saved = apply_model_choice(session, row_labelled(rows, "gpt-5.6 sol (low reasoning)"), true, 1, settings);
    EXPECT_EQ(session.model, "gpt-5.6-sol");
    EXPECT_EQ(session.reasoning, "low");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->default_model_full_terminal, "gpt-5.6-sol");
    EXPECT_EQ(saved->default_model_base, "auto");

    // The same untouched settings go in again, so the full-terminal default is back at "auto": the
    // earlier result was a changed copy. This row has no level, which clears the "low" left in the
    // session.
    const auto base = apply_model_choice(session, row_labelled(rows, "claude sonnet 4.6"), true, 0, settings);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->default_model_base, "claude-sonnet-4-6");
    EXPECT_EQ(base->default_model_full_terminal, "auto");
    EXPECT_FALSE(session.reasoning);

    // An auto row changes the session but yields nothing to save, even with saving on. With saving
    // off, a model row does the same.
    EXPECT_FALSE(apply_model_choice(session, row_labelled(rows, "auto (genius)"), true, 1, settings));
    EXPECT_EQ(session.model, "auto");
    EXPECT_EQ(session.bias, "genius");
    EXPECT_FALSE(apply_model_choice(session, row_labelled(rows, "o3 (high)"), false, 1, settings));
    EXPECT_EQ(session.model, "o3");
}

} // namespace
} // namespace qov::agent::ui_menu
