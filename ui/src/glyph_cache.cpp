// ui/src/glyph_cache.cpp
// The steps and the arithmetic follow the toolkit's FreeType builder
// (misc/freetype/imgui_freetype.cpp) so that the atlas comes out the same;
// only the rasterising is kept between builds. FreeType's own cache cannot
// serve: it sizes faces by their nominal size only, where the toolkit asks
// for the real ascender-to-descender height, and it cannot embolden.
#include "ui/src/glyph_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "imgui_freetype.h"
#include "imgui_internal.h"

// The toolkit's own copy of the packer: ImFontAtlasBuildPackCustomRects
// takes its context.
#define STBRP_ASSERT(x) IM_ASSERT(x)
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include "imstb_rectpack.h"

namespace qov::ui {
namespace {

// FreeType's 26.6 fixed point rounded up to whole pixels.
int ceil_pixels(FT_Pos value) { return static_cast<int>(((value + 63) & -64) / 64); }

// Small: the start atlas alone keeps some 3,000.
struct KeptGlyph {
    ImWchar codepoint = 0;
    bool in_face = false;   // false: the face has no glyph for the character
    bool rendered = false;  // false: FreeType could not load or render it
    std::uint16_t width = 0, height = 0;
    std::int16_t offset_x = 0, offset_y = 0;  // from the pen to the bitmap's top left
    float advance_x = 0;
    std::uint32_t pixels = 0;  // offset of its coverage in the size's pool
};

// A face at one size, density and set of builder flags. Its FreeType size
// lives only while a build needs it.
struct KeptSize {
    FT_Face face = nullptr;  // one of the build's open faces
    FT_Size size = nullptr;
    FT_Int32 load_flags = 0;
    unsigned int user_flags = 0;
    float inv_density = 1;
    float ascender = 0, descender = 0;
    std::vector<KeptGlyph> glyphs;  // by codepoint
    std::vector<unsigned char> pixels;  // every glyph's coverage, row after row
    bool used = false;
};

using FaceKey = std::tuple<const void*, int, int>;  // bytes, their size, face index
using SizeKey = std::tuple<const void*, int, int, float, float, unsigned int>;  // + size, density, flags

FaceKey face_key(const ImFontConfig& cfg) { return {cfg.FontData, cfg.FontDataSize, cfg.FontNo}; }

FT_Int32 load_flags_for(unsigned int flags) {
    FT_Int32 load = 0;
    if ((flags & ImGuiFreeTypeBuilderFlags_Bitmap) == 0) load |= FT_LOAD_NO_BITMAP;
    if (flags & ImGuiFreeTypeBuilderFlags_NoHinting) load |= FT_LOAD_NO_HINTING;
    if (flags & ImGuiFreeTypeBuilderFlags_NoAutoHint) load |= FT_LOAD_NO_AUTOHINT;
    if (flags & ImGuiFreeTypeBuilderFlags_ForceAutoHint) load |= FT_LOAD_FORCE_AUTOHINT;
    if (flags & ImGuiFreeTypeBuilderFlags_LightHinting) load |= FT_LOAD_TARGET_LIGHT;
    else if (flags & ImGuiFreeTypeBuilderFlags_MonoHinting) load |= FT_LOAD_TARGET_MONO;
    else load |= FT_LOAD_TARGET_NORMAL;
    return load;
}

// Per font configuration of one build.
struct SourceGlyphs {
    KeptSize* size = nullptr;
    int dst_index = -1;
    const ImWchar* ranges = nullptr;
    int highest = 0;
    ImBitVector wanted;
    std::vector<ImWchar> codepoints;  // ascending, as the toolkit lists them
    std::vector<const KeptGlyph*> glyphs;
    stbrp_rect* rects = nullptr;
};

struct FontGlyphs {
    int highest = 0;
    ImBitVector taken;  // merged faces: the first one with a glyph wins
};

} // namespace

struct GlyphCache::State {
    FT_MemoryRec_ memory{};
    FT_Library library = nullptr;
    std::size_t freetype_bytes = 0;
    std::size_t rasterised = 0;
    // Faces are opened again by the builds that meet new glyphs: kept, the
    // CJK collection alone held 1.6 MB for 0.6 ms a build.
    std::map<FaceKey, FT_Face> open_faces;
    std::map<SizeKey, KeptSize> sizes;

