// ui/src/fonts.cpp
#include "ui/src/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "imgui_freetype.h"
#include "platform/src/mapped_file.hpp"
#include "ui/src/embedded_fonts.hpp"
#include "ui/src/runner.hpp"

namespace qov::ui {
namespace {

struct FaceWanted {
    const char* family;
    int weight;  // fontconfig weight
    EmbeddedFont embedded;
    const char* embedded_name;
    float scale = 1;  // as a fallback: its glyphs against the family's letters
    bool embolden = false;
};

constexpr FaceWanted kSans{"DejaVu Sans", FC_WEIGHT_REGULAR, EmbeddedFont::Sans, "DejaVuSans.ttf"};
constexpr FaceWanted kSansBold{"DejaVu Sans", FC_WEIGHT_BOLD, EmbeddedFont::SansBold, "DejaVuSans-Bold.ttf"};
constexpr FaceWanted kMono{"DejaVu Sans Mono", FC_WEIGHT_REGULAR, EmbeddedFont::Mono, "DejaVuSansMono.ttf"};
// Not built in: without the system's CJK fonts such characters show as boxes.
constexpr FaceWanted kCjk{"Noto Sans Mono CJK JP", FC_WEIGHT_REGULAR, EmbeddedFont::Mono, ""};

// Hangul, CJK punctuation, kana and ideographs, fullwidth forms and the
// supplementary ideographs.
bool is_cjk(ImWchar c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}
// Symbols the interface uses that DejaVu lacks: arrows and technical signs
// (Noto Sans Symbols2), mathematical signs (Noto Sans Math) and monochrome
// pictographs (Symbola).
constexpr FaceWanted kFallbacks[] = {
    // Symbols2's pictographs (👍, 🔒) are hairline outlines, faint beside
    // the text; its strokes are thickened to the text's weight.
    {"Noto Sans Symbols2", FC_WEIGHT_REGULAR, EmbeddedFont::Symbols2, "NotoSansSymbols2-Regular.ttf", 1, true},
    {"Noto Sans Math", FC_WEIGHT_REGULAR, EmbeddedFont::Math, "NotoSansMath-Regular.ttf"},
    // Symbola draws its pictographs small within the em and in hairlines;
    // they would read as faint dots beside DejaVu's letters.
    {"Symbola", FC_WEIGHT_REGULAR, EmbeddedFont::Symbola, "Symbola_hint.ttf", 1.15f, true},
};

// Baked into every font from the start: Latin text and punctuation. Anything
// else is baked once a frame has met it. Each font's lookup tables grow to
// its highest character, so the base set stays below U+3000.
constexpr ImWchar kBaseRanges[] = {0x0020, 0x007E, 0x00A0, 0x017F, 0x2000, 0x206F, 0};
// Terminal programs draw frames and bars.
constexpr ImWchar kMonospaceBaseRanges[] = {0x2500, 0x259F, 0};
// The symbols of the interface's own texts (titles, notices, key names,
// transcript marks), baked ahead so the first frame shows them. Pictographs
// past U+FFFF wait until met, but for the feedback marks under every answer:
// met first as a turn ends, they would rebuild the atlas in that frame.
constexpr const char* kInterfaceSymbols =
    "§±·×éïü\u2009–—“”•…›⁺⁹←↑→↓↔↩↵↻⇄⇥⇧−√∞≈≠≤≥⊛⋮⋯⌂⌃⌄⌊⌋⌕⌘⌥⏎⏩⏱⏹⑂ⓘ─│┌┐▁▌■▣▦▶▷▸◈●★☐☑⚙⚠⚡⚿✎✓✕✗✦✱✻❯⟳⤴⧉π👍👎";

// Characters that only modify their neighbour; without a glyph the toolkit
// would draw its "?" for them.
constexpr ImWchar kZeroWidth[] = {0x200B, 0x200C, 0x200D, 0x2060, 0xFE0E, 0xFE0F};

// Characters met without a glyph, baked from the next build on; a stream of
// ever new characters stops growing the atlas here.
constexpr std::size_t kMaxMetGlyphs = 8192;
MetGlyphs g_met_glyphs;  // UI thread only, like the toolkit
bool g_glyphs_missed = false;

void note_missing_glyph(unsigned int codepoint) {
    // Control characters never have glyphs (the toolkit asks for U+0085 as a
    // fallback ellipsis).
    bool control = codepoint < 0x20 || (codepoint >= 0x7F && codepoint < 0xA0);
    if (control || codepoint > IM_UNICODE_CODEPOINT_MAX) return;
    if (g_met_glyphs.size() >= kMaxMetGlyphs || !g_met_glyphs.insert(static_cast<ImWchar>(codepoint)).second) return;
    if (!g_glyphs_missed) wake_ui();
    g_glyphs_missed = true;
}

constexpr float kHalfPointsPerPoint = 2.0f;
constexpr int kMinHalfPoints = 8;     // 4 points
constexpr int kMaxHalfPoints = 400;   // 200 points

std::optional<FontFile> fontconfig_file(FcConfig* config, const FaceWanted& wanted) {
    if (!config) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.family));
    FcPatternAddInteger(pattern, FC_WEIGHT, wanted.weight);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<FontFile> file;
    FcChar8* family = nullptr;
    FcChar8* path = nullptr;
    int weight = 0;
    // fontconfig always answers with something; only the asked family counts.
    bool same_family = FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                       strcasecmp(reinterpret_cast<const char*>(family), wanted.family) == 0;
    bool weight_ok = FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
                     (wanted.weight < FC_WEIGHT_BOLD) == (weight < FC_WEIGHT_BOLD);
    int index = 0;
    if (same_family && weight_ok && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        file = FontFile{reinterpret_cast<const char*>(path), index};
    }
    FcPatternDestroy(match);
    return file;
}

