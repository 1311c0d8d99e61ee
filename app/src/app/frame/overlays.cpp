// app/src/app/frame/overlays.cpp
#include "app/src/app/frame/overlays.hpp"

#include <algorithm>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/frame/update_flow.hpp"
#include "app/src/app/tab_ops.hpp"
#include "platform/src/version.hpp"

namespace qov::app {

namespace {

// Draws the windows that float over the main view and turns clicks and keys in them into state
// changes. Every drawing function first checks whether its window should go away and, if so,
// clears its state and returns before any card is drawn. Otherwise it places a foreground area and
// fills a card through a lambda, which reports back through captured locals or flags on App.
// Closing a pane waits until the area has ended, and a menu pick is handed back to the caller as a
// row index.
const widgets::Themed kCardFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kCardBorder = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kMainText = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kSecondary = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kStripe = widgets::theme_pair(widgets::Token::fill_chip);

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// A card behind what `body` draws, with a fixed content width.
template <class Body> void card(float width, ImVec2 pad, float radius, Body&& body) {
    // The lambda captures by reference, and the item width is pushed around the body so that
    // widgets which set no width of their own take the card's. The pop must stay paired even when
    // a body returns early, which it does because that return leaves only the body.
    widgets::card_behind(width, pad, radius, kCardFill(), kCardBorder(), [&] {
        ImGui::PushItemWidth(width);
        body();
        ImGui::PopItemWidth();
    });
}

constexpr float kMenuMinWidth = 188, kMenuPad = 6;
constexpr float kMenuMargin = 8;  // from the window's edges

bool escape_pressed(ui::Frame& f) { return f.key_pressed(ImGuiKey_Escape); }

} // namespace

// A window 1000 wide gives min(920, 640) = 640, and one 600 wide gives 520. Nothing stops the
// result going negative below 80.
float shortcuts_editor_width(float window_width) { return std::min(window_width - 80, 640.0f); }

void draw_shortcuts_editor(ui::Frame& f, App& app) {
    if (!app.shortcuts_editor_open) return;
    // Escape is tested first, so on that frame the backdrop call is skipped altogether.
    if (escape_pressed(f) || widgets::shortcuts_backdrop(f)) {
        app.shortcuts_editor_open = false;
        return;
    }
    const ui::Rect screen = f.screen_rect();
    const float width = shortcuts_editor_width(screen.width());
    const ImVec2 top((screen.min.x + screen.max.x) / 2, screen.min.y + 60);
    // The pivot (0.5, 0) centres the card on `top` horizontally and hangs it downwards from there.
    // end_area is called whether or not begin_area returned true, as with ImGui's BeginChild and
    // EndChild below.
    if (f.begin_area(ui::area("shortcuts_card", ui::Layer::Foreground).at(top, ImVec2(0.5f, 0)))) {
        card(width, ImVec2(18, 18), 10, [&] {
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 15));
            ImGui::TextColored(vec(kMainText()), "Configure keyboard shortcuts");
            ImGui::PopFont();
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
            ImGui::TextColored(vec(kSecondary()), "Every bound action, from the command-palette registry. Use");
            ImGui::SameLine();
            widgets::draw_key_caps(f, {"ctrl", "/"}, widgets::KeyCapText::AsGiven);
            ImGui::SameLine();
            ImGui::TextColored(vec(kSecondary()), "for the quick side-pane reference.");
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::SetNextItemWidth(width - 4);
            widgets::input_text("##shortcuts_query", app.shortcuts_query, 0, "Search by name or by keys (ex. \"ctrl\")");
            ImGui::Separator();
            const std::vector<std::size_t> rows = palette::listed_shortcut_rows(app.shortcuts_query);
            if (rows.empty()) {
                ImGui::Dummy(ImVec2(0, 16));
                ImGui::TextColored(vec(kSecondary()), "No shortcuts match.");
                ImGui::Dummy(ImVec2(0, 16));
                // Leaves only the lambda: the card's item width is still popped and the area still
                // ended.
                return;
            }
            // The list's height grows by 34 a row up to 420: three rows give 102, while thirteen
            // would give 442 and are held to 420, with the rest reached by scrolling.
            if (ImGui::BeginChild("shortcuts_scroll", ImVec2(width, std::min(420.0f, 34.0f * rows.size())))) {
                ImDrawList& d = *ImGui::GetWindowDrawList();
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    // The search yields positions in the shortcut table, not entries, so each row
                    // is looked up through its index.
                    const palette::ShortcutEntry& entry = palette::shortcut_table()[rows[i]];
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    // Striping goes by the position among the matches, not in the table, so the
                    // shading alternates whatever the search leaves out.
                    if (i % 2 == 0) d.AddRectFilled(at, ImVec2(at.x + width, at.y + 34), kStripe(), 4);
                    ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 8));
                    // The explicit length means the name needs no terminating zero, and the fixed
                    // format keeps a percent sign in a name from being read as a directive.
                    ImGui::TextColored(vec(kMainText()), "%.*s", static_cast<int>(entry.name.size()), entry.name.data());
                    if (!entry.keys.empty()) {
                        ImGui::SetCursorScreenPos(ImVec2(at.x + width - 200, at.y + 7));
                        widgets::draw_key_caps(f, entry.keys, widgets::KeyCapText::DisplayName);
                    }
                    // The name and keys were placed by hand, so the cursor is put back at the
                    // row's left edge, 34 below its top. The empty item then makes ImGui count
                    // that position in the scrollable content.
                    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 34));
                    ImGui::Dummy(ImVec2(width, 0));
                }
            }
            ImGui::EndChild();
        });
    }
    f.end_area();
}

