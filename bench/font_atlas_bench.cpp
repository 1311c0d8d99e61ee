// bench/font_atlas_bench.cpp
// The frames that build the font atlas again, headless: the one after the
// first frame asked for more sizes (as the window's second frame does), and
// the ones after a frame met characters never drawn before, as CJK output
// brings them. Each repetition times one such rebuild: read min and median.
// QOV_ATLAS_DUMP names a file for the last atlas of the CJK runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imgui.h"
#include "ui/src/headless.hpp"

namespace {

using qov::ui::FontFamily;
using qov::ui::Frame;
using qov::ui::HeadlessContext;
using qov::ui::TextStyle;

constexpr int kRepetitions = 15;

void draw(HeadlessContext& ui, const std::string& text, std::initializer_list<float> sizes = {}) {
    ui.frame([&](Frame& f) {
        f.begin_area(qov::ui::area("text").at(ImVec2(0, 0)));
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)}) {
            ImGui::PushFont(font);
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopFont();
        }
        for (float size : sizes) {
            ImGui::PushFont(f.font(FontFamily::Proportional, size));
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopFont();
        }
        f.end_area();
    });
}

template <class Body> double seconds_of(Body&& body) {
    const auto began = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

std::string utf8(char32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// The title bar's and the key caps' sizes, asked for in the first frame.
void BM_SecondFrameRebuild(benchmark::State& state) {
    for (auto _ : state) {
        HeadlessContext ui;
        draw(ui, "Terminal ~/project", {9.5f, 10.5f, 11.5f, 12.5f});
        const int builds = ui.atlas_builds();
        state.SetIterationTime(seconds_of([&] { draw(ui, "Terminal ~/project", {9.5f, 10.5f, 11.5f, 12.5f}); }));
        if (ui.atlas_builds() != builds + 1) state.SkipWithError("no rebuild");
    }
}
BENCHMARK(BM_SecondFrameRebuild)->UseManualTime()->Iterations(1)->Repetitions(kRepetitions)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

// The atlas as drawing reads it, to set one build's beside another's:
// texture size and pixels, then every font's glyphs.
void dump_atlas(const char* path) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return;
    std::fwrite(&atlas.TexWidth, sizeof(int), 1, out);
    std::fwrite(&atlas.TexHeight, sizeof(int), 1, out);
    if (atlas.TexPixelsAlpha8)
        std::fwrite(atlas.TexPixelsAlpha8, 1, static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight, out);
    for (const ImFont* font : atlas.Fonts) {
        std::fwrite(&font->FontSize, sizeof(float), 1, out);
        std::fwrite(font->Glyphs.Data, sizeof(ImFontGlyph), static_cast<std::size_t>(font->Glyphs.Size), out);
    }
    std::fclose(out);
}

// One window for all repetitions: the characters met stay met, so every
// repetition takes ideographs none before it drew.
void BM_MeetNewCjk(benchmark::State& state) {
    static std::unique_ptr<HeadlessContext> ui;
    static char32_t next = 0x4E00;
    if (!ui) {
        ui = std::make_unique<HeadlessContext>();
        draw(*ui, "Latin text " + utf8(next));  // the CJK face read and baked once
        draw(*ui, "Latin text " + utf8(next++));
    }
    for (auto _ : state) {
        std::string text = "Latin text ";
        for (int i = 0; i < state.range(0); ++i) text += utf8(next++);
        const int builds = ui->atlas_builds();
        // The frame that meets them, then the one that bakes and draws them.
        state.SetIterationTime(seconds_of([&] {
            draw(*ui, text);
            draw(*ui, text);
        }));
        if (ui->atlas_builds() != builds + 1) state.SkipWithError("no rebuild");
    }
    if (const char* path = std::getenv("QOV_ATLAS_DUMP")) dump_atlas(path);
}
BENCHMARK(BM_MeetNewCjk)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->Iterations(1)->Repetitions(kRepetitions)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

} // namespace