// The rasteriser sizes a face by its whole line, ascender to descender.
// Symbol faces have tall lines: sized like that beside the family's letters
// their glyphs come out at about half the text's height.
float line_per_em(std::span<const unsigned char> bytes, int index) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return 0;
    float ratio = 0;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) == 0) {
        if (face->units_per_EM > 0)
            ratio = static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ratio;
}

// A build reads most of each font file; between builds nothing reads them,
// and at rest they would be a megabyte or two of the program's memory.
void release_font_pages(const FontSources& sources) {
    for (const std::vector<FontFace>* chain : {&sources.proportional, &sources.monospace, &sources.bold})
        for (const FontFace& face : *chain)
            if (face.file) face.file->release_pages();
    if (sources.cjk && sources.cjk->file) sources.cjk->file->release_pages();
}

std::optional<FontFace> read_face(const FontFile& font) {
    std::shared_ptr<const platform::MappedFile> file = platform::MappedFile::open(font.path);
    if (!file) return std::nullopt;
    return FontFace{font.path, file->bytes(), file, 1, font.index, line_per_em(file->bytes(), font.index)};
}

FontFace find_face(FcConfig* config, const FaceWanted& wanted) {
    std::optional<FontFace> face;
    if (auto path = fontconfig_file(config, wanted)) face = read_face(*path);
    if (!face) {
        const std::span<const unsigned char> bytes = embedded_font(wanted.embedded);
        face = FontFace{std::string("embedded:") + wanted.embedded_name, bytes, nullptr, 1, 0, line_per_em(bytes, 0)};
    }
    face->fallback_scale = wanted.scale;
    face->embolden = wanted.embolden;
    return *face;
}

// A merged face's size for the family's `size`: its em as large as the
// family's own, times its scale.
float merged_size(const FontFace& family, const FontFace& face, float size) {
    float merged = size * face.fallback_scale;
    if (family.line_per_em > 0 && face.line_per_em > 0) merged *= face.line_per_em / family.line_per_em;
    return merged;
}

const std::vector<FontFace>& chain_of(const FontSources& sources, FontFamily family) {
    switch (family) {
    case FontFamily::Monospace: return sources.monospace;
    case FontFamily::Bold: return sources.bold;
    case FontFamily::Proportional: break;
    }
    return sources.proportional;
}

// Variation selectors sit high (U+FE0F) and each font's lookup tables reach
// its highest character: they are added once a frame has met them.
void add_zero_width_glyphs(ImFont& font, const MetGlyphs& met) {
    bool added = false;
    for (ImWchar c : kZeroWidth) {
        if (font.FindGlyphNoFallback(c) || (c > kBaseRanges[std::size(kBaseRanges) - 2] && !met.contains(c)))
            continue;
        font.AddGlyph(nullptr, c, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        added = true;
    }
    if (added) font.BuildLookupTable();
}

// `fallback_ranges` serve the faces merged after the first, but for the
// CJK face, which takes `ranges` whole.
ImFont* add_font(ImFontAtlas& atlas, const std::vector<FontFace>& chain, const FontFace* cjk, const ImWchar* ranges,
                 const ImWchar* fallback_ranges, float size, float density) {
    ImFontConfig config;
    config.RasterizerDensity = density;
    // "Owned" keeps the toolkit from copying every file for every size; the
    // bytes live in FontSources and are taken back once the atlas is built.
    config.FontDataOwnedByAtlas = true;
    config.SizePixels = size;
    ImFont* font = nullptr;
    bool first = true;
    for (const FontFace& face : chain) {
        config.MergeMode = !first;
        config.FontNo = face.index;
        config.FontBuilderFlags = face.embolden ? ImGuiFreeTypeBuilderFlags_Bold : 0;
        float face_size = first ? size : merged_size(chain.front(), face, size);
        // ImFontConfig::Name is for the toolkit's debug views only.
        std::snprintf(config.Name, sizeof(config.Name), "%s %.1f", face.path.c_str(), size);
        const ImWchar* face_ranges = first || &face == cjk ? ranges : fallback_ranges;
        ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.bytes.data()),
                                                   static_cast<int>(face.bytes.size()), face_size, &config, face_ranges);
        if (first) font = added;
        first = false;
    }
    if (!font) {
        // No faces at all: the toolkit's built-in ASCII font keeps the
        // program usable; symbols then show as "?".
        config.MergeMode = false;
        font = atlas.AddFontDefault(&config);
    }
    return font;
}

