// app/src/pane/view/harness_belt.cpp
#include "app/src/pane/view/harness_belt.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::pane::view {
namespace {

// Draws the belt in immediate mode and reports what was clicked in that same pass. The colours are
// theme pairs, called at each use. draw_belt paints the ground, the badge and the name, then walks
// one x position from left to right through belt_button, which draws a button, moves x past it and
// returns its click. listening_indicator stands apart: it draws into the list it is given and asks
// for its own next frame.
const widgets::Themed kFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kTopLine = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kHover = widgets::theme_pair(widgets::Token::fill_neutral);
const widgets::Themed kCapBorder = widgets::theme_pair(widgets::Token::border_strong);
const widgets::Themed kGrey = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kText = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);

// draw_belt indexes this with the numeric value of the HarnessKind, so the order here must follow
// that enum, and a new kind needs its entry at the matching place.
const std::array<widgets::Themed, 7> kBadge{{
    widgets::theme_pair(widgets::Token::harness_codex), widgets::theme_pair(widgets::Token::harness_claude_code),
    widgets::theme_pair(widgets::Token::harness_open_code), widgets::theme_pair(widgets::Token::harness_copilot),
    widgets::theme_pair(widgets::Token::harness_amp), widgets::theme_pair(widgets::Token::harness_droid),
    widgets::theme_pair(widgets::Token::harness_gemini),
}};

// Scales all four channels, alpha included, so an opaque colour comes out as its premultiplied
// form at opacity v: at 0.22 an alpha of 255 becomes 56. v must stay within 0 to 1, since a
// channel above 255 would spill into its neighbour's bits.
ImU32 premultiplied(ImU32 c, float v) {
    auto ch = [&](int shift) { return static_cast<ImU32>(std::lround(((c >> shift) & 0xFF) * v)) << shift; };
    return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | ch(IM_COL32_A_SHIFT);
}

enum class Icon : std::uint8_t { Microphone, Folder, PlusMinus, Compose };

// `c` is the icon's centre, and all strokes are offsets from it in points, at most 7 away.
// belt_button clips the result to the button.
void paint_icon(ui::Frame& f, ImDrawList& d, Icon icon, ImVec2 c) {
    const ImU32 grey = kGrey(), accent = kAccent();
    switch (icon) {
    case Icon::Microphone: {
        d.AddRectFilled(ImVec2(c.x - 2.5f, c.y - 6), ImVec2(c.x + 2.5f, c.y + 2), grey, 2.5f);
        std::array<ImVec2, 11> arc;
        // Eleven points over half a turn. As y grows downwards, a positive sine gives the lower
        // half: from (5, 1) right of the centre through (0, 5) at i = 5 to (-5, 1). The stem below
        // starts at that lowest point.
        for (int i = 0; i <= 10; ++i) {
            const double a = std::numbers::pi * i / 10;
            arc[i] = ImVec2(c.x + 5 * static_cast<float>(std::cos(a)), c.y + 1 + 4 * static_cast<float>(std::sin(a)));
        }
        // Flags of 0 leave the line open; a closed one would draw a bar across the top of the
        // cradle.
        d.AddPolyline(arc.data(), static_cast<int>(arc.size()), grey, 0, 1.2f);
        d.AddLine(ImVec2(c.x, c.y + 5), ImVec2(c.x, c.y + 7), grey, 1.2f);
        break;
    }
    case Icon::Folder:
        d.AddRect(ImVec2(c.x - 6.5f, c.y - 3), ImVec2(c.x + 6.5f, c.y + 5), accent, 2, 0, 1.2f);
        d.AddLine(ImVec2(c.x - 6.5f, c.y - 3), ImVec2(c.x - 1.5f, c.y - 3), accent, 1.2f);
        d.AddLine(ImVec2(c.x - 1.5f, c.y - 3), ImVec2(c.x + 0.5f, c.y - 5), accent, 1.2f);
        break;
    case Icon::PlusMinus: {
        const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 13, "±");
        d.AddText(f.font(ui::FontFamily::Proportional, 13), 13, ImVec2(c.x - size.x / 2, c.y - size.y / 2), grey, "±");
        break;
    }
    case Icon::Compose: {
        d.AddRect(ImVec2(c.x - 6.5f, c.y - 5.5f), ImVec2(c.x + 6.5f, c.y + 5.5f), accent, 2, 0, 1.2f);
        // The text lines are a fainter accent than the frame around them.
        const ImU32 line = premultiplied(accent, 0.8f);
        d.AddLine(ImVec2(c.x - 3.5f, c.y - 1.5f), ImVec2(c.x + 3.5f, c.y - 1.5f), line, 1);
        d.AddLine(ImVec2(c.x - 3.5f, c.y + 2), ImVec2(c.x + 3.5f, c.y + 2), line, 1);
        break;
    }
    }
}

