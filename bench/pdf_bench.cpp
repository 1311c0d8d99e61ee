// bench/pdf_bench.cpp
// The two markup generators on a 1 MB report beside cmark-gfm's own parse and
// HTML render of the same text, interleaved in one run (goal: each at most
// 30 ms and at most 1.5x cmark-gfm), and the built-in engine compiling a 10-
// and a 20-page report.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/src/agent/tools/pdf/html_page.hpp"
#include "app/src/agent/tools/pdf/typst_engine.hpp"
#include "app/src/agent/tools/pdf/typst_markup.hpp"

namespace {

// A report of headings, prose with status lines, a table, a quote and code,
// repeated to the size asked for. With `distinct_code` each section's code
// differs, so no block's colours can be reused from an earlier one.
std::string report(std::size_t bytes, bool distinct_code = false) {
    const std::string head =
        "## Suite results\n\nThe nightly run covered *every* module. Status: passed\n\n"
        "| Suite | Result | Notes |\n|:-|:-:|:-|\n| unit | passed | 412 cases |\n| fuzz | failed | one crash |\n\n"
        "> **Warning:** the parser still crashes on empty input.\n\n";
    const std::string tail = "- [x] unit tests\n- [ ] fuzz fix\n\n";
    std::string out;
    for (int n = 0; out.size() < bytes; ++n)
        out += head + "```cpp\nint parse(const char* text) { return text[" + std::to_string(distinct_code ? n : 0) +
               "]; }\n```\n\n" + tail;
    return out;
}

// About one page per 1,300 bytes of this report.
std::string pages(int count) { return report(static_cast<std::size_t>(count) * 1300); }

// What cmark-gfm does with the text on its own: the same four extensions,
// parsed and rendered to HTML.
std::size_t cmark_gfm_html(const std::string& markdown) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* root = cmark_parser_finish(parser);
    char* html = cmark_render_html(root, CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(parser));
    const std::size_t size = std::strlen(html);
    std::free(html);
    cmark_node_free(root);
    cmark_parser_free(parser);
    return size;
}

struct Timed {
    const char* name;
    std::function<std::size_t()> run;
    std::vector<double> ms;
};

double min_of(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each round runs the three in a rotated order, so drift in the machine's
// load falls on all of them alike.
void BM_GeneratorsBesideCmarkGfm(benchmark::State& state) {
    cmark_gfm_core_extensions_ensure_registered();
    const std::string markdown = report(1 << 20);
    const std::string distinct = report(1 << 20, true);
    std::vector<Timed> timed{
        {"cmark-gfm parse + HTML", [&] { return cmark_gfm_html(markdown); }, {}},
        {"markdown -> HTML page", [&] { return qov::agent::tools::pdf::markdown_to_html(markdown, "Report", "/nonexistent").size(); }, {}},
        {"markdown -> Typst", [&] { return qov::agent::tools::pdf::markdown_to_typst(markdown, "Report", "/nonexistent").markup.size(); }, {}},
        // The highlighter's own cost: 64 KiB of code none of which repeats.
        {"HTML, distinct code", [&] { return qov::agent::tools::pdf::markdown_to_html(distinct, "Report", "/nonexistent").size(); }, {}},
    };
    const int rounds = static_cast<int>(state.range(0));
    for (Timed& t : timed) benchmark::DoNotOptimize(t.run());  // warm: grammars, caches
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < timed.size(); ++k) {
                Timed& t = timed[(k + static_cast<std::size_t>(round)) % timed.size()];
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(t.run());
                t.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    const double anchor_min = min_of(timed[0].ms), anchor_median = median_of(timed[0].ms);
    std::printf("\n%zu bytes of markdown, %d rounds (goal: each generator <= 30 ms and <= 1.5x cmark-gfm)\n",
                markdown.size(), rounds);
    std::printf("%-24s %9s %11s %11s %14s\n", "", "min ms", "median ms", "x cmark min", "x cmark median");
    for (const Timed& t : timed) {
        const double lo = min_of(t.ms), mid = median_of(t.ms);
        std::printf("%-24s %9.2f %11.2f %11.2f %14.2f\n", t.name, lo, mid, lo / anchor_min, mid / anchor_median);
        state.counters[std::string(t.name) + " median ms"] = mid;
    }
    std::printf("\n");
}
BENCHMARK(BM_GeneratorsBesideCmarkGfm)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuiltinCompile(benchmark::State& state) {
    const qov::agent::tools::pdf::TypstDocument doc = qov::agent::tools::pdf::markdown_to_typst(pages(static_cast<int>(state.range(0))), "Report", "/");
    const std::atomic<bool> never{false};
    const qov::agent::tools::pdf::TypstEngine engine = qov::agent::tools::pdf::installed_typst_engine(qov::agent::tools::pdf::read_discovery_env());
    for (auto _ : state) {
        auto pdf = qov::agent::tools::pdf::compile_typst_pdf(doc, engine, never);
        if (!pdf) state.SkipWithError(pdf.error().c_str());
    }
}
BENCHMARK(BM_BuiltinCompile)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

namespace {
// One generator alone, for a profiler: 0 the HTML page, 1 the Typst markup,
// 2 cmark-gfm's own parse and render, 3 the parse both generators share
// (cmark-gfm's, the floor under either).
void BM_OneGenerator(benchmark::State& state) {
    cmark_gfm_core_extensions_ensure_registered();
    const std::string markdown = report(1 << 20);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(qov::agent::tools::pdf::markdown_to_html(markdown, "Report", "/nonexistent")); break;
        case 1: benchmark::DoNotOptimize(qov::agent::tools::pdf::markdown_to_typst(markdown, "Report", "/nonexistent")); break;
        case 2: benchmark::DoNotOptimize(cmark_gfm_html(markdown)); break;
        default: benchmark::DoNotOptimize(qov::agent::tools::pdf::parse_markdown(markdown).get()); break;
        }
    }
}
BENCHMARK(BM_OneGenerator)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
} // namespace
