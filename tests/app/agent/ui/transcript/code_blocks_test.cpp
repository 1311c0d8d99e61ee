// tests/app/agent/ui/transcript/code_blocks_test.cpp
// Code in the transcript's answers is coloured by the code worker, never by
// the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"
#include "tests/support/draw_data.hpp"

namespace qov::agent::ui::transcript::test {
namespace {

using qov::test::painted_in;

// A finished answer with a Python block is drawn again and again until the keyword colour shows up
// in what was painted. The thread's count of tokenized lines is read before the first frame and
// again at the end, so an equal count shows that the colouring was done on another thread, both on
// arrival and after a new layout.
TEST(TranscriptCode, AnAnswersCodeIsPlainUntilTheWorkerColoursIt) {
    const ImU32 keyword = IM_COL32(0xa8, 0x9b, 0xb9, 0xff);  // mocha's base0E
    qov::ui::HeadlessContext ui(ImVec2(1000, 700));
    TranscriptHost host;
    host.items.push_back({ChatItem::User{"how do I loop?"}});
    ChatItem::Assistant answer;
    answer.text = "Like this:\n\n```python\nfor i in range(3):\n    if i:\n        print(i)\n```\n\nDone.";
    answer.done = true;
    host.items.push_back({answer});
    const std::size_t tokenized_before = syntax::lines_tokenized_on_this_thread();

    ui.frame(host.drawer());
    EXPECT_FALSE(painted_in(keyword)) << "drawn plain before the runs come";
    bool coloured = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The runs arrive at a moment the test can't know, so it keeps drawing. The 30-second limit
    // leaves coloured false, which fails the check below instead of hanging.
    while (!coloured && std::chrono::steady_clock::now() < deadline) {
        ui.frame(host.drawer());
        coloured = painted_in(keyword);
        std::this_thread::yield();
    }
    EXPECT_TRUE(coloured) << "the worker's runs colour the block";
    host.size = ImVec2(500, 700);  // a narrower panel lays every row out again
    host.frames(ui, 2);
    EXPECT_TRUE(painted_in(keyword));
    EXPECT_EQ(syntax::lines_tokenized_on_this_thread(), tokenized_before) << "the UI thread tokenized";
}

} // namespace
} // namespace qov::agent::ui::transcript::test
