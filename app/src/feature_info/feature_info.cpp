// app/src/feature_info/feature_info.cpp
#include "app/src/feature_info/feature_info.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "app/src/widgets/theme.hpp"
#include "imgui_internal.h"

namespace qov::feature_info {
namespace {

constexpr float kCardWidth = 300, kContentWidth = 272, kGap = 8, kRoomAbove = 110;
constexpr float kPadX = 14, kPadY = 11, kSpacing = 4;

struct Look {
    ImU32 fill, border, primary, muted, cap_fill, cap_border, cap_text;
};

Look look(bool light) {
    return {widgets::theme_colour(widgets::Token::fill_chip, light), widgets::theme_colour(widgets::Token::stroke, light),
            widgets::theme_colour(widgets::Token::text_primary, light), widgets::theme_colour(widgets::Token::text_secondary, light),
            widgets::theme_colour(widgets::Token::fill_neutral, light), widgets::theme_colour(widgets::Token::border_strong, light),
            widgets::theme_colour(widgets::Token::text_on_neutral, light)};
}

// The colour at a fraction of its opacity.
ImU32 faded(ImU32 colour, float alpha) {
    const auto a = static_cast<ImU32>(static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * alpha + 0.5f);
    return (colour & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

// A blurred shadow 3 points below the card: rings fading outwards.
void paint_shadow(ImDrawList& d, ImVec2 min, ImVec2 max) {
    constexpr int kSteps = 7;
    constexpr float kBlur = 14;
    for (int i = kSteps; i >= 1; --i) {
        const float grow = kBlur / 2 * static_cast<float>(i) / kSteps;
        const float weight = 1.0f - static_cast<float>(i - 1) / kSteps;
        d.AddRectFilled(ImVec2(min.x - grow, min.y + 3 - grow), ImVec2(max.x + grow, max.y + 3 + grow),
                        widgets::black_at(static_cast<int>(120 * weight / kSteps * 2)), 8 + grow);
    }
}

void paint_key_caps(ui::Frame& f, ImDrawList& d, ImVec2 at, const std::vector<std::string_view>& keys, const Look& c) {
    constexpr float kSize = 11.5f;
    for (std::string_view name : keys) {
        const ImVec2 text = f.text_extent(ui::FontFamily::Proportional, kSize, name);
        const ImVec2 max(at.x + text.x + 10, at.y + text.y + 5);
        d.AddRectFilled(at, max, c.cap_fill, 4);
        d.AddRect(at, max, c.cap_border, 4, 0, 1);
        d.AddText(f.font(ui::FontFamily::Proportional, kSize), kSize, ImVec2(at.x + 5, at.y + 2.5f), c.cap_text,
                  name.data(), name.data() + name.size());
        at.x = max.x + 3;
    }
}

float key_caps_height(ui::Frame& f) { return f.text_extent(ui::FontFamily::Proportional, 11.5f, "M").y + 5; }

void draw_feature_info_card(ui::Frame& f, const FeatureInfo& row, const Look& c) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    d.ChannelsSplit(2);
    d.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kPadX, origin.y + kPadY));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, kSpacing));
    const ui::TextRun title(std::string(row.title), c.primary, ui::FontFamily::Bold, 13);
    f.text_runs({&title, 1}, kContentWidth);
    const ui::TextRun body(std::string(row.body), c.muted, ui::FontFamily::Proportional, 12);
    f.text_runs({&body, 1}, kContentWidth);
    ui::TextRun great(std::string(row.great_for), faded(c.muted, 191.0f / 255), ui::FontFamily::Proportional, 11.5f);
    great.italic = true;
    f.text_runs({&great, 1}, kContentWidth);
    if (!row.keys.empty()) {
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        const ImVec2 at(cursor.x, cursor.y + 2);
        ImGui::SetCursorScreenPos(at);
        paint_key_caps(f, d, at, row.keys, c);
        ImGui::Dummy(ImVec2(kContentWidth, key_caps_height(f)));
    }
    ImGui::Dummy(ImVec2(kContentWidth, 0));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const ImVec2 max(origin.x + kCardWidth, ImGui::GetItemRectMax().y + kPadY);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(max.x - origin.x, max.y - origin.y));
    d.ChannelsSetCurrent(0);
    paint_shadow(d, origin, max);
    d.AddRectFilled(origin, max, c.fill, 8);
    d.AddRect(origin, max, c.border, 8, 0, 1);
    d.ChannelsMerge();
}

} // namespace

FeatureCardPlacement feature_card_placement(const ui::Rect& screen, const ui::Rect& widget) {
    FeatureCardPlacement placement;
    placement.below = widget.min.y - kRoomAbove - kGap < screen.min.y;
    placement.anchor.y = placement.below ? widget.max.y + kGap : widget.min.y - kGap;
    const float lo = screen.min.x + kCardWidth / 2 + kGap, hi = screen.max.x - kCardWidth / 2 - kGap;
    const float centre = (widget.min.x + widget.max.x) / 2;
    placement.anchor.x = lo <= hi ? std::clamp(centre, lo, hi) : (lo + hi) / 2;
    return placement;
}

void show_feature_info(ui::Frame& f, ImGuiID widget, const ui::Rect& rect, bool hovered, std::string_view key,
                       bool light) {
    const ImGuiID dwell_id = ImHashStr("feature_info_dwell", 0, widget);
    if (!hovered) {
        f.forget(dwell_id);
        return;
    }
    const double now = f.time();
    double* start = f.find_memory<double>(dwell_id);
    if (!start) {
        start = &f.memory<double>(dwell_id);
        *start = now;
    }
    // A click on the widget puts its card away until the pointer leaves it.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        *start = std::numeric_limits<double>::infinity();
    if (std::isinf(*start)) return;
    if (now - *start < kFeatureDwellSeconds) {
        f.request_repaint_after(std::chrono::milliseconds(60));
        return;
    }
    const FeatureInfo* row = find_feature_info(key);
    if (!row) return;
    const FeatureCardPlacement placement = feature_card_placement(f.screen_rect(), rect);
    const ui::AreaSpec spec = ui::area("feature_info_card" + std::to_string(widget), ui::Layer::Tooltip)
                                  .at(placement.anchor, ImVec2(0.5f, placement.below ? 0.0f : 1.0f))
                                  .passive();
    if (f.begin_area(spec)) draw_feature_info_card(f, *row, look(light));
    f.end_area();
}

} // namespace qov::feature_info
