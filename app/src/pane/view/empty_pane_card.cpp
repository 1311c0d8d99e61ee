// app/src/pane/view/empty_pane_card.cpp
#include "app/src/pane/view/empty_pane_card.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/core/key_names.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/core/settings_store.hpp"
#include "platform/src/text.hpp"

namespace qov::pane::view {

namespace {

// Draws the welcome card with immediate-mode ImGui calls and turns a click on it into a
// QuickAction. draw_empty_pane_card pads down to the card's place, paints the surface, the heading
// and the optional summary, then adds the quick rows, the note and the switches while
// show_help_block is set. It only returns the chosen action; apply_quick_action is what changes
// the pane. Two things outlive a frame: the settings store, which the switches save a changed copy
// to, and a height kept per pane in the frame's memory, which one drawing measures and the next
// one uses for its layout.
const widgets::Themed kMainInk = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kSecondary = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kRule = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kCardFill = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kNoteInk = widgets::theme_pair(widgets::Token::text_note_faint);

constexpr float kInset = 28, kIconSize = 20, kCapGap = 3, kCapHeight = 17, kCapPad = 10, kCapMin = 18;
constexpr float kCapTextSize = 10.5f;
// The heading's gaps in a pane too low for the whole card.
constexpr float kTightGapScale = 0.35f;

struct QuickRow {
    std::vector<std::string_view> keys;
    std::string_view text;
    std::string_view hover;
    QuickAction action;
};

// Built once, on the first call. The views point at string literals, so they stay valid for the
// whole run, and the array's order is the order on the card.
const std::array<QuickRow, 4>& quick_rows() {
    static const std::array<QuickRow, 4> rows{{
        {{"ctrl", "↵"}, "start a new agent conversation", "Start a new agent conversation", QuickAction::NewAgentConversation},
        {{"/"}, "reopen a past conversation", "Search every saved conversation and continue one", QuickAction::ReopenConversation},
        {{"↑"}, "search your shell history and past prompts",
         "Insert a command from your shell history, or the opening prompt of a past conversation", QuickAction::SearchHistory},
        {{"shift", "ctrl", "+"}, "open code review", "Open the code review panel", QuickAction::CodeReview},
    }};
    return rows;
}

// The height is exact only while vertical item spacing is zero, as draw_empty_pane_card sets it;
// otherwise ImGui adds its own spacing after the item.
void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// Passes both ends of the text because a string_view need not be null-terminated. The text is left
// as ImGui's last item, so callers can read its rectangle or hover state straight afterwards.
void text_at(ui::Frame& f, ui::FontFamily family, float size, ImU32 colour, std::string_view text) {
    ImGui::PushFont(f.font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The same, wrapped at a word where it would pass the card's right inset.
void wrapped_text_at(ui::Frame& f, ui::FontFamily family, float size, ImU32 colour, std::string_view text,
                     float right) {
    // ImGui wants the wrap position relative to the window, while `right` is a screen position.
    // The floor of 40 past the cursor keeps some width in a very narrow pane: with the right end
    // at 100 and the cursor at 90, text wraps at 130.
    ImGui::PushTextWrapPos(std::max(right - ImGui::GetWindowPos().x, ImGui::GetCursorPosX() + 40));
    text_at(f, family, size, colour, text);
    ImGui::PopTextWrapPos();
}

// The right end of the card's text, `kInset` in from the area's right edge.
float text_right() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - kInset; }

// A terminal window: a rounded frame with a rule down its left side and
// two short lines of text.
void paint_terminal_icon(ImVec2 at, ImU32 ink) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // Centres a 15 by 17 frame in the 20-pixel icon square, so it starts 2.5 in and 1.5 down.
    const ImVec2 min(at.x + (kIconSize - 15) / 2, at.y + (kIconSize - 17) / 2), max(min.x + 15, min.y + 17);
    d.AddRect(min, max, ink, 2, 0, 1.5f);
    d.AddLine(ImVec2(min.x + 4, min.y), ImVec2(min.x + 4, max.y), ink, 1.5f);
    d.AddLine(ImVec2(min.x + 7, min.y + 5), ImVec2(min.x + 12, min.y + 5), ink, 1.1f);
    d.AddLine(ImVec2(min.x + 7, min.y + 9), ImVec2(min.x + 12, min.y + 9), ink, 1.1f);
}

// Each cap is as wide as its label plus kCapPad, but at least kCapMin: a label 6 wide gives 18,
// one 20 wide gives 30. A kCapGap follows every cap, the last included, so two caps of 18 measure
// 42 and quick_row takes one gap off to find their right edge at 39.
float key_caps_width(ui::Frame& f, const std::vector<std::string_view>& keys) {
    float width = 0;
    for (std::string_view key : keys)
        width += std::max(f.text_extent(ui::FontFamily::Proportional, kCapTextSize, core::key_display_name(key)).x + kCapPad,
                          kCapMin) + kCapGap;
    return width;
}

// One quick action row; its code when the focused pane's row was clicked.
std::optional<QuickAction> quick_row(ui::Frame& f, const QuickRow& row, bool focused) {
    // An empty item serves as the left inset; its height also keeps the row at least as tall as a
    // key cap.
    ImGui::Dummy(ImVec2(kInset, kCapHeight));
    ImGui::SameLine(0, 0);
    const float caps = key_caps_width(f, row.keys);
    const float left = ImGui::GetCursorScreenPos().x;
    widgets::paint_key_caps(f, row.keys, left + caps - kCapGap);
    // Must be read before the next item is submitted, since ImGui remembers only the last item's
    // rectangle.
    const ui::Rect caps_rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImGui::SameLine(0, kCapGap + 6);
    wrapped_text_at(f, ui::FontFamily::Proportional, 12.5f, kSecondary(), row.text, text_right());
    const ui::Rect text_rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    space(5 - ImGui::GetStyle().ItemSpacing.y);
    // An unfocused pane's row stops here, before a hover area exists, so it shows no tooltip or
    // hand and can't be chosen.
    if (!focused) return std::nullopt;
    // Caps and text go in as two rectangles, so the row answers over both, including the lines a
    // narrow pane wraps the text onto.
    const widgets::RowTooltipResponse hit = widgets::row_tooltip_area(f, {caps_rect, text_rect}, row.hover);
    if (hit.hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    return hit.clicked ? std::optional(row.action) : std::nullopt;
}

// Each change copies the whole settings record, alters one field and saves the copy, so the other
// settings keep their values.
void draw_switches(ui::Frame& f) {
    // Holding the shared pointer keeps this snapshot alive until the function returns, even if a
    // save replaces the current one.
    const std::shared_ptr<const records::QovSettings> settings = core::current_settings();
    ImGui::Dummy(ImVec2(kInset, 0));
    ImGui::SameLine(0, 0);
    bool autodetect = settings->autodetect_shell_in_agent;
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kSecondary());
    // The box and its label as one control whose label wraps in a narrow pane.
    const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
    const ImVec2 box_at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    bool toggled = ImGui::Checkbox("##zero_autodetect", &autodetect);
    ImGui::SameLine(0, gap);
    // Moves the label down by the checkbox's frame padding, so its first line sits level with the
    // box.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, box_at.y + ImGui::GetStyle().FramePadding.y));
    ImGui::PushTextWrapPos(std::max(text_right() - ImGui::GetWindowPos().x, ImGui::GetCursorPosX() + 40));
    constexpr std::string_view kAutodetect = "autodetect agent prompts in terminal sessions";
    ImGui::TextUnformatted(kAutodetect.data(), kAutodetect.data() + kAutodetect.size());
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // Handles a click on the label, which is plain text and never a hovered ImGui item itself.
    // Over the box the last test fails and Checkbox does the work; without that test, a click on
    // the box would flip the setting here on the press and flip it back on the release.
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsAnyItemHovered()) {
        autodetect = !autodetect;
        toggled = true;
    }
    if (toggled) {
        records::QovSettings changed = *settings;
        changed.autodetect_shell_in_agent = autodetect;
        core::save_settings(changed);
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Beside the switch when it fits, else on a row of its own under it.
    const float after = ImGui::GetItemRectMax().x + 24;
    if (after + f.text_extent(ui::FontFamily::Proportional, 11, "Don't show again").x <= text_right()) {
        ImGui::SameLine(0, 24);
    } else {
        space(6);
        ImGui::Dummy(ImVec2(kInset, 0));
        ImGui::SameLine(0, 0);
    }
    text_at(f, ui::FontFamily::Proportional, 11, kSecondary(), "Don't show again");
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // Reads the settings again instead of copying the snapshot from the top, which may predate
        // the save just above.
        records::QovSettings changed = *core::current_settings();
        changed.show_help_block = false;
        core::save_settings(changed);
    }
}

} // namespace

