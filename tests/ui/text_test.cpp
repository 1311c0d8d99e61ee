// tests/ui/text_test.cpp
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/src/fonts.hpp"
#include "ui/src/headless.hpp"
#include "ui/src/text_layout.hpp"
#include "ui/src/ui_state.hpp"
#include "imgui_internal.h"
#include "tests/support/temp_dir.hpp"

namespace qov::ui {
namespace {

// Every character is one point wide, so expected lines read as text.
float one_per_char(std::string_view text) {
    float n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> lines_of(const std::vector<TextRun>& runs, const RunLayout& layout) {
    std::vector<std::string> lines;
    float y = -1;
    for (const RunPiece& piece : layout.pieces) {
        if (piece.pos.y != y) lines.emplace_back(), y = piece.pos.y;
        lines.back() += runs[piece.run].text.substr(piece.begin, piece.end - piece.begin);
    }
    return lines;
}

TEST(TextRuns, WrapsAtBlanksAndCutsOnlyOverlongWords) {
    struct Case { const char* name; std::vector<std::string> runs; float wrap; std::vector<std::string> lines; float width; };
    const Case kCases[] = {
        {"wraps at the blank, which vanishes", {"hello world"}, 7, {"hello", "world"}, 5},
        {"fits on one line", {"hello world"}, 11, {"hello world"}, 11},
        {"no wrapping without a width", {"hello world"}, 0, {"hello world"}, 11},
        {"overlong word cut between characters", {"abcdefghij"}, 4, {"abcd", "efgh", "ij"}, 4},
        {"multi-byte characters are never split", {"ééééé"}, 2, {"éé", "éé", "é"}, 2},
        {"line feed breaks and keeps the indent", {"ab\n  cd"}, 0, {"ab", "  cd"}, 4},
        {"runs continue one line", {"⚠ ", "failed"}, 20, {"⚠ failed"}, 8},
        {"a break between runs", {"one ", "two"}, 5, {"one", "two"}, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TextRun> runs;
        for (const std::string& text : c.runs) runs.emplace_back(text, IM_COL32_WHITE);
        std::vector<float> heights(runs.size(), 1.0f);
        RunLayout layout = layout_text_runs(runs, heights, c.wrap,
                                            [](std::size_t, std::string_view t) { return one_per_char(t); });
        EXPECT_EQ(lines_of(runs, layout), c.lines);
        EXPECT_FLOAT_EQ(layout.size.x, c.width);
        EXPECT_FLOAT_EQ(layout.size.y, static_cast<float>(c.lines.size()));
    }
}

// A word or line of megabytes: each character is measured a bounded number
// of times, not once per character before it on its line, and it is placed
// as short pieces that cover it in order.
TEST(TextRuns, AHugeWordCostsItsLengthAndComesInShortPieces) {
    struct Case { const char* name; std::string text; float wrap; std::size_t lines; };
    const std::vector<Case> kCases = {
        {"wrapped word", std::string(200'000, 'x'), 100, 2000},
        {"unwrapped line", "é" + std::string(200'000, 'y'), 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<TextRun> runs{{c.text, IM_COL32_WHITE}};
        const std::vector<float> heights{1.0f};
        std::size_t measured = 0;
        RunLayout layout = layout_text_runs(runs, heights, c.wrap, [&](std::size_t, std::string_view t) {
            measured += t.size();
            return one_per_char(t);
        });
        EXPECT_LE(measured, 4 * c.text.size());
        std::size_t at = 0;
        for (const RunPiece& piece : layout.pieces) {
            ASSERT_EQ(piece.begin, at);
            EXPECT_LE(piece.end - piece.begin, 256u);
            EXPECT_FLOAT_EQ(piece.width, one_per_char(std::string_view(c.text).substr(piece.begin, piece.end - piece.begin)));
            at = piece.end;
        }
        EXPECT_EQ(at, c.text.size());
        EXPECT_EQ(lines_of(runs, layout).size(), c.lines);
        EXPECT_FLOAT_EQ(layout.size.x, c.wrap > 0 ? c.wrap : 200'001);
    }
}

TEST(TextRuns, SmallerRunsSitOnTheLineBottom) {
    std::vector<TextRun> runs{{"big", IM_COL32_WHITE}, {"small", IM_COL32_WHITE}};
    std::vector<float> heights{20, 10};
    RunLayout layout = layout_text_runs(runs, heights, 0, [](std::size_t, std::string_view t) { return one_per_char(t); });
    ASSERT_EQ(layout.pieces.size(), 2u);
    EXPECT_FLOAT_EQ(layout.pieces[0].pos.y, 0);
    EXPECT_FLOAT_EQ(layout.pieces[1].pos.y, 10);
    EXPECT_FLOAT_EQ(layout.pieces[1].pos.x, 3);
    EXPECT_FLOAT_EQ(layout.size.y, 20);
}

// The symbols the interface's own texts use, from titles, notices, key names
// and transcript marks: each must have a glyph even on a machine without fonts.
constexpr const char* kInterfaceSymbols =
    "§±·×éïü –—“”•…›⁺⁹←↑→↓↔↩↵↻⇄⇥⇧−√∞≈≠≤≥⊛⋮⋯⌂⌃⌄⌊⌋⌕⌘⌥⏎⏩⏱⏹⑂ⓘ─│┌┐▁▌■▣▦▶▷▸◈●★☐☑⚙⚠⚡⚿✎✓✕✗✦✱✻❯⟳⤴⧉π"
    "🌐🎁🐞👁👍👎👤💬💾📄📌📍📎🔍🔑🔒🔓🔧🔽🗀🗄🗈🗎🗐🗑🗨🤖";

// Points fontconfig at another configuration for the test's lifetime.
class FontconfigFile {
public:
    explicit FontconfigFile(const std::optional<std::filesystem::path>& file) {
        if (const char* old = std::getenv("FONTCONFIG_FILE")) old_ = old;
        if (file) setenv("FONTCONFIG_FILE", file->c_str(), 1);
    }
    ~FontconfigFile() {
        if (old_) setenv("FONTCONFIG_FILE", old_->c_str(), 1);
        else unsetenv("FONTCONFIG_FILE");
    }

private:
    std::optional<std::string> old_;
};

std::vector<unsigned int> codepoints(const char* utf8) {
    std::vector<unsigned int> out;
    while (*utf8) {
        unsigned int c = 0;
        utf8 += ImTextCharFromUtf8(&c, utf8, nullptr);
        out.push_back(c);
    }
    return out;
}

// Draws `text` in every family, as a view would, for one frame.
void draw_in_every_family(HeadlessContext& ui, const char* text) {
    ui.frame([&](Frame& f) {
        f.begin_area(area("text").at(ImVec2(0, 0)));
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)}) {
            ImGui::PushFont(font);
            ImGui::TextUnformatted(text);
            ImGui::PopFont();
        }
        f.end_area();
    });
}

TEST(Fonts, EveryInterfaceSymbolHasAGlyphInEveryFamily) {
    test::TempDir dir;
    // No fonts at all as far as fontconfig knows: the built-in copies serve.
    std::filesystem::path empty = dir.write("empty.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    struct Case { const char* name; std::optional<std::filesystem::path> config; bool embedded; };
    const Case kCases[] = {
        {"the system's fonts", std::nullopt, false},
        {"an empty font configuration", empty, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FontconfigFile config(c.config);
        FontSources sources = discover_font_sources();
        ASSERT_EQ(sources.proportional.size(), 4u);
        if (c.embedded)
            for (const FontFace& face : sources.proportional) EXPECT_EQ(face.path.rfind("embedded:", 0), 0u) << face.path;
        HeadlessContext ui;
        // Pictographs are baked once met: the frame after the first shows them.
        draw_in_every_family(ui, (std::string(kInterfaceSymbols) + "\uFE0F").c_str());
        ui.frame([&](Frame& f) {
            for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)}) {
                for (unsigned int ch : codepoints(kInterfaceSymbols))
                    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr)
                        << "U+" << std::hex << ch << " in " << font->GetDebugName();
                EXPECT_NE(font->FindGlyphNoFallback(0xFE0F), nullptr) << "variation selector draws nothing, not ?";
                EXPECT_EQ(font->FindGlyphNoFallback(0xFE0F)->AdvanceX, 0.0f);
            }
        });
        ImVec2 atlas = ui.atlas_size();
        std::printf("%s: font atlas at zoom 1: %.0f x %.0f\n", c.name, atlas.x, atlas.y);
    }
}

// Every finished answer shows the feedback marks: met only then, they would
// rebuild the atlas in the frame the turn ends.
TEST(Fonts, TheFeedbackMarksUnderAnAnswerNeedNoNewAtlas) {
    HeadlessContext ui;
    ui.frame([](Frame&) {});
    const int builds = ui.atlas_builds();
    draw_in_every_family(ui, "👍 👎");
    draw_in_every_family(ui, "👍 👎");
    EXPECT_EQ(ui.atlas_builds(), builds);
}

// A font's lookup tables reach its highest character: a pictograph past
// U+FFFF made them a megabyte for every font baked. Such characters still
// draw, measure and wrap with their own glyphs.
TEST(Fonts, PictographsPastTheBasicPlaneKeepTheLookupTablesSmall) {
    HeadlessContext ui;
    draw_in_every_family(ui, "👍🔒");
    draw_in_every_family(ui, "👍🔒");
    ui.frame([](Frame& f) {
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)}) {
            SCOPED_TRACE(font->GetDebugName());
            EXPECT_LE(font->IndexLookup.Size, 0x10000);
            EXPECT_LE(font->IndexAdvanceX.Size, 0x10000);
            for (ImWchar c : {U'👍', U'🔒'}) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
                ASSERT_NE(glyph, nullptr);
                EXPECT_EQ(font->FindGlyph(c), glyph);
                EXPECT_NE(glyph->AdvanceX, font->FallbackAdvanceX);
                EXPECT_EQ(qov_char_advance(font, c), glyph->AdvanceX);
                const char* text = c == U'👍' ? "👍" : "🔒";
                EXPECT_FLOAT_EQ(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text).x, glyph->AdvanceX);
            }
            const float two = 2 * font->FindGlyphNoFallback(U'👍')->AdvanceX;
            const char* text = "👍 👍";
            const char* wrap = font->CalcWordWrapPositionA(1, text, text + std::strlen(text), two * 1.01f);
            EXPECT_TRUE(wrap == text + 4 || wrap == text + 5) << "the line breaks between the two";
            EXPECT_EQ(font->FindGlyphNoFallback(0x1F600), nullptr) << "one never met";
        }
    });
}

