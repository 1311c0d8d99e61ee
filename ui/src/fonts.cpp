// ui/src/fonts.cpp
#include "ui/src/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace qov::ui {
namespace {

struct FaceWanted {
    const char* family;
    int weight;  // fontconfig weight
    const char* debian_path;
    float scale = 1;  // as a fallback: its glyphs against the family's letters
};

constexpr FaceWanted kSans{"DejaVu Sans", FC_WEIGHT_REGULAR, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
constexpr FaceWanted kSansBold{"DejaVu Sans", FC_WEIGHT_BOLD, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
constexpr FaceWanted kMono{"DejaVu Sans Mono", FC_WEIGHT_REGULAR, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
// Symbols the interface uses that DejaVu lacks: arrows and technical signs
// (Noto Sans Symbols2), mathematical signs (Noto Sans Math) and monochrome
// pictographs (Symbola).
constexpr FaceWanted kFallbacks[] = {
    {"Noto Sans Symbols2", FC_WEIGHT_REGULAR, "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
    {"Noto Sans Math", FC_WEIGHT_REGULAR, "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf"},
    // Symbola draws its pictographs small within the em; they would read as
    // dots beside DejaVu's letters.
    {"Symbola", FC_WEIGHT_REGULAR, "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", 1.15f},
};

// Glyphs baked into every font: Latin, Greek and Cyrillic text, punctuation,
// arrows, mathematical and technical signs, box drawing, shapes, dingbats.
// Whole pictograph blocks would multiply the atlas, so only the pictographs
// the interface itself shows are listed.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF,
    0x2000, 0x214F, 0x2190, 0x23FF, 0x2440, 0x24FF,
    0x2500, 0x27BF, 0x27C0, 0x27FF, 0x2900, 0x29FF, 0x2B00, 0x2BFF,
    0xFE00, 0xFE0F, 0xFFFD, 0xFFFD,
    0x1F310, 0x1F310, 0x1F381, 0x1F381, 0x1F41E, 0x1F41E, 0x1F441, 0x1F441,
    0x1F44D, 0x1F44E, 0x1F464, 0x1F464, 0x1F4AC, 0x1F4AC, 0x1F4BE, 0x1F4BE,
    0x1F4C4, 0x1F4C4, 0x1F4CC, 0x1F4CE, 0x1F50D, 0x1F50D, 0x1F511, 0x1F513,
    0x1F527, 0x1F527, 0x1F53D, 0x1F53D, 0x1F5C0, 0x1F5C0, 0x1F5C4, 0x1F5C4,
    0x1F5C8, 0x1F5C8, 0x1F5CE, 0x1F5CE, 0x1F5D0, 0x1F5D1, 0x1F5E8, 0x1F5E8,
    0x1F680, 0x1F680, 0x1F916, 0x1F916,
    0,
};
// Terminal programs also draw with Braille patterns.
constexpr ImWchar kMonospaceExtraRanges[] = {0x2800, 0x28FF, 0};

// Characters that only modify their neighbour; without a glyph the toolkit
// would draw its "?" for them.
constexpr ImWchar kZeroWidth[] = {0x200B, 0x200C, 0x200D, 0x2060, 0xFE0E, 0xFE0F};

constexpr float kHalfPointsPerPoint = 2.0f;
constexpr int kMinHalfPoints = 8;     // 4 points
constexpr int kMaxHalfPoints = 400;   // 200 points

std::optional<std::string> fontconfig_file(const FaceWanted& wanted) {
    static const bool ready = FcInit() == FcTrue;
    if (!ready) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.family));
    FcPatternAddInteger(pattern, FC_WEIGHT, wanted.weight);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<std::string> file;
    FcChar8* family = nullptr;
    FcChar8* path = nullptr;
    int weight = 0;
    // fontconfig always answers with something; only the asked family counts.
    bool same_family = FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                       strcasecmp(reinterpret_cast<const char*>(family), wanted.family) == 0;
    bool weight_ok = FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
                     (wanted.weight < FC_WEIGHT_BOLD) == (weight < FC_WEIGHT_BOLD);
    if (same_family && weight_ok && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
    return file;
}

std::optional<FontFace> read_face(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
    if (bytes->empty()) return std::nullopt;
    return FontFace{path, std::move(bytes), 1};
}

std::optional<FontFace> find_face(const FaceWanted& wanted) {
    std::optional<FontFace> face;
    if (auto path = fontconfig_file(wanted)) face = read_face(*path);
    if (!face) face = read_face(wanted.debian_path);
    if (face) face->fallback_scale = wanted.scale;
    return face;
}

void append(std::vector<FontFace>& chain, const std::optional<FontFace>& face) {
    if (face) chain.push_back(*face);
}

const std::vector<FontFace>& chain_of(const FontSources& sources, FontFamily family) {
    switch (family) {
    case FontFamily::Monospace: return sources.monospace;
    case FontFamily::Bold: return sources.bold;
    case FontFamily::Proportional: break;
    }
    return sources.proportional;
}

void add_zero_width_glyphs(ImFont& font) {
    bool added = false;
    for (ImWchar c : kZeroWidth) {
        if (font.FindGlyphNoFallback(c)) continue;
        font.AddGlyph(nullptr, c, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        added = true;
    }
    if (added) font.BuildLookupTable();
}

ImFont* add_font(ImFontAtlas& atlas, const std::vector<FontFace>& chain, FontFamily family,
                 float size, float density) {
    ImFontConfig config;
    config.RasterizerDensity = density;
    config.FontDataOwnedByAtlas = false;  // the bytes live in FontSources
    config.SizePixels = size;
    ImFont* font = nullptr;
    bool first = true;
    for (const FontFace& face : chain) {
        config.MergeMode = !first;
        float face_size = first ? size : size * face.fallback_scale;
        // ImFontConfig::Name is for the toolkit's debug views only.
        std::snprintf(config.Name, sizeof(config.Name), "%s %.1f", face.path.c_str(), size);
        ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.bytes->data()),
                                                   static_cast<int>(face.bytes->size()), face_size, &config,
                                                   kTextRanges);
        if (family == FontFamily::Monospace) {
            config.MergeMode = true;
            atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.bytes->data()),
                                       static_cast<int>(face.bytes->size()), face_size, &config,
                                       kMonospaceExtraRanges);
        }
        if (first) font = added;
        first = false;
    }
    if (!font) {
        // No font file at all: the toolkit's built-in ASCII font keeps the
        // program usable; symbols then show as "?".
        config.MergeMode = false;
        font = atlas.AddFontDefault(&config);
    }
    return font;
}

} // namespace

