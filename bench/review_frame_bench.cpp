// bench/review_frame_bench.cpp
// The review page, headless: a frame of 40 highlighted files of 400 diff
// lines each (goal: at most 4 ms); opening a 1 MB file in the editor (goal:
// no frame over 50 ms, the first included) and a keystroke's frame in it
// (goal: under 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <stdlib.h>
#include <time.h>

#include "app/src/review/view/review_view.hpp"
#include "app/src/review/review_snapshot.hpp"
#include "app/src/syntax/highlight.hpp"
#include "ui/src/headless.hpp"

namespace {

qov::review::ReviewPage page_of_forty_files() {
    qov::review::ReviewPage page = qov::review::new_review_page("/nonexistent/proj", qov::review::PageRoot::PlainFolder);
    for (int f = 0; f < 40; ++f) {
        qov::review::DiffFile file;
        file.path = "src/file_" + std::to_string(f) + ".cpp";
        qov::review::DiffHunk hunk;
        for (std::uint32_t l = 1; l <= 400; ++l) {
            const auto kind = static_cast<qov::review::DiffLineKind>(l % 3);
            hunk.lines.push_back({"    int value_" + std::to_string(l) + " = compute(" + std::to_string(l) + ", \"text\");  // note",
                                  l, kind, {}});
        }
        file.hunks.push_back(std::move(hunk));
        file.additions = file.deletions = 133;
        qov::review::highlight_diff_file(file);
        page.files.push_back(std::move(file));
    }
    return page;
}

void BM_ReviewFrameFortyFiles(benchmark::State& state) {
    qov::ui::HeadlessContext ui(ImVec2(1600, 1000));
    qov::review::ReviewPage page = page_of_forty_files();
    const qov::ui::Rect rect{ImVec2(600, 40), ImVec2(1600, 1000)};
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("review").at(ImVec2(0, 0)).sized(ImVec2(1600, 1000))))
            qov::review::view::draw_code_review(f, page, rect);
        f.end_area();
    };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_ReviewFrameFortyFiles)->Unit(benchmark::kMillisecond);

