// bench/dom_to_text_bench.cpp
// The browser snapshot's text extraction on dumped documents of 4 and 8 MiB:
// the time must grow linearly with the size.
#include <string>

#include <benchmark/benchmark.h>

#include "app/src/agent/tools/browser.hpp"

namespace {

// A page section as a framework renders one: nested blocks, attributes,
// inline markup, entities, non-ASCII text, a script and a style to drop.
constexpr std::string_view kSection =
    "<div class=\"card\" data-id=\"42\"><h2>Überschrift &amp; more</h2>\n"
    "  <p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit &lt;x&gt;,\n"
    "     sed do eiusmod tempor — 日本語のテキスト.&nbsp;</p>\n"
    "  <ul><li><a href=\"/a\">First</a></li><li><a href=\"/b\">Second</a></li></ul>\n"
    "  <script>window.__data = {\"a\": [1, 2, 3], \"b\": \"<div>\"};</script>\n"
    "  <style>.card { color: red; }</style><svg viewBox=\"0 0 1 1\"><path d=\"M0 0\"/></svg>\n"
    "  <table><tr><td>1</td><td>2</td></tr></table><br><span>tail</span></div>\n";

std::string document(std::size_t bytes) {
    std::string text = "<html><head><title>Bench</title></head><body>";
    while (text.size() < bytes) text.append(kSection);
    return text + "</body></html>";
}

void BM_DomToText(benchmark::State& state) {
    const std::string page = document(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(qov::agent::tools::dom_to_text(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DomToText)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