std::optional<QuickAction> draw_empty_pane_card(ui::Frame& f, std::uint64_t pane_id, bool focused,
                                                const std::optional<std::string>& summary) {
    // Keeps the ids of two panes' cards apart, including the one under which the measured growth
    // is stored.
    ImGui::PushID(("zero_hint_" + std::to_string(pane_id)).c_str());
    // With no vertical spacing, the heights given to space() add up exactly, which the measurement
    // at the end relies on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Its rows wrap in a narrow pane: the card grows by what its last
    // drawing measured beyond the full card's height, and where even that
    // is more than the pane has, its three widest gaps narrow.
    float& grown = f.memory<float>(ImGui::GetID("grown"));
    const float full = summary ? kEmptyCardHeightWithSummary : kEmptyCardHeight;
    // Were the full height 300 and the growth 20, a pane 315 high would be tight, as 321 is more
    // than 315.
    const bool tight = full + grown + 1 > avail.y;
    const float gap_scale = tight ? kTightGapScale : 1;
    // Taking the growth off the space above makes the card grow upwards, its bottom staying in
    // place; at zero it can rise no further.
    ImGui::Dummy(ImVec2(avail.x, std::max(0.0f, empty_card_top_space(avail.y, summary.has_value()) - grown)));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The fill runs to the window's bottom edge rather than to the measured content, so no bare
    // strip shows beneath the card.
    const ImVec2 bottom(top.x + avail.x, ImGui::GetWindowPos().y + ImGui::GetWindowSize().y);
    d.AddRectFilled(top, bottom, kCardFill());
    d.AddRectFilled(top, ImVec2(bottom.x, top.y + 1), kRule());
    // One pixel for the rule just drawn, then the first of the three scaled gaps: 29 in all, or
    // 10.8 when tight.
    space(1 + 28 * gap_scale);

    ImGui::Dummy(ImVec2(kInset, kIconSize));
    ImGui::SameLine(0, 0);
    paint_terminal_icon(ImGui::GetCursorScreenPos(), kMainInk());
    ImGui::Dummy(ImVec2(kIconSize, kIconSize));
    ImGui::SameLine(0, 8);
    wrapped_text_at(f, ui::FontFamily::Proportional, 20, kMainInk(), "New terminal session", text_right());
    space(22 * gap_scale);
    if (summary) {
        ImGui::Dummy(ImVec2(kInset, 0));
        ImGui::SameLine(0, 0);
        // Wrapped at a word, so a narrow pane reads it whole.
        wrapped_text_at(f, ui::FontFamily::Proportional, 12, kSecondary(), *summary, text_right());
        space(8);
    }
    std::optional<QuickAction> chosen;
    if (core::current_settings()->show_help_block) {
        // quick_row runs before `chosen` is tested, so the remaining rows are still drawn after a
        // click and the first one clicked wins.
        for (const QuickRow& row : quick_rows())
            if (std::optional<QuickAction> clicked = quick_row(f, row, focused); clicked && !chosen) chosen = clicked;
        space(8);
        ImGui::Dummy(ImVec2(kInset, 0));
        ImGui::SameLine(0, 0);
        wrapped_text_at(f, ui::FontFamily::Proportional, 11.5f, kNoteInk(),
                        "Terminal output isn't saved between launches — agent conversations are.", text_right());
        space(8);
        draw_switches(f);
        space(26 * gap_scale);
    }
    // Measured as with the gaps at their full size.
    const float measured = ImGui::GetCursorScreenPos().y - top.y + (28 + 22 + 26) * (1 - gap_scale);
    // Without the quick actions the card keeps the full card's place.
    const float now_grown = core::current_settings()->show_help_block ? std::max(0.0f, measured - full) : grown;
    // This frame was laid out with the old growth, so a real change needs another frame. The
    // half-pixel threshold keeps rounding from asking for repaints without end.
    if (std::abs(now_grown - grown) > 0.5f) f.request_repaint();
    grown = now_grown;
    ImGui::PopStyleVar();
    ImGui::PopID();
    return chosen;
}

void apply_quick_action(Pane& pane, QuickAction action, const history::CommandHistory& commands) {
    switch (action) {
    case QuickAction::NewAgentConversation: {
        // Empties the prompt even when it holds only blanks. Trimming just decides whether there
        // is any text to send: "  fix it " reaches the agent with its spaces, while "   " starts
        // one with no text.
        std::string text = std::exchange(pane.prompt, std::string());
        start_agent_in_pane(pane, platform::trim_unicode(text).empty() ? std::nullopt : std::optional(std::move(text)));
        break;
    }
    case QuickAction::SearchHistory: open_pane_history_picker(pane, commands); break;
    case QuickAction::CodeReview:
        pane.review_request = true;
        pane.focus_prompt = true;
        break;
    case QuickAction::ReopenConversation:
        // Clears the last search and goes back to the first row, so the picker opens afresh.
        pane.picker_open = true;
        pane.picker_query.clear();
        pane.picker_selection = 0;
        break;
    }
}

} // namespace qov::pane::view
