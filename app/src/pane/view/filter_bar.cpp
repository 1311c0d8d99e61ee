// app/src/pane/view/filter_bar.cpp
#include "app/src/pane/view/filter_bar.hpp"

#include <algorithm>
#include <string>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/settings_store.hpp"
#include "imgui_internal.h"

namespace qov::pane::view {
namespace {

// Draws a block's filter bar against its right edge and edits the BlockFilter in place. The widths
// are measured first, so the background can go beneath the controls, which are then placed from
// left to right at explicit positions. Handing over the keyboard takes several frames: a focus
// request becomes a frame deadline in the frame's memory, and until the field is active or the
// deadline passes, typed text is added straight to the query. The return value only reports that
// Escape was pressed; closing the bar is left to the caller.
const widgets::Themed kBarFill = widgets::theme_pair(widgets::Token::surface_block);
const widgets::Themed kBarBorder = widgets::theme_pair(widgets::Token::border_block);
const widgets::Themed kQueryInk = widgets::theme_pair(widgets::Token::text_block);
const widgets::Themed kMutedInk = widgets::theme_pair(widgets::Token::text_block_muted);

constexpr float kQueryWidth = 160, kNarrowestQuery = 40;
constexpr float kSmallMono = 11;
constexpr float kClearBox = 20, kClearCross = 11;
constexpr float kMarginX = 6, kMarginY = 3;
constexpr float kGap = 4;
// A focus request is honoured within a frame or two; past this the field
// stops collecting typed-ahead keys.
constexpr std::uint64_t kFocusFrames = 4;

// ".*" and "Aa": text buttons without a frame; true when clicked.
bool toggle_button(ui::Frame& f, const char* label, const char* id, bool on, ImU32 accent, const char* tooltip,
                   ImVec2 at, float height) {
    // Only reports the click; the caller flips the flag, so the new colour shows on the next
    // frame. The 4 pixels added to the label's width must match those in case_w and regex_w, or
    // the controls after it would be misplaced.
    ImGui::SetCursorScreenPos(at);
    const ImVec2 size = f.text_extent(ui::FontFamily::Monospace, kSmallMono, label);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(size.x + 4, height));
    ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Monospace, kSmallMono), kSmallMono,
                                        ImVec2(at.x + 2, at.y + (height - size.y) / 2), on ? accent : kMutedInk(),
                                        label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// Keys typed between the focus request and the field taking the keyboard
// (a frame later) go into the query rather than being lost.
void keep_typed_ahead(ui::Frame& f, std::string& query) {
    // The text has to be copied before consume_text is called.
    for (const ui::InputEvent& e : f.events())
        if (e.kind == ui::InputEvent::Kind::Text) query += e.text;
    f.consume_text();
}

// A field that takes the keyboard after typed-ahead text keeps its caret at
// the end instead of selecting (and so replacing) that text.
void put_caret_at_end(ImGuiID field) {
    // The state is null unless this field is the one being edited, and then nothing happens.
    // Length and cursor both count characters, not bytes, so "é" counts as one.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(field)) {
        state->Stb.cursor = state->CurLenW;
        state->ClearSelection();
    }
}

} // namespace

