#include "shell/src/block.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "shell/src/pty.hpp"

namespace qov::shell {
namespace {

using namespace std::chrono_literals;

Block block_holding(std::size_t bytes) {
    Block block;
    push_output(block, std::string(bytes, 'x'));
    return block;
}

// Past the cap: a quarter of the cap of head, the marker, half the cap of newest output.
constexpr std::size_t kHead = MAX_BLOCK_OUTPUT / 4;
constexpr std::size_t kNewest = MAX_BLOCK_OUTPUT / 2;

struct PushCase {
    const char* name;
    std::size_t held;           // bytes already in the block
    std::string text;
    bool appended;
    std::size_t size_after;
    bool truncated;
    std::uint64_t left_out;
};

TEST(Block, PushOutputKeepsTheHeadAndTheNewestPastTheCap) {
    const std::string marker = "\n" + left_out_marker(250'001);
    const PushCase cases[] = {
        {"text that fits", 10, "abc", true, 13, false, 0},
        {"just under the cap", 999'990, std::string(9, 'a'), true, 999'999, false, 0},
        {"up to the cap", 999'990, std::string(10, 'a'), true, 1'000'000, false, 0},
        {"one byte over the cap", 1'000'000, "a", true, kHead + marker.size() + kNewest, true, 250'001},
        {"empty text", 10, "", false, 10, false, 0},
        {"empty text at the cap", 1'000'000, "", false, 1'000'000, false, 0},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        Block block = block_holding(c.held);
        EXPECT_EQ(push_output(block, c.text), c.appended);
        EXPECT_EQ(block.output.size(), c.size_after);
        EXPECT_EQ(block.truncated, c.truncated);
        EXPECT_EQ(block.bytes_left_out, c.left_out);
        EXPECT_EQ(block.styled.fed(), block.output.size()) << "every append is styled";
    }
    Block over = block_holding(1'000'000);
    push_output(over, "END");
    EXPECT_EQ(over.output.substr(kHead, marker.size()), "\n" + left_out_marker(250'003));
    EXPECT_TRUE(over.output.ends_with("xEND"));
}

// Lines like `seq`'s in reader-sized chunks: the head starts at the first
// line, the block ends with the last one, one marker line sits between
// whole lines, and every byte is either kept or counted.
TEST(Block, LongOutputEndsWithItsLastLine) {
    std::string all;
    for (int i = 1; i <= 300'000; ++i) all += std::to_string(i) + "\n";
    Block block;
    for (std::size_t at = 0; at < all.size(); at += 4096) push_output(block, std::string_view(all).substr(at, 4096));
    ASSERT_TRUE(block.truncated);
    EXPECT_TRUE(block.output.starts_with("1\n2\n3\n"));
    EXPECT_TRUE(block.output.ends_with("\n299999\n300000\n"));
    EXPECT_LE(block.output.size(), MAX_BLOCK_OUTPUT + 64);
    const std::string marker = left_out_marker(block.bytes_left_out);
    EXPECT_EQ(block.output.substr(block.head_size, marker.size()), marker);
    EXPECT_EQ(block.tail_start, block.head_size + marker.size());
    EXPECT_EQ(block.output[block.head_size - 1], '\n');
    EXPECT_EQ(block.head_size + (block.output.size() - block.tail_start) + block.bytes_left_out, all.size());
    // The kept tail is a run of whole lines of the original output.
    const std::string tail = block.output.substr(block.tail_start);
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
    EXPECT_EQ(all[all.size() - tail.size() - 1], '\n');
    std::size_t markers = 0;
    for (std::size_t at = block.output.find("bytes of output left out"); at != std::string::npos;
         at = block.output.find("bytes of output left out", at + 1)) {
        ++markers;
    }
    EXPECT_EQ(markers, 1u);
}

// Three-byte characters with no line feed in reach, shifted so that the
// cuts fall on every byte of a character: no character is ever split.
TEST(Block, CutsNeverSplitACharacter) {
    for (std::size_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE(shift);
        Block block;
        push_output(block, std::string(shift, 'x'));
        const std::string euros = [] {
            std::string out;
            for (int i = 0; i < 1000; ++i) out += "\u20ac";
            return out;
        }();
        std::size_t pushed = shift;
        while (pushed < 3 * MAX_BLOCK_OUTPUT) {
            push_output(block, euros);
            pushed += euros.size();
        }
        std::string pending;
        std::string decoded = decode_utf8_stream(pending, block.output);
        EXPECT_TRUE(pending.empty());
        EXPECT_EQ(decoded.find("\uFFFD"), std::string::npos);
        EXPECT_EQ(block.head_size + (block.output.size() - block.tail_start) + block.bytes_left_out, pushed);
        EXPECT_TRUE(block.output.ends_with("\u20ac\u20ac"));
    }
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
        EXPECT_EQ(block_lines(block), ansi_lines(block.output).lines());
        ASSERT_EQ(block_lines(block).size(), 2u) << "output without a final newline keeps its last line";
        EXPECT_EQ(block_lines(block).back().text, "last");
    }
}

TEST(Block, SecondFinishKeepsTheFirstDurationAndRebuildsLines) {
    platform::ManualClock clock;
    Block block;
    block.started = clock.now();
    push_output(block, "one\n");
    clock.advance(50ms);
    finish_block(block, 0, clock);
    ASSERT_EQ(block_lines(block).size(), 1u) << "a final newline gives no empty last line";

    push_output(block, "two\n");
    EXPECT_EQ(block_lines(block).size(), 2u) << "late output is styled too";
    clock.advance(5s);
    finish_block(block, 3, clock);
    EXPECT_EQ(block.status, BlockStatus::Failed);
    EXPECT_EQ(block.exit_code, 3);
    EXPECT_EQ(block.duration_ms, 50u);
    EXPECT_EQ(block_lines(block).size(), 2u);
}

// A running block's lines follow each chunk: the open line shows the newest
// state of a progress bar in its colours, finished lines stay put, and the
// lines always equal those of the whole output styled at once.
TEST(Block, LinesGrowWithEachChunkWhileRunning) {
    struct Step {
        std::string_view chunk;
        std::vector<std::string_view> texts;
    };
    const Step steps[] = {
        {"get \x1b[32m", {"get "}},
        {"10%", {"get 10%"}},
        {"\r", {"get 10%"}},
        {"get 55", {"get 55%"}},
        {"%\r\x1b[K", {}},
        {"ok\x1b[0m\r", {"ok"}},
        {"\ndone\n", {"ok", "done"}},
    };
    Block block;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.chunk));
        push_output(block, step.chunk);
        const StyledLines lines = block_lines(block);
        std::vector<std::string_view> texts;
        for (const StyledLine& line : lines) texts.push_back(line.text);
        EXPECT_EQ(texts, step.texts);
        EXPECT_EQ(lines, ansi_lines(block.output).lines());
    }
    EXPECT_EQ(block_lines(block)[0].spans[0].fg, 3u) << "live output keeps its colour";
    EXPECT_EQ(block_plain_text(block), "ok\ndone\n");
}

// Past the cap the lines are those of what the block keeps: the head, the
// marker line and the newest output, in their colours.
TEST(Block, LinesFollowTheCap) {
    Block block;
    std::string line = "\x1b[31mred\x1b[0m plain " + std::string(80, '-') + "\n";
    for (std::size_t pushed = 0; pushed < 3 * MAX_BLOCK_OUTPUT; pushed += line.size()) push_output(block, line);
    ASSERT_TRUE(block.truncated);
    EXPECT_EQ(block_lines(block), ansi_lines(block.output).lines());
    const std::string marker = left_out_marker(block.bytes_left_out);
    bool has_marker = false;
    for (const StyledLine& l : block_lines(block)) has_marker |= std::string(l.text) + "\n" == marker;
    EXPECT_TRUE(has_marker);
    EXPECT_EQ(block_lines(block).back().spans[0].fg, 2u);

    finish_block(block, 0);
    for (std::size_t pushed = 0; pushed < MAX_BLOCK_OUTPUT / 2; pushed += line.size()) push_output(block, line);
    EXPECT_EQ(block_lines(block), ansi_lines(block.output).lines()) << "late output past the cap";
}

// However the output runs across the cuts (colours and sequences left open
// over line feeds, lines longer than a cut looks for a line feed, progress
// bars, text cut anywhere into chunks, cursor movement), the lines while it
// streams past the cap are those of the kept output styled at once.
TEST(Block, LinesFollowEveryCutOfAStream) {
    struct Case {
        const char* name;
        std::string period;  // repeated; chunks cut it anywhere
        bool moves_lines;    // every cut moves the kept lines rather than styling them again
    };
    const Case cases[] = {
        {"colour closed on each line", "\x1b[32mok\x1b[0m compiled src/unit.cpp\n[12/90] building object\n", true},
        {"colour over line feeds", "\x1b[31merror: one\nstill red\n\x1b[0mplain\n", true},
        {"dense colour carried over every line feed",
         "\x1b[31mERR\x1b[0m foo \x1b[1;34mbar\n\x1b[38;5;208mwarn\x1b[22m x \x1b[48;2;1;2;3;4mbg\n", true},
        {"a sequence over a line feed", "plain \x1b]0;title\nmore\x07 after\n", false},
        {"progress bars and tabs", "\r 10% [#  ]\r\x1b[K 99%\tdone\x1b[1m!\x1b[0m\n", true},
        {"lines past the line search", std::string(5000, 'a') + "\x1b[33m" + std::string(3000, 'b') + "\x1b[0m\n", false},
        {"wide text", "\u00e9t\u00e9 \u6f22\u5b57 \x1b[7mrev\x1b[0m\n", true},
        {"cursor movement", "line\nline\n\x1b[Aup\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        std::string stream;
        while (stream.size() < 3 * MAX_BLOCK_OUTPUT) stream += c.period;
        std::size_t at = 0;
        for (std::size_t chunk = 1; at < stream.size(); chunk = chunk * 7 % 4093 + 1) {
            const std::size_t before = block.bytes_left_out;
            push_output(block, std::string_view(stream).substr(at, chunk));
            at += chunk;
            if (block.bytes_left_out != before && block.bytes_left_out % 3 == 0) {
                ASSERT_EQ(block_lines(block), ansi_lines(block.output, block.styled.screen()).lines()) << "at " << at;
            }
        }
        ASSERT_TRUE(block.truncated);
        EXPECT_EQ(block_lines(block), ansi_lines(block.output, block.styled.screen()).lines());
        EXPECT_EQ(block_plain_text(block), strip_ansi(block.output, block.styled.screen()));
        if (c.moves_lines) {
            EXPECT_FALSE(block.head_styled) << "a cut styled the kept output again";
        }
    }
}

// A finished block holds its raw output and its lines in little more than the
// raw size: plain lines are kept as ranges of the output, coloured ones as
// the pieces between their sequences, overwritten ones once. Densely
// coloured lines pay for their runs (8 bytes each) on top.
TEST(Block, FinishedOutputAndLinesStayWithinTwiceTheRawSize) {
    struct Case {
        const char* name;
        std::string line;
        double most;  // bytes held per raw byte
    };
    const Case cases[] = {
        {"a plain listing", "line 1234 of a long listing\r\n", 1.5},
        {"a colour closed on each line", "\x1b[32mcoloured 1234\x1b[0m plain tail of the line\r\n", 2.0},
        {"ls colours", "\x1b[0m\x1b[01;34mdirectory\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  plain.txt  notes.md\n", 2.5},
        {"a progress bar per line", "\r 10% [#     ]\r 55% [###   ]\r100% [######] fetched archive.tar.gz\n", 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        for (int i = 0; i < 10'000; ++i) push_output(block, c.line);
        finish_block(block, 0);
        EXPECT_LT(static_cast<double>(block_output_bytes(block)), c.most * static_cast<double>(block.output.size()));
        EXPECT_EQ(block_lines(block).size(), 10'000u);
    }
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