    State() {
        memory.user = this;
        memory.alloc = &State::allocate;
        memory.free = &State::release;
        memory.realloc = &State::reallocate;
        if (FT_New_Library(&memory, &library) == 0) FT_Add_Default_Modules(library);
        else library = nullptr;
    }
    ~State() {
        close_faces();
        if (library) FT_Done_Library(library);
    }

    // FreeType frees without telling the size: each block carries it.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    static void* allocate(FT_Memory memory, long size) {
        auto* block = static_cast<unsigned char*>(std::malloc(kHeader + static_cast<std::size_t>(size)));
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof(size));
        static_cast<State*>(memory->user)->freetype_bytes += static_cast<std::size_t>(size);
        return block + kHeader;
    }
    static void release(FT_Memory memory, void* data) {
        if (!data) return;
        unsigned char* block = static_cast<unsigned char*>(data) - kHeader;
        long size = 0;
        std::memcpy(&size, block, sizeof(size));
        static_cast<State*>(memory->user)->freetype_bytes -= static_cast<std::size_t>(size);
        std::free(block);
    }
    static void* reallocate(FT_Memory memory, long old_size, long new_size, void* data) {
        void* moved = allocate(memory, new_size);
        if (moved && data) std::memcpy(moved, data, static_cast<std::size_t>(std::min(old_size, new_size)));
        release(memory, data);
        return moved;
    }

    FT_Face face_for(const ImFontConfig& cfg) {
        FT_Face& face = open_faces[face_key(cfg)];
        if (face) return face;
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(cfg.FontData), cfg.FontDataSize, cfg.FontNo,
                               &face) != 0) {
            face = nullptr;
            return nullptr;
        }
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
            FT_Done_Face(face);
            face = nullptr;
        }
        return face;
    }

    // Gives `kept` its face for this build: enough to know its characters.
    bool open_face(KeptSize& kept, const ImFontConfig& cfg) {
        if (!kept.face) kept.face = face_for(cfg);
        return kept.face != nullptr;
    }

    // And its FreeType size, which rasterising and the metrics need; hinted
    // faces run a program for each size they are set to.
    bool open_size(KeptSize& kept, const ImFontConfig& cfg) {
        if (kept.size) return true;
        if (!open_face(kept, cfg) || FT_New_Size(kept.face, &kept.size) != 0) return false;
        FT_Activate_Size(kept.size);
        // As the toolkit sizes it: the whole line, from whole pixels.
        const auto pixel_height = static_cast<uint32_t>(cfg.SizePixels);
        FT_Size_RequestRec request{};
        request.type = (kept.user_flags & ImGuiFreeTypeBuilderFlags_Bitmap) ? FT_SIZE_REQUEST_TYPE_NOMINAL
                                                                            : FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = static_cast<FT_Long>(static_cast<uint32_t>(pixel_height * 64 * cfg.RasterizerDensity));
        FT_Request_Size(kept.face, &request);
        kept.ascender = static_cast<float>(ceil_pixels(kept.face->size->metrics.ascender)) * kept.inv_density;
        kept.descender = static_cast<float>(ceil_pixels(kept.face->size->metrics.descender)) * kept.inv_density;
        return true;
    }

    void close_faces() {
        for (auto& [key, face] : open_faces)
            if (face) FT_Done_Face(face);  // and its sizes
        open_faces.clear();
        for (auto& [key, kept] : sizes) kept.face = nullptr, kept.size = nullptr;
    }

    KeptSize* size_for(const ImFontConfig& cfg, unsigned int extra_flags) {
        const unsigned int flags = cfg.FontBuilderFlags | extra_flags;
        IM_ASSERT(!(flags & (ImGuiFreeTypeBuilderFlags_LoadColor | ImGuiFreeTypeBuilderFlags_Monochrome)) &&
                  "coverage only: colour and one-bit glyphs are not kept");
        IM_ASSERT(cfg.RasterizerMultiply == 1.0f);
        const SizeKey key{cfg.FontData, cfg.FontDataSize, cfg.FontNo, cfg.SizePixels, cfg.RasterizerDensity, flags};
        auto [it, added] = sizes.try_emplace(key);
        KeptSize& kept = it->second;
        kept.used = true;
        if (added) {
            kept.user_flags = flags;
            kept.load_flags = load_flags_for(flags);
            kept.inv_density = 1.0f / cfg.RasterizerDensity;
            if (!open_size(kept, cfg)) {
                sizes.erase(it);
                return nullptr;
            }
        }
        return &kept;
    }

    static std::vector<KeptGlyph>::iterator find(KeptSize& kept, ImWchar codepoint) {
        return std::lower_bound(kept.glyphs.begin(), kept.glyphs.end(), codepoint,
                                [](const KeptGlyph& glyph, ImWchar c) { return glyph.codepoint < c; });
    }

    // The character's glyph in this face, rasterised when first asked for;
    // valid until the next character is added.
    const KeptGlyph* glyph_of(KeptSize& kept, const ImFontConfig& cfg, ImWchar codepoint) {
        auto at = find(kept, codepoint);
        if (at != kept.glyphs.end() && at->codepoint == codepoint) return &*at;
        if (!open_face(kept, cfg)) return nullptr;
        const FT_UInt index = FT_Get_Char_Index(kept.face, codepoint);
        if (index != 0 && !open_size(kept, cfg)) return nullptr;
        KeptGlyph glyph{codepoint, index != 0};
        if (glyph.in_face) rasterise(kept, index, glyph);
        return &*kept.glyphs.insert(at, glyph);
    }

    void rasterise(KeptSize& kept, FT_UInt index, KeptGlyph& glyph) {
        ++rasterised;
        FT_Activate_Size(kept.size);
        FT_Face face = kept.face;
        if (FT_Load_Glyph(face, index, kept.load_flags) != 0) return;
        FT_GlyphSlot slot = face->glyph;
        if (kept.user_flags & ImGuiFreeTypeBuilderFlags_Bold) FT_GlyphSlot_Embolden(slot);
        if (kept.user_flags & ImGuiFreeTypeBuilderFlags_Oblique) FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
        const FT_Bitmap& bitmap = slot->bitmap;
        IM_ASSERT(bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.width == 0);
        glyph.rendered = true;
        glyph.width = static_cast<std::uint16_t>(bitmap.width);
        glyph.height = static_cast<std::uint16_t>(bitmap.rows);
        glyph.offset_x = static_cast<std::int16_t>(slot->bitmap_left);
        glyph.offset_y = static_cast<std::int16_t>(-slot->bitmap_top);
        glyph.advance_x = static_cast<float>(ceil_pixels(slot->advance.x));
        glyph.pixels = static_cast<std::uint32_t>(kept.pixels.size());
        kept.pixels.resize(glyph.pixels + bitmap.width * bitmap.rows);
        for (unsigned int y = 0; y < bitmap.rows; ++y)
            std::memcpy(kept.pixels.data() + glyph.pixels + y * bitmap.width, bitmap.buffer + y * bitmap.pitch,
                        bitmap.width);
    }

    // What this build did not use goes; nothing stays marked for the next.
    void drop_unused() {
        close_faces();
        std::erase_if(sizes, [](const auto& entry) { return !entry.second.used; });
        for (auto& [key, kept] : sizes) {
            kept.used = false;
            kept.pixels.shrink_to_fit();  // grown by doubling; kept as long as the atlas
            kept.glyphs.shrink_to_fit();
        }
    }

    bool build(ImFontAtlas& atlas);
    bool gather(ImFontAtlas& atlas, std::vector<SourceGlyphs>& sources);
    void place(ImFontAtlas& atlas, std::vector<SourceGlyphs>& sources);
};

