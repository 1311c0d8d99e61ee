// ui/src/fonts.hpp
#pragma once
#include <compare>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "imgui.h"
#include "platform/src/mapped_file.hpp"
#include "ui/src/glyph_cache.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui {

// One font file in memory, read from the disk or built into the program;
// the bytes outlive every atlas built from them, so a rebuild (zoom, new
// size, new glyphs) never touches the disk.
struct FontFace {
    std::string path;  // "embedded:" and the file's name for a built-in one
    std::span<const unsigned char> bytes;
    std::shared_ptr<const platform::MappedFile> file;  // keeps bytes mapped when they come from a file
    float fallback_scale = 1;  // size against the family's own face when merged
    int index = 0;             // the face within a font collection file
    float line_per_em = 0;     // ascender to descender in ems; 0 when unreadable
    bool embolden = false;     // its strokes are thickened as they are rasterised
};

// Where fontconfig found a face: a file and the face's index within it.
struct FontFile {
    std::string path;
    int index = 0;
};

// Per family the faces to merge, first wins per character: the family's own
// face, then fallbacks for symbols. An empty chain falls back to the
// toolkit's built-in ASCII bitmap font.
struct FontSources {
    std::vector<FontFace> proportional, monospace, bold;
    // Chinese, Japanese and Korean: read and merged into every family only
    // once such a character has been met, so the usual atlas stays small and
    // the start does not read the file.
    std::optional<FontFile> cjk_file;
    std::optional<FontFace> cjk;
    // The glyphs of the atlas last built from these faces, so that the next
    // build rasterises only what is new; it lives no longer than the bytes.
    std::shared_ptr<GlyphCache> glyphs = std::make_shared<GlyphCache>();
};

// Looks the faces up through fontconfig (the configuration FONTCONFIG_FILE
// names, else the system's); a face it does not know is taken from the copy
// built into the program. Unreadable files are skipped without a message.
FontSources discover_font_sources();

// Characters drawn without a glyph since the start, each once (UI thread
// only); every build bakes those it is given.
using MetGlyphs = std::set<ImWchar>;

// Reads the faces kept for characters not met until now, once one of them
// is in `met`; before each atlas build. A face that cannot be read is dropped.
void read_faces_met(FontSources& sources, const MetGlyphs& met);

// A baked font: family and size in half points.
struct FontKey {
    FontFamily family = FontFamily::Proportional;
    int half_points = 30;
    auto operator<=>(const FontKey&) const = default;
};
FontKey font_key(FontFamily family, float size);
inline float key_size(const FontKey& key) { return key.half_points * 0.5f; }

// Replaces everything in `atlas` with the fonts of `keys` rasterised at
// `density` pixels per point, and builds it. Returns the fonts in key order.
// Each font holds a small base set (Latin text, punctuation, the interface's
// own symbols; box drawing for monospace) and the characters of `met`.
// Only glyphs the last build from `sources` lacked are rasterised anew.
// Any thread, one build from the same sources at a time.
std::vector<ImFont*> build_font_atlas(ImFontAtlas& atlas, const FontSources& sources,
                                      const std::vector<FontKey>& keys, float density, const MetGlyphs& met = {});

// Whether characters without a glyph were drawn since the last
// take_met_glyphs; a frame is woken for them. UI thread only.
bool glyphs_missed();
// The characters met so far, for a build about to start; misses are
// counted anew from here.
MetGlyphs take_met_glyphs();

} // namespace qov::ui
