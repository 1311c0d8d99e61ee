// app/src/app/frame/title_bar.cpp
#include "app/src/app/frame/title_bar.hpp"
#include "update/src/update_install.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <string>

#include "app/src/app/account_view/avatar_view.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/feature_info/feature_info.hpp"

namespace qov::app {

namespace {

using Kind = TitleBarAction::Kind;
// Draws the window's top bar and turns clicks into a list of actions, carrying out only the window
// drag itself. draw_title_bar submits a drag button over the whole bar, then places controls at
// fixed offsets from both edges; the update pill goes left of the new-session button, and the
// search field gets what room remains between the two groups. Each control passes through
// hit_area, whose Hit carries the click, the hover state and the rectangle on to the painting and
// card helpers. Nothing is remembered here between frames, so layout and actions follow from the
// inputs and the screen rectangle.
constexpr float kButton = 26;
constexpr float kMinSearchWidth = 60;

// These hold theme pairs, not finished colours: the call at the point of drawing, as in
// kBarFill(), yields the colour.
const widgets::Themed kBarFill = widgets::theme_pair(widgets::Token::surface_bar);
const widgets::Themed kBright = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kDim = widgets::theme_pair(widgets::Token::text_title_bar_dim);
const widgets::Themed kActiveFill = widgets::theme_pair(widgets::Token::fill_selected);
const widgets::Themed kActiveOutline = widgets::theme_pair(widgets::Token::border_strong);
const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_hover);
const widgets::Themed kCloseHover = widgets::theme_pair(widgets::Token::fill_close_hover_warm);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent_warm);
const widgets::Themed kUnread = widgets::theme_pair(widgets::Token::unread);
const widgets::Themed kAvatar = widgets::theme_pair(widgets::Token::avatar_title_bar);
const widgets::Themed kSearchFill = widgets::theme_pair(widgets::Token::fill_search);
const widgets::Themed kSearchOutline = widgets::theme_pair(widgets::Token::border_search);
const widgets::Themed kGlyph = widgets::theme_pair(widgets::Token::text_secondary);

// Multiplies all four (premultiplied) channels.
ImU32 scaled(ImU32 c, float k) {
    // Rounds each byte after scaling and puts it back in its own place, so k has to stay within 0
    // to 1 or a large byte would spill into its neighbour. With k = 0.16 an alpha of 255 becomes
    // 41.
    auto ch = [&](int shift) { return static_cast<ImU32>(std::lround(((c >> shift) & 0xFF) * k)) << shift; };
    return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | ch(IM_COL32_A_SHIFT);
}

