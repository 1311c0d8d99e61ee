// ui/src/fonts.hpp
#pragma once
#include <compare>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::ui {

// One font file read into memory; the bytes outlive every atlas built from
// them, so a rebuild (zoom, new size) never touches the disk.
struct FontFace {
    std::string path;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    float fallback_scale = 1;  // size against the family's own face when merged
};

// Per family the faces to merge, first wins per character: the family's own
// face, then fallbacks for symbols. An empty chain falls back to the
// toolkit's built-in ASCII bitmap font.
struct FontSources {
    std::vector<FontFace> proportional, monospace, bold;
};

// Looks the faces up through fontconfig, then at the usual Debian paths;
// missing files are skipped without a message.
FontSources discover_font_sources();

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
std::vector<ImFont*> build_font_atlas(ImFontAtlas& atlas, const FontSources& sources,
                                      const std::vector<FontKey>& keys, float density);

} // namespace qov::ui
