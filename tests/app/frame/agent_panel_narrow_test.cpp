// tests/app/frame/agent_panel_narrow_test.cpp
// The agent panel's header and footer drawn in whole headless windows of
// narrow widths: the texts drawn never overlap nor pass the panel's edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui_internal.h"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

// A run of glyphs drawn one after another on one line: a word, or words
// set with blanks between them.
struct DrawnPiece {
    ImVec2 min, max;
    std::string text;
};

std::vector<DrawnPiece> drawn_pieces(float top, float bottom) {
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) by_corner[{glyph.U0, glyph.V0}] = &glyph;
    std::vector<DrawnPiece> pieces;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data && list < data->CmdListsCount; ++list) {
        const ImVector<ImDrawVert>& v = data->CmdLists[list]->VtxBuffer;
        bool open = false;
        float last_glyph_x = 0;
        for (int i = 0; i + 2 < v.Size; ++i) {
            const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
            if (found == by_corner.end()) continue;
            const ImFontGlyph& glyph = *found->second;
            if (v[i + 2].uv.x != glyph.U1 || v[i + 2].uv.y != glyph.V1) continue;
            const ImVec2 min = v[i].pos, max = v[i + 2].pos;
            i += 3;
            if (max.y < top || min.y > bottom) {
                open = false;
                continue;
            }
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, glyph.Codepoint);
            // The next glyph of the same text sits a little to the right on
            // the same line; one drawn back over the last starts a piece.
            const float height = max.y - min.y;
            DrawnPiece* last = open ? &pieces.back() : nullptr;
            // (A glyph's box may reach over its neighbour's: "f" into "a".)
            const bool joins = last && std::abs((last->max.y + last->min.y) - (max.y + min.y)) < height &&
                               min.x > last_glyph_x + 0.5f && min.x - last->max.x < std::max(4.0f, 0.55f * height);
            last_glyph_x = min.x;
            if (joins) {
                last->max = ImVec2(std::max(last->max.x, max.x), std::max(last->max.y, max.y));
                last->min = ImVec2(last->min.x, std::min(last->min.y, min.y));
                last->text += utf8;
            } else {
                pieces.push_back({min, max, utf8});
                open = true;
            }
        }
    }
    return pieces;
}

bool overlap(const DrawnPiece& a, const DrawnPiece& b) {
    constexpr float kSlack = 0.5f;  // antialiased edges of neighbours touch
    return a.min.x < b.max.x - kSlack && b.min.x < a.max.x - kSlack && a.min.y < b.max.y - kSlack &&
           b.min.y < a.max.y - kSlack;
}

enum class Face { Idle, Running, FollowUp };

TEST(AgentPanelNarrow, HeaderAndFooterPiecesNeverOverlapNorPassTheEdge) {
    for (float width : {240.0f, 320.0f, 480.0f, 700.0f}) {
        for (Face face : {Face::Idle, Face::Running, Face::FollowUp}) {
            SCOPED_TRACE("width " + std::to_string(static_cast<int>(width)) + " face " +
                         std::to_string(static_cast<int>(face)));
            test::Window w(ImVec2(width, 480));
            w.frames(2);
            w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
            agent::session::AgentSession& session = *w.pane().agent;
            session.title = "Refactor the relay client's retry and backoff handling";
            session.items.push_back({records::ChatItem::User{"make the retries bounded"}});
            if (face == Face::Running) {
                session.busy = true;
                session.turn_started_at = 0;
            }
            if (face == Face::FollowUp) session.follow_up = "Add a test for the retry limit and the backoff schedule";
            w.frames(4);
            const pane::Rect& r = w.pane().pane_rect;
            const ui::Rect pane{ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y)};
            const float header_bottom = pane.min.y + 34;
            const float footer_top = pane.max.y - (32 + 34 + 30 + 30);
            for (auto [top, bottom] : {std::pair{pane.min.y, header_bottom}, std::pair{footer_top, pane.max.y}}) {
                std::vector<DrawnPiece> pieces = drawn_pieces(top, bottom);
                // Only the panel's own: the window draws beside it on the same lines.
                std::erase_if(pieces, [&](const DrawnPiece& p) {
                    const float centre = (p.min.x + p.max.x) / 2;
                    return centre < pane.min.x || centre > pane.max.x;
                });
                EXPECT_FALSE(pieces.empty());
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    const DrawnPiece& p = pieces[i];
                    EXPECT_GE(p.min.x, pane.min.x - 0.5f) << "\"" << p.text << "\" starts left of the panel";
                    EXPECT_LE(p.max.x, pane.max.x + 0.5f) << "\"" << p.text << "\" runs past the panel's edge";
                    for (std::size_t j = i + 1; j < pieces.size(); ++j)
                        EXPECT_FALSE(overlap(p, pieces[j])) << "\"" << p.text << "\" overlaps \"" << pieces[j].text << "\"";
                }
            }
        }
    }
}

} // namespace
} // namespace qov::app
