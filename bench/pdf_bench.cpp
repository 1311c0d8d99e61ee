// bench/pdf_bench.cpp
// The two markup generators on a 1 MB report (goal: each at most 30 ms) and
// the built-in engine compiling a 10- and a 20-page report.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "app/src/agent/tools/pdf/html_page.hpp"
#include "app/src/agent/tools/pdf/typst_engine.hpp"
#include "app/src/agent/tools/pdf/typst_markup.hpp"

namespace {

// A report of headings, prose with status lines, a table, a quote and code,
// repeated to the size asked for.
std::string report(std::size_t bytes) {
    const std::string section =
        "## Suite results\n\nThe nightly run covered *every* module. Status: passed\n\n"
        "| Suite | Result | Notes |\n|:-|:-:|:-|\n| unit | passed | 412 cases |\n| fuzz | failed | one crash |\n\n"
        "> **Warning:** the parser still crashes on empty input.\n\n"
        "```cpp\nint parse(const char* text) { return text[0]; }\n```\n\n"
        "- [x] unit tests\n- [ ] fuzz fix\n\n";
    std::string out;
    while (out.size() < bytes) out += section;
    return out;
}

// About one page per 1,300 bytes of this report.
std::string pages(int count) { return report(static_cast<std::size_t>(count) * 1300); }

void BM_MarkdownToHtml(benchmark::State& state) {
    const std::string markdown = report(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(qov::pdf::markdown_to_html(markdown, "Report", "/nonexistent"));
}
BENCHMARK(BM_MarkdownToHtml)->Unit(benchmark::kMillisecond);

void BM_MarkdownToTypst(benchmark::State& state) {
    const std::string markdown = report(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(qov::pdf::markdown_to_typst(markdown, "Report", "/nonexistent"));
}
BENCHMARK(BM_MarkdownToTypst)->Unit(benchmark::kMillisecond);

void BM_BuiltinCompile(benchmark::State& state) {
    const qov::pdf::TypstDocument doc = qov::pdf::markdown_to_typst(pages(static_cast<int>(state.range(0))), "Report", "/");
    const std::atomic<bool> never{false};
    const qov::pdf::TypstEngine engine = qov::pdf::installed_typst_engine(qov::pdf::read_discovery_env());
    for (auto _ : state) {
        auto pdf = qov::pdf::compile_typst_pdf(doc, engine, never);
        if (!pdf) state.SkipWithError(pdf.error().c_str());
    }
}
BENCHMARK(BM_BuiltinCompile)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
