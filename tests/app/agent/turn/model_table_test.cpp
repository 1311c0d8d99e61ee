// tests/app/agent/turn/model_table_test.cpp
#include "app/src/agent/turn/model_table.hpp"

#include <set>

#include <gtest/gtest.h>

namespace qov::agent::turn {
namespace {

// Pins how the model table answers: display names resolve to ids, ids yield a context window, a
// display name and PDF support, and unknown ids get fallbacks. The last test walks the table
// itself, so a duplicate or a misplaced PDF flag fails there with the row's id. Adding or removing
// a row means updating the pinned size, and the first and last ids when an end of the table moves.
TEST(ModelTable, ResolveModelName) {
    struct Case {
        bool automatic;
        const char* name;
        bool rerouted;
        std::optional<std::string> id;
    };
    // Each of rows two to four changes one thing in the first row, and each change alone gives no
    // id: capitals in the name, a reroute, or a choice that is not automatic.
    const Case kCases[] = {
        {true, "claude sonnet 4.6", false, "claude-sonnet-4-6"},
        {true, "Claude Sonnet 4.6", false, std::nullopt},
        {true, "claude sonnet 4.6", true, std::nullopt},
        {false, "claude sonnet 4.6", false, std::nullopt},
        {true, "gpt-5.4", false, "gpt-5.4"},          // display name equals the id
        {true, "gpt-4o-mini", false, std::nullopt},   // an id, not a display name
        {true, "", false, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_model_name(c.automatic, c.name, c.rerouted), c.id);
    }
}

TEST(ModelTable, Lookups) {
    EXPECT_EQ(context_window("gpt-4.1"), 1'047'576u);
    EXPECT_EQ(context_window("o3"), 200'000u);
    // An unknown id gets the same 200,000 as "o3", so that row alone could not show that "o3" is
    // in the table.
    EXPECT_EQ(context_window("no-such-model"), 200'000u);
    EXPECT_EQ(model_display_name("minimax-m3"), "minimax 3");
    EXPECT_EQ(model_display_name("no-such-model"), "no-such-model");
    EXPECT_EQ(model_display_name("auto"), "auto");
    EXPECT_TRUE(accepts_pdf("claude-haiku-4-5"));
    EXPECT_FALSE(accepts_pdf("gpt-5"));
    EXPECT_TRUE(accepts_pdf("auto"));
    EXPECT_FALSE(accepts_pdf("no-such-model"));
}

TEST(ModelTable, IdsAndNamesAreUniqueAndOnlyClaudeTakesPdf) {
    std::set<std::string_view> ids, names;
    for (const ModelSpec& row : kModelTable) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_TRUE(names.insert(row.display_name).second) << row.display_name;
        EXPECT_EQ(row.accepts_pdf == 1, row.id.starts_with("claude")) << row.id;
    }
    EXPECT_EQ(kModelTable.size(), 61u);
    EXPECT_EQ(kModelTable.front().id, "claude-5-fable");
    EXPECT_EQ(kModelTable.back().id, "qwen3.6-plus");
}

} // namespace
} // namespace qov::agent::turn