// `x` is both input and output: the button's left edge on entry, the next button's on return. The
// icon is centred 11 points in and the label starts at 20, so a label 60 wide without a hint gives
// a button of 92 and moves x by 96.
bool belt_button(ui::Frame& f, ImDrawList& d, float centre_y, float belt_left, float& x, Icon icon,
                 const std::string& label, std::optional<std::string_view> key_hint, std::string_view feature) {
    const ImVec2 label_size = f.text_extent(ui::FontFamily::Proportional, 11.5f, label);
    const ImVec2 hint_size = key_hint ? f.text_extent(ui::FontFamily::Proportional, 9, *key_hint) : ImVec2(0, 0);
    // The hint's box is its text plus 8 and starts 6 after the label; together with the 32 above,
    // 12 leaves 10 points free at its right.
    const float hint_part = key_hint ? hint_size.x + 12 : 0;
    const ImVec2 min(x, centre_y - 11), max(x + label_size.x + 32 + hint_part, centre_y + 11);
    // InvisibleButton takes its place from the cursor, so this has to come first.
    ImGui::SetCursorScreenPos(min);
    // The belt's left edge, cut to a whole number, keeps the ids of belts side by side apart. The
    // label is part of the id too, so a button whose label changes gets a new one.
    const std::string id = "beltbtn" + label + std::to_string(static_cast<int>(belt_left));
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(max.x - min.x, max.y - min.y));
    widgets::show_item_feature_info(f, feature);
    // Whether the pointer is over the button is known only once the item exists, and the ground
    // must be painted before the icon and text that lie on it.
    if (ImGui::IsItemHovered()) {
        d.AddRectFilled(min, max, kHover(), 5);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    d.PushClipRect(min, max, true);
    paint_icon(f, d, icon, ImVec2(x + 11, centre_y));
    d.PopClipRect();
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(x + 20, centre_y - label_size.y / 2), kText(),
              label.c_str());
    if (key_hint) {
        const float h = x + 20 + label_size.x + 6;
        d.AddRectFilled(ImVec2(h, centre_y - 8), ImVec2(h + hint_size.x + 8, centre_y + 8), kHover(), 3);
        d.AddRect(ImVec2(h, centre_y - 8), ImVec2(h + hint_size.x + 8, centre_y + 8), kCapBorder(), 3, 0, 1);
        // A string_view need not end in a zero byte, so the end is passed explicitly.
        d.AddText(f.font(ui::FontFamily::Proportional, 9), 9, ImVec2(h + 4, centre_y - hint_size.y / 2), kGrey(),
                  key_hint->data(), key_hint->data() + key_hint->size());
    }
    x = max.x + 4;
    return clicked;
}

} // namespace

// Takes only the two flags from the run; the overload below does all the drawing.
BeltClicks draw_belt(ui::Frame& f, const pane::InteractiveRun& run, pane::HarnessKind harness, const ui::Rect& rect,
                     bool voice_enabled) {
    return draw_belt(f, run.listening, run.composer_open, harness, rect, voice_enabled);
}

