// tests/ui/glyph_cache_test.cpp
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_freetype.h"
#include "platform/src/mapped_file.hpp"
#include "ui/src/fonts.hpp"
#include "ui/src/glyph_cache.hpp"

namespace qov::ui {
namespace {

// The program's faces merged per family as it merges them, the symbol faces
// emboldened, the CJK collection last; sizes with halves and densities of
// the usual zooms.
struct AtlasInput {
    const FontSources* sources;
    std::vector<ImWchar> ranges;
    float density;
};

// The text styles' sizes at the default text size and the title bar's.
constexpr float kSizes[] = {9.5f, 10.5f, 11.0f, 11.5f, 12.5f, 14.0f, 15.0f, 22.0f};

void add_fonts(ImFontAtlas& atlas, const AtlasInput& in) {
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    const bool with_cjk = in.sources->cjk.has_value();
    for (const std::vector<FontFace>* chain : {&in.sources->proportional, &in.sources->monospace, &in.sources->bold})
        for (float size : kSizes) {
            std::vector<FontFace> faces = *chain;
            if (with_cjk) faces.push_back(*in.sources->cjk);
            for (std::size_t i = 0; i < faces.size(); ++i) {
                ImFontConfig config;
                // As the program adds them: not copied, and taken back after the build.
                config.FontDataOwnedByAtlas = true;
                config.MergeMode = i > 0;
                config.FontNo = faces[i].index;
                config.RasterizerDensity = in.density;
                config.FontBuilderFlags = faces[i].embolden ? ImGuiFreeTypeBuilderFlags_Bold : 0;
                atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(faces[i].bytes.data()),
                                           static_cast<int>(faces[i].bytes.size()), size * faces[i].fallback_scale,
                                           &config, in.ranges.data());
            }
        }
}

std::vector<ImWchar> ranges_of(const char* text) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(ImFontAtlas().GetGlyphRangesDefault());
    builder.AddText(text);
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    return {built.begin(), built.end()};
}

void expect_same_atlas(ImFontAtlas& stock, ImFontAtlas& kept) {
    ASSERT_EQ(stock.TexWidth, kept.TexWidth);
    ASSERT_EQ(stock.TexHeight, kept.TexHeight);
    ASSERT_NE(stock.TexPixelsAlpha8, nullptr);
    ASSERT_NE(kept.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(std::memcmp(stock.TexPixelsAlpha8, kept.TexPixelsAlpha8,
                          static_cast<std::size_t>(stock.TexWidth) * stock.TexHeight), 0);
    ASSERT_EQ(stock.Fonts.Size, kept.Fonts.Size);
    for (int f = 0; f < stock.Fonts.Size; ++f) {
        const ImFont& a = *stock.Fonts[f];
        const ImFont& b = *kept.Fonts[f];
        EXPECT_EQ(a.Ascent, b.Ascent);
        EXPECT_EQ(a.Descent, b.Descent);
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size) << "font " << f;
        for (int g = 0; g < a.Glyphs.Size; ++g)
            ASSERT_EQ(std::memcmp(&a.Glyphs[g], &b.Glyphs[g], sizeof(ImFontGlyph)), 0)
                << "font " << f << " U+" << std::hex << a.Glyphs[g].Codepoint;
    }
}

// Each build is set beside the toolkit's own FreeType builder's from the
// same fonts: the texture and every glyph's box, advance and coordinates
// match, while the kept cache rasterises only what earlier builds lacked.
TEST(GlyphCache, BuildsWhatTheToolkitsBuilderBuildsAndRasterisesOnlyNewGlyphs) {
    FontSources sources = discover_font_sources();
    // The program reads the CJK collection once such a character is met.
    if (sources.cjk_file)
        if (auto file = platform::MappedFile::open(sources.cjk_file->path))
            sources.cjk = FontFace{sources.cjk_file->path, file->bytes(), file, 1, sources.cjk_file->index};
    GlyphCache cache;
    struct Step { const char* name; const char* text; float density; };
    const Step kSteps[] = {
        {"Latin and the interface's symbols", "§±·×–—“”•…←↑→↓⌘⏎─│▶●★✓✕❯👍👎", 1.1f},
        {"CJK, Braille, chess and pictographs met", "§±·×–—“”•…←↑→↓⌘⏎─│▶●★✓✕❯👍👎漢字かな한국어⠿♞🔒", 1.1f},
        {"the same again", "§±·×–—“”•…←↑→↓⌘⏎─│▶●★✓✕❯👍👎漢字かな한국어⠿♞🔒", 1.1f},
        {"another zoom", "§±·×–—“”•…←↑→↓⌘⏎─│▶●★✓✕❯👍👎漢字かな한국어⠿♞🔒", 2.0f},
        {"back to the first zoom", "§±·×–—“”•…←↑→↓⌘⏎─│▶●★✓✕❯👍👎漢字かな한국어⠿♞🔒", 1.1f},
    };
    std::vector<std::size_t> rasterised, kept_bytes;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        const AtlasInput input{&sources, ranges_of(step.text), step.density};
        ImFontAtlas stock, kept;
        add_fonts(stock, input);
        add_fonts(kept, input);
        ASSERT_TRUE(stock.Build());
        const std::size_t before = cache.glyphs_rasterised();
        ASSERT_TRUE(cache.build(kept));
        expect_same_atlas(stock, kept);
        for (ImFontAtlas* atlas : {&stock, &kept})
            for (ImFontConfig& config : atlas->ConfigData) config.FontData = nullptr;
        rasterised.push_back(cache.glyphs_rasterised() - before);
        kept_bytes.push_back(cache.kept_bytes());
        std::printf("%s: atlas %d x %d, %zu glyphs rasterised, %zu bytes kept\n", step.name, kept.TexWidth,
                    kept.TexHeight, rasterised.back(), kept_bytes.back());
    }
    EXPECT_GT(rasterised[0], 1000u);
    EXPECT_LT(rasterised[1], rasterised[0] / 4) << "only the characters met since";
    EXPECT_EQ(rasterised[2], 0u);
    EXPECT_EQ(kept_bytes[2], kept_bytes[1]) << "the same build again keeps no more";
    EXPECT_EQ(rasterised[4], rasterised[0] + rasterised[1]) << "the other zoom's glyphs were dropped";
    EXPECT_LT(kept_bytes[4], kept_bytes[1] * 11 / 10);
}

} // namespace
} // namespace qov::ui
