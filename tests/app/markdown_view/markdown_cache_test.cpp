// tests/app/agent/ui/transcript/markdown_cache_test.cpp
// The parsed-answer cache drops what was not drawn for a while.
#include <gtest/gtest.h>

#include <string_view>

#include "app/src/markdown_view/markdown.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent_ui {
namespace {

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
            f.end_area();
        });
    }
    void draw(ui::Frame& f, const char* id, std::string_view text) {
        ImGui::PushID(id);
        render_agent_markdown(f, cache, text, MdStyle{});
        ImGui::PopID();
    }
};

TEST(MarkdownCache, ASweepDropsEntriesNotDrawnSinceTheLastOne) {
    CacheWindow alone;
    alone.frame(false);
    const std::size_t first_only = alone.cache.entries.size();
    ASSERT_GT(first_only, 0u);

    CacheWindow w;
    w.frame(true);
    const std::size_t both = w.cache.entries.size();
    ASSERT_GT(both, first_only);
    for (std::uint64_t i = 1; i < kMarkdownSweepFrames; ++i) w.frame(false);
    EXPECT_EQ(w.cache.entries.size(), both) << "drawn in this period: kept at the first sweep";
    for (std::uint64_t i = 0; i < kMarkdownSweepFrames; ++i) w.frame(false);
    EXPECT_EQ(w.cache.entries.size(), first_only) << "not drawn for a whole period: dropped";

    w.frame(true);
    EXPECT_EQ(w.cache.entries.size(), both) << "drawn again, parsed again";
}

bool painted_in(ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour) return true;
    return false;
}

// A fenced block is painted in its language's colours, and a block that
// grows as the answer streams re-tokenizes only its new lines.
TEST(MarkdownCache, CodeBlocksAreHighlightedAsTheyStream) {
    const ImU32 keyword = IM_COL32(0xa8, 0x9b, 0xb9, 0xff);  // mocha's base0E
    ui::HeadlessContext ui;
    MarkdownCache cache;
    auto draw = [&](std::string_view text) {
        ui.frame([&](ui::Frame& f) {
            begin_markdown_frame(cache);
            if (f.begin_area(ui::area("answers").at(ImVec2(0, 0)).sized(ImVec2(600, 600))))
                render_agent_markdown(f, cache, text, MdStyle{});
            f.end_area();
        });
    };
    draw("plain:\n\n```\nreturn 0;\n```\n");
    EXPECT_FALSE(painted_in(keyword));

    std::string answer = "```cpp\nint main() {\n";
    for (int i = 0; i < 50; ++i) answer += "    int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    draw(answer);
    EXPECT_TRUE(painted_in(keyword));
    const syntax::HighlightedText* code = nullptr;
    for (const auto& [id, entry] : cache.entries)
        if (entry.code && !entry.code->scope.empty()) code = entry.code.get();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->scope, "source.cpp");

    draw(answer + "    return 0;\n");
    for (const auto& [id, entry] : cache.entries)
        if (entry.code && !entry.code->scope.empty()) code = entry.code.get();
    EXPECT_LE(code->retokenized, 2u);
    EXPECT_EQ(code->lines.size(), 52u);  // the line after the last line feed is not in the body
}

}  // namespace
}  // namespace qov::agent_ui
