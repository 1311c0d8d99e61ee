// bench/new_tab_menu_bench.cpp
// One headless frame of the new-tab menu with 300 configurations (one the
// default), 20 broken files and 50 tracked repositories: the goal is 1 ms
// after warm-up.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/src/app/session_menu/new_tab_menu.hpp"
#include "ui/src/headless.hpp"

namespace {

namespace fs = std::filesystem;
using qov::tab_configs::ConfigError;
using qov::tab_configs::LoadedTabConfig;

// All inputs are built once, before the timed loop, so the result covers drawing frames and not
// making the lists.
void new_tab_menu_frame(benchmark::State& state) {
    std::vector<LoadedTabConfig> configs;
    for (int i = 0; i < 300; ++i) {
        LoadedTabConfig config{"/home/dev/.qov/tab_configs/config_" + std::to_string(i) + ".toml", {}};
        config.config.name = "Configuration number " + std::to_string(i) + " for the project";
        configs.push_back(std::move(config));
    }
    // Each error text holds a line break, so the menu is handed two-line messages.
    std::vector<ConfigError> errors;
    for (int i = 0; i < 20; ++i)
        errors.push_back({"broken_" + std::to_string(i) + ".toml", "TOML parse error at line 3, column 7\nexpected a value"});
    std::vector<fs::path> repos;
    for (int i = 0; i < 50; ++i) repos.push_back("/home/dev/src/repository_" + std::to_string(i));
    // The default sits in the middle of the list, at index 150 of 300. Keep more than 150
    // configurations, or this reads past the end.
    const std::optional<fs::path> default_path = configs[150].path;
    const qov::app::NewTabMenuInputs inputs{configs, errors, repos, default_path, true};

    qov::ui::HeadlessContext ui;
    // Warm-up and measurement share this one lambda, so whatever the first ten frames prepare
    // belongs to exactly the menu, position and inputs timed afterwards.
    auto frame = [&](qov::ui::Frame& f) {
        benchmark::DoNotOptimize(qov::app::show_new_tab_menu(f, ImVec2(700, 48), inputs, false));
    };
    for (int i = 0; i < 10; ++i) ui.frame(frame);  // warm-up: fonts baked, layout measured
    for (auto _ : state) ui.frame(frame);
}
// In microseconds, the goal of 1 ms reads as 1000.
BENCHMARK(new_tab_menu_frame)->Unit(benchmark::kMicrosecond);

} // namespace
