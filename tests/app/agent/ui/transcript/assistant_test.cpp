// tests/app/agent/ui/transcript/assistant_test.cpp
#include "app/src/agent/ui/transcript/assistant.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/src/agent/text/turn_text.hpp"
#include "imgui_internal.h"
#include "ui/src/headless.hpp"

namespace qov::agent::ui::transcript {
namespace {

// Checks how an assistant answer is drawn: its thinking header and box, the recalled memories, and
// how much of a long answer is laid out. Most tests keep one item and one MarkdownCache across
// headless frames, change the item between frames and read the effect from the item, the cache or
// the window. Order matters for the thinking time: a frame drawn while the item is unfinished
// stamps the start, and a frame after done is set fixes the duration.
TEST(Assistant, ThinkingHeaderTexts) {
    struct Case {
        bool done;
        float secs;
        const char* text;
    };
    // Below a minute the seconds are rounded, with halves going to the even number: 1.5 and 2.5
    // both give 2. A finished thought of 0.4 s still reads as 1 second, while 0.3 s shows no time.
    // The minute form is chosen before rounding, so 59.6 reads "60 seconds", and it drops
    // fractions: 125.9 gives 2m 05s. A negative time counts as 0.
    const Case kCases[] = {
        {true, 0.3f, "Thoughts"},
        {true, 0.4f, "Thought for 1 second"},
        {true, 1.4f, "Thought for 1 second"},
        {true, 1.5f, "Thought for 2 seconds"},
        {true, 2.5f, "Thought for 2 seconds"},
        {true, 59.6f, "Thought for 60 seconds"},
        {true, 75, "Thought for 1m 15s"},
        {true, 125.9f, "Thought for 2m 05s"},
        {false, 5.6f, "Thinking… 6s"},
        {false, 61, "Thinking… 1m 01s"},
        {false, -3, "Thinking… 0s"},
    };
    for (const Case& c : kCases) EXPECT_EQ(thinking_header_text(c.done, c.secs), c.text) << c.secs;
}

TEST(Assistant, HeaderClickTogglesTheBodyAndDoneKeepsTheTime) {
    qov::ui::HeadlessContext ui;
    markdown_view::MarkdownCache cache;
    records::ChatItem::Assistant item;
    item.thinking = "Let me look at the files.";
    item.text = "Found **two** files.";
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(800, 600))))
            draw_assistant_item(f, cache, item, AssistantView{7, 3, false});
        f.end_area();
    };
    ui.frame(draw);
    ASSERT_TRUE(item.thinking_started_at);
    EXPECT_TRUE(ui.repaint_wait()) << "the spinner asks for frames while thinking";
    // Time moves only by this step on the window's own clock, so the test needs no real wait to
    // get three seconds of thinking.
    ui.clock().advance(std::chrono::seconds(3));
    item.done = true;
    ui.frame(draw);
    EXPECT_NEAR(item.think_secs, 3.0, 0.2);
    const float secs = item.think_secs;
    ui.click(ImVec2(60, 12), draw);
    EXPECT_TRUE(item.is_thinking_open);
    // Compared exactly, not within a tolerance: drawing a finished item again must not measure its
    // time anew.
    EXPECT_EQ(item.think_secs, secs);
    ui.click(ImVec2(60, 12), draw);
    EXPECT_FALSE(item.is_thinking_open);
}

TEST(Assistant, ThinkingBoxHugsShortTextAndStaysInsideThePane) {
    qov::ui::HeadlessContext ui;
    markdown_view::MarkdownCache cache;
    records::ChatItem::Assistant item;
    item.done = true;
    item.is_thinking_open = true;
    float right = 0;
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(500, 600)))) {
            draw_assistant_item(f, cache, item, AssistantView{7, 3, false});
            // CursorMaxPos is the furthest point that the window's content reached, in screen
            // coordinates. Taking off the window's position makes it a distance from the pane's
            // left edge. Each frame overwrites it, so the checks see the second of the two frames.
            right = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - ImGui::GetWindowPos().x;
        }
        f.end_area();
    };
    item.thinking = "Short.";
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_LT(right, 200) << "a short thought gets a small box";
    item.thinking.clear();
    // 60 copies of 24 characters make one line of 1440 without a line break, so the box has to
    // wrap it to stay within the 500 wide pane.
    for (int i = 0; i < 60; ++i) item.thinking += "a long line of thinking ";
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_GT(right, 300);
    EXPECT_LE(right, 500) << "the box ends inside the pane";
}

