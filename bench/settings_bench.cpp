// bench/settings_bench.cpp
// Headless frames of the settings window at 1400 × 900 with "s" typed in its
// search (which lists five of the eleven pages), one benchmark per page; the
// account pages show a loaded, signed-out account so no fetch runs. The
// goal is 1 ms a frame after warm-up for the longest page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/src/app/settings_view/settings_view.hpp"
#include "ui/src/headless.hpp"

namespace {

constexpr ImVec2 kScreen(1400, 900);
const qov::ui::Rect kArea{ImVec2(0, 40), kScreen};

void settings_frame(benchmark::State& state) {
    // The window reads settings.json at creation: an empty home gives the defaults.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qov-settings-bench";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("APPDATA");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto page = qov::settings::kSettingsPages[static_cast<std::size_t>(state.range(0))];
    qov::settings::SettingsWindow window = qov::settings::new_settings_window(page);
    window.search = "s";
    window.account_loaded = true;
    state.SetLabel(std::string(qov::settings::settings_page_title(page)));

    qov::ui::HeadlessContext ui(kScreen);
    ui.mouse_move(ImVec2(700, 400));
    auto frame = [&](qov::ui::Frame& f) {
        f.begin_area(qov::ui::area("central_panel", qov::ui::Layer::Background).at(kArea.min).sized(
            ImVec2(kArea.width(), kArea.height())));
        benchmark::DoNotOptimize(qov::app::draw_settings_window(f, kArea, window));
        f.end_area();
    };
    for (int i = 0; i < 10; ++i) ui.frame(frame);  // warm-up: fonts baked, areas placed
    for (auto _ : state) ui.frame(frame);
}
BENCHMARK(settings_frame)->DenseRange(0, static_cast<int>(qov::settings::kSettingsPages.size()) - 1)->Unit(benchmark::kMicrosecond);

} // namespace
