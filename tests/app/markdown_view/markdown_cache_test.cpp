// tests/app/agent/ui/transcript/markdown_cache_test.cpp
// The parsed-answer cache drops what was not drawn for a while.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "app/src/markdown_view/markdown.hpp"
#include "platform/src/clock.hpp"
#include "ui/src/headless.hpp"
#include "tests/support/draw_data.hpp"

namespace qov::markdown_view {
namespace {

using qov::test::painted_in;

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

constexpr ImU32 kKeyword = IM_COL32(0xa8, 0x9b, 0xb9, 0xff);  // mocha's base0E

struct CodeWindow {
    ui::HeadlessContext ui;
    MarkdownCache cache;
    platform::ManualClock clock;
    float width = 600, height = 600;
    float drawn_height = 0;  // the text's, in the last frame
    CodeWindow() { cache.clock = &clock; }

    void draw(std::string_view text, const char* id = "answer") {
        ui.frame([&](ui::Frame& f) {
            begin_markdown_frame(cache);
            if (f.begin_area(ui::area("answers").at(ImVec2(0, 0)).sized(ImVec2(width, height)))) {
                ImGui::PushID(id);
                const float top = ImGui::GetCursorScreenPos().y;
                render_agent_markdown(f, cache, text, MdStyle{});
                drawn_height = ImGui::GetCursorScreenPos().y - top;
                ImGui::PopID();
            }
            f.end_area();
        });
    }
    // Frames until the worker's runs colour the block.
    bool draw_until_coloured(std::string_view text, const char* id = "answer") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            draw(text, id);
            if (painted_in(kKeyword)) return true;
            std::this_thread::yield();
        }
        return false;
    }
    const MarkdownCache::Entry* code_entry() const {
        for (const auto& [id, entry] : cache.entries)
            if (entry.code || entry.code_job) return &entry;
        return nullptr;
    }
};

std::string cpp_answer(int lines) {
    std::string answer = "```cpp\nint main() {\n";
    for (int i = 0; i < lines; ++i) answer += "    int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return answer;
}

// A fenced block is drawn plain until the worker's runs come, then in its
// language's colours; the frame never tokenizes, and laying the block out
// again (a narrower column, the same text under another id) reuses the runs.
TEST(MarkdownCache, CodeBlocksAreTokenizedOffTheFrame) {
    CodeWindow w;
    const std::size_t tokenized_before = syntax::lines_tokenized_on_this_thread();
    w.draw("plain:\n\n```\nreturn 0;\n```\n");
    EXPECT_FALSE(painted_in(kKeyword)) << "no language: plain";

    const std::string answer = cpp_answer(50) + "```\n";
    w.draw(answer);
    EXPECT_FALSE(painted_in(kKeyword)) << "the first frame draws the block plain";
    ASSERT_TRUE(w.draw_until_coloured(answer));
    const MarkdownCache::Entry* entry = w.code_entry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->code);
    EXPECT_EQ(entry->code->scope, "source.cpp");
    const syntax::HighlightedText* runs = entry->code.get();

    w.width = 300;
    w.draw(answer);
    EXPECT_TRUE(painted_in(kKeyword)) << "a re-layout keeps the runs";
    EXPECT_EQ(w.code_entry()->code.get(), runs);
    EXPECT_FALSE(w.code_entry()->code_job);

    w.draw(answer, "another answer");
    EXPECT_TRUE(painted_in(kKeyword)) << "the same body elsewhere is coloured in its first frame";
    EXPECT_EQ(syntax::lines_tokenized_on_this_thread(), tokenized_before) << "the UI thread tokenized";
}

// A block below the edge takes its place and its runs come, but it draws
// nothing there; scrolled in, it shows in colour in its first frame.
TEST(MarkdownCache, ABlockOutOfSightKeepsItsPlaceAndGetsItsRuns) {
    CodeWindow w;
    std::string answer;
    for (int i = 0; i < 12; ++i) answer += "Paragraph " + std::to_string(i) + " before the code.\n\n";
    answer += cpp_answer(5) + "```\n";
    w.height = 680;  // the whole screen
    w.draw(answer, "shown");
    const float shown_height = w.drawn_height;

    w.height = 150;  // the block starts below this
    w.draw(answer);
    EXPECT_EQ(w.drawn_height, shown_height) << "the hidden block keeps its place";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto has_runs = [&] {
        for (const auto& [id, entry] : w.cache.entries)
            if (entry.code) return true;
        return false;
    };
    while (!has_runs() && std::chrono::steady_clock::now() < deadline) {
        w.draw(answer);
        std::this_thread::yield();
    }
    ASSERT_TRUE(has_runs()) << "tokenized while out of sight";
    EXPECT_FALSE(painted_in(kKeyword)) << "nothing drawn out of sight";

    w.height = 680;
    w.draw(answer);
    EXPECT_TRUE(painted_in(kKeyword)) << "coloured in its first frame in sight";
    EXPECT_EQ(w.drawn_height, shown_height);
}

// A block that grows as the answer streams keeps the colours of its lines
// that did not change, asks again at most every kCodeRetokenizeInterval, and
// the worker re-tokenizes only its new lines.
TEST(MarkdownCache, AStreamingBlockIsTokenizedAFewTimesASecond) {
    CodeWindow w;
    std::string answer = cpp_answer(50);
    ASSERT_TRUE(w.draw_until_coloured(answer));
    const syntax::HighlightedText* first = w.code_entry()->code.get();
    for (int token = 0; token < 20; ++token) {
        answer += "    v" + std::to_string(token) + "++;\n";
        w.draw(answer);
        EXPECT_TRUE(painted_in(kKeyword)) << "the unchanged lines stay coloured";
        EXPECT_FALSE(w.code_entry()->code_job) << "asked again within the interval";
        EXPECT_EQ(w.code_entry()->code.get(), first);
    }
    w.clock.advance(kCodeRetokenizeInterval);
    w.draw(answer);
    EXPECT_TRUE(w.code_entry()->code_job);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (w.code_entry()->code.get() == first && std::chrono::steady_clock::now() < deadline) w.draw(answer);
    const syntax::HighlightedText& grown = *w.code_entry()->code;
    EXPECT_EQ(grown.lines.size(), 71u);  // the line after the last line feed is not in the body
    EXPECT_LE(grown.retokenized, 22u) << "the 50 lines that were there are not tokenized again";
}

}  // namespace
}  // namespace qov::markdown_view
