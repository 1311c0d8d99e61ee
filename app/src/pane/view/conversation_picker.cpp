// app/src/pane/view/conversation_picker.cpp
#include "app/src/pane/view/conversation_picker.hpp"

#include <algorithm>
#include <cmath>

#include "imgui_internal.h"

#include "app/src/widgets/theme.hpp"
#include "app/src/core/background.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/history/completion.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/text.hpp"

namespace qov::pane::view {

namespace {

// Shows a modal list of saved conversations anchored to the prompt, and two bubbles above the
// prompt: a short-lived notice and a hint for something dropped. show_conversation_picker builds
// the filtered rows anew each frame and clamps the selection before using it. Keys change the same
// selection through apply_picker_key, clicks through the row buttons, and both end in choose,
// which leaves a path and a mode in pane.open_conversation and closes the picker; the opening
// itself is left to whoever reads that field. The scroll position alone is kept in the frame's
// memory, the rest in Pane.
const widgets::Themed kPickerFill = widgets::theme_pair(widgets::Token::surface_popup);
const widgets::Themed kPickerBorder = widgets::theme_pair(widgets::Token::border_popup);
const widgets::Themed kToastFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kToastBorder = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kText = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kRowFill = widgets::theme_pair(widgets::Token::fill_hover_blue);

constexpr float kWidth = 520, kRowHeight = 26, kBubbleGap = 6;
constexpr std::size_t kMostRows = 14;
constexpr auto kToastLife = std::chrono::seconds(4);

void choose(Pane& pane, const std::vector<ConversationPickerRow>& rows, std::uint8_t mode) {
    // The selection is past the end when the list is empty or has shrunk since it was set. Nothing
    // is chosen then, and the picker stays open.
    if (pane.picker_selection >= rows.size()) return;
    // Mode 0 continues in this pane and mode 1 opens a split, matching the two key actions and the
    // hint line.
    pane.open_conversation = {rows[pane.picker_selection].path, mode};
    pane.picker_open = false;
}

// A framed bubble in the tooltip layer whose bottom-left corner sits 6
// points above the prompt.
bool begin_bubble(ui::Frame& f, const std::string& id, const ui::Rect& input) {
    // The pivot (0, 1) pins the bottom-left corner, so the bubble grows upwards and its height
    // need not be known beforehand.
    return f.begin_area(ui::area(id, ui::Layer::Tooltip).passive().at(ImVec2(input.min.x, input.min.y - kBubbleGap),
                                                                      ImVec2(0, 1)));
}

void framed_text(ui::Frame& f, const std::string& text, ImU32 fill, ImU32 border, ImU32 ink, float size) {
    ImFont* font = f.font(ui::FontFamily::Proportional, size);
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The padding is 10 at each side and 7 above and below; 20 and 14 must stay twice the offsets
    // the text is drawn at.
    const ImVec2 end(at.x + extent.x + 20, at.y + extent.y + 14);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, end, fill, 6);
    d.AddRect(at, end, border, 6);
    d.AddText(font, size, ImVec2(at.x + 10, at.y + 7), ink, text.c_str());
    // Shapes sent to the draw list take up no room in the layout. This item gives the area its
    // size.
    ImGui::Dummy(ImVec2(end.x - at.x, end.y - at.y));
}

} // namespace

std::size_t saved_elsewhere(const agent::convo::ConversationCounts& counts) {
    return counts.other_accounts_total + counts.signed_out + counts.legacy;
}

std::string empty_picker_message(const std::string& query, std::size_t saved_elsewhere) {
    // The query is tested first: while one is typed, the list may be empty only because of it, and
    // the other two messages would mislead.
    if (!query.empty()) return "No matches";
    if (saved_elsewhere > 0)
        return "None in this account — " + std::to_string(saved_elsewhere) + " saved elsewhere on this device";
    return "No saved conversations yet";
}

// The selection is an index, so the rows passed in must be the filtered ones on show, in the same
// order, or another conversation is opened.
void apply_picker_key(Pane& pane, pane::PromptAction action, const std::vector<ConversationPickerRow>& rows) {
    const std::size_t count = rows.size();
    switch (action) {
    case pane::PromptAction::PickerNext:
        // Wraps from the last row to the first. The check on count avoids a remainder by zero with
        // an empty list.
        if (count) pane.picker_selection = (pane.picker_selection + 1) % count;
        break;
    case pane::PromptAction::PickerPrevious:
        // Adding count before taking 1 away keeps the unsigned sum from wrapping: of 5 rows, row 0
        // goes to (0 + 5 - 1) % 5 = 4.
        if (count) pane.picker_selection = (pane.picker_selection + count - 1) % count;
        break;
    case pane::PromptAction::PickerChoose: choose(pane, rows, 0); break;
    case pane::PromptAction::PickerChooseSplit: choose(pane, rows, 1); break;
    case pane::PromptAction::PickerClose: pane.picker_open = false; break;
    default: break;
    }
}