void draw_shortcuts_side_pane(ui::Frame& f, App& app) {
    if (!app.shortcuts_pane_open) return;
    if (escape_pressed(f)) {
        app.shortcuts_pane_open = false;
        return;
    }
    const ui::Rect screen = f.screen_rect();
    constexpr float kWidth = 276, kPad = 12, kHeader = 20, kAfterHeader = 8, kAfterRow = 5;
    // The content (header and list) stays within the window's height less 92.
    const float list_cap = std::max(0.0f, screen.height() - 92 - kHeader - kAfterHeader);
    if (f.begin_area(ui::area("shortcuts_cheatsheet", ui::Layer::Foreground).at(ImVec2(screen.max.x - 300, screen.min.y + 40)))) {
        widgets::card_behind(kWidth, ImVec2(kPad, kPad), 10, kCardFill(), kCardBorder(), [&] {
            // Vertical spacing is zeroed because list_cap subtracts only the header and the gap
            // after it; the gaps here are added as explicit dummies instead. Horizontal spacing
            // keeps its style value.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
            ImGui::TextColored(vec(kMainText()), "Keyboard shortcuts");
            ImGui::PopFont();
            // The offset is 276 - 20 + 12 = 268 from the window's left edge, so the 20-wide button
            // ends at 288, the padding plus the content width.
            ImGui::SameLine(kWidth - kHeader + kPad);
            if (widgets::close_button(f, "cheatsheet_close", kHeader, 12)) app.shortcuts_pane_open = false;
            ImGui::Dummy(ImVec2(0, kAfterHeader));
            // The child sizes itself to its rows, and this constraint stops it at list_cap, after
            // which it scrolls. A window 600 high gives 600 - 92 - 20 - 8 = 480.
            ImGui::SetNextWindowSizeConstraints(ImVec2(kWidth, 0), ImVec2(kWidth, list_cap));
            if (ImGui::BeginChild("cheatsheet_scroll", ImVec2(kWidth, 0), ImGuiChildFlags_AutoResizeY)) {
                ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
                const float right = ImGui::GetCursorScreenPos().x + kWidth;
                // Lists the table's first kRowsWithKeys entries without looking at their keys, so
                // the table's order decides what appears here.
                for (std::size_t row = 0; row < palette::kRowsWithKeys; ++row) {
                    const palette::ShortcutEntry& entry = palette::shortcut_table()[row];
                    ImGui::TextColored(vec(kMainText()), "%.*s", static_cast<int>(entry.name.size()), entry.name.data());
                    ImGui::SameLine();
                    widgets::paint_key_caps(f, entry.keys, right);
                    ImGui::Dummy(ImVec2(0, kAfterRow));
                }
                ImGui::PopFont();
            }
            ImGui::EndChild();
            ImGui::PopStyleVar();
        }, ImDrawFlags_RoundCornersLeft);
    }
    f.end_area();
}