FontSources discover_font_sources() {
    FontSources sources;
    std::optional<FontFace> sans = find_face(kSans);
    std::vector<std::optional<FontFace>> fallbacks;
    for (const FaceWanted& wanted : kFallbacks) fallbacks.push_back(find_face(wanted));

    append(sources.proportional, sans);
    append(sources.bold, find_face(kSansBold));
    append(sources.bold, sans);
    append(sources.monospace, find_face(kMono));
    append(sources.monospace, sans);
    for (const auto& face : fallbacks) {
        append(sources.proportional, face);
        append(sources.bold, face);
        append(sources.monospace, face);
    }
    return sources;
}

FontKey font_key(FontFamily family, float size) {
    int half = static_cast<int>(std::lround(size * kHalfPointsPerPoint));
    return FontKey{family, std::clamp(half, kMinHalfPoints, kMaxHalfPoints)};
}

std::vector<ImFont*> build_font_atlas(ImFontAtlas& atlas, const FontSources& sources,
                                      const std::vector<FontKey>& keys, float density) {
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    std::vector<ImFont*> fonts;
    fonts.reserve(keys.size());
    for (const FontKey& key : keys)
        fonts.push_back(add_font(atlas, chain_of(sources, key.family), key.family, key_size(key), density));
    atlas.Build();
    for (ImFont* font : fonts) add_zero_width_glyphs(*font);
    return fonts;
}

} // namespace qov::ui