namespace {

// What the picker keeps between frames.
struct PickerView {
    std::size_t top = 0;                // the first row shown
    std::size_t followed_selection = 0; // the selection the list last scrolled to
};

// The first row shown: the wheel scrolls, and a selection that moved (Up,
// Down) is brought into view; always a whole page of rows where there are.
std::size_t first_shown_row(PickerView& view, std::size_t selection, std::size_t count, std::size_t shown,
                            float wheel) {
    // Rounded up, so that a touchpad step of 0.2 still moves one row. The min stops at the top:
    // from row 2 a step of 3 gives 0, not a huge unsigned number.
    if (wheel > 0) view.top -= std::min(view.top, static_cast<std::size_t>(std::ceil(wheel)));
    if (wheel < 0) view.top += static_cast<std::size_t>(std::ceil(-wheel));
    // Followed only when the selection has moved. Done on every frame, this would pull the list
    // back and the wheel could not scroll the selection out of view.
    if (selection != view.followed_selection) {
        view.followed_selection = selection;
        // Moves just far enough: with 14 rows shown from 0, selecting row 14 gives a top of 14 + 1
        // - 14 = 1, which makes it the last row shown.
        if (selection < view.top) view.top = selection;
        else if (selection >= view.top + shown) view.top = selection + 1 - shown;
    }
    // Comes last, as the wheel step down has no limit of its own and a longer query can shorten
    // the list. With 20 rows and 14 shown the top is at most 6; with 10 rows it is 0.
    view.top = std::min(view.top, count > shown ? count - shown : 0);
    return view.top;
}

} // namespace

// Drops out of the prompt as the shared modal popup: its backdrop takes a
// click outside, which closes the picker and reaches nothing else.
void show_conversation_picker(ui::Frame& f, Pane& pane, const ui::Rect& anchor) {
    const std::vector<ConversationPickerRow> rows =
        conversation_picker_rows(agent::convo::list_conversations(), pane.picker_query, std::chrono::system_clock::now());
    // The list may be shorter than in the last frame, so the index is brought back into range
    // before the popup, the scrolling and choose use it.
    pane.picker_selection = rows.empty() ? 0 : std::min(pane.picker_selection, rows.size() - 1);
    widgets::ModalSpec spec;
    spec.selected = rows.empty() ? std::nullopt : std::optional(pane.picker_selection);
    spec.id_salt = pane.id;
    spec.name = "convo_picker" + std::to_string(pane.id);
    spec.anchor = anchor;
    spec.max_rows = kMostRows;
    spec.corner_radius = 7;
    spec.fill = kPickerFill();
    spec.stroke = kPickerBorder();
    spec.width = kWidth;
    spec.row_height = kRowHeight;
    spec.below = false;
    const widgets::ModalOutcome outcome = show_modal(f, spec, rows.size(), [&](const widgets::ModalBody& body) {
        PickerView& view = f.memory<PickerView>(ImGui::GetID("view"));
        // Drops the scroll position of an earlier opening. The selection counts as already
        // followed, so the list opens at its first row.
        if (body.just_opened) view = {.top = 0, .followed_selection = pane.picker_selection};
        const bool hovered = ImGui::IsWindowHovered();
        const std::size_t shown = body.rows;
        const std::size_t top = first_shown_row(view, pane.picker_selection, rows.size(), shown,
                                                hovered ? ImGui::GetIO().MouseWheel : 0.0f);
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // Adds up the steps drawn below: 6 above the field, 22 for the field, 9 around the divider
        // (4 before, 5 after), the list, a gap of 2, 18 for the hint and 4 at the foot. A changed
        // step has to be changed in both places.
        const float height = 6 + 22 + 9 + body.list_height + 2 + 18 + 4;
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 12, origin.y + 6));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
        ImGui::SetNextItemWidth(490);
        // Once, as it opens: the keys of a pane the user moves to stay there.
        if (body.just_opened) f.focus_next_field();
        // The rows were built before this field runs, so what is typed now filters them from the
        // next frame on.
        widgets::input_text("##convo_query", pane.picker_query, 0, "Search conversations");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        const float line_y = origin.y + 6 + 22 + 4;
        d.AddLine(ImVec2(origin.x, line_y), ImVec2(origin.x + kWidth, line_y), kToastBorder());
        const float list_top = line_y + 5;
        ImFont* small = f.font(ui::FontFamily::Proportional, 11.5f);
        if (rows.empty()) {
            const std::string message = empty_picker_message(
                pane.picker_query, saved_elsewhere(agent::convo::latest_conversation_counts(core::request_repaint)));
            d.AddText(small, 11.5f, ImVec2(origin.x + 12, list_top + 7), kMuted(), message.c_str());
        }
        ImFont* title_font = f.font(ui::FontFamily::Proportional, 12);
        ImFont* when_font = f.font(ui::FontFamily::Proportional, 10.5f);
        // Only one page of rows is drawn; i stays the index into all rows, and i - top gives the
        // place on screen.
        for (std::size_t i = top; i < std::min(rows.size(), top + shown); ++i) {
            const float row_top = list_top + kRowHeight * static_cast<float>(i - top);
            ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top));
            // The rows share one button label, so the index keeps their ids apart.
            ImGui::PushID(static_cast<int>(i));
            const bool clicked = ImGui::InvisibleButton("convo_row", ImVec2(kWidth, kRowHeight));
            const bool row_hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            if (row_hovered || i == pane.picker_selection)
                d.AddRectFilled(ImVec2(origin.x, row_top), ImVec2(origin.x + kWidth, row_top + kRowHeight), kRowFill(), 4);
            d.AddText(small, 11, ImVec2(origin.x + 14, row_top + 7), kMuted(), "⏱");
            const std::string title(platform::first_chars(rows[i].title, kPickerTitleChars));
            d.AddText(title_font, 12, ImVec2(origin.x + 34, row_top + 7), kText(), title.c_str());
            // Measured so that the text can end 12 short of the right edge whatever its length.
            const ImVec2 when = f.text_extent(ui::FontFamily::Proportional, 10.5f, rows[i].when);
            d.AddText(when_font, 10.5f, ImVec2(origin.x + kWidth - 12 - when.x, row_top + 8), kMuted(),
                      rows[i].when.c_str());
            if (clicked) {
                // Must come before choose, which takes the row from the selection. Hovering alone
                // only tints a row and does not select it.
                pane.picker_selection = i;
                choose(pane, rows, f.modifiers().shift ? 1 : 0);
            }
        }
        const float hint_y = list_top + body.list_height + 2;
        const char* hint = rows.empty()
                               ? "esc to dismiss"
                               : "↵ continue in this pane   Shift+↵ open in split   ↑ ↓ to navigate   esc to dismiss";
        d.AddText(f.font(ui::FontFamily::Proportional, 9.5f), 9.5f, ImVec2(origin.x + 12, hint_y + 3), kMuted(), hint);
        // Everything above was placed by hand, so the cursor goes back and one item of the full
        // size covers it all.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y));
        ImGui::Dummy(ImVec2(kWidth, height));
    });
    // After a choice the flag is already cleared; this passes on a closing that the modal itself
    // reports.
    if (outcome.closed) pane.picker_open = false;
}

