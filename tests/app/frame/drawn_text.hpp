// tests/app/frame/drawn_text.hpp
// The texts the last frame drew, read back from its draw lists as runs of
// glyph quads with the rectangle each shows and the clip it was drawn in:
// what a user would see overprinted or cut at an edge.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace qov::app::test {

struct DrawnText {
    std::string text;   // the glyphs in drawing order, blanks not drawn
    ImVec4 shown;       // the glyphs' box inside the clip: x0, y0, x1, y1
    std::string owner;  // the window that drew it
    bool is_cut = false;  // a glyph ran across the clip's left or right edge
};

namespace detail {

struct GlyphQuad {
    const ImFontGlyph* glyph;
    ImVec2 min, max;
    bool is_cut;
};

// The glyph whose texture box holds both corners of the quad; a glyph a clip
// shortened keeps a part of its texture box.
inline const ImFontGlyph* glyph_holding(const std::vector<const ImFontGlyph*>& glyphs, ImVec2 uv0, ImVec2 uv1) {
    for (const ImFontGlyph* g : glyphs)
        if (uv0.x >= g->U0 && uv0.y >= g->V0 && uv1.x <= g->U1 && uv1.y <= g->V1 && uv0.x < uv1.x && uv0.y < uv1.y)
            return g;
    return nullptr;
}

} // namespace detail

// Runs of glyphs as the last frame drew them, of the windows whose name
// starts with `owner_prefix` (every window when empty). A run ends where a
// shape is drawn, the clip changes, the line changes, a wide gap opens, or a
// glyph starts left of the one before it (the next text begins over the last).
inline std::vector<DrawnText> drawn_texts(std::string_view owner_prefix = {}) {
    std::vector<const ImFontGlyph*> glyphs;
    std::unordered_map<float, std::vector<const ImFontGlyph*>> by_u0;
    std::unordered_map<const ImFontGlyph*, float> font_size;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) {
                glyphs.push_back(&glyph);
                by_u0[glyph.U0].push_back(&glyph);
                font_size[&glyph] = font->FontSize;
            }
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::vector<DrawnText> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        const std::string owner = list._OwnerName ? list._OwnerName : "";
        if (!std::string_view(owner).starts_with(owner_prefix)) continue;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            const ImVec4 clip = cmd.ClipRect;
            DrawnText run;
            bool open = false;
            float last_x0 = 0, last_x1 = 0, last_top = 0;
            const auto close = [&] {
                if (open && !run.text.empty()) out.push_back(run);
                run = DrawnText{};
                open = false;
            };
            for (unsigned k = 0; k + 2 < cmd.ElemCount;) {
                const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset + k;
                const ImDrawVert& a = list.VtxBuffer[cmd.VtxOffset + idx[0]];
                const ImDrawVert& c = list.VtxBuffer[cmd.VtxOffset + idx[2]];
                const bool cannot_be_glyph = (a.uv.x == white.x && a.uv.y == white.y) || k + 5 >= cmd.ElemCount;
                const ImFontGlyph* glyph = nullptr;
                if (!cannot_be_glyph) {
                    if (const auto found = by_u0.find(a.uv.x); found != by_u0.end())
                        for (const ImFontGlyph* g : found->second)
                            if (g->V0 == a.uv.y && g->U1 == c.uv.x && g->V1 == c.uv.y) glyph = g;
                    if (!glyph) glyph = detail::glyph_holding(glyphs, a.uv, c.uv);
                }
                if (!glyph) {
                    close();
                    k += 3;
                    continue;
                }
                const ImVec2 min(std::min(a.pos.x, c.pos.x), std::min(a.pos.y, c.pos.y));
                const ImVec2 max(std::max(a.pos.x, c.pos.x), std::max(a.pos.y, c.pos.y));
                k += 6;
                // Outside the clip altogether: scrolled away, not seen.
                if (max.x <= clip.x || min.x >= clip.z || max.y <= clip.y || min.y >= clip.w) continue;
                const bool shortened = a.uv.x != glyph->U0 || c.uv.x != glyph->U1;
                const bool crosses = min.x < clip.x - 0.5f || max.x > clip.z + 0.5f;
                // The line's top, from where the glyph sits below it.
                const float scale = glyph->Y1 > glyph->Y0 ? (max.y - min.y) / (glyph->Y1 - glyph->Y0) : 1;
                const float top = min.y - glyph->Y0 * scale;
                // Wider than two blanks: where one text ends and the next begins.
                const float gap = 0.8f * font_size[glyph] * scale;
                if (open && (std::abs(top - last_top) > 1.5f || min.x < last_x0 + 0.5f || min.x - last_x1 > gap)) close();
                const ImVec4 seen(std::max(min.x, clip.x), std::max(min.y, clip.y), std::min(max.x, clip.z),
                                  std::min(max.y, clip.w));
                if (!open) {
                    run.owner = owner;
                    run.shown = seen;
                    open = true;
                } else {
                    run.shown = ImVec4(std::min(run.shown.x, seen.x), std::min(run.shown.y, seen.y),
                                       std::max(run.shown.z, seen.z), std::max(run.shown.w, seen.w));
                }
                char utf8[5] = {};
                ImTextCharToUtf8(utf8, glyph->Codepoint);
                run.text += utf8;
                run.is_cut = run.is_cut || crosses || (shortened && (min.x <= clip.x + 0.5f || max.x >= clip.z - 0.5f));
                last_x0 = min.x;
                last_x1 = max.x;
                last_top = top;
            }
            close();
        }
    }
    return out;
}

// What a user would see wrong in the texts: one drawn over another, or one
// cut at the edge of what holds it. Empty when none.
inline std::vector<std::string> text_faults(const std::vector<DrawnText>& texts) {
    constexpr float kSlack = 1.5f;  // glyph boxes carry a pixel of padding
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const DrawnText& a = texts[i];
        if (a.is_cut) faults.push_back("\"" + a.text + "\" is cut at its edge (" + a.owner + ")");
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const DrawnText& b = texts[j];
            const float w = std::min(a.shown.z, b.shown.z) - std::max(a.shown.x, b.shown.x);
            const float h = std::min(a.shown.w, b.shown.w) - std::max(a.shown.y, b.shown.y);
            if (w > kSlack && h > kSlack)
                faults.push_back("\"" + a.text + "\" and \"" + b.text + "\" overlap (" + a.owner + ")");
        }
    }
    return faults;
}

// The texts one a line with their boxes, for a failure's message.
inline std::string listed(const std::vector<DrawnText>& texts) {
    std::string out;
    char line[160];
    for (const DrawnText& t : texts) {
        std::snprintf(line, sizeof line, " [%.0f,%.0f - %.0f,%.0f]%s ", t.shown.x, t.shown.y, t.shown.z, t.shown.w,
                      t.is_cut ? " cut" : "");
        out += t.text + line + t.owner + "\n";
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

} // namespace qov::app::test
