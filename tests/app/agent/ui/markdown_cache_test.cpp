// tests/app/agent/ui/markdown_cache_test.cpp
// The parsed-answer cache drops what was not drawn for a while.
#include <gtest/gtest.h>

#include <string_view>

#include "app/src/agent/ui/markdown.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent_ui {
namespace {

// The cache is a member so that its entries outlive a single frame; each call to frame() is one
// step of the cache's clock, started by begin_markdown_frame before anything is drawn.
struct CacheWindow {
    ui::HeadlessContext ui;
    MarkdownCache cache;

    void frame(bool with_second) {
        ui.frame([&](ui::Frame& f) {
            begin_markdown_frame(cache);
            if (f.begin_area(ui::area("answers").at(ImVec2(0, 0)).sized(ImVec2(600, 600)))) {
                draw(f, "first", "**kept** while it is drawn\n\n```sh\nls\n```\n");
                if (with_second) draw(f, "second", "| a | b |\n|---|---|\n| 1 | 2 |\n\nscrolled *away*\n");
            }
            // end_area is called whatever begin_area returned; only the drawing depends on it.
            f.end_area();
        });
    }
    void draw(ui::Frame& f, const char* id, std::string_view text) {
        // The pushed ID keeps ImGui's widget IDs of the two answers apart, as both are drawn in
        // the same area.
        ImGui::PushID(id);
        render_agent_markdown(f, cache, text, MdStyle{});
        ImGui::PopID();
    }
};

TEST(MarkdownCache, ASweepDropsEntriesNotDrawnSinceTheLastOne) {
    CacheWindow alone;
    alone.frame(false);
    // A separate window measures how many entries the first answer makes, so the test needs no
    // fixed number.
    const std::size_t first_only = alone.cache.entries.size();
    ASSERT_GT(first_only, 0u);

    CacheWindow w;
    w.frame(true);
    const std::size_t both = w.cache.entries.size();
    ASSERT_GT(both, first_only);
    // Starting at 1 counts the frame(true) above, which makes exactly kMarkdownSweepFrames frames
    // so far. The second loop then adds one full period without the second answer.
    for (std::uint64_t i = 1; i < kMarkdownSweepFrames; ++i) w.frame(false);
    EXPECT_EQ(w.cache.entries.size(), both) << "drawn in this period: kept at the first sweep";
    for (std::uint64_t i = 0; i < kMarkdownSweepFrames; ++i) w.frame(false);
    EXPECT_EQ(w.cache.entries.size(), first_only) << "not drawn for a whole period: dropped";

    w.frame(true);
    EXPECT_EQ(w.cache.entries.size(), both) << "drawn again, parsed again";
}

}  // namespace
}  // namespace qov::agent_ui
