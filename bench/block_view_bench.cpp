#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/src/block_filter/filter.hpp"
#include "app/src/block_view/links.hpp"
#include "app/src/block_view/pieces.hpp"

namespace {

using qov::block_filter::BlockFilter;
using qov::block_filter::CompiledFilter;

constexpr std::size_t kOutputBytes = 1'000'000;
// About one screen of output lines in a tall pane.
constexpr std::size_t kScreenLines = 60;

// About 1 MB of coloured build and listing output, some of it not ASCII,
// parsed once as a finished block holds it.
const qov::shell::StyledText& output_lines() {
    static const qov::shell::StyledText lines = [] {
        const std::string samples[] = {
            "\x1b[01msrc/main.c:12:5:\x1b[m \x1b[01;31merror: \x1b[m\xe2\x80\x98x\xe2\x80\x99 undeclared here\n",
            "\x1b[33mwarning\x1b[m: unused variable \xe2\x80\x98\xc3\xa9t\xc3\xa9\xe2\x80\x99 in ./lib/util.c\n",
            "\x1b[01;34mdirectory\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  plain.txt  README.md  Makefile\n",
            "Downloading https://example.org/pkg.tar.gz 45% \xe2\x96\x88\xe2\x96\x88\xe2\x96\x88 12.3 MB/s\n",
        };
        std::string out;
        while (out.size() < kOutputBytes)
            for (const std::string& line : samples) out += line;
        return qov::shell::ansi_lines(out);
    }();
    return lines;
}

// One frame of a filtered block: the count, then the visible lines with ranges.
void filter_frame(benchmark::State& state, BlockFilter filter) {
    const auto& lines = output_lines();
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.text.size();
    for (auto _ : state) {
        const CompiledFilter compiled(filter);
        benchmark::DoNotOptimize(qov::block_filter::count_matching_lines(lines.lines(), compiled));
        benchmark::DoNotOptimize(qov::block_filter::filter_output_lines(lines.lines(), &compiled, false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_FilterPlainMatchCase(benchmark::State& state) { filter_frame(state, {.query = "error", .match_case = true}); }
void BM_FilterPlainIgnoringCase(benchmark::State& state) { filter_frame(state, {.query = "ÉTÉ"}); }
void BM_FilterRegex(benchmark::State& state) { filter_frame(state, {.query = R"(\d+\.\d+ MB/s)", .regex = true}); }
// Backtracking engines take exponential time here; RE2 stays linear.
void BM_FilterRegexPathological(benchmark::State& state) {
    filter_frame(state, {.query = "(a|aa|a?)+(e|ee)*$x", .regex = true});
}
BENCHMARK(BM_FilterPlainMatchCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPlainIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRegexPathological)->Unit(benchmark::kMillisecond);

// Links and pieces of one screen of lines, with the block's stat cache warm.
void BM_LinksAndPiecesOfAScreen(benchmark::State& state) {
    const auto& lines = output_lines();
    qov::block_view::LinkStatCache cache;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kScreenLines; ++i) {
            const auto links =
                qov::block_view::detect_links(lines[i].text, "/tmp", qov::block_view::LinkedText::Output, cache);
            benchmark::DoNotOptimize(qov::block_view::split_output_pieces(lines[i], links, {}));
        }
    }
}
BENCHMARK(BM_LinksAndPiecesOfAScreen)->Unit(benchmark::kMicrosecond);

} // namespace