bool block_filter_frame(ui::Frame& f, block_filter::BlockFilter& filter, std::uint64_t count, ImU32 accent,
                        std::uint64_t block_id, float left, float right) {
    const float mono = widgets::clamped_font_base(core::current_settings()->font_size) - 1;
    const std::string count_text = std::to_string(count);
    const float case_w = f.text_extent(ui::FontFamily::Monospace, kSmallMono, "Aa").x + 4;
    const float regex_w = f.text_extent(ui::FontFamily::Monospace, kSmallMono, ".*").x + 4;
    const float count_w = f.text_extent(ui::FontFamily::Monospace, kSmallMono, count_text).x;
    // Has to agree with the steps of `x` below: both toggles, 5 for the divider, the clear box and
    // the count, each followed by a gap, hence five gaps. A control added below must be counted
    // here too.
    const float controls = case_w + regex_w + 5 + kClearBox + count_w + kGap * 5;
    // A narrow card narrows the query field rather than cutting the bar at its left.
    const float query_w = std::clamp(right - left - controls - 2 * kMarginX, kNarrowestQuery, kQueryWidth);
    const float inner = controls + query_w;
    const float height = std::max(mono + 4, kClearBox);
    const ImVec2 top_left(right - inner - 2 * kMarginX, ImGui::GetCursorScreenPos().y);
    const ImVec2 bottom_right(right, top_left.y + height + 2 * kMarginY);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(top_left, bottom_right, kBarFill(), 5);
    draw.AddRect(top_left, bottom_right, kBarBorder(), 5, 0, 1.0f);

    // Added to each widget id, so the bars of several blocks in one window don't share their
    // clicks or focus.
    const std::string id = std::to_string(block_id);
    float x = top_left.x + kMarginX;
    const float y = top_left.y + kMarginY;
    if (toggle_button(f, "Aa", ("match_case" + id).c_str(), filter.match_case, accent, "Match case", ImVec2(x, y), height))
        filter.match_case = !filter.match_case;
    x += case_w + kGap;
    if (toggle_button(f, ".*", ("regex" + id).c_str(), filter.regex, accent, "Match using a regular expression",
                      ImVec2(x, y), height))
        filter.regex = !filter.regex;
    x += regex_w + kGap;
    draw.AddLine(ImVec2(x + 2, y + 2), ImVec2(x + 2, y + height - 2), kBarBorder(), 1.0f);
    x += 5 + kGap;
    ImGui::SetCursorScreenPos(ImVec2(x, y + (height - kClearBox) / 2));
    // Empties only the query; both toggles keep their state.
    if (widgets::close_button(f, "clear_filter" + id, kClearBox, kClearCross)) filter.query.clear();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear filter");
    x += kClearBox + kGap;
    const ImVec2 count_size = f.text_extent(ui::FontFamily::Monospace, kSmallMono, count_text);
    draw.AddText(f.font(ui::FontFamily::Monospace, kSmallMono), kSmallMono, ImVec2(x, y + (height - count_size.y) / 2),
                 kMutedInk(), count_text.c_str());
    x += count_w + kGap;

    const std::string field = "##block_filter" + id;
    const ImGuiID field_id = ImGui::GetID(field.c_str());
    // Read before the field is drawn, because Escape can deactivate the field during this very
    // frame.
    const bool focused_before = ImGui::GetActiveID() == field_id;
    // The frame up to which the field is still being given the keyboard.
    std::uint64_t& awaiting_until = f.memory<std::uint64_t>(field_id);
    // A request at frame 100 lasts through frame 104 unless the field becomes active sooner.
    if (filter.focus_requested) awaiting_until = f.frame_nr() + kFocusFrames;
    filter.focus_requested = false;
    // Once the field is active it takes its own text. Collecting any longer would go on diverting
    // keys from it to the end of the query, wherever the caret is.
    if (focused_before) awaiting_until = 0;
    if (f.frame_nr() <= awaiting_until) {
        // Must come before input_text, so the field opens with the typed-ahead text already in its
        // query.
        keep_typed_ahead(f, filter.query);
        f.focus_next_field();
    }
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, mono));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleColor(ImGuiCol_Text, kQueryInk());
    // Centres the query vertically: a bar height of 20 and a font size of 12 give 4 above and
    // below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, (height - mono) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::SetNextItemWidth(query_w);
    widgets::input_text(field.c_str(), filter.query, 0, "Filter...");
    // This and the two tests after it ask about ImGui's last item, so nothing may be submitted
    // between them and the field.
    const bool focused_now = ImGui::IsItemActive();
    if (ImGui::IsItemActivated()) put_caret_at_end(field_id);
    const bool lost_focus = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();

    // Leaves the cursor below the bar, where the caller's layout goes on. The empty item makes
    // ImGui count the moved position in the content size.
    ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom_right.y));
    ImGui::Dummy(ImVec2(0, 0));
    // The field gives up the keyboard on Escape, so by now it may no longer be active; having been
    // active before, or losing focus in this frame, counts as well. Escape pressed while the field
    // was not in use returns false, and a held key counts once.
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) && (focused_before || focused_now || lost_focus);
}

} // namespace qov::pane::view
