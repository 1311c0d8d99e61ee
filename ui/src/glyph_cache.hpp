// ui/src/glyph_cache.hpp
#pragma once
#include <cstddef>
#include <memory>

#include "imgui.h"

namespace qov::ui {

// Builds font atlases as the toolkit's FreeType builder does, to the same
// pixels and glyph boxes, but keeps each size's metrics and glyphs:
// a build after new characters were met rasterises only those and packs the
// atlas again. What a build did not use is dropped at its end, so at rest
// the cache holds the glyphs of the atlas last built. Font bytes must
// outlive the cache. One thread at a time.
class GlyphCache {
public:
    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Builds `atlas` from its font configurations; false, as the toolkit's
    // builder answers, when a face cannot be read.
    bool build(ImFontAtlas& atlas);
    // Heap held between builds: FreeType's library, the sizes' metrics and
    // the glyphs with their bitmaps. Faces stay open only during a build.
    std::size_t kept_bytes() const;
    // Glyphs rasterised since the cache was made.
    std::size_t glyphs_rasterised() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qov::ui