TEST(Fonts, CharactersMetWithoutAGlyphAreBakedBeforeTheNextFrame) {
    HeadlessContext ui;
    ui.frame([](Frame&) {});
    // Braille and chess are not baked ahead; no font has U+4E2D or private-use U+E123.
    static constexpr const char* kText = "⠿♞中\uE123";
    ui.frame([](Frame& f) {
        for (unsigned int ch : codepoints(kText))
            EXPECT_EQ(f.font(TextStyle::Monospace)->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr);
    });
    int builds = ui.atlas_builds();
    draw_in_every_family(ui, kText);
    draw_in_every_family(ui, kText);
    EXPECT_EQ(ui.atlas_builds(), builds + 1) << "one build for what one frame met";
    ui.frame([](Frame& f) {
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace)}) {
            EXPECT_NE(font->FindGlyphNoFallback(U'⠿'), nullptr);
            EXPECT_NE(font->FindGlyphNoFallback(U'♞'), nullptr);
        }
    });
    // Characters no font has are asked for once, not on every frame.
    for (int i = 0; i < 3; ++i) draw_in_every_family(ui, kText);
    EXPECT_EQ(ui.atlas_builds(), builds + 1);
}

// A window bakes new characters on a worker: the frames meanwhile go on
// taking keys, each typed once and in order, and are not shown until a
// frame draws with the glyphs.
TEST(Fonts, FramesTakeKeysWhileNewGlyphsAreBaked) {
    HeadlessContext ui;
    ui.build_atlases_in_background();
    char buffer[128] = "";
    bool focus = true;
    const auto draw = [&](Frame& f) {
        f.begin_area(area("host").at(ImVec2(10, 10)).sized(ImVec2(600, 100)));
        if (focus) f.focus_next_field();
        focus = false;
        ImGui::InputText("##field", buffer, sizeof buffer);
        f.end_area();
    };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    const int builds = ui.atlas_builds();
    // Met by no other test, so that each is new in any order of the tests.
    static constexpr const char* kKeys[] = {"⠶", "♜", "龍", "猫", "ア", "ㄅ", "둘", "a", "鳥"};
    std::string typed;
    for (const char* key : kKeys) {
        ui.type_text(key);
        typed += key;
        ui.frame(draw);
        if (typed == kKeys[0]) EXPECT_TRUE(ui.awaiting_glyphs()) << "a frame with a new character is shown";
    }
    EXPECT_EQ(std::string(buffer), typed);
    const auto all_baked = [&](Frame& f) {
        for (unsigned int c : codepoints(typed.c_str()))
            if (!f.font(TextStyle::Body)->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
        return true;
    };
    const bool has_cjk = discover_font_sources().cjk_file.has_value();
    bool baked = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !baked && std::chrono::steady_clock::now() < deadline;) {
        ui.frame([&](Frame& f) {
            draw(f);
            baked = !ui.awaiting_glyphs() && (!has_cjk || all_baked(f));
        });
        if (!baked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(baked);
    EXPECT_FALSE(ui.awaiting_glyphs());
    EXPECT_GT(ui.atlas_builds(), builds);
    EXPECT_EQ(std::string(buffer), typed) << "keys typed once";
}

// Each glyph as the atlas holds it: its box, advance and coverage.
struct BakedGlyph {
    float advance = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<unsigned char> coverage;
    bool operator==(const BakedGlyph&) const = default;
};

BakedGlyph baked_glyph(const ImFont& font, ImWchar c) {
    const ImFontGlyph* glyph = font.FindGlyphNoFallback(c);
    if (!glyph) return {};
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    BakedGlyph out{glyph->AdvanceX, glyph->X0, glyph->Y0, glyph->X1, glyph->Y1, {}};
    const int x0 = static_cast<int>(std::lround(glyph->U0 * width)), x1 = static_cast<int>(std::lround(glyph->U1 * width));
    const int y0 = static_cast<int>(std::lround(glyph->V0 * height)), y1 = static_cast<int>(std::lround(glyph->V1 * height));
    for (int y = y0; y < y1; ++y) out.coverage.insert(out.coverage.end(), pixels + y * width + x0, pixels + y * width + x1);
    return out;
}

// The frame after new characters were met builds the atlas again from the
// glyphs kept: the new ones draw, and those baked before are the same as
// they were, pixel for pixel.
TEST(Fonts, ARebuildForNewCharactersDrawsThemAndKeepsTheOldGlyphs) {
    HeadlessContext ui;
    static constexpr const char* kBefore = "Hgé→✓";
    draw_in_every_family(ui, kBefore);
    const auto fonts_of = [](Frame& f) {
        return std::vector<ImFont*>{f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)};
    };
    std::vector<BakedGlyph> before;
    ui.frame([&](Frame& f) {
        for (ImFont* font : fonts_of(f))
            for (unsigned int c : codepoints(kBefore)) before.push_back(baked_glyph(*font, static_cast<ImWchar>(c)));
    });
    for (const BakedGlyph& glyph : before) ASSERT_FALSE(glyph.coverage.empty());
    const int builds = ui.atlas_builds();
    // Braille and chess come from the symbol faces, the rest from the CJK face where one is installed.
    static constexpr const char* kNew = "⠿♞漢字かな한국어";
    const bool has_cjk = discover_font_sources().cjk_file.has_value();
    draw_in_every_family(ui, kNew);
    draw_in_every_family(ui, kNew);
    EXPECT_EQ(ui.atlas_builds(), builds + 1);
    ui.frame([&](Frame& f) {
        std::size_t i = 0;
        for (ImFont* font : fonts_of(f)) {
            SCOPED_TRACE(font->GetDebugName());
            for (unsigned int c : codepoints(kBefore))
                EXPECT_TRUE(baked_glyph(*font, static_cast<ImWchar>(c)) == before[i++]) << "U+" << std::hex << c;
            for (unsigned int c : codepoints(kNew)) {
                if (c >= 0x3000 && !has_cjk) continue;
                EXPECT_FALSE(baked_glyph(*font, static_cast<ImWchar>(c)).coverage.empty()) << "U+" << std::hex << c;
            }
        }
    });
}

// The glyphs kept between builds cost about what the atlas texture does,
// and only while the atlas holds them.
TEST(Fonts, TheKeptGlyphsOfTheStartAtlas) {
    FontSources sources = discover_font_sources();
    ImFontAtlas atlas;
    const std::vector<FontKey> styles = detail::text_style_keys(TextSizes{});
    const std::set<FontKey> distinct(styles.begin(), styles.end());
    const std::vector<FontKey> keys(distinct.begin(), distinct.end());
    build_font_atlas(atlas, sources, keys, 1.1f);
    const std::size_t kept = sources.glyphs->kept_bytes();
    std::printf("start atlas %d x %d (%d bytes); kept between builds: %zu bytes\n", atlas.TexWidth, atlas.TexHeight,
                atlas.TexWidth * atlas.TexHeight, kept);
    EXPECT_GT(kept, 0u);
    build_font_atlas(atlas, sources, keys, 1.1f);
    EXPECT_EQ(sources.glyphs->kept_bytes(), kept) << "a rebuild with nothing new keeps no more";
}

// The Chinese, Japanese and Korean face is large: the start only finds it,
// and it is read once such a character is met, which draws from the next
// frame on. The few ideographs and kana a symbol face also has (中, の)
// come from the CJK face then, as wide as their neighbours.
TEST(Fonts, TheCjkFaceIsReadOnceMetAndThenDraws) {
    FontSources sources = discover_font_sources();
    if (!sources.cjk_file) GTEST_SKIP() << "no CJK font installed";
    EXPECT_FALSE(sources.cjk) << "read before any such character was met";
    HeadlessContext ui;
    draw_in_every_family(ui, "中文 한국어 のか");
    draw_in_every_family(ui, "中文 한국어 のか");
    ui.frame([](Frame& f) {
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace), f.font(FontFamily::Bold, 15)}) {
            SCOPED_TRACE(font->GetDebugName());
            for (ImWchar c : {U'中', U'文', U'한', U'の', U'か'}) ASSERT_NE(font->FindGlyphNoFallback(c), nullptr);
            const float full_width = font->FindGlyphNoFallback(U'文')->AdvanceX;
            EXPECT_EQ(font->FindGlyphNoFallback(U'中')->AdvanceX, full_width);
            EXPECT_EQ(font->FindGlyphNoFallback(U'の')->AdvanceX, font->FindGlyphNoFallback(U'か')->AdvanceX);
        }
    });
}