BeltClicks draw_belt(ui::Frame& f, bool listening, bool composer_open, pane::HarnessKind harness,
                     const ui::Rect& rect, bool voice_enabled) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // With false the clip is not intersected with the current one: `rect` alone bounds the drawing
    // until the matching pop at the end.
    d.PushClipRect(rect.min, rect.max, false);
    d.AddRectFilled(rect.min, rect.max, kFill());
    d.AddLine(rect.min, ImVec2(rect.max.x, rect.min.y), kTopLine());
    const float cy = (rect.min.y + rect.max.y) / 2;
    const ImU32 badge = kBadge[static_cast<std::size_t>(harness)]();
    const ImVec2 bc(rect.min.x + 19, cy);
    d.AddRectFilled(ImVec2(bc.x - 7.5f, bc.y - 7.5f), ImVec2(bc.x + 7.5f, bc.y + 7.5f), premultiplied(badge, 0.22f), 4);
    d.AddRect(ImVec2(bc.x - 7.5f, bc.y - 7.5f), ImVec2(bc.x + 7.5f, bc.y + 7.5f), badge, 4, 0, 1);
    const std::string name(pane::harness_display_name(harness));
    // This takes one byte, so a display name has to begin with an ASCII character to give a whole
    // letter.
    const std::string letter = name.substr(0, 1);
    const ImVec2 letter_size = f.text_extent(ui::FontFamily::Proportional, 10, letter);
    d.AddText(f.font(ui::FontFamily::Proportional, 10), 10,
              ImVec2(bc.x - letter_size.x / 2, bc.y - letter_size.y / 2), badge, letter.c_str());
    const ImVec2 name_size = f.text_extent(ui::FontFamily::Proportional, 11.5f, name);
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(rect.min.x + 32, cy - name_size.y / 2),
              kText(), name.c_str());

    BeltClicks clicks;
    // The buttons start after the measured name: with the belt at x = 100 and a name 60 wide, at
    // 206.
    float x = rect.min.x + 32 + name_size.x + 14;
    // When voice is off, x stays put, so the file explorer button moves up into the free place and
    // clicks.voice remains false.
    if (voice_enabled) {
        clicks.voice = belt_button(f, d, cy, rect.min.x, x, Icon::Microphone, listening ? "Listening…" : "Voice",
                                   std::nullopt, "belt.voice");
    }
    clicks.explorer = belt_button(f, d, cy, rect.min.x, x, Icon::Folder, "File explorer", std::nullopt, "belt.explorer");
    clicks.changes = belt_button(f, d, cy, rect.min.x, x, Icon::PlusMinus, "View changes", "Ctrl+Shift+=", "belt.changes");
    clicks.compose = belt_button(f, d, cy, rect.min.x, x, Icon::Compose,
                                 composer_open ? "Hide composer" : "Compose", "^G", "belt.compose");
    d.PopClipRect();
    return clicks;
}

void listening_indicator(ui::Frame& f, ImDrawList& d, const ui::Rect& rect, double time) {
    const ImVec2 c((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    // The sine is mapped to 0 to 1 first, so the radius swings between 8 and 12 and stays larger
    // than the solid disc of 5 drawn over it.
    const float pulse = 8 + 4 * (0.5f + 0.5f * static_cast<float>(std::sin(4 * time)));
    d.AddCircleFilled(ImVec2(c.x, c.y - 22), pulse, premultiplied(kAccent(), 0.25f));
    d.AddCircleFilled(ImVec2(c.x, c.y - 22), 5, kAccent());
    const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 13, "Listening…");
    d.AddText(f.font(ui::FontFamily::Proportional, 13), 13, ImVec2(c.x - size.x / 2, c.y - size.y / 2), kAccent(),
              "Listening…");
    // Without this request the pulse would stand still until something else caused a repaint; 33
    // ms gives about 30 frames a second.
    f.request_repaint_after(std::chrono::milliseconds(33));
}

} // namespace qov::pane::view