// What one control reports for this frame. The rectangle is kept so that icons, cards and menu
// anchors are placed from the same numbers as the click area.
struct Hit {
    bool clicked = false;
    bool hovered = false;
    ImGuiID id = 0;
    ImVec2 min, max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// The id must be unique within the bar, as ImGui tells items apart by it, and neither side of size
// may be zero. The cursor is set absolutely, so the order of calls does not affect where controls
// land.
Hit hit_area(ui::Frame& f, const char* id, ImVec2 min, ImVec2 size) {
    ImGui::SetCursorScreenPos(min);
    Hit hit;
    hit.clicked = ImGui::InvisibleButton(id, size);
    // This and the id below refer to the last submitted item, so no other item may come between
    // them and the button.
    hit.hovered = ImGui::IsItemHovered();
    hit.id = ImGui::GetItemID();
    hit.min = min;
    hit.max = ImVec2(min.x + size.x, min.y + size.y);
    if (hit.hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    return hit;
}

// Paints the background before returning, so an icon the caller draws afterwards lies on top of
// it. The 13 is half of kButton and centres the square on cy.
Hit bar_button(ui::Frame& f, const char* id, float left, float cy, bool active) {
    Hit hit = hit_area(f, id, ImVec2(left, cy - 13), ImVec2(kButton, kButton));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // The active look wins over hover: a switched-on button does not change its fill under the
    // pointer.
    if (active) {
        d.AddRectFilled(hit.min, hit.max, kActiveFill(), 6);
        d.AddRect(hit.min, hit.max, kActiveOutline(), 6, 0, 1);
    } else if (hit.hovered) {
        d.AddRectFilled(hit.min, hit.max, kHoverFill(), 6);
    }
    return hit;
}

Hit window_button(ui::Frame& f, const char* id, float left, float cy) {
    Hit hit = hit_area(f, id, ImVec2(left, cy - 13), ImVec2(kButton, kButton));
    // The id string also picks the highlight colour, so renaming "tb_close" at its call means
    // changing it here too.
    if (hit.hovered)
        ImGui::GetWindowDrawList()->AddCircleFilled(hit.centre(), 10,
                                                    std::strcmp(id, "tb_close") == 0 ? kCloseHover() : kHoverFill());
    return hit;
}

ImVec2 at(ImVec2 c, float dx, float dy) { return ImVec2(c.x + dx, c.y + dy); }

// Called for every control on each drawn frame, hovered or not, with the hover state passed along
// as a value.
void feature_card(ui::Frame& f, const Hit& hit, std::string_view key) {
    feature_info::show_feature_info(f, hit.id, ui::Rect{hit.min, hit.max}, hit.hovered, key, widgets::light_theme());
}

void paint_sidebar_icon(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddRect(at(c, -7.5f, -6), at(c, 7.5f, 6), ink, 2, 0, 1.3f);
    d.AddRectFilled(at(c, -6, -4.5f), at(c, -2.5f, 4.5f), ink, 1);
}

void paint_tools_icon(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddCircle(at(c, -4.3f, -4.1f), 2.9f, ink, 0, 1.3f);
    d.AddLine(at(c, -2.7f, -2.4f), at(c, 5.6f, 5.4f), ink, 1.3f);
    // The handle runs along the (-1, 1) diagonal, so adding 0.92 to both coordinates steps
    // straight across it. The two sides lie about 1.3 either side of the axis, and the line after
    // them closes the top end.
    d.AddLine(at(c, 5.2f + 0.92f, -4.8f + 0.92f), at(c, 2.44f + 0.92f, -2.04f + 0.92f), ink, 1.3f);
    d.AddLine(at(c, 5.2f - 0.92f, -4.8f - 0.92f), at(c, 2.44f - 0.92f, -2.04f - 0.92f), ink, 1.3f);
    d.AddLine(at(c, 5.2f + 0.92f, -4.8f + 0.92f), at(c, 5.2f - 0.92f, -4.8f - 0.92f), ink, 1.3f);
    // The thin shaft goes on from the handle's lower end, (2.44, -2.04). The last stroke crosses
    // its tip at (-4.6, 4.6), reaching 0.81 each way in x and y.
    d.AddLine(at(c, 2.44f, -2.04f), at(c, -4.6f, 4.6f), ink, 1.3f);
    d.AddLine(at(c, -3.79f, 5.41f), at(c, -5.41f, 3.79f), ink, 1.3f);
}

void paint_grid_icon(ImDrawList& d, ImVec2 c, ImU32 ink) {
    // Squares of side 5 starting at -6.3 and 1.3 cover -6.3 to -1.3 and 1.3 to 6.3, which keeps
    // the grid symmetric about the centre.
    for (float ox : {-6.3f, 1.3f})
        for (float oy : {-6.3f, 1.3f}) d.AddRect(at(c, ox, oy), at(c, ox + 5, oy + 5), ink, 1.4f, 0, 1.15f);
}

void paint_inbox_icon(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddRect(at(c, -7, -6.5f), at(c, 7, 6.5f), ink, 2, 0, 1.3f);
    // Comes to 0.26, just below the middle; the tray line dips 3 further between its two
    // shoulders.
    const float y = -6.5f + 13 * 0.52f;
    const ImVec2 pts[] = {at(c, -7, y), at(c, -3.5f, y), at(c, -2, y + 3), at(c, 2, y + 3), at(c, 3.5f, y), at(c, 7, y)};
    d.AddPolyline(pts, 6, ink, 0, 1.3f);
}

// Takes the buttons from right to left, in the order window_buttons makes them. Swapping arguments
// would compile and put the wrong icon on a button.
void paint_window_icons(ImDrawList& d, const Hit& close, const Hit& max, const Hit& min) {
    ImVec2 c = close.centre();
    ImU32 ink = close.hovered ? kBright() : kDim();
    d.AddLine(at(c, -4.5f, -4.5f), at(c, 4.5f, 4.5f), ink, 1.4f);
    d.AddLine(at(c, -4.5f, 4.5f), at(c, 4.5f, -4.5f), ink, 1.4f);
    c = max.centre();
    d.AddRect(at(c, -4.5f, -4.5f), at(c, 4.5f, 4.5f), max.hovered ? kBright() : kDim(), 1.5f, 0, 1.3f);
    c = min.centre();
    d.AddLine(at(c, -5, 0), at(c, 5, 0), min.hovered ? kBright() : kDim(), 1.3f);
}

void draw_account_button(ui::Frame& f, ImDrawList& d, const Hit& avatar, const TitleBarInputs& in) {
    // A single initial has more room in the circle and gets the larger size.
    draw_avatar(f, d, ui::Rect{avatar.min, avatar.max}, in.initials, is_single_initial(in.initials) ? 11.5f : 9.5f,
                kAvatar());
    std::optional<ImVec2> dot;
    ImU32 colour = 0;
    // Only one dot is shown, and unread notifications win over an update. The comma joins both
    // assignments into the one branch, so position and colour are set together.
    if (in.unread > 0) dot = ImVec2(avatar.max.x - 2, avatar.min.y + 2), colour = kUnread();
    else if (in.update_available) dot = ImVec2(avatar.max.x - 2, avatar.max.y - 2), colour = kAccent();
    if (dot) {
        d.AddCircleFilled(*dot, 3.5f, colour);
        // A ring in the bar's own colour separates the dot from the avatar beneath it.
        d.AddCircle(*dot, 3.5f, kBarFill(), 0, 1.5f);
    }
}

} // namespace

// For a bar from 0 to 1000 with a right limit of 792, the width is 300 and the field is centred at
// 350 to 650. For 0 to 500 with a limit of 292, only 178 fits, and the field fills 114 to 292.
std::optional<SearchSpan> title_search_span(float x0, float x1, float right_limit) {
    const float desired = std::clamp(0.3f * (x1 - x0), 240.0f, 440.0f);
    // The last left button spans 76 to 102 from x0; this adds a gap of 12. Moving or adding a
    // button in left_buttons means changing this number.
    const float left_limit = x0 + 114;
    // The inner max turns a negative gap into zero, which then fails the minimum width test.
    const float w = std::min(desired, std::max(right_limit - left_limit, 0.0f));
    if (w < kMinSearchWidth) return std::nullopt;
    // Centres on the whole bar where possible and slides aside only when a limit is in the way.
    // Because w is no wider than the gap, the lower bound does not pass the upper one, as
    // std::clamp requires.
    const float centre = std::clamp((x0 + x1) / 2, left_limit + w / 2, right_limit - w / 2);
    return SearchSpan{centre - w / 2, centre + w / 2};
}

namespace {

void left_buttons(ui::Frame& f, ImDrawList& d, float x0, float cy, const TitleBarInputs& in,
                  std::vector<TitleBarAction>& actions) {
    // Offsets 12, 44 and 76 leave 6 between buttons. The same h is reused, so each click must be
    // read before the next button is made.
    Hit h = bar_button(f, "tb_sidebar", x0 + 12, cy, in.sidebar_on);
    paint_sidebar_icon(d, h.centre(), in.sidebar_on ? kBright() : kDim());
    feature_card(f, h, "titlebar.sidebar");
    if (h.clicked) actions.push_back({Kind::ToggleSidebar});
    h = bar_button(f, "tb_tools", x0 + 44, cy, in.tools_on);
    paint_tools_icon(d, h.centre(), in.tools_on ? kBright() : kDim());
    feature_card(f, h, "titlebar.tools");
    if (h.clicked) actions.push_back({Kind::ToggleTools});
    h = bar_button(f, "tb_grid", x0 + 76, cy, false);
    paint_grid_icon(d, h.centre(), kDim());
    feature_card(f, h, "titlebar.agent_runs");
    if (h.clicked) actions.push_back({Kind::ToggleAgentRuns});
}

void window_buttons(ui::Frame& f, ImDrawList& d, float x1, float cy, std::vector<TitleBarAction>& actions) {
    // The close button ends 12 from the right edge, and the others follow at steps of 28, which
    // leaves 2 between them.
    const Hit close = window_button(f, "tb_close", x1 - 38, cy);
    if (close.clicked) actions.push_back({Kind::CloseWindow});
    const Hit max = window_button(f, "tb_max", x1 - 66, cy);
    if (max.clicked) actions.push_back({Kind::ToggleMaximize});
    const Hit min = window_button(f, "tb_min", x1 - 94, cy);
    if (min.clicked) actions.push_back({Kind::Minimize});
    paint_window_icons(d, close, max, min);
}

// The avatar, the inbox and the new-session button; returns the left edge
// of the new-session button.
float right_cluster(ui::Frame& f, ImDrawList& d, float x1, float cy, const TitleBarInputs& in,
                    std::vector<TitleBarAction>& actions) {
    // Centred 115 from the right edge with radius 11, so it ends 10 short of the minimize button.
    const Hit avatar = hit_area(f, "tb_avatar", ImVec2(x1 - 115 - 11, cy - 11), ImVec2(22, 22));
    draw_account_button(f, d, avatar, in);
    feature_card(f, avatar, "titlebar.account");
    // The anchor lies 200 left of the avatar's right edge but never left of x = 8. With x1 = 1000
    // the avatar ends at 896 and the anchor is at x = 696.
    if (avatar.clicked)
        actions.push_back({Kind::ToggleAccountMenu, ImVec2(std::max(avatar.max.x - 200, 8.0f), avatar.max.y + 8)});
    const Hit inbox = bar_button(f, "tb_inbox", x1 - 164, cy, in.notifications_open);
    paint_inbox_icon(d, inbox.centre(), in.notifications_open ? kBright() : kDim());
    feature_card(f, inbox, "titlebar.inbox");
    if (inbox.clicked)
        actions.push_back({Kind::ToggleNotifications, ImVec2(std::max(inbox.max.x - 330, 8.0f), inbox.max.y + 6)});
    const Hit plus = bar_button(f, "tb_new", x1 - 196, cy, false);
    const ImVec2 pc = plus.centre();
    const ImU32 ink = plus.hovered ? kBright() : kDim();
    d.AddLine(at(pc, -6.5f, 0), at(pc, 6.5f, 0), ink, 1.4f);
    d.AddLine(at(pc, 0, -6.5f), at(pc, 0, 6.5f), ink, 1.4f);
    feature_card(f, plus, "titlebar.new_session");
    if (plus.clicked) actions.push_back({Kind::NewSession, ImVec2(plus.min.x - 60, plus.max.y + 4)});
    return plus.min.x;
}

// Returns the pill's left edge.
float update_pill(ui::Frame& f, ImDrawList& d, float right, float cy, const std::string& version,
                  std::vector<TitleBarAction>& actions) {
    // The string must outlive the drawing below, since label points into it.
    const std::string text = "Update Qov to " + update::release_name(version);
    const char* label = text.c_str();
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 11.5f, label);
    // Padding of 11 on each side. The right edge is fixed, so a longer version name grows the pill
    // leftwards and takes room from the search field.
    const float width = ext.x + 22;
    const Hit pill = hit_area(f, "tb_update", ImVec2(right - width, cy - 11), ImVec2(width, 22));
    d.AddRectFilled(pill.min, pill.max, scaled(kAccent(), pill.hovered ? 0.32f : 0.16f), 11);
    d.AddRect(pill.min, pill.max, scaled(kAccent(), pill.hovered ? 0.9f : 0.55f), 11, 0, 1);
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(pill.min.x + 11, cy - ext.y / 2), kAccent(), label);
    feature_card(f, pill, "titlebar.update");
    if (pill.clicked) actions.push_back({Kind::InstallUpdate});
    return pill.min.x;
}