// Symbol faces with tall lines are sized by their em like the family's own
// face: a stop square (sized by its line it stood half a capital high) or a
// padlock stands about as tall as a capital.
TEST(Fonts, SymbolsFromOtherFacesStandAsTallAsTheText) {
    HeadlessContext ui;
    draw_in_every_family(ui, "H⏹🔒");
    ui.frame([](Frame& f) {
        for (ImFont* font : {f.font(TextStyle::Body), f.font(TextStyle::Monospace)}) {
            const auto height = [&](ImWchar c) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
                return glyph ? glyph->Y1 - glyph->Y0 : 0.0f;
            };
            const float capital = height('H');
            ASSERT_GT(capital, 0);
            for (ImWchar symbol : {U'⏹', U'🔒'}) {
                std::printf("U+%X: %.2f of a capital in %s\n", static_cast<unsigned>(symbol), height(symbol) / capital,
                            font->GetDebugName());
                EXPECT_GE(height(symbol), capital * 0.7f) << "U+" << std::hex << static_cast<unsigned>(symbol);
                EXPECT_LE(height(symbol), capital * 1.6f) << "U+" << std::hex << static_cast<unsigned>(symbol);
            }
        }
    });
}

// The agent view's pictographs (👍 👎 on every answer, 🔒 and ⏹ in its
// notices) come from a symbol face drawn in hairlines: beside the text at
// its smaller sizes they stood short and faint. They stand as tall as a
// capital and carry as much ink.
TEST(Fonts, PictographsAreAsTallAndAsDarkAsTheTextBesideThem) {
    HeadlessContext ui;
    constexpr float kSizes[] = {11, 15};
    for (int i = 0; i < 3; ++i)
        ui.frame([&](Frame& f) {
            f.begin_area(area("text").at(ImVec2(0, 0)));
            for (float size : kSizes) {
                ImGui::PushFont(f.font(FontFamily::Proportional, size));
                ImGui::TextUnformatted("H👍👎🔒⏹");
                ImGui::PopFont();
            }
            f.end_area();
        });
    ui.frame([&](Frame& f) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        for (float size : kSizes) {
            ImFont* font = f.font(FontFamily::Proportional, size);
            ASSERT_FLOAT_EQ(font->FontSize, size);
            // Mean coverage over the glyph's box in the atlas.
            const auto ink = [&](const ImFontGlyph& g) {
                const int x0 = static_cast<int>(g.U0 * width), x1 = static_cast<int>(g.U1 * width);
                const int y0 = static_cast<int>(g.V0 * height), y1 = static_cast<int>(g.V1 * height);
                double sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) sum += pixels[(y * width + x) * 4 + 3];
                return sum / std::max(1, (x1 - x0) * (y1 - y0));
            };
            const ImFontGlyph* capital = font->FindGlyphNoFallback('H');
            ASSERT_NE(capital, nullptr);
            for (ImWchar symbol : {U'👍', U'👎', U'🔒', U'⏹'}) {
                SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(symbol) << " at " << size);
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(symbol);
                ASSERT_NE(glyph, nullptr);
                EXPECT_GE(glyph->Y1 - glyph->Y0, (capital->Y1 - capital->Y0) * 0.8f);
                EXPECT_GE(ink(*glyph), ink(*capital) * 0.85) << "faint beside the text";
            }
        }
    });
}

TEST(Fonts, WithoutFontFilesTheBuiltInFontStillServes) {
    ImFontAtlas atlas;
    std::vector<ImFont*> fonts = build_font_atlas(atlas, FontSources{}, {font_key(FontFamily::Proportional, 15)}, 1.0f);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_NE(fonts[0]->FindGlyphNoFallback('Q'), nullptr);
    EXPECT_FLOAT_EQ(fonts[0]->FontSize, 15.0f);
}

} // namespace
} // namespace qov::ui
