// app/src/app/frame/pane_view.cpp
#include "app/src/app/frame/pane_view.hpp"

#include <algorithm>
#include <string>

#include "imgui_internal.h"

#include "app/src/app/frame/block_card.hpp"
#include "app/src/app/frame/program_view.hpp"
#include "app/src/app/frame/prompt_view.hpp"
#include "app/src/app/frame/theme.hpp"
#include "app/src/app/frame/widgets.hpp"

namespace qov::app {

namespace {

const Themed kFocusRing{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kPaneFill{rgb(245, 245, 246), rgb(12, 12, 12)};

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

} // namespace

PaneViewResult draw_plain_pane(ui::Frame& f, Pane& pane, const ui::Rect& rect, bool focused, bool show_close,
                               pane::FrameContext& ctx) {
    PaneViewResult out;
    pane.pane_rect = Rect{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
    pane.content_width = rect.width() - 16;
    pane.content_height = rect.height();
    if (rect.width() <= 0 || rect.height() <= 0) return out;
    // The prompt sits in the central area itself, below the block list: a
    // field nested in child regions cannot take the keyboard focus there.
    const float prompt_height = pane.interactive ? 0.0f : ImGui::GetFrameHeight() + 16;
    ImGui::SetCursorScreenPos(rect.min);
    const std::string child = "pane_" + std::to_string(pane.id);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(kPaneFill()));
    if (ImGui::BeginChild(child.c_str(), ImVec2(rect.width(), std::max(1.0f, rect.height() - prompt_height)),
                          ImGuiChildFlags_AlwaysUseWindowPadding)) {
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            out.focus = true;
        // A click or a scrollbar drag in the block list leaves the user at
        // the prompt, wherever the pointer was let go.
        const ImVec2 pressed_at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
        if (focused && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
            ImGui::GetCurrentWindow()->Rect().Contains(pressed_at))
            pane.focus_prompt = true;
        if (pane.interactive) {
            draw_program_screen(f, pane, rect, focused);
        } else {
            draw_block_list(f, pane);
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (!pane.interactive) {
        ImGui::SetCursorScreenPos(ImVec2(rect.min.x + 8, rect.max.y - prompt_height + 8));
        ImGui::PushItemWidth(rect.width() - 16 - 20);
        draw_prompt(f, pane, focused, ctx);
        ImGui::PopItemWidth();
        if (ImGui::IsItemClicked()) out.focus = true;
    }
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (focused) d.AddRect(rect.min, rect.max, kFocusRing() & 0x60FFFFFF, 0, 0, 1);
    if (show_close && !pane.interactive) {
        ImGui::SetCursorScreenPos(ImVec2(rect.max.x - 26, rect.min.y + 6));
        out.close = close_button(f, "pane_close_" + std::to_string(pane.id), 18, 12.5f);
    }
    return out;
}

PaneTreeResult draw_plain_pane_tree(ui::Frame& f, PaneTree& tree, std::uint64_t focused, const ui::Rect& rect,
                                    bool show_close, pane::FrameContext& ctx) {
    PaneTreeResult out;
    if (Pane* pane = std::get_if<Pane>(&tree.node)) {
        const PaneViewResult r = draw_plain_pane(f, *pane, rect, pane->id == focused, show_close, ctx);
        if (r.focus) out.focus = pane->id;
        if (r.close) out.close = pane->id;
        return out;
    }
    Split& split = std::get<Split>(tree.node);
    const bool right = split.dir == SplitDir::Right;
    const float k = right ? rect.min.x + rect.width() * split.ratio : rect.min.y + rect.height() * split.ratio;
    ui::Rect a = rect, b = rect;
    if (right) a.max.x = k - 0.5f, b.min.x = k + 0.5f;
    else a.max.y = k - 0.5f, b.min.y = k + 0.5f;
    ImGui::PushID(&split);
    const PaneTreeResult first = draw_plain_pane_tree(f, *split.first, focused, a, show_close, ctx);
    const PaneTreeResult second = draw_plain_pane_tree(f, *split.second, focused, b, show_close, ctx);
    if (std::optional<float> ratio = drag_column_divider(f, right ? "vdiv" : "hdiv", rect, k, right))
        split.ratio = *ratio;
    ImGui::PopID();
    out.focus = first.focus ? first.focus : second.focus;
    out.close = first.close ? first.close : second.close;
    return out;
}

} // namespace qov::app