// C++ of about `bytes`, in lines of a few shapes.
std::string cpp_text(std::size_t bytes) {
    std::string text = "#include <vector>\n\n";
    for (int n = 0; text.size() < bytes; ++n) {
        text += "// Computes the value of item " + std::to_string(n) + ".\n";
        text += "static int value_" + std::to_string(n) + "(const std::vector<int>& items) {\n";
        text += "    int sum = 0;\n    for (int item : items) sum += item * " + std::to_string(n % 97) + ";\n";
        text += "    return sum > 0 ? sum : -1;  /* never zero */\n}\n\n";
    }
    return text;
}

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// This thread's processor time: on a loaded machine a frame's wall time
// also holds the time it waited for a core.
double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The review page over a file written to a temporary folder, drawn as the
// program draws it.
struct EditorBench {
    explicit EditorBench(const std::string& text) {
        char name[] = "/tmp/qov-editor-bench-XXXXXX";
        dir = ::mkdtemp(name);
        std::ofstream(dir / "big.cpp", std::ios::binary) << text;
        std::ofstream(dir / "small.cpp", std::ios::binary) << "int main() {}\n";
        page = qov::review::new_review_page(dir, qov::review::PageRoot::PlainFolder);
        // The window was there before this file, and code shown: the fonts
        // of its first frames are built (once a run), not this file's cost.
        qov::review::open_review_file(page, dir / "small.cpp", 1);
        while (!page.editor) frame();
        frame();
        qov::review::close_review_editor(page);
        frame();
    }
    ~EditorBench() { std::filesystem::remove_all(dir); }
    double frame() {
        const Clock::time_point start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        ui.frame([&](qov::ui::Frame& f) {
            if (f.begin_area(qov::ui::area("review").at(ImVec2(0, 0)).sized(ImVec2(1600, 1000))))
                qov::review::view::draw_code_review(f, page, rect);
            f.end_area();
        });
        last_cpu_ms = thread_cpu_ms() - cpu_start;
        return ms_since(start);
    }
    double last_cpu_ms = 0;
    bool highlighted() const { return page.editor && !qov::syntax::has_stale_lines(page.editor->highlighted); }
    // Opens the file as a card's button does and draws frames until it is
    // open and highlighted; the longest and the first frame with it open.
    void open(std::uint32_t line, double& first_frame, double& longest, double& longest_cpu) {
        qov::review::open_review_file(page, dir / "big.cpp", line);
        first_frame = longest = longest_cpu = 0;
        for (const Clock::time_point until = Clock::now() + std::chrono::minutes(2); !highlighted() && Clock::now() < until;) {
            const bool was_open = page.editor.has_value();
            const double ms = frame();
            if (!was_open && page.editor) first_frame = ms;
            longest = std::max(longest, ms);
            longest_cpu = std::max(longest_cpu, last_cpu_ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the workers' time between frames
        }
    }
    std::filesystem::path dir;
    qov::ui::HeadlessContext ui{ImVec2(1600, 1000)};
    qov::review::ReviewPage page;
    const qov::ui::Rect rect{ImVec2(600, 40), ImVec2(1600, 1000)};
};

// Opening a 1 MB file: no frame over 50 ms, from the first one on (nothing
// warms up before it), while a worker highlights it.
void BM_EditorOpensAMegabyteFile(benchmark::State& state) {
    const std::string text = cpp_text(1 << 20);
    for (auto _ : state) {
        EditorBench bench(text);
        const int fonts_before = bench.ui.atlas_builds();
        const Clock::time_point start = Clock::now();
        double first_frame = 0, longest = 0, longest_cpu = 0;
        bench.open(static_cast<std::uint32_t>(state.range(0)), first_frame, longest, longest_cpu);
        state.counters["first_frame_ms"] = first_frame;
        state.counters["longest_frame_ms"] = longest;
        state.counters["longest_frame_cpu_ms"] = longest_cpu;
        // A font the run had not drawn yet is built within a frame: a cost of
        // the run's first use, not of the file.
        state.counters["font_builds"] = bench.ui.atlas_builds() - fonts_before;
        state.counters["highlighted_s"] = ms_since(start) / 1000;
    }
}
BENCHMARK(BM_EditorOpensAMegabyteFile)->Arg(1)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A keystroke's frame in an open file of 5,000 lines and of 1 MB, typed into
// the field as the user types (goal for 1 MB: under 8 ms): a letter, then
// Backspace, in the middle of the file.
void BM_EditorKeystrokeFrame(benchmark::State& state) {
    EditorBench bench(cpp_text(static_cast<std::size_t>(state.range(0))));
    double first_frame = 0, longest = 0, longest_cpu = 0;
    bench.open(1, first_frame, longest, longest_cpu);
    // The caret to the middle, as a click and the arrow keys put it.
    bench.ui.mouse_move(ImVec2(900, 200));
    bench.frame();
    bench.ui.mouse_button(qov::ui::Press::Down);
    bench.frame();
    bench.ui.mouse_button(qov::ui::Press::Up);
    bench.frame();
    for (std::size_t i = 0; i < bench.page.editor->highlighted.lines.size() / 2; i += 40) {
        bench.ui.key(qov::ui::kNoModifiers, ImGuiKey_PageDown, qov::ui::Press::Down);
        bench.frame();
        bench.ui.key(qov::ui::kNoModifiers, ImGuiKey_PageDown, qov::ui::Press::Up);
        bench.frame();
    }
    bool typed = false;
    double cpu = 0;
    for (auto _ : state) {
        if (typed) bench.ui.key(qov::ui::kNoModifiers, ImGuiKey_Backspace, qov::ui::Press::Down);
        else bench.ui.type_text("x");
        state.SetIterationTime(bench.frame() / 1000);
        cpu += bench.last_cpu_ms;
        if (typed) {
            bench.ui.key(qov::ui::kNoModifiers, ImGuiKey_Backspace, qov::ui::Press::Up);
            bench.frame();
        }
        typed = !typed;
    }
    state.counters["frame_cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EditorKeystrokeFrame)->Arg(200 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
