// app/src/agent/ui/panel/layout.cpp
#include "app/src/agent/ui/panel/layout.hpp"

#include <algorithm>
#include <cmath>

namespace qov::agent_ui {
namespace {

constexpr float kComposeHeight = 148, kMinInput = 34, kInputPadding = 18, kMaxRows = 10;

Box clip(const Box& b, const Box& to) {
    const float left = std::clamp(b.left, to.left, to.right), right = std::clamp(b.right, to.left, to.right);
    const float top = std::clamp(b.top, to.top, to.bottom), bottom = std::clamp(b.bottom, to.top, to.bottom);
    return Box{left, top, std::max(left, right), std::max(top, bottom)};
}

} // namespace

PanelLayout agent_panel_layout(const Box& panel, const PanelMetrics& m) {
    // A rectangle turned upside down is treated as empty.
    const Box p{panel.left, panel.top, std::max(panel.left, panel.right), std::max(panel.top, panel.bottom)};
    const float w = p.width();
    const float upper_top = m.top + 1;
    PanelLayout out;
    const float end = std::max(p.bottom - (m.hint_h + m.status_h + m.strip_h + m.input_h + m.chips_h), upper_top);
    out.transcript_end = std::min(end, p.bottom);
    out.status = clip(Box{p.left, end, p.left + w, end + m.status_h}, p);
    float u = std::max(end - 4, upper_top);
    if (m.banner_h > 0 && u - upper_top - m.banner_h >= kMinTranscript) {
        out.banner = clip(Box{p.left, u - m.banner_h, p.right, u}, p);
        u -= m.banner_h;
    }
    if (m.card_h > 0 && u - upper_top - m.card_h >= kMinTranscript) {
        out.card = clip(Box{p.left, u - m.card_h, p.right, u}, p);
        u -= m.card_h;
    }
    float transcript_right = p.right;
    if (m.plan_wanted) {
        if (w >= 640) {
            const float split = p.left + std::min(std::max(w - 320, 320.0f), std::max(320.0f, 0.52f * w));
            out.plan = clip(Box{split, upper_top, p.right, u}, p);
            transcript_right = split;
        }
    } else if (w - kDetailsWidth >= 320 && m.details_wanted && !m.details_blocked) {
        out.details = clip(Box{p.right - kDetailsWidth, upper_top, p.right, u}, p);
        transcript_right = p.right - kDetailsWidth;
    }
    out.transcript = clip(Box{p.left, upper_top, transcript_right, u}, p);
    return out;
}

float agent_input_height(const Box& panel, bool compose_open, float measured, float row, float hint_h,
                         float strip_h) {
    float wanted = kComposeHeight;
    if (!compose_open) {
        const float text = std::isfinite(measured) ? measured : kMinInput;
        wanted = std::min(std::max(text, row) + kInputPadding, kMaxRows * row + kInputPadding);
    }
    const float cap = (panel.bottom - (panel.top + kHeaderHeight + 1)) - 4 - kMinTranscript -
                      (kStatusHeight + hint_h + strip_h + kChipsHeight);
    return std::max(std::min(wanted, cap), kMinInput);
}

} // namespace qov::agent_ui
