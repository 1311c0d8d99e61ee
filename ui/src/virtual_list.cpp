// ui/src/virtual_list.cpp
#include "ui/src/virtual_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "imgui_internal.h"

namespace qov::ui {
namespace {

// Lines moved by one notch of the mouse wheel.
constexpr float kWheelLines = 3;
// Scrolled this close to the end counts as at the end.
constexpr float kBottomSlack = 1;

// Carries the measured heights over to this frame's rows; rows that are new,
// changed or of another width get an estimate. A changed row whose estimate
// is more than a view above the height it was drawn with keeps that height
// until it is drawn again: text streaming into it grows it a little, and so
// far off an estimate would put the view's end below all that is drawn.
void reconcile_rows(VirtualListState& state, std::span<const ListRow> rows, float width, float view,
                    const EstimateRowHeight& estimate) {
    if (width == state.reconciled_width && state.reconciled.size() == rows.size() &&
        (rows.empty() || std::memcmp(state.reconciled.data(), rows.data(), rows.size_bytes()) == 0))
        return;
    state.reconciled.assign(rows.begin(), rows.end());
    state.reconciled_width = width;
    state.tops.clear();
    bool aligned = state.rows.size() == rows.size();
    for (std::size_t i = 0; aligned && i < rows.size(); ++i) aligned = state.rows[i].key == rows[i].key;
    if (!aligned) {
        std::unordered_map<std::uint64_t, VirtualListState::Measured> old;
        old.reserve(state.rows.size());
        for (const VirtualListState::Measured& m : state.rows) old.emplace(m.key, m);
        state.rows.assign(rows.size(), {});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto it = old.find(rows[i].key);
            state.rows[i] = it != old.end() ? it->second : VirtualListState::Measured{rows[i].key, rows[i].version};
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        VirtualListState::Measured& m = state.rows[i];
        if (m.is_known && m.version == rows[i].version && m.width == width) continue;
        const bool was_drawn = m.is_known && m.measured && m.width == width;
        const RowEstimate guess = estimate(i, width);
        float height = std::max(0.0f, guess.height);
        if (was_drawn && !guess.is_exact && height > m.height + view) height = m.height;
        m = VirtualListState::Measured{rows[i].key, rows[i].version, width, height, true, false};
    }
}

// Row tops from the content's top, with the content's height last; kept
// until a row or a height changes.
const std::vector<float>& row_tops(VirtualListState& state) {
    if (state.tops.size() == state.rows.size() + 1) return state.tops;
    state.tops.assign(state.rows.size() + 1, 0);
    for (std::size_t i = 0; i < state.rows.size(); ++i) state.tops[i + 1] = state.tops[i] + state.rows[i].height;
    return state.tops;
}

void apply_scroll_target(VirtualListState& state, const std::vector<float>& tops, float view) {
    const std::uint64_t key = *state.scroll_target;
    state.scroll_target.reset();
    auto it = std::find_if(state.rows.begin(), state.rows.end(), [&](const auto& m) { return m.key == key; });
    if (it == state.rows.end()) return;
    const std::size_t index = static_cast<std::size_t>(it - state.rows.begin());
    const float top = tops[index], bottom = tops[index + 1];
    if (top < state.scroll || bottom - top > view) state.scroll = top;
    else if (bottom > state.scroll + view) state.scroll = bottom - view;
    state.stuck_to_bottom = false;
}

// The user's wheel and scroll-bar moves; true when they moved the list.
bool take_user_scroll(VirtualListState& state, const ImRect& bar, float view, float content) {
    const float before = state.scroll;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseWheel != 0 && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
        state.scroll -= io.MouseWheel * kWheelLines * ImGui::GetTextLineHeightWithSpacing();
    if (content > view) {
        ImS64 value = static_cast<ImS64>(std::lround(std::clamp(state.scroll, 0.0f, content - view)));
        const ImS64 start = value;
        ImGui::ScrollbarEx(bar, ImGui::GetID("#scroll_bar"), ImGuiAxis_Y, &value, static_cast<ImS64>(view),
                           static_cast<ImS64>(content), ImDrawFlags_RoundCornersAll);
        if (value != start) state.scroll = static_cast<float>(value);
    }
    return state.scroll != before;
}

} // namespace

VirtualListResult draw_virtual_list(Frame& f, std::string_view id, ImVec2 size, std::span<const ListRow> rows,
                                    VirtualListState& state, ListAnchor anchor, const EstimateRowHeight& estimate,
                                    const DrawRow& draw_row) {
    VirtualListResult result;
    const float bar_width = ImGui::GetStyle().ScrollbarSize;
    const float width = std::max(1.0f, size.x - bar_width);
    const float view = std::max(0.0f, size.y);
    reconcile_rows(state, rows, width, view, estimate);
    const std::vector<float>& tops = row_tops(state);
    float content = tops.back();

    ImGui::BeginChild(std::string(id).c_str(), size, ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect bar(ImVec2(origin.x + size.x - bar_width, origin.y), ImVec2(origin.x + size.x, origin.y + view));
    const float scroll_before = state.scroll;
    if (state.scroll_target) apply_scroll_target(state, tops, view);
    if (take_user_scroll(state, bar, view, content) && state.scroll < scroll_before) state.stuck_to_bottom = false;
    const float end = std::max(0.0f, content - view);
    if (state.scroll >= end - kBottomSlack) state.stuck_to_bottom = true;
    if (state.stuck_to_bottom) state.scroll = end;
    state.scroll = std::clamp(state.scroll, 0.0f, end);

    const float offset = anchor == ListAnchor::Bottom && content < view ? view - content : 0;
    const std::size_t first = static_cast<std::size_t>(
        std::upper_bound(tops.begin() + 1, tops.end(), state.scroll) - (tops.begin() + 1));
    result.first_drawn = result.end_drawn = first;
    bool heights_changed = false;
    float y = origin.y + offset + tops[std::min(first, rows.size())] - state.scroll;
    for (std::size_t i = first; i < rows.size() && y < origin.y + view; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
        const std::uint64_t key = rows[i].key;
        ImGui::PushID(reinterpret_cast<const char*>(&key), reinterpret_cast<const char*>(&key) + sizeof key);
        draw_row(i, width);
        ImGui::PopID();
        const float height = std::max(0.0f, ImGui::GetCursorScreenPos().y - y);
        VirtualListState::Measured& m = state.rows[i];
        heights_changed |= std::fabs(m.height - height) > 0.5f;
        if (height != m.height) state.tops.clear();
        content += height - m.height;
        m.height = height;
        m.measured = true;
        y += height;
        result.end_drawn = i + 1;
    }
    ImGui::EndChild();
    result.content_height = content;
    // Drawn heights that differ from the estimates move what should be in
    // view (the end, while stuck): another frame puts it right.
    if (heights_changed) f.request_repaint();
    return result;
}

} // namespace qov::ui
