// bench/drive_list_bench.cpp
// One headless frame of the Drive tab listing 2,000 objects in 50 expanded
// folders with a search typed: the goal is 1 ms after warm-up.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/src/tools/view/drive_view.hpp"
#include "ui/src/headless.hpp"

namespace {
namespace fs = std::filesystem;

// Picked by object number modulo 5, so the 40 objects of a folder hold 8 of each suffix.
constexpr const char* kSuffixes[] = {".workflow.json", ".prompt.json", ".notebook.md", ".env.json", ".rules.md"};

fs::path make_drive() {
    const fs::path root = fs::temp_directory_path() / ("qov_drive_bench_" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would otherwise add its files to the
    // listing.
    fs::remove_all(root);
    for (int folder = 0; folder < 50; ++folder) {
        const fs::path dir = root / "Personal" / ("Project folder " + std::to_string(folder));
        fs::create_directories(dir);
        for (int object = 0; object < 40; ++object)
            std::ofstream(dir / ("deploy step " + std::to_string(object) + kSuffixes[object % 5])) << "{}";
    }
    return root;
}

void drive_list_frame(benchmark::State& state) {
    const fs::path root = make_drive();
    qov::tools::DrivePanel drive = qov::tools::new_drive_panel(root);
    // Every project folder is put in the expanded set by its full path, as the directory listing
    // gives it.
    for (const auto& entry : fs::directory_iterator(root / "Personal")) drive.expanded.insert(entry.path());
    drive.search_shown = true;
    // This text occurs in "deploy step 1" and in 10 to 19: 11 of 40 names a folder, 550 of the
    // 2,000.
    drive.search = "step 1";
    qov::ui::HeadlessContext ui(ImVec2(1400, 900));
    // The point lies inside the panel's rectangle below, which spans x 0 to 320 and y 78 to 900.
    ui.mouse_move(ImVec2(100, 300));
    // One fixed time for all frames, so nothing that depends on the clock differs between them.
    const qov::platform::SteadyTime now{};
    auto frame = [&](qov::ui::Frame& f) {
        f.begin_area(qov::ui::area("central", qov::ui::Layer::Background).at(ImVec2(0, 0)).sized(ImVec2(1400, 900)));
        benchmark::DoNotOptimize(
            qov::tools::view::draw_drive_tab(f, drive, qov::ui::Rect{ImVec2(0, 78), ImVec2(320, 900)}, now));
        f.end_area();
    };
    for (int i = 0; i < 10; ++i) ui.frame(frame);  // warm-up: fonts baked, listings read
    for (auto _ : state) ui.frame(frame);
    fs::remove_all(root);
}
BENCHMARK(drive_list_frame)->Unit(benchmark::kMicrosecond);

} // namespace
