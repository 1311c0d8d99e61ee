// bench/review_frame_bench.cpp
// The review page, headless: a frame of 40 highlighted files of 400 diff
// lines each (goal: at most 4 ms), and the editor's frame after a keystroke
// in a 5,000-line file.
#include <benchmark/benchmark.h>

#include <string>

#include "app/src/review/view/review_view.hpp"
#include "app/src/review/review_snapshot.hpp"
#include "ui/src/headless.hpp"

namespace {

qov::review::ReviewPage page_of_forty_files() {
    qov::review::ReviewPage page = qov::review::new_review_page("/nonexistent/proj", false);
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
            qov::app::draw_code_review(f, page, rect);
        f.end_area();
    };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_ReviewFrameFortyFiles)->Unit(benchmark::kMillisecond);

void BM_EditorFrameAfterAKeystroke(benchmark::State& state) {
    qov::ui::HeadlessContext ui(ImVec2(1600, 1000));
    qov::review::ReviewPage page = qov::review::new_review_page("/nonexistent/proj", false);
    std::string text;
    for (int l = 0; l < 5000; ++l) text += "    int value_" + std::to_string(l) + " = compute(" + std::to_string(l) + ");\n";
    page.editor = qov::review::new_open_file("/nonexistent/proj", "/nonexistent/proj/big.cpp", text, 2500);
    const qov::ui::Rect rect{ImVec2(600, 40), ImVec2(1600, 1000)};
    auto draw = [&](qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("review").at(ImVec2(0, 0)).sized(ImVec2(1600, 1000))))
            qov::app::draw_code_review(f, page, rect);
        f.end_area();
    };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    bool typed = false;
    const std::size_t middle = page.editor->text.size() / 2;
    for (auto _ : state) {
        // What a typed character does to the buffer before the frame draws it.
        if (typed) page.editor->text.erase(middle, 1);
        else page.editor->text.insert(middle, "x");
        typed = !typed;
        ui.frame(draw);
    }
}
BENCHMARK(BM_EditorFrameAfterAKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