// Which glyphs each configuration gives its font, and their bitmaps.
bool GlyphCache::State::gather(ImFontAtlas& atlas, std::vector<SourceGlyphs>& sources) {
    std::vector<FontGlyphs> fonts(static_cast<std::size_t>(atlas.Fonts.Size));
    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        ImFontConfig& cfg = atlas.ConfigData[i];
        SourceGlyphs& src = sources[static_cast<std::size_t>(i)];
        for (int f = 0; f < atlas.Fonts.Size && src.dst_index < 0; ++f)
            if (cfg.DstFont == atlas.Fonts[f]) src.dst_index = f;
        if (src.dst_index < 0 || !(src.size = size_for(cfg, atlas.FontBuilderFlags))) return false;
        src.ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas.GetGlyphRangesDefault();
        for (const ImWchar* range = src.ranges; range[0] && range[1]; range += 2)
            src.highest = ImMax(src.highest, static_cast<int>(range[1]));
        FontGlyphs& font = fonts[static_cast<std::size_t>(src.dst_index)];
        font.highest = ImMax(font.highest, src.highest);
    }
    for (SourceGlyphs& src : sources) {
        FontGlyphs& font = fonts[static_cast<std::size_t>(src.dst_index)];
        src.wanted.Create(src.highest + 1);
        if (font.taken.Storage.empty()) font.taken.Create(font.highest + 1);
        const ImFontConfig& cfg = atlas.ConfigData[static_cast<int>(&src - sources.data())];
        for (const ImWchar* range = src.ranges; range[0] && range[1]; range += 2)
            for (int c = range[0]; c <= static_cast<int>(range[1]); ++c) {
                if (font.taken.TestBit(c)) continue;
                const KeptGlyph* glyph = glyph_of(*src.size, cfg, static_cast<ImWchar>(c));
                if (!glyph) return false;
                if (!glyph->in_face) continue;
                src.wanted.SetBit(c);
                font.taken.SetBit(c);
            }
        // Word by word: the interface's pictographs lie past U+1F000.
        for (int word = 0; word < src.wanted.Storage.Size; ++word)
            for (ImU32 bits = src.wanted.Storage[word]; bits; bits &= bits - 1)
                src.codepoints.push_back(static_cast<ImWchar>(word * 32 + std::countr_zero(bits)));
    }
    // Faces shared by several configurations took all their glyphs by now.
    for (SourceGlyphs& src : sources) {
        src.glyphs.reserve(src.codepoints.size());
        for (ImWchar c : src.codepoints) src.glyphs.push_back(&*find(*src.size, c));
    }
    return true;
}