void show_pane_toast(ui::Frame& f, Pane& pane, const ui::Rect& input) {
    if (!pane.notice) return;
    // A steady clock is used, so setting the system time neither cuts the notice short nor
    // prolongs it.
    if (platform::steady_clock().now() - pane.notice->second >= kToastLife) {
        pane.notice.reset();
        return;
    }
    if (begin_bubble(f, "pane_toast" + std::to_string(pane.id), input))
        framed_text(f, pane.notice->first, kToastFill(), kToastBorder(), kText(), 11.5f);
    f.end_area();
    // Without input there may be no next frame, and the notice would stay. Asking for one every
    // 250 ms lets it go soon after its 4 seconds are over.
    f.request_repaint_after(std::chrono::milliseconds(250));
}

// The dropped name, then what it became: an argument, naming a file.
void show_drop_hint(ui::Frame& f, const Pane& pane, const ui::Rect& input) {
    if (!pane.drop_hint) return;
    if (begin_bubble(f, "drop_hint" + std::to_string(pane.id), input)) {
        constexpr float kName = 11.5f, kKind = 10.5f, kGap = 14, kPadX = 10, kPadY = 7;
        const std::string& name = pane.drop_hint->first;
        const ImVec2 name_size = f.text_extent(ui::FontFamily::Proportional, kName, name);
        const ImVec2 argument = f.text_extent(ui::FontFamily::Proportional, kKind, "Argument");
        const ImVec2 file = f.text_extent(ui::FontFamily::Proportional, kKind, "File");
        // The name and "Argument" share the first line in different sizes, so the taller one sets
        // its height and each is centred in it.
        const float row = std::max(name_size.y, argument.y);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Wide enough for the longer of the two lines: the name, the gap and "Argument" on the
        // first, "File" alone on the second.
        const ImVec2 end(at.x + 2 * kPadX + std::max(name_size.x + kGap + argument.x, file.x),
                         at.y + 2 * kPadY + row + file.y);
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(at, end, kPickerFill(), 6);
        d.AddRect(at, end, kPickerBorder(), 6);
        const float top = at.y + kPadY;
        d.AddText(f.font(ui::FontFamily::Proportional, kName), kName, ImVec2(at.x + kPadX, top + (row - name_size.y) / 2),
                  kText(), name.c_str());
        ImFont* kind = f.font(ui::FontFamily::Proportional, kKind);
        d.AddText(kind, kKind, ImVec2(at.x + kPadX + name_size.x + kGap, top + (row - argument.y) / 2), kMuted(),
                  "Argument");
        d.AddText(kind, kKind, ImVec2(at.x + kPadX, top + row), kMuted(), "File");
        ImGui::Dummy(ImVec2(end.x - at.x, end.y - at.y));
    }
    f.end_area();
}

} // namespace qov::pane::view
