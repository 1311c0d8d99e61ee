// app/src/app/settings_view/permissions_card.cpp
#include "app/src/app/settings_view/permissions_card.hpp"

#include "app/src/widgets/settings_ink.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::app {

namespace {

using widgets::settings_ink::kField;
using widgets::settings_ink::kFieldBorder;
using widgets::settings_ink::kPrimary;
using widgets::settings_ink::kWeak;

// Draws a dimmed backdrop with a centred card of explanatory text above it, and answers in each
// frame whether the card should stay. draw_permissions_setup lays out the backdrop and the area,
// then hands the body a keep_open flag by reference; the body passes it on to the button row,
// which lowers it on a click. Nothing is remembered between frames: the flag starts as true in
// each call, so the caller has to keep a false answer.
constexpr float kContentWidth = 430;
constexpr ImVec2 kCardPad(22, 18);
constexpr std::uint8_t kBackdropAlpha = 150;

// Straight-alpha forms of the premultiplied #57595f / #767676 at 235 and
// #4c4e52 / #666666 at 204.
const widgets::Themed kNote = widgets::theme_pair(widgets::Token::text_note);
const widgets::Themed kFinePrint = widgets::theme_pair(widgets::Token::text_fine_print_light);
const widgets::Themed kPlainFill = widgets::theme_pair(widgets::Token::fill_neutral);
const widgets::Themed kPlainBorder = widgets::theme_pair(widgets::Token::border_strong);

// Wraps at the position the body has pushed, since TextWrapped sets one of its own only when there
// is none. The text goes through "%s" so that a percent sign in it is not read as a format.
void paragraph(ui::Frame& f, float size, ImU32 colour, const char* text) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void draw_permissions_buttons(ui::Frame& f, bool& keep_open) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, kPlainFill());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kPlainBorder());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kPlainBorder());
    ImGui::PushStyleColor(ImGuiCol_Border, kPlainBorder());
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    if (ImGui::Button("Got it")) keep_open = false;
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
}

void draw_permissions_card_body(ui::Frame& f, bool& keep_open) {
    // The wrap position is an x within the window, not a width, hence the cursor's x plus the
    // content width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentWidth);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 15));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::TextUnformatted("Permissions setup");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The caller sets the vertical item spacing to 0, so these Dummy heights are the whole gaps
    // between the paragraphs.
    ImGui::Dummy(ImVec2(0, 10));
    paragraph(f, 12, kWeak(),
              "Qov's agent reads, edits, and runs commands directly in your files. On macOS that means the system "
              "asks for access folder-by-folder. Granting Qov Full Disk Access once avoids the repeated prompts.");
    ImGui::Dummy(ImVec2(0, 8));
    paragraph(f, 11, kNote(),
              "This is optional — Qov works fine without it (you'll just approve folders as you go). Qov can't grant "
              "the permission itself; the button below only opens the System Settings pane, where you toggle Qov on.");
    ImGui::Dummy(ImVec2(0, 8));
    paragraph(f, 10.5f, kFinePrint(),
              "Note: while Qov is unsigned (beta), macOS may drop this grant after an update, so you might need to "
              "re-enable it. A signed release fixes that for good.");
    ImGui::Dummy(ImVec2(0, 16));
    ImGui::PopTextWrapPos();
    draw_permissions_buttons(f, keep_open);
}

} // namespace

bool draw_permissions_setup(ui::Frame& f) {
    bool keep_open = true;
    const bool backdrop_clicked = widgets::show_backdrop(f, "permissions_backdrop", ui::Layer::Middle, kBackdropAlpha);
    const ui::Rect screen = f.screen_rect();
    const ImVec2 centre((screen.min.x + screen.max.x) / 2, (screen.min.y + screen.max.y) / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 0));
    // With the pivot at (0.5, 0.5) the card's middle sits on the centre: on a 1200 by 800 screen
    // the card, 430 + 2 × 22 = 474 wide, starts at x = 600 − 237 = 363. end_area is called whether
    // or not begin_area returned true.
    if (f.begin_area(ui::area("permissions_card", ui::Layer::Foreground).at(centre, ImVec2(0.5f, 0.5f))))
        widgets::card_behind(kContentWidth, kCardPad, 10, kField(), kFieldBorder(), [&] { draw_permissions_card_body(f, keep_open); });
    f.end_area();
    ImGui::PopStyleVar();
    // Tested after the drawing, so the dismissing frame still shows the whole card. A backdrop
    // click short-circuits the test and leaves an Escape press unconsumed.
    if (backdrop_clicked || f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) return false;
    return keep_open;
}

} // namespace qov::app