// Packs every glyph box, fills the texture and gives the fonts their glyphs.
void GlyphCache::State::place(ImFontAtlas& atlas, std::vector<SourceGlyphs>& sources) {
    std::size_t total = 0;
    for (const SourceGlyphs& src : sources) total += src.codepoints.size();
    ImVector<stbrp_rect> rects;
    rects.resize(static_cast<int>(total));
    std::memset(rects.Data, 0, static_cast<std::size_t>(rects.size_in_bytes()));
    const int padding = atlas.TexGlyphPadding;
    int surface = 0;
    std::size_t next = 0;
    for (SourceGlyphs& src : sources) {
        if (src.codepoints.empty()) continue;
        src.rects = &rects[static_cast<int>(next)];
        next += src.codepoints.size();
        for (std::size_t g = 0; g < src.glyphs.size(); ++g) {
            if (!src.glyphs[g]->rendered) continue;
            src.rects[g].w = static_cast<stbrp_coord>(src.glyphs[g]->width + padding);
            src.rects[g].h = static_cast<stbrp_coord>(src.glyphs[g]->height + padding);
            surface += src.rects[g].w * src.rects[g].h;
        }
    }

    const int surface_sqrt = static_cast<int>(ImSqrt(static_cast<float>(surface))) + 1;
    atlas.TexHeight = 0;
    if (atlas.TexDesiredWidth > 0) atlas.TexWidth = atlas.TexDesiredWidth;
    else atlas.TexWidth = surface_sqrt >= 4096 * 0.7f ? 4096 : surface_sqrt >= 2048 * 0.7f ? 2048
                        : surface_sqrt >= 1024 * 0.7f ? 1024 : 512;
    constexpr int kTexHeightMax = 1024 * 32;
    ImVector<stbrp_node> nodes;
    nodes.resize(atlas.TexWidth - padding);
    stbrp_context pack;
    stbrp_init_target(&pack, atlas.TexWidth - padding, kTexHeightMax - padding, nodes.Data, nodes.Size);
    ImFontAtlasBuildPackCustomRects(&atlas, &pack);
    for (SourceGlyphs& src : sources) {
        if (src.codepoints.empty()) continue;
        const int count = static_cast<int>(src.codepoints.size());
        stbrp_pack_rects(&pack, src.rects, count);
        for (int g = 0; g < count; ++g)
            if (src.rects[g].was_packed) atlas.TexHeight = ImMax(atlas.TexHeight, src.rects[g].y + src.rects[g].h);
    }

    atlas.TexHeight = (atlas.Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas.TexHeight + 1
                                                                           : ImUpperPowerOfTwo(atlas.TexHeight);
    atlas.TexUvScale = ImVec2(1.0f / atlas.TexWidth, 1.0f / atlas.TexHeight);
    const std::size_t texture_bytes = static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight;
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texture_bytes));
    std::memset(atlas.TexPixelsAlpha8, 0, texture_bytes);

    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        SourceGlyphs& src = sources[static_cast<std::size_t>(i)];
        if (src.codepoints.empty()) continue;
        ImFontConfig& cfg = atlas.ConfigData[i];
        ImFont* font = cfg.DstFont;
        const KeptSize& kept = *src.size;
        ImFontAtlasBuildSetupFont(&atlas, font, &cfg, kept.ascender, kept.descender);
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
        for (std::size_t g = 0; g < src.codepoints.size(); ++g) {
            const stbrp_rect& rect = src.rects[g];
            IM_ASSERT(rect.was_packed);
            if (rect.w == 0 && rect.h == 0) continue;
            const KeptGlyph& glyph = *src.glyphs[g];
            const int tx = rect.x + padding, ty = rect.y + padding;
            const float x0 = glyph.offset_x * kept.inv_density + off_x;
            const float y0 = glyph.offset_y * kept.inv_density + off_y;
            const float x1 = x0 + glyph.width * kept.inv_density;
            const float y1 = y0 + glyph.height * kept.inv_density;
            const float u0 = tx / static_cast<float>(atlas.TexWidth), v0 = ty / static_cast<float>(atlas.TexHeight);
            const float u1 = (tx + glyph.width) / static_cast<float>(atlas.TexWidth);
            const float v1 = (ty + glyph.height) / static_cast<float>(atlas.TexHeight);
            font->AddGlyph(&cfg, src.codepoints[g], x0, y0, x1, y1, u0, v0, u1, v1, glyph.advance_x * kept.inv_density);
            const unsigned char* from = kept.pixels.data() + glyph.pixels;
            unsigned char* to = atlas.TexPixelsAlpha8 + static_cast<std::size_t>(ty) * atlas.TexWidth + tx;
            for (int y = 0; y < glyph.height; ++y, from += glyph.width, to += atlas.TexWidth)
                std::memcpy(to, from, static_cast<std::size_t>(glyph.width));
        }
    }
    atlas.TexPixelsUseColors = false;
}