// Only looks like a text field: it takes no typing, and a click asks for the search to open.
void search_field(ui::Frame& f, ImDrawList& d, const SearchSpan& span, float cy, std::vector<TitleBarAction>& actions) {
    const Hit field = hit_area(f, "tb_search", ImVec2(span.left, cy - 13), ImVec2(span.right - span.left, 26));
    d.AddRectFilled(field.min, field.max, kSearchFill(), 7);
    d.AddRect(field.min, field.max, kSearchOutline(), 7, 0, 1);
    const ImVec2 ring(field.min.x + 15, cy - 1);
    d.AddCircle(ring, 4, kGlyph(), 0, 1.3f);
    // The cosine of 45 degrees: the handle starts on the ring, 4 from its centre, and ends 7.5 out
    // along the diagonal.
    const float k = 0.70710678f;
    d.AddLine(ImVec2(ring.x + 4 * k, ring.y + 4 * k), ImVec2(ring.x + 7.5f * k, ring.y + 7.5f * k), kGlyph(), 1.3f);
    const char* hint = "Search sessions, agents, files…";
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12.5f, hint);
    // Cuts the hint off 6 before the right edge. At the minimum width of 60 only 26 points of it
    // show.
    d.PushClipRect(field.min, ImVec2(field.max.x - 6, field.max.y), true);
    d.AddText(f.font(ui::FontFamily::Proportional, 12.5f), 12.5f, ImVec2(field.min.x + 28, cy - ext.y / 2), kGlyph(), hint);
    d.PopClipRect();
    feature_card(f, field, "titlebar.search");
    if (field.clicked) actions.push_back({Kind::OpenSearch});
}

} // namespace