TEST(Assistant, RecalledMemoriesHeaderFlipsTheSection) {
    EXPECT_EQ(memories_header_text(1), "1 memory recalled");
    EXPECT_EQ(memories_header_text(2), "2 memories recalled");
    qov::ui::HeadlessContext ui;
    markdown_view::MarkdownCache cache;
    records::ChatItem::Assistant item;
    item.text = "ok";
    const std::vector<agent::turn::MemoryPreview> notes = {{"tests run with ctest", "2 days ago"}, {"no age", ""}};
    bool is_open = false;
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(800, 600)))) {
            AssistantView view{7, 3, false};
            view.memories = notes;
            // The open state belongs to the caller: the view holds a pointer to it and a click on
            // the header writes through that pointer, so the flag must outlive the frames.
            view.is_memories_open = &is_open;
            draw_assistant_item(f, cache, item, view);
        }
        f.end_area();
    };
    ui.frame(draw);
    ui.click(ImVec2(100, 11), draw);
    EXPECT_TRUE(is_open);
    ui.click(ImVec2(100, 11), draw);
    EXPECT_FALSE(is_open);
}

// Two finished answers of different heights: once laid out, the window may sleep.
TEST(Assistant, FinishedAnswersStopAskingForFrames) {
    qov::ui::HeadlessContext ui;
    markdown_view::MarkdownCache cache;
    records::ChatItem::Assistant first{.text = "One line.", .done = true};
    records::ChatItem::Assistant second{.text = "Two\n\nparagraphs.", .done = true};
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(800, 600)))) {
            draw_assistant_item(f, cache, first, AssistantView{7, 1, false});
            draw_assistant_item(f, cache, second, AssistantView{7, 3, false});
        }
        f.end_area();
    };
    for (int i = 0; i < 4; ++i) ui.frame(draw);
    EXPECT_FALSE(ui.repaint_wait()) << "idle answers keep the window awake";
}

// A relay's flood once made every frame lay out the whole answer as it grew
// (a second a frame at 12 MB, and nothing drawn): while it streams, only its
// last part is laid out, under a line that says how much is above; once it
// is done, its last megabyte.
TEST(Assistant, AFloodingAnswerLaysOutItsTail) {
    // The sizes are in units of 1024: 12,300,000 / 1,048,576 = 11.73, shown as 11.7 MB.
    EXPECT_EQ(agent::text::streamed_tail_note(3 * 1024), "… 3 KB above, kept with the conversation");
    EXPECT_EQ(agent::text::streamed_tail_note(12'300'000), "… 11.7 MB above, kept with the conversation");
    const struct {
        const char* text;
        std::size_t bytes;
        std::size_t skipped;
        const char* shown;
    } cases[] = {
        {"short", 64, 0, "short"},
        {"one\ntwo\nthree", 8, 8, "three"},  // from the line that starts inside the part
        {"abcdefgh", 3, 5, "fgh"},            // no line break: a character boundary
        {"a\xc3\xa9" "b", 2, 3, "b"},        // never inside a character
    };
    // In the second case the last 8 of 13 bytes are "wo\nthree". The cut moves on past the line
    // break, so 8 bytes are skipped instead of 5. In the last case the cut would fall on the
    // second byte of "é" and moves on to "b", skipping 3 of 4 bytes.
    for (const auto& c : cases) {
        const agent::text::StreamedTail tail = agent::text::streamed_tail(c.text, c.bytes);
        EXPECT_EQ(tail.skipped, c.skipped) << c.text;
        EXPECT_EQ(tail.shown, c.shown) << c.text;
    }

    qov::ui::HeadlessContext ui;
    markdown_view::MarkdownCache cache;
    records::ChatItem::Assistant item;
    for (int i = 0; item.text.size() < 900'000; ++i) item.text += "line " + std::to_string(i) + " of the flood\n";
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(800, 600))))
            draw_assistant_item(f, cache, item, AssistantView{7, 3, false});
        f.end_area();
    };
    // Adds up the text held by the cache's entries, which stands for the amount laid out. Entries
    // without a text count as 0.
    const auto laid_out = [&] {
        std::size_t bytes = 0;
        for (const auto& [id, entry] : cache.entries) bytes += entry.text ? entry.text->size() : 0;
        return bytes;
    };
    ui.frame(draw);
    EXPECT_GT(laid_out(), 0u);
    EXPECT_LE(laid_out(), 64u * 1024) << "a streaming answer lays out its tail";
    // A finished one is long enough for the layout worker.
    const auto frames_until_laid_out = [&](std::size_t bytes) {
        // The deadline uses the real clock, since the layout worker does not run on the window's
        // simulated one. At least one frame is drawn, and running out of time is not reported
        // here: the checks after the call fail instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do ui.frame(draw);
        while (laid_out() < bytes && std::chrono::steady_clock::now() < deadline);
    };
    item.done = true;
    frames_until_laid_out(item.text.size() - 100);
    EXPECT_GT(laid_out(), item.text.size() / 2) << "a finished answer under a megabyte is laid out whole";
    while (item.text.size() < 4'000'000) item.text += "one line more of a very long answer\n";
    // The target of 1,024,000 bytes lies just under the cap of 1,048,576, so the wait can end
    // without the layout going over the limit checked below.
    frames_until_laid_out(1000u * 1024);
    EXPECT_GT(laid_out(), 1000u * 1024);
    EXPECT_LE(laid_out(), 1024u * 1024) << "a longer one, its last megabyte";
}

} // namespace
} // namespace qov::agent::ui::transcript
