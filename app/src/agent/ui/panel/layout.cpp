// app/src/agent/ui/panel/layout.cpp
#include "app/src/agent/ui/panel/layout.hpp"

#include <algorithm>
#include <cmath>

namespace qov::agent::ui::panel {
namespace {

// Computes where the agent panel's pieces go, as plain arithmetic on boxes with no drawing and no
// kept state. The input height is worked out first and passed in through the metrics; the panel
// layout then stacks upward from the bottom and gives the transcript what remains. The header is
// laid out separately, by trying ever sparser arrangements until the title fits.
constexpr float kComposeHeight = 148, kMinInput = 34, kInputPadding = 18, kMaxRows = 10;

// A box wholly outside collapses to zero size on the nearest edge instead of turning inside out.
// `to` must have its edges in order, as std::clamp requires.
Box clip(const Box& b, const Box& to) {
    const float left = std::clamp(b.left, to.left, to.right), right = std::clamp(b.right, to.left, to.right);
    const float top = std::clamp(b.top, to.top, to.bottom), bottom = std::clamp(b.bottom, to.top, to.bottom);
    return Box{left, top, std::max(left, right), std::max(top, bottom)};
}

// Header geometry: the star's centre is 14 px before the text, radius 4.6.
constexpr float kStarLead = 14, kStarRadius = 4.6f, kHeaderGap = 8, kMinTitleText = 24;

} // namespace

HeaderLayout agent_header_layout(const Box& panel, float title_width) {
    const float L = panel.left, R = panel.right, T = panel.top, cy = T + 17;
    const float lead = kStarLead + kStarRadius;
    HeaderLayout out;
    // Step 0 has the label and the marks, step 1 drops the label, step 2 drops both. For a panel
    // from 0 to 400 the room between the sides is 169, then 237, then 289 px, and the title needs
    // 18.6 px more than its text.
    for (int step = 0; step < 3; ++step) {
        out.esc_label = step == 0;
        out.esc = Box{L + 10, T + 5, L + (out.esc_label ? 132.0f : 64.0f), T + 29};
        out.marks = step < 2 ? std::optional(Box{R - 54, cy - 6, R - 18, cy + 6}) : std::nullopt;
        out.info = out.marks ? Box{R - 83, cy - 9, R - 65, cy + 9} : Box{R - 31, cy - 9, R - 13, cy + 9};
        const float from = out.esc.right + kHeaderGap, to = out.info.left - kHeaderGap;
        const float group = lead + title_width;
        if (group > to - from) continue;
        // Centred on the panel when the sides leave room, else in the room.
        float start = (L + R) / 2 - (title_width + kStarLead) / 2 + kStarLead;
        // The fit test above keeps the lower bound from passing the upper one. On 0 to 400 with a
        // title 100 wide, the centred start 157 is pushed to 158.6 to clear the Esc area.
        start = std::clamp(start, from + lead, to - title_width);
        out.title = Box{start - lead, cy - 9, start + title_width, cy + 9};
        out.title_start = start;
        out.title_room = title_width;
        return out;
    }
    // Reached with the sparsest arrangement still set in `out`. Under 24 px of text room the title
    // stays unset.
    const float from = out.esc.right + kHeaderGap, to = out.info.left - kHeaderGap;
    if (to - from - lead >= kMinTitleText) {
        out.title = Box{from, cy - 9, to, cy + 9};
        out.title_start = from + lead;
        out.title_room = to - from - lead;
    }
    return out;
}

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
    // The banner is placed before the card and gets space first; either is left out if the
    // transcript would drop below 80 px.
    if (m.banner_h > 0 && u - upper_top - m.banner_h >= kMinTranscript) {
        out.banner = clip(Box{p.left, u - m.banner_h, p.right, u}, p);
        u -= m.banner_h;
    }
    if (m.card_h > 0 && u - upper_top - m.card_h >= kMinTranscript) {
        out.card = clip(Box{p.left, u - m.card_h, p.right, u}, p);
        u -= m.card_h;
    }
    float transcript_right = p.right;
    // A wanted plan also rules out the details column, even when the panel is too narrow to show
    // the plan.
    if (m.plan_wanted) {
        if (w >= 640) {
            // Leaves both sides at least 320 px. At width 1000 the split is min(680, 520) = 520;
            // at 640 it is min(320, 332.8) = 320.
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
        // Between one and ten text rows plus padding. With 17 px rows, a measured 40 gives 58 and
        // a measured 300 gives 188.
        wanted = std::min(std::max(text, row) + kInputPadding, kMaxRows * row + kInputPadding);
    }
    // Banner and card are not subtracted, since the layout grants them only space left over.
    const float cap = (panel.bottom - (panel.top + kHeaderHeight + 1)) - 4 - kMinTranscript -
                      (kStatusHeight + hint_h + strip_h + kChipsHeight);
    // The minimum is applied last, so it outweighs the cap in a very short panel.
    return std::max(std::min(wanted, cap), kMinInput);
}

} // namespace qov::agent::ui::panel