// The builder's own BuildRanges tests all 1.1 million characters one by
// one, which took milliseconds of every rebuild; these are the same ranges.
ImVector<ImWchar> ranges_of(const ImFontGlyphRangesBuilder& builder, bool without_cjk = false) {
    ImVector<ImWchar> ranges;
    for (int word = 0; word < builder.UsedChars.Size; ++word)
        for (ImU32 bits = builder.UsedChars[word]; bits; bits &= bits - 1) {
            const auto c = static_cast<ImWchar>(word * 32 + std::countr_zero(bits));
            if (without_cjk && is_cjk(c)) continue;
            if (!ranges.empty() && ranges.back() + 1 == c) ranges.back() = c;
            else ranges.push_back(c), ranges.push_back(c);
        }
    ranges.push_back(0);
    return ranges;
}

} // namespace

FontSources discover_font_sources() {
    // A configuration of its own, dropped once the files are read: it holds
    // the font cache, which nothing needs after start-up.
    FcConfig* config = FcInitLoadConfigAndFonts();
    FontFace sans = find_face(config, kSans);
    FontFace bold = find_face(config, kSansBold);
    FontFace mono = find_face(config, kMono);
    std::optional<FontFile> cjk = fontconfig_file(config, kCjk);
    std::vector<FontFace> fallbacks;
    for (const FaceWanted& wanted : kFallbacks) fallbacks.push_back(find_face(config, wanted));
    if (config) FcConfigDestroy(config);

    FontSources sources;
    sources.proportional = {sans};
    sources.bold = {bold, sans};
    sources.monospace = {mono, sans};
    for (const FontFace& face : fallbacks) {
        sources.proportional.push_back(face);
        sources.bold.push_back(face);
        sources.monospace.push_back(face);
    }
    sources.cjk_file = std::move(cjk);
    return sources;
}

void read_faces_met(FontSources& sources, const MetGlyphs& met) {
    if (sources.cjk || !sources.cjk_file || std::none_of(met.begin(), met.end(), is_cjk)) return;
    sources.cjk = read_face(*sources.cjk_file);
    sources.cjk_file.reset();
}

FontKey font_key(FontFamily family, float size) {
    int half = static_cast<int>(std::lround(size * kHalfPointsPerPoint));
    return FontKey{family, std::clamp(half, kMinHalfPoints, kMaxHalfPoints)};
}

std::vector<ImFont*> build_font_atlas(ImFontAtlas& atlas, const FontSources& sources,
                                      const std::vector<FontKey>& keys, float density, const MetGlyphs& met) {
    const bool wants_cjk = sources.cjk && std::any_of(met.begin(), met.end(), is_cjk);
    // Held until the atlas is built: the toolkit keeps pointers to them.
    // Symbol faces hold a few ideographs and kana (Symbola has 中 and の):
    // once the CJK face is merged those come from it, like their neighbours.
    ImVector<ImWchar> text_ranges, monospace_ranges, text_fallback_ranges, monospace_fallback_ranges;
    {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(kBaseRanges);
        builder.AddText(kInterfaceSymbols);
        for (ImWchar c : met) builder.AddChar(c);
        text_ranges = ranges_of(builder);
        text_fallback_ranges = ranges_of(builder, wants_cjk);
        builder.AddRanges(kMonospaceBaseRanges);
        monospace_ranges = ranges_of(builder);
        monospace_fallback_ranges = ranges_of(builder, wants_cjk);
    }
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    std::vector<ImFont*> fonts;
    fonts.reserve(keys.size());
    for (const FontKey& key : keys) {
        const bool monospace = key.family == FontFamily::Monospace;
        std::vector<FontFace> chain = chain_of(sources, key.family);
        if (wants_cjk) chain.push_back(*sources.cjk);
        fonts.push_back(add_font(atlas, chain, wants_cjk ? &chain.back() : nullptr,
                                 monospace ? monospace_ranges.Data : text_ranges.Data,
                                 monospace ? monospace_fallback_ranges.Data : text_fallback_ranges.Data,
                                 key_size(key), density));
    }
    sources.glyphs->build(atlas);
    for (ImFontConfig& config : atlas.ConfigData) config.FontData = nullptr;  // never freed by the atlas
    release_font_pages(sources);
    for (ImFont* font : fonts) add_zero_width_glyphs(*font, met);
    return fonts;
}

bool glyphs_missed() { return g_glyphs_missed; }

MetGlyphs take_met_glyphs() {
    qov_glyph_missing = note_missing_glyph;
    g_glyphs_missed = false;
    return g_met_glyphs;
}

} // namespace qov::ui
