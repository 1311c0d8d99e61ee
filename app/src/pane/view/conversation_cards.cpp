// app/src/pane/view/conversation_cards.cpp
#include "app/src/pane/view/conversation_cards.hpp"

#include <algorithm>

#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::pane::view {

namespace {

// Paints the small card of an agent conversation and the floating pill of an agent out of view,
// straight into the window's draw list. In both, an invisible button comes first and settles size,
// hover and click; the shapes and text are then drawn by hand over its rectangle. The card only
// reports its click to the caller, while the pill acts on it by clearing the session's
// background_view. The helpers place glyphs and icons around a centre point and convert colours
// between packed and per-channel form.
const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_hover);
const widgets::Themed kStar = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kStarHover = widgets::theme_pair(widgets::Token::pink);
const widgets::Themed kCheck = widgets::theme_pair(widgets::Token::success);
const widgets::Themed kTitle = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kGlyph = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kPillFill = widgets::theme_pair(widgets::Token::fill_neutral);
const widgets::Themed kWorkingInk = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kFinishedInk = widgets::theme_pair(widgets::Token::text_primary);

constexpr float kTitleSize = 12.5f, kPillTextSize = 10.5f;

void centred_text(ui::Frame& f, ImDrawList& d, ui::FontFamily family, float size, ImVec2 centre, ImU32 ink,
                  std::string_view text) {
    const ImVec2 ext = f.text_extent(family, size, text);
    d.AddText(f.font(family, size), size, ImVec2(centre.x - ext.x / 2, centre.y - ext.y / 2), ink, text.data(),
              text.data() + text.size());
}

void paint_star(ImDrawList& d, float x, float y, ImU32 ink) {
    // ImGui fills only convex shapes with this call, and a four-pointed star is not convex, so the
    // star is two crossed diamonds, each 10 long and 3.4 wide. Both list their points clockwise on
    // screen, which the anti-aliased fill needs.
    const ImVec2 upright[] = {{x, y - 5}, {x + 1.7f, y}, {x, y + 5}, {x - 1.7f, y}};
    const ImVec2 across[] = {{x - 5, y}, {x, y - 1.7f}, {x + 5, y}, {x, y + 1.7f}};
    d.AddConvexPolyFilled(upright, 4, ink);
    d.AddConvexPolyFilled(across, 4, ink);
}

void paint_fork(ImDrawList& d, float x, float y, ImU32 ink) {
    const ImVec2 stem(x - 4, y), up(x + 4, y - 4), down(x + 4, y + 4);
    d.AddLine(stem, up, ink, 1.2f);
    d.AddLine(stem, down, ink, 1.2f);
    // A segment count of 0 leaves it to ImGui to pick one that suits the radius.
    for (ImVec2 p : {stem, up, down}) d.AddCircle(p, 1.7f, ink, 0, 1.2f);
}

ImU32 channels_colour(Channels c) { return widgets::rgb(c.r, c.g, c.b, c.a); }
Channels colour_channels(ImU32 c) {
    // The narrowing to 8 bits drops the channels above the wanted one, so no mask is needed. The
    // shifts are ImGui's own, so this holds for either channel order it can be built with.
    return Channels{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                    static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

} // namespace

bool convo_mini(ui::Frame& f, std::string_view text) {
    // ImGui asserts on an invisible button of zero width, so a pane with no room left still gives
    // 1.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The button's label is the same for each card, so the text sets its id. Cards with equal
    // texts need separate ID scopes from the caller.
    ImGui::PushID(text.data(), text.data() + text.size());
    const bool clicked = ImGui::InvisibleButton("convo_mini", ImVec2(width, kConversationCardHeight));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (hovered) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        d.AddRectFilled(min, max, kHoverFill(), 6);
    }
    const float x = min.x + 18, y = (min.y + max.y) / 2;
    paint_star(d, x, y, hovered ? kStarHover() : kStar());
    centred_text(f, d, ui::FontFamily::Proportional, 8, ImVec2(x + 4.5f, y + 4.5f), kCheck(), "✓");
    // Measured with the font and size the title is drawn in below; if one changes, the other must
    // follow, or the fitted title no longer matches its room.
    const std::string title = fit_card_title(text, max.x - min.x, [&](std::string_view t) {
        return f.text_extent(ui::FontFamily::Bold, kTitleSize, t).x;
    });
    const ImVec2 ext = f.text_extent(ui::FontFamily::Bold, kTitleSize, title);
    d.AddText(f.font(ui::FontFamily::Bold, kTitleSize), kTitleSize, ImVec2(min.x + kCardTitleInset, y - ext.y / 2),
              kTitle(), title.c_str());
    centred_text(f, d, ui::FontFamily::Proportional, 14, ImVec2(max.x - 16, y), hovered ? kAccent() : kGlyph(), "›");
    paint_fork(d, max.x - 38, y, hovered ? kTitle() : kGlyph());
    return clicked;
}

std::string background_pill_text(const agent::session::AgentSession& agent) {
    const std::string& title = agent.title;
    if (agent.busy) return "⚡ Working in background — " + title;
    return "✓ Finished — " + title + " · click to open";
}

void draw_background_pill(ui::Frame& f, std::uint64_t pane_id, ImVec2 at, agent::session::AgentSession& agent) {
    const std::string text = background_pill_text(agent);
    const ImU32 ink = agent.busy ? kWorkingInk() : kFinishedInk();
    constexpr float kPadX = 10, kPadY = 4;
    bool clicked = false;
    // The pane id in the name keeps the pills of two panes apart.
    if (f.begin_area(ui::area("bg_agent_pill_" + std::to_string(pane_id), ui::Layer::Middle).at(at))) {
        const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kPillTextSize, text);
        const ImVec2 size(ext.x + 2 * kPadX, ext.y + 2 * kPadY);
        const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + size.x, min.y + size.y);
        clicked = ImGui::InvisibleButton("bg_agent_pill", size);
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(min, max, kPillFill(), 6);
        // The outline is derived from the ink, so it follows the busy or finished state.
        // pill_outline works on separate channels, hence the conversion there and back.
        d.AddRect(min, max, channels_colour(pill_outline(colour_channels(ink))), 6, 0, 1.0f);
        d.AddText(f.font(ui::FontFamily::Proportional, kPillTextSize), kPillTextSize, ImVec2(min.x + kPadX, min.y + kPadY),
                  ink, text.c_str());
        if (hovered) {
            f.set_cursor(ui::CursorIcon::PointingHand);
            widgets::hover_text("Return to the conversation");
            // The invisible button reports a click on release; this adds the press itself, so the
            // pill answers as soon as the mouse button goes down.
            clicked |= ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        }
    }
    // Stands outside the branch because each begin_area is paired with an end_area, also when it
    // returned false.
    f.end_area();
    if (clicked) agent.background_view = false;
}

} // namespace qov::pane::view
