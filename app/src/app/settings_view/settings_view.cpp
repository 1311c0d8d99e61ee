// app/src/app/settings_view/settings_view.cpp
#include "app/src/app/settings_view/settings_view.hpp"

#include <utility>
#include <string>

#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/settings_view/settings_rows.hpp"
#include "app/src/core/settings_store.hpp"

namespace qov::app {

using namespace widgets::settings_ink;

namespace {

// Draws one frame of the settings window and returns what the user asked for. draw_settings_window
// steps the account state, paints the background and header, then runs the sidebar and finally the
// page body. The sidebar writes the chosen page and the search text into the shared SettingsWindow
// before the body is drawn from it. The sidebar and the body fill in the same request object,
// while closing returns early with a request of its own.
constexpr float kSidebarWidth = 235, kHeaderHeight = kSettingsHeaderHeight, kRowHeight = 26, kRowWidth = 211;

bool draw_close_cross(ui::Frame& f, ImVec2 centre) {
    // The button is placed by its centre, and its 20 by 20 hit area is much larger than the cross,
    // whose arms reach only about 3.8 from the middle.
    ImGui::SetCursorScreenPos(ImVec2(centre.x - 10, centre.y - 10));
    const bool clicked = ImGui::InvisibleButton("##settings_close", ImVec2(20, 20));
    const ImU32 ink = ImGui::IsItemHovered() ? kPrimary() : kWeak();
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    constexpr float kArm = 3.8025f;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddLine(ImVec2(centre.x - kArm, centre.y - kArm), ImVec2(centre.x + kArm, centre.y + kArm), ink, 1.3f);
    d.AddLine(ImVec2(centre.x - kArm, centre.y + kArm), ImVec2(centre.x + kArm, centre.y - kArm), ink, 1.3f);
    return clicked;
}

void draw_no_match(ui::Frame& f, std::string_view search) {
    ImGui::Dummy(ImVec2(0, 6));
    // Only the quoted copy loses its outer spaces and tabs; the search text itself stays as typed.
    std::string_view shown = search;
    while (!shown.empty() && (shown.front() == ' ' || shown.front() == '\t')) shown.remove_prefix(1);
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.remove_suffix(1);
    // settings_wrapped_text breaks at the caller's wrap position, so this one push holds both
    // messages to the width of a page row.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kRowWidth);
    settings_wrapped_text(f, "No settings match “" + std::string(shown) + "”", 13, kPrimary());
    ImGui::Dummy(ImVec2(0, 4));
    settings_wrapped_text(f, "Clear the search to see every page.", 11.5f, kWeak());
    ImGui::PopTextWrapPos();
}

void draw_page_row(ui::Frame& f, settings::SettingsWindow& window, settings::SettingsPage page) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string_view title = settings::settings_page_title(page);
    // The title is part of the ImGui id, so two pages in the list must not share one.
    const bool clicked = ImGui::InvisibleButton(std::string("##page_").append(title).c_str(), ImVec2(kRowWidth, kRowHeight));
    // Taken before the click is applied at the end, so a clicked row gets its highlight in the
    // next frame.
    const bool current = window.page == page;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (current) d.AddRectFilled(at, ImVec2(at.x + kRowWidth, at.y + kRowHeight), kAccent(), 4);
    else if (ImGui::IsItemHovered()) d.AddRectFilled(at, ImVec2(at.x + kRowWidth, at.y + kRowHeight), kHover(), 4);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImFont* font = f.font(ui::FontFamily::Proportional, 13);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 13, title);
    // Draw-list text does not move the layout cursor; the button above has already reserved the
    // row. A text 16 high starts (26 - 16) / 2 = 5 below the row's top.
    d.AddText(font, 13, ImVec2(at.x + 10, at.y + (kRowHeight - ext.y) / 2), current ? kSelected() : kPrimary(),
              title.data(), title.data() + title.size());
    if (clicked) window.page = page;
    ImGui::Dummy(ImVec2(0, 2));
}