bool GlyphCache::State::build(ImFontAtlas& atlas) {
    IM_ASSERT(atlas.ConfigData.Size > 0);
    ImFontAtlasBuildInit(&atlas);
    atlas.TexID = 0;
    atlas.TexWidth = atlas.TexHeight = 0;
    atlas.TexUvScale = ImVec2(0.0f, 0.0f);
    atlas.TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas.ClearTexData();
    std::vector<SourceGlyphs> sources(static_cast<std::size_t>(atlas.ConfigData.Size));
    const bool gathered = library && gather(atlas, sources);
    if (gathered) place(atlas, sources);
    drop_unused();
    if (!gathered) return false;
    ImFontAtlasBuildFinish(&atlas);
    return true;
}

GlyphCache::GlyphCache() : state_(std::make_unique<State>()) {}
GlyphCache::~GlyphCache() = default;

bool GlyphCache::build(ImFontAtlas& atlas) {
    // The toolkit's build hook takes the atlas alone: the cache rides along
    // for this one build.
    static const ImFontBuilderIO kBuilder{[](ImFontAtlas* built) {
        return static_cast<GlyphCache::State*>(built->UserData)->build(*built);
    }};
    atlas.FontBuilderIO = &kBuilder;
    atlas.UserData = state_.get();
    const bool built = atlas.Build();
    atlas.UserData = nullptr;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    return built;
}

std::size_t GlyphCache::kept_bytes() const {
    std::size_t bytes = state_->freetype_bytes;
    for (const auto& [key, kept] : state_->sizes)
        bytes += sizeof(KeptSize) + kept.pixels.capacity() + kept.glyphs.capacity() * sizeof(KeptGlyph);
    return bytes;
}

std::size_t GlyphCache::glyphs_rasterised() const { return state_->rasterised; }

} // namespace qov::ui
