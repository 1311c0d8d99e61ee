// app/src/tools/view/conversations_view.cpp
#include "app/src/tools/view/conversations_view.hpp"

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/core/background.hpp"
#include "app/src/pane/conversation_rows.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "imgui.h"

namespace qov::tools::view {
namespace {

using tools::ToolsAction;
using pane::ConversationPickerRow;
using pane::conversation_picker_rows;

// Draws the list of saved conversations anew each frame and hands back at most one action, which
// the caller has to carry out. draw_conversations_tab opens the region, draw_body stacks the
// search box, the new-conversation row and the scrolling list, and draw_row or draw_empty_state
// reports what was clicked. The search text and the focus flag belong to the caller and are
// changed in place. The colours below are looked up by a call, as in kText(), at the moment of
// painting.
const widgets::Themed kText = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kDim = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kTitle = widgets::theme_pair(widgets::Token::text_row);
const widgets::Themed kHighlight = widgets::theme_pair(widgets::Token::fill_highlight);
const widgets::Themed kSplitHover = widgets::theme_pair(widgets::Token::fill_hover_blue);
const widgets::Themed kSplitFill = widgets::theme_pair(widgets::Token::fill_selected);
const widgets::Themed kLink = widgets::theme_pair(widgets::Token::accent);

constexpr float kRowHeight = 30;

// The end pointer is passed along, so the view needs no terminating NUL. Font and size are
// explicit, so the font pushed at the time plays no part.
void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text) {
    draw.AddText(f.font(ui::FontFamily::Proportional, size), size, at, ink, text.data(), text.data() + text.size());
}

bool new_conversation_row(ui::Frame& f, float width) {
    // The invisible button comes first: it takes the click and fixes the rectangle that the
    // background and the texts are then painted into.
    const bool clicked = ImGui::InvisibleButton("tools_new_conv", ImVec2(width, kRowHeight));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(min, max, kHighlight());
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    const float cy = (min.y + max.y) / 2;
    // The text's top is set 0.6 of its size above the row's middle, here 8.4 for size 14, instead
    // of measuring the text.
    text_at(f, draw, ImVec2(min.x + 14, cy - 14 * 0.6f), 14, kText(), "+");
    text_at(f, draw, ImVec2(min.x + 30, cy - 12.5f * 0.6f), 12.5f, kText(), "New conversation");
    return clicked;
}

std::optional<ToolsAction> draw_row(ui::Frame& f, const ConversationPickerRow& row, std::size_t i, float width) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kRowHeight);
    const float cy = (min.y + max.y) / 2;
    // The Split area is 52 by 18 and ends 8 before the row's right edge: in a row 300 wide it runs
    // from 240 to 292.
    const ImVec2 split_min(max.x - 8 - 52, cy - 9), split_max(max.x - 8, cy + 9);
    const bool row_clicked = ImGui::InvisibleButton(("conv_row" + std::to_string(i)).c_str(), ImVec2(width, kRowHeight));
    const bool row_hovered = ImGui::IsItemHovered();
    ImGui::SetCursorScreenPos(split_min);
    const bool split_clicked = ImGui::InvisibleButton(("conv_split" + std::to_string(i)).c_str(), ImVec2(52, 18));
    const bool split_hovered = ImGui::IsItemHovered();
    // The button above moved the layout cursor, so it is put at the row's bottom left, where the
    // next row begins.
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    // Tested on the rectangle alone, whichever item owns the pointer, so that a click in this area
    // is not taken as one on the row.
    const bool in_split = ImGui::IsMouseHoveringRect(split_min, split_max, false) && ImGui::IsWindowHovered();
    const bool highlighted = row_hovered || split_hovered || in_split;
    if (highlighted) f.set_cursor(ui::CursorIcon::PointingHand);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (highlighted) draw.AddRectFilled(min, max, kHighlight());
    draw.AddRect(ImVec2(min.x + 14.5f, cy - 4.5f), ImVec2(min.x + 25.5f, cy + 2.5f), kDim(), 2);
    const ImVec2 age = f.text_extent(ui::FontFamily::Proportional, 10, row.when);
    // The title has to end before this x. It is the Split area's edge on a highlighted row and the
    // start of the age text on the others.
    float right = split_min.x;
    if (!highlighted) {
        right = max.x - 12 - age.x;
        text_at(f, draw, ImVec2(right, cy - age.y / 2), 10, kDim(), row.when);
    }
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    // At width 300 a highlighted row leaves the title 240 - 8 - 36 = 196. The clamp keeps a very
    // narrow panel from asking for a negative width.
    const std::string title = widgets::fit_to_width(row.title, std::max(0.0f, right - 8 - (min.x + 36)));
    ImGui::PopFont();
    text_at(f, draw, ImVec2(min.x + 36, cy - 12 * 0.6f), 12, kTitle(), title);
    if (highlighted) {
        draw.AddRectFilled(split_min, split_max, split_hovered ? kSplitHover() : kSplitFill(), 4);
        const ImU32 ink = split_hovered ? kText() : kDim();
        const ImVec2 box(split_min.x + 6, cy - 5);
        draw.AddRect(box, ImVec2(box.x + 10, box.y + 10), ink, 1.5f);
        draw.AddLine(ImVec2(box.x + 5, box.y + 1), ImVec2(box.x + 5, box.y + 9), ink);
        text_at(f, draw, ImVec2(box.x + 14, cy - 10 * 0.6f), 10, ink, "Split");
        if (split_hovered) widgets::paint_tooltip_above(f, ui::Rect{split_min, split_max}, "Open beside the current conversation");
    }
    if (split_clicked) return ToolsAction{ToolsAction::Kind::SplitConversation, row.path.string(), {}, 0};
    // Leaving out the Split area keeps one click from opening the conversation in place when the
    // pointer was on the button.
    if (row_clicked && !in_split) return ToolsAction{ToolsAction::Kind::OpenConversation, row.path.string(), {}, 0};
    return std::nullopt;
}