std::vector<TitleBarAction> draw_title_bar(ui::Frame& f, const TitleBarInputs& in) {
    std::vector<TitleBarAction> actions;
    const ui::Rect screen = f.screen_rect();
    const float x0 = screen.min.x, x1 = screen.max.x, cy = screen.min.y + kTitleBarHeight / 2;
    const float bottom = screen.min.y + kTitleBarHeight;
    if (f.begin_area(ui::area("titlebar", ui::Layer::Background).at(screen.min).sized(ImVec2(screen.width(), kTitleBarHeight)))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(screen.min, ImVec2(x1, bottom), kBarFill());
        d.AddLine(ImVec2(x0, bottom - 0.5f), ImVec2(x1, bottom - 0.5f), kActiveOutline());
        // The bar's empty space moves the window; the controls sit above it.
        ImGui::SetCursorScreenPos(screen.min);
        // Lets controls submitted later take the pointer over the drag button; without it the
        // full-width button would hold on to hover and clicks. It applies to the next item only.
        ImGui::SetNextItemAllowOverlap();
        ImGui::InvisibleButton("tb_drag", ImVec2(screen.width(), kTitleBarHeight));
        // True only on the frame the press begins, so one press starts one drag.
        if (ImGui::IsItemActivated()) f.window().begin_drag();
        // Controls in drawing order, which is the order of the actions.
        left_buttons(f, d, x0, cy, in, actions);
        window_buttons(f, d, x1, cy, actions);
        const float new_left = right_cluster(f, d, x1, cy, in, actions);
        // The pill ends 10 left of the new-session button. The search limit then sits 12 left of
        // whichever of the two is leftmost, so the right cluster must be laid out first.
        const float right_limit = (in.update_available ? update_pill(f, d, new_left - 10, cy, in.update_version, actions) : new_left) - 12;
        if (std::optional<SearchSpan> span = title_search_span(x0, x1, right_limit)) search_field(f, d, *span, cy, actions);
    }
    // Runs even when begin_area returned false, so the two calls stay paired.
    f.end_area();
    return actions;
}

} // namespace qov::app
