#include "shell/src/block.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace qov::shell {
namespace {

using namespace std::chrono_literals;

Block block_holding(std::size_t bytes) {
    Block block;
    block.output.assign(bytes, 'x');
    block.lines = std::vector<StyledLine>{};
    return block;
}

struct PushCase {
    const char* name;
    std::size_t held;           // bytes already in the block
    std::string text;
    bool appended;
    std::size_t size_after;
    bool truncated;
    bool cache_kept;
};

TEST(Block, PushOutputCapsOnACharacterBoundary) {
    const PushCase cases[] = {
        {"two-byte character across the cap", 999'999, "\xc3\xa9", true, 1'000'001, false, false},
        {"four-byte character across the cap", 999'999, "\xf0\x9f\x98\x80z", true, 1'000'003, true, false},
        {"ASCII cut at the cap", 999'990, std::string(20, 'a'), true, 1'000'000, true, false},
        {"text that fits", 10, "abc", true, 13, false, false},
        {"empty text below the cap", 10, "", false, 10, false, true},
        {"empty text at the cap", 1'000'000, "", false, 1'000'000, true, true},
        {"text at the cap", 1'000'000, "a", false, 1'000'000, true, true},
        {"text past the cap", 1'000'002, "a", false, 1'000'002, true, true},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        Block block = block_holding(c.held);
        EXPECT_EQ(push_output(block, c.text), c.appended);
        EXPECT_EQ(block.output.size(), c.size_after);
        EXPECT_EQ(block.truncated, c.truncated);
        EXPECT_EQ(block.lines.has_value(), c.cache_kept);
    }
}

TEST(Block, FullBlockRefusesFurtherOutput) {
    Block block = block_holding(999'999);
    ASSERT_TRUE(push_output(block, "\xc3\xa9"));
    EXPECT_FALSE(block.truncated);
    EXPECT_EQ(block.output.substr(999'999), "\xc3\xa9");
    EXPECT_FALSE(push_output(block, "b"));
    EXPECT_TRUE(block.truncated);
    EXPECT_FALSE(push_output(block, ""));
    EXPECT_EQ(block.output.size(), 1'000'001u);
}

TEST(Block, FinishSetsStatusDurationAndLines) {
    struct Case { std::int32_t code; BlockStatus status; };
    for (const Case c : {Case{0, BlockStatus::Succeeded}, Case{1, BlockStatus::Failed}, Case{-1, BlockStatus::Failed}}) {
        SCOPED_TRACE(c.code);
        platform::ManualClock clock;
        Block block;
        EXPECT_EQ(block.status, BlockStatus::Running);
        block.started = clock.now();
        push_output(block, "\x1b[31mred\x1b[0m\r\nlast");
        clock.advance(1234ms + 999us);
        finish_block(block, c.code, clock);
        EXPECT_EQ(block.exit_code, c.code);
        EXPECT_EQ(block.status, c.status);
        EXPECT_EQ(block.duration_ms, 1234u);
        EXPECT_FALSE(block.started);
        ASSERT_TRUE(block.lines);
        EXPECT_EQ(*block.lines, ansi_lines(block.output));
        ASSERT_EQ(block.lines->size(), 2u) << "output without a final newline keeps its last line";
        EXPECT_EQ(block.lines->back().text, "last");
    }
}

TEST(Block, SecondFinishKeepsTheFirstDurationAndRebuildsLines) {
    platform::ManualClock clock;
    Block block;
    block.started = clock.now();
    push_output(block, "one\n");
    clock.advance(50ms);
    finish_block(block, 0, clock);
    ASSERT_EQ(block.lines->size(), 1u) << "a final newline gives no empty last line";

    push_output(block, "two\n");
    EXPECT_FALSE(block.lines) << "late output drops the cache";
    clock.advance(5s);
    finish_block(block, 3, clock);
    EXPECT_EQ(block.status, BlockStatus::Failed);
    EXPECT_EQ(block.exit_code, 3);
    EXPECT_EQ(block.duration_ms, 50u);
    ASSERT_TRUE(block.lines);
    EXPECT_EQ(block.lines->size(), 2u);
}

TEST(Block, StartsRunningAtCreationOnTheSteadyClock) {
    const auto before = std::chrono::steady_clock::now();
    Block block;
    ASSERT_TRUE(block.started);
    EXPECT_GE(*block.started, before);
    finish_block(block, -1);
    EXPECT_TRUE(block.duration_ms);
    EXPECT_EQ(block.status, BlockStatus::Failed);
}

} // namespace
} // namespace qov::shell