std::optional<ToolsAction> draw_empty_state(ui::Frame& f, bool searching) {
    std::string line = "No conversations match that search";
    const std::optional<std::string> account = agent::convo::current_account_id();
    const agent::convo::ConversationCounts counts = agent::convo::latest_conversation_counts(core::request_repaint);
    // Without a search the line tells the stored counts, and the fixed text stands in when the
    // summary has nothing to say.
    if (!searching) line = agent::convo::conversation_counts_summary(counts, account.has_value()).value_or("No conversations yet");
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    // The line goes through "%s", so a percent sign in it is printed and not read as a format.
    ImGui::TextColored(ImColor(kDim()), "%s", line.c_str());
    std::optional<ToolsAction> result;
    // The offer needs an account to move into and at least one signed-out conversation. It stays
    // hidden during a search, where an empty list says nothing about what is stored.
    if (!searching && account && counts.signed_out > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14);
        ImGui::TextColored(ImColor(kLink()), "Move the signed-out conversations into this account \u2192");
        if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
        // Plain text is no button, so the click is read from the item itself and counts on the
        // press.
        if (ImGui::IsItemClicked()) result = ToolsAction{ToolsAction::Kind::OfferAdoption, {}, {}, 0};
    }
    ImGui::PopFont();
    return result;
}

std::optional<ToolsAction> draw_body(ui::Frame& f, std::string& search, bool& focus_search, const ui::Rect& body) {
    std::optional<ToolsAction> result;
    const float width = body.width();
    ImGui::SetCursorScreenPos(ImVec2(body.min.x + 10, body.min.y + 8));
    widgets::draw_tools_search_box(f, width - 20, "tools_conv_search", search, "Search", focus_search);
    // The request is good for one frame. Left set, it would pull the focus back to the search box
    // on each draw.
    focus_search = false;
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, ImGui::GetCursorScreenPos().y));
    if (new_conversation_row(f, width)) result = ToolsAction{ToolsAction::Kind::NewConversation, {}, {}, 0};
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
    ImGui::TextColored(ImColor(kDim()), "PAST");
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 6));
    // The rows are built after the search box has been drawn, so a letter typed in this frame
    // already filters them.
    const std::vector<ConversationPickerRow> rows =
        conversation_picker_rows(agent::convo::list_conversations(), search, std::chrono::system_clock::now());
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, ImGui::GetCursorScreenPos().y));
    // ImGui reads a child size of zero or less as relative to the space left, so the clamp to 1
    // keeps the size literal in a tiny panel.
    const ImVec2 size(std::max(1.0f, width), std::max(1.0f, body.max.y - ImGui::GetCursorScreenPos().y));
    if (ImGui::BeginChild("conv_rows", size, false)) {
        // Measured inside the child, so a visible scrollbar is already taken off and the Split
        // buttons do not end up under it.
        const float inner = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        if (rows.empty()) {
            if (std::optional<ToolsAction> empty = draw_empty_state(f, !search.empty())) result = std::move(empty);
        }
        // The rows overwrite an earlier result, so at most one action leaves the frame.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (std::optional<ToolsAction> chosen = draw_row(f, rows[i], i, inner)) result = std::move(chosen);
        ImGui::Dummy(ImVec2(inner, 8));
    }
    // EndChild has to follow BeginChild even when that returned false, so it stands outside the
    // if.
    ImGui::EndChild();
    return result;
}

} // namespace

std::optional<ToolsAction> draw_conversations_tab(ui::Frame& f, std::string& search, bool& focus_search,
                                                  const ui::Rect& body) {
    std::optional<ToolsAction> result;
    ImGui::SetCursorScreenPos(body.min);
    // A region of its own, so lines start at the panel's left edge.
    if (ImGui::BeginChild("conversations_tab", ImVec2(body.width(), body.height()), false, ImGuiWindowFlags_NoScrollbar))
        result = draw_body(f, search, focus_search, ui::Rect{ImGui::GetCursorScreenPos(), body.max});
    ImGui::EndChild();
    return result;
}

} // namespace qov::tools::view
