// bench/syntax_bench.cpp
// The highlighter on 1 MB of C++ and of Python (goal: at least 1 MB/s), with
// the reference tokenizer under node timed on the same text in the same run
// (counter "reference_ratio": our speed over its speed); and a keystroke in
// a 5,000-line file (goal: at most 2 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/src/syntax/highlight.hpp"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeated_sample(const char* name, std::size_t bytes) {
    const std::string sample = read_file(std::string(QOV_SYNTAX_SAMPLES) + "/" + name);
    std::string out;
    while (out.size() < bytes) out += sample;
    return out;
}

// Seconds the reference tokenizer takes for the text, node's start-up left out.
double reference_seconds(const std::string& text, const char* scope) {
    const std::string file = "/tmp/qov_syntax_bench_" + std::string(scope);
    std::ofstream(file, std::ios::binary) << text;
    const std::string command = "QOV_REFERENCE_TIME=1 node '" QOV_REFERENCE_SCRIPT "' '" QOV_SYNTAX_MODULES "' '" +
                                std::string(scope) + "' '" + file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    char buffer[256] = {};
    const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    std::remove(file.c_str());
    return n > 0 ? std::atof(buffer) : 0;
}

void tokenize_megabyte(benchmark::State& state, const char* sample, const char* language, const char* scope) {
    const std::string text = repeated_sample(sample, 1 << 20);
    qov::syntax::highlight_code("warm", language);  // the grammar's first compile is not the steady speed
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qov::syntax::highlight_code(text, language));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    const double reference = reference_seconds(text, scope);
    if (reference > 0) state.counters["reference_ratio"] = reference / seconds;
}

void BM_TokenizeCpp(benchmark::State& state) { tokenize_megabyte(state, "sample.cpp", "cpp", "source.cpp"); }
BENCHMARK(BM_TokenizeCpp)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TokenizePython(benchmark::State& state) { tokenize_megabyte(state, "sample.py", "py", "source.python"); }
BENCHMARK(BM_TokenizePython)->Unit(benchmark::kMillisecond)->Iterations(3);

// One character typed in the middle of a 5,000-line file: the cached line
// states keep the re-tokenizing to the changed line.
void BM_KeystrokeIn5000Lines(benchmark::State& state) {
    std::string text = repeated_sample("sample.cpp", 1);
    std::string file;
    while (std::count(file.begin(), file.end(), '\n') < 5000) file += text;
    qov::syntax::HighlightedText highlighted = qov::syntax::new_highlighted_text("cpp");
    qov::syntax::update_highlighted_text(highlighted, file);
    const std::size_t middle = file.find("value_;", file.size() / 2);
    bool typed = false;
    for (auto _ : state) {
        if (typed) file.erase(middle, 1);
        else file.insert(middle, "x");
        typed = !typed;
        qov::syntax::update_highlighted_text(highlighted, file);
    }
}
BENCHMARK(BM_KeystrokeIn5000Lines)->Unit(benchmark::kMicrosecond);

} // namespace