void draw_about_card(ui::Frame& f, App& app) {
    if (!app.about_open) return;
    if (escape_pressed(f) || widgets::about_backdrop(f)) {
        app.about_open = false;
        return;
    }
    const ui::Rect screen = f.screen_rect();
    const ImVec2 centre((screen.min.x + screen.max.x) / 2, (screen.min.y + screen.max.y) / 2);
    if (f.begin_area(ui::area("about_card", ui::Layer::Foreground).at(centre, ImVec2(0.5f, 0.5f)))) {
        card(300, ImVec2(48, 36), 12, [&] { widgets::draw_logo_block(f, [&] { widgets::draw_version_row(f, platform::program_version()); }); });
    }
    f.end_area();
}

void draw_close_confirm(ui::Frame& f, App& app) {
    // The caller must make sure close_confirm is set, as it is dereferenced unchecked. The id is
    // copied because the resets below destroy the question before the pane is closed.
    const std::uint64_t pane_id = app.close_confirm->pane_id;
    if (!find_pane_anywhere(app.ws, pane_id) || widgets::show_anchored_area(f, "close_confirm_backdrop")) {
        app.close_confirm.reset();
        return;
    }
    bool close = f.consume_key(ui::kNoModifiers, ImGuiKey_Enter) || f.consume_key(ui::kNoModifiers, ImGuiKey_KeypadEnter);
    bool keep = false;
    const ui::Rect screen = f.screen_rect();
    const ImVec2 top((screen.min.x + screen.max.x) / 2, screen.min.y + screen.height() * 0.3f);
    if (f.begin_area(ui::area("close_confirm", ui::Layer::Foreground).at(top, ImVec2(0.5f, 0)))) {
        card(340, ImVec2(18, 18), 10, [&] {
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 340);
            ImGui::TextColored(vec(kMainText()), "%s", kCloseRunningText);
            ImGui::PopTextWrapPos();
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 10));
            // The |= keeps an Enter already taken this frame, and the button is still drawn in
            // that case.
            close |= widgets::primary_button(f, "Close");
            ImGui::SameLine(0, 10);
            keep = widgets::secondary_button(f, "Cancel");
        });
    }
    f.end_area();
    if (keep) app.close_confirm.reset();
    if (!close) return;
    app.close_confirm.reset();
    close_pane(app.ws, pane_id);
}

std::optional<std::size_t> draw_anchored_menu(ui::Frame& f, MenuAt& menu, const char* id,
                                              const std::vector<std::string>& rows) {
    if (!menu.open) return std::nullopt;
    // Unlike the editor's check, the backdrop comes first here, so it is shown even on the frame
    // Escape closes the menu.
    if (widgets::show_popup_area(f, std::string(id) + "_backdrop") || escape_pressed(f)) {
        menu.open = false;
        return std::nullopt;
    }
    const ui::Rect screen = f.screen_rect();
    float widest = 0;
    for (const std::string& row : rows) widest = std::max(widest, ImGui::CalcTextSize(row.c_str()).x);
    const float room = std::max(0.0f, screen.width() - 2 * kMenuMargin - 2 * kMenuPad);
    // The window's room wins over the minimum: in a window 180 wide, room is 180 - 16 - 12 = 152,
    // so the menu is 152 wide rather than 188.
    const float width = std::min(std::max(widest, kMenuMinWidth), room);
    const float outer = width + 2 * kMenuPad;
    // With a window from 0 to 1000 and an outer width of 200, an anchor at 900 moves left to 792.
    // The left margin is applied last, so it wins when both cannot hold.
    const float x = std::max(screen.min.x + kMenuMargin, std::min(menu.anchor.x, screen.max.x - kMenuMargin - outer));
    std::optional<std::size_t> chosen;
    if (f.begin_area(ui::area(id, ui::Layer::Foreground).at(ImVec2(x, menu.anchor.y)))) {
        card(width, ImVec2(kMenuPad, kMenuPad), 8, [&] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // ImGui hides what follows "##" but includes it in the id, so rows with equal or
                // equally shortened text stay separate.
                const std::string label = widgets::fit_to_width(rows[i], width) + "##" + std::to_string(i);
                if (ImGui::Selectable(label.c_str(), false, 0, ImVec2(width, 0))) chosen = i;
            }
        });
    }
    f.end_area();
    if (chosen) menu.open = false;
    return chosen;
}

} // namespace qov::app
