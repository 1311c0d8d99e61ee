// tests/app/agent/ui/transcript/huge_answer_test.cpp
// A flood's answer of megabytes is laid out by the layout worker, never by
// the frame that sees it finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/src/agent/text/turn_text.hpp"
#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"

namespace qov::agent::ui::transcript::test {
namespace {

// The longest text the answer's cache has a layout of.
std::size_t laid_out_bytes(const markdown_view::MarkdownCache& cache) {
    std::size_t bytes = 0;
    for (const auto& [id, entry] : cache.entries)
        if (entry.layout) bytes = std::max(bytes, entry.text->size());
    return bytes;
}

TEST(TranscriptHugeAnswer, AFinishedFloodIsLaidOutOffTheFrameWhileItsTailStaysDrawn) {
    qov::ui::HeadlessContext ui(ImVec2(1000, 700));
    TranscriptHost host;
    host.items.push_back({ChatItem::User{"flood"}});
    ChatItem::Assistant streaming;
    streaming.text = std::string(std::size_t{5} << 20, 'x');  // one word of one-byte tokens
    host.items.push_back({streaming});
    host.frames(ui, 2);
    const std::size_t tail = laid_out_bytes(host.markdown);
    EXPECT_GT(tail, 0u);
    EXPECT_LE(tail, agent::text::kStreamedShownBytes);

    const std::size_t laid_out_before = markdown_view::markdown_bytes_laid_out_on_this_thread();
    std::get<ChatItem::Assistant>(host.items.back().value).done = true;
    ui.frame(host.drawer());
    EXPECT_EQ(laid_out_bytes(host.markdown), tail) << "the streamed tail is drawn until the layout comes";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (laid_out_bytes(host.markdown) == tail && std::chrono::steady_clock::now() < deadline) {
        ui.frame(host.drawer());
        std::this_thread::yield();
    }
    EXPECT_EQ(laid_out_bytes(host.markdown), agent::text::kLongestShownAnswerBytes) << "the worker's layout is drawn";
    host.frames(ui, 2);
    EXPECT_EQ(markdown_view::markdown_bytes_laid_out_on_this_thread(), laid_out_before) << "the UI thread laid out the answer";
}

} // namespace
} // namespace qov::agent::ui::transcript::test
