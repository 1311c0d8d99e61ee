// tests/support/raster.cpp
#include "tests/support/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace qov::test {
namespace {

using Colour = std::array<float, 4>;

Colour unpack(ImU32 c) {
    return {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.f, static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.f,
            static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.f, static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.f};
}

ImU32 pack(const Colour& c) {
    // Clamps before rounding to the nearest step, so 0.5 becomes 127.5 and then 128.
    const auto byte = [](float v) { return static_cast<ImU32>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return IM_COL32(byte(c[0]), byte(c[1]), byte(c[2]), 255);
}

// A view of the font atlas's own pixel buffer, which it does not free. Only the alpha byte of each
// texel is read.
struct Atlas {
    const unsigned char* pixels = nullptr;  // RGBA
    int width = 0, height = 0;
    ImTextureID id{};

    float texel(int x, int y) const {
        // Repeats the border texels, because alpha() asks for index -1 or width when it samples
        // near an edge.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<float>(pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3]) / 255.f;
    }
    // Filtered as the backend's texture is: the toolkit's thin lines rely on it.
    float alpha(float u, float v) const {
        // Texel centres lie at half positions, hence the 0.5. With width 4, u = 0.5 gives x = 1.5,
        // an equal mix of texels 1 and 2.
        const float x = u * static_cast<float>(width) - 0.5f, y = v * static_cast<float>(height) - 0.5f;
        // floor, not a plain cast: -0.5 must give -1 with a fraction of 0.5, while a cast would
        // give 0 and a negative weight.
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
        return (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
               (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
    }
};

// Twice the signed area of the triangle a, b, p; the sign tells on which side of the line a-b the
// point lies.
float edge(ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

void paint_triangle(Picture& out, std::vector<Colour>& canvas, const ImDrawVert& a, const ImDrawVert& b,
                    const ImDrawVert& c, const ImVec4& clip, const Atlas* atlas) {
    const float area = edge(a.pos, b.pos, c.pos);
    // A triangle without area covers nothing, and the weights below divide by the area.
    if (std::abs(area) < 1e-6f) return;
    // The pixel box is the triangle's bounds cut to the picture and the clip rectangle, with x1
    // and y1 exclusive. Corners from x = 2.3 to 5.1 give columns 2 to 5. A clip rectangle outside
    // the triangle leaves an empty range.
    const int x0 = std::max({0, static_cast<int>(std::floor(std::min({a.pos.x, b.pos.x, c.pos.x}))), static_cast<int>(clip.x)});
    const int y0 = std::max({0, static_cast<int>(std::floor(std::min({a.pos.y, b.pos.y, c.pos.y}))), static_cast<int>(clip.y)});
    const int x1 = std::min({out.width, static_cast<int>(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))), static_cast<int>(clip.z)});
    const int y1 = std::min({out.height, static_cast<int>(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))), static_cast<int>(clip.w)});
    const Colour ca = unpack(a.col), cb = unpack(b.col), cc = unpack(c.col);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const ImVec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // Each weight is the share of the sub-triangle opposite its corner. Dividing by the
            // signed area makes all three positive inside for either winding, so triangles need no
            // fixed vertex order.
            const float wa = edge(b.pos, c.pos, p) / area, wb = edge(c.pos, a.pos, p) / area, wc = edge(a.pos, b.pos, p) / area;
            if (wa < 0 || wb < 0 || wc < 0) continue;
            Colour src;
            for (int k = 0; k < 4; ++k) src[k] = wa * ca[k] + wb * cb[k] + wc * cc[k];
            if (atlas) src[3] *= atlas->alpha(wa * a.uv.x + wb * b.uv.x + wc * c.uv.x, wa * a.uv.y + wb * b.uv.y + wc * c.uv.y);
            Colour& dst = canvas[static_cast<std::size_t>(y) * out.width + x];
            // The canvas colour is weighted by what the source leaves: white at alpha 0.25 over
            // black gives 0.25. The canvas alpha stays untouched, as pack() writes 255 anyway.
            for (int k = 0; k < 3; ++k) dst[k] = src[k] * src[3] + dst[k] * (1 - src[3]);
        }
}

} // namespace

Picture rasterize(const ImDrawData& data, ImU32 clear) {
    Picture out;
    out.width = static_cast<int>(data.DisplaySize.x);
    out.height = static_cast<int>(data.DisplaySize.y);
    // Blending stays in floats, so overlapping layers are rounded to bytes just once, in pack().
    std::vector<Colour> canvas(static_cast<std::size_t>(out.width) * out.height, unpack(clear));
    Atlas atlas;
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    unsigned char* rgba = nullptr;
    fonts->GetTexDataAsRGBA32(&rgba, &atlas.width, &atlas.height);
    atlas.pixels = rgba;
    atlas.id = fonts->TexID;
    // Lists and commands are painted in their stored order, since later ones blend over earlier
    // ones.
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) continue;
            const ImVec4 clip(cmd.ClipRect.x - data.DisplayPos.x, cmd.ClipRect.y - data.DisplayPos.y,
                              cmd.ClipRect.z - data.DisplayPos.x, cmd.ClipRect.w - data.DisplayPos.y);
            const Atlas* texture = cmd.TextureId == atlas.id ? &atlas : nullptr;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                // Indices count from the command's own vertex offset, so both offsets are needed
                // to find a corner.
                const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset + i;
                const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset;
                paint_triangle(out, canvas, v[idx[0]], v[idx[1]], v[idx[2]], clip, texture);
            }
        }
    }
    out.pixels.reserve(canvas.size());
    for (const Colour& c : canvas) out.pixels.push_back(pack(c));
    return out;
}

// The largest difference of the three colour channels, not their sum, and alpha is left out: (10,
// 20, 30) against (13, 18, 30) gives 3.
int colour_distance(ImU32 a, ImU32 b) {
    int most = 0;
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT})
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

} // namespace qov::test