void draw_sidebar(ui::Frame& f, const ui::Rect& area, settings::SettingsWindow& window, settings::SettingsRequest& request) {
    ImGui::SetCursorScreenPos(ImVec2(area.min.x + 10, area.min.y + 36));
    // With vertical spacing at 0, the gaps between the sidebar's rows come from the explicit Dummy
    // calls alone.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    ImGui::BeginGroup();
    const ImVec2 icon = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(14, 14));
    widgets::paint_magnifier(*ImGui::GetWindowDrawList(), ImVec2(icon.x + 7, icon.y + 7), 3.45f, 4.47f, kWeak(), 1.3f);
    ImGui::SameLine();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
    ImGui::SetNextItemWidth(kSidebarWidth - 60);
    // Reading the flag also clears it, so focus is requested once and the user can then move it
    // elsewhere. The request has to come before the field it is meant for.
    if (std::exchange(window.focus_search, false)) f.focus_next_field();
    widgets::input_text("##settings_search", window.search, 0, "Search");
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 8));
    // Runs after the search field, so the list already reflects what was typed in this frame.
    const std::vector<settings::SettingsPage> pages = settings::matching_settings_pages(window.search);
    if (pages.empty()) draw_no_match(f, window.search);
    for (settings::SettingsPage page : pages) draw_page_row(f, window, page);
    ImGui::EndGroup();
    ImGui::PopStyleVar();

    // Measured from the bottom of the area and not from the list above, so the button stays put
    // however many pages match.
    const ImVec2 at(area.min.x + 10, area.max.y - 40);
    const ImVec2 size(215, 30);
    ImGui::SetCursorScreenPos(at);
    const bool open_file = ImGui::InvisibleButton("##open_settings_file", size);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // Painted after the button is submitted, because the fill depends on whether that button is
    // hovered.
    d.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::IsItemHovered() ? kHover() : kField(), 4);
    d.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kFieldBorder(), 4);
    constexpr std::string_view kLabel = "</>  Open settings file";
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 11.5f, kLabel);
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f,
              ImVec2(at.x + (size.x - ext.x) / 2, at.y + (size.y - ext.y) / 2), kPrimary(), kLabel.data(),
              kLabel.data() + kLabel.size());
    // The request is written only on a click and otherwise keeps what the caller passed in.
    if (open_file) request = {settings::SettingsRequest::Kind::OpenSettingsFile, core::settings_file_path(window.settings).string()};
}

} // namespace

settings::SettingsRequest draw_settings_window(ui::Frame& f, const ui::Rect& area, settings::SettingsWindow& window) {
    settings::SettingsRequest request;
    // Comes before the drawing and before the early return, so the account state is stepped even
    // in the frame that closes the window.
    settings::step_settings_account(window);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(area.min, area.max, kWindow());
    const char* title = "Settings";
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 13, title);
    d.AddText(f.font(ui::FontFamily::Proportional, 13), 13,
              ImVec2((area.min.x + area.max.x - ext.x) / 2, area.min.y + 13 - ext.y / 2), kWeak(), title);
    // The cross is tested first so that it is still drawn when Escape is pressed. Closing skips
    // the sidebar and the body for this frame.
    if (draw_close_cross(f, ImVec2(area.max.x - 18, area.min.y + 13)) || f.key_pressed(ImGuiKey_Escape))
        return {settings::SettingsRequest::Kind::Close, {}};

    const float divider_x = area.min.x + kSidebarWidth;
    // The half-pixel offset puts the line, one unit wide, on a single pixel column instead of
    // blurring it over two.
    d.AddLine(ImVec2(divider_x + 0.5f, area.min.y + kHeaderHeight), ImVec2(divider_x + 0.5f, area.max.y), kFieldBorder());
    draw_sidebar(f, area, window, request);

    const ui::Rect body{ImVec2(divider_x + 1, area.min.y + kHeaderHeight), area.max};
    // The scrolling body is as wide as the page column; on wide windows the
    // room right of it stays empty.
    ImGui::SetCursorScreenPos(ImVec2(body.min.x + 28, body.min.y + 10));
    // ImGui reads a child size of 0 or less as relative to the space left, so both sides are held
    // at 1 or more in a tiny window. The 20 taken off the height is a margin of 10 above and
    // below: a body of 400 gives 380.
    const ImVec2 size(std::max(1.0f, settings::settings_column_width(body.width())), std::max(1.0f, body.height() - 20));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    if (ImGui::BeginChild("settings_body", size)) draw_settings_page(f, window, request);
    // ImGui requires EndChild even when BeginChild returns false, so it stays outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    return request;
}

} // namespace qov::app
