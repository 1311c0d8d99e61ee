// app/src/tools/view/memory_view.cpp
#include "app/src/tools/view/memory_view.hpp"

#include <climits>
#include <cmath>
#include <string>

#include "app/src/agent/relay/session.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/text_helpers.hpp"
#include "imgui.h"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::tools::view {
namespace {

// Draws the agent memory tab anew each frame from a tools::MemoryTab and writes clicks straight
// back into it. draw_memory_tab opens a child region and draw_body fills it from the top down: the
// consent notice alone until tab.consent is set, otherwise the header, the status line, the search
// box and a scrolling child with the notes. Note rows start no job themselves; they leave one
// MemoryAction in a local of draw_notes, which hands it to tools::spawn_memory_action after its
// loop. The delete dialog comes last, outside the tab's child region, for as long as
// tab.delete_dialog_open is set.
const widgets::Themed kText = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kDim = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kSecondary = widgets::theme_pair(widgets::Token::text_row);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_highlight);
const widgets::Themed kControlFill = widgets::theme_pair(widgets::Token::fill_header_blue);
const widgets::Themed kBadgeBorder = widgets::theme_pair(widgets::Token::fill_hover_blue);
const widgets::Themed kSwitchOff = widgets::theme_pair(widgets::Token::switch_off_memory);
const widgets::Themed kSuccess = widgets::theme_pair(widgets::Token::success);
const widgets::Themed kDanger = widgets::theme_pair(widgets::Token::danger_ink);
const widgets::Themed kDialogFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kDialogBorder = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kNoteDim = widgets::theme_pair(widgets::Token::text_fine_print);

// Paints into the draw list without making an ImGui item or moving the cursor, so callers reserve
// the space first with a Dummy or a button. The end pointer is passed because a string_view need
// not end in a null.
void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text) {
    draw.AddText(f.font(ui::FontFamily::Proportional, size), size, at, ink, text.data(), text.data() + text.size());
}

// Takes half the measured height off the centre: a text 14 px high around y 100 starts at 93.
float centred_top(ui::Frame& f, float centre, float size, std::string_view text) {
    return centre - f.text_extent(ui::FontFamily::Proportional, size, text).y / 2;
}

// The button is the label's width plus 16 px, and the label is painted 8 px in, which leaves the
// same padding on both sides. Returns true in the frame the click completes, not while the mouse
// is held.
bool mem_button(ui::Frame& f, std::string_view label, ImU32 ink) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 11.5f, label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The left edge becomes part of the ID, so equal labels in one window stay apart as long as
    // they start at different x. The ID changes when the button moves sideways, so it has to stay
    // put between press and release for the click to count.
    const int left = static_cast<int>(std::clamp(at.x, static_cast<float>(INT_MIN), static_cast<float>(INT_MAX)));
    const bool clicked =
        ImGui::InvisibleButton(("mem_btn" + std::string(label) + std::to_string(left)).c_str(), ImVec2(extent.x + 16, 22));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(min, max, kHoverFill(), 5);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    text_at(f, draw, ImVec2(min.x + 8, (min.y + max.y - extent.y) / 2), 11.5f, ink, label);
    return clicked;
}

// Unlike text_at this submits a real item, so the cursor goes on to the next line. The indent is
// added to the current x, not measured from the window's edge.
void caption(ui::Frame& f, float indent, float size, ImU32 ink, std::string_view text) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    // The unformatted call prints the range as it is: a percent sign in a status message is not
    // read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void draw_consent_notice(ui::Frame& f, tools::MemoryTab& tab, float width) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14);
    // The group makes its lines start at the indented x; without it each new line would go back to
    // the window's left edge.
    ImGui::BeginGroup();
    // Takes 14 px off either side, so a 300 px tab leaves 272. The floor of 40 keeps the wrap
    // position to the right of the text's start in a very narrow panel.
    const float inner = std::max(40.0f, width - 28);
    caption(f, 0, 13, kText(), "Agent memory");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kDim());
    // The wrap position is an x within the window, not a width, hence the cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::TextUnformatted("Qualifying conversation summaries are processed by OpenAI to generate embeddings so the agent "
                           "can recall relevant context across sessions. Tool outputs (file reads, command results) are "
                           "never sent.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 10));
    if (mem_button(f, "Got it", kAccent())) {
        tools::record_memory_consent();
        // draw_body tests this flag at its start, so the header and notes replace the notice from
        // the next frame on.
        tab.consent = true;
    }
    ImGui::EndGroup();
}

// The click is handled before the painting, so the pill and its tooltip already show the new state
// in the frame of the click.
void draw_switch(ui::Frame& f, tools::MemoryTab& tab) {
    if (ImGui::InvisibleButton("mem_pill", ImVec2(34, 16))) {
        tab.memory_on = !tab.memory_on;
        // Raised by a click and not lowered anywhere in this view, so it tells a switch the user
        // has touched from one that merely holds its value.
        tab.memory_toggled = true;
    }
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        widgets::hover_text(tab.memory_on ? "Memory ON \u2014 this conversation recalls + saves notes"
                                 : "Memory OFF for this conversation");
    }
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Swaps the accent's alpha for 204, which is 80% of 255, and leaves its colour channels alone.
    const ImU32 on = (kAccent() & ~IM_COL32_A_MASK) | (204u << IM_COL32_A_SHIFT);
    draw.AddRectFilled(min, max, tab.memory_on ? on : kSwitchOff(), 8);
    const float cy = (min.y + max.y) / 2;
    // The knob's centre stands 8 px from the end it rests at: in a pill from x 0 to 34 that is 26
    // when on and 8 when off. With a radius of 6 in a height of 16, a rim of 2 px remains.
    draw.AddCircleFilled(ImVec2(tab.memory_on ? max.x - 8 : min.x + 8, cy), 6, IM_COL32_WHITE);
}

// The items differ in height, so each gets its own offset from `top`: the 16 px pill sits 3 down
// and the 22 px buttons 0, which puts both centres 11 below it. SameLine sets the cursor's y
// itself, so the y has to be set after it.
void draw_header(ui::Frame& f, tools::MemoryTab& tab) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
    ImGui::SetCursorPosY(top + 4);
    ImGui::TextColored(ImColor(kDim()), "SHARED NOTES");
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
    ImGui::SetCursorPosY(top + 3);
    draw_switch(f, tab);
    // The delete-all first, then the export, after the switch.
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(top);
    // Only opens the dialog; nothing is deleted until its own button confirms.
    if (mem_button(f, "Clear all", kDanger())) tab.delete_dialog_open = true;
    ImGui::SameLine(0, 8);
    ImGui::SetCursorPosY(top);
    if (mem_button(f, "Export", kDim())) tools::spawn_memory_export(tab);
}

// Returns the state the section is to have from now on, not whether it was clicked, and the caller
// stores it back. The chevron is painted from the state passed in, so on a click the contents
// change at once and the chevron one frame later.
bool section_header(ui::Frame& f, const std::string& title, std::size_t count, bool open, float width) {
    // The ID is built from the title without the count, so it stays the same when the number of
    // notes changes between press and release.
    const bool clicked = ImGui::InvisibleButton(("mem_sec" + title).c_str(), ImVec2(width, 24));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float cy = (min.y + max.y) / 2;
    const char* chevron = open ? "\u2304" : "\u203a";
    text_at(f, draw, ImVec2(min.x + 14, centred_top(f, cy, 11, chevron)), 11, kDim(), chevron);
    const std::string label = title + "  (" + std::to_string(count) + ")";
    text_at(f, draw, ImVec2(min.x + 30, centred_top(f, cy, 10.5f, label)), 10.5f, kDim(), label);
    return clicked ? !open : open;
}

void hint(ui::Frame& f, std::string_view text) {
    caption(f, 16, 11, kDim(), text);
    ImGui::Dummy(ImVec2(0, 4));
}

// The text cut with "…" so it ends before `right`.
std::string fitted(ui::Frame& f, float size, std::string_view text, float left, float right) {
    // fit_to_width receives no font, so the one the text will be painted in must be current while
    // it measures. Callers pass the same size here and to text_at, or the cut would miss `right`.
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    std::string out = widgets::fit_to_width(text, std::max(0.0f, right - left));
    ImGui::PopFont();
    return out;
}

// Room left between a row's text and what stands right-aligned after it.
constexpr float kTextGap = 8;

// The right-aligned meta is placed first, because its width decides where the note's text must
// stop. In a row from x 0 to 300 with a meta 60 wide, the meta starts at 228 and the text ends by
// 220. Without a meta the text may run to 288.
void draw_recalled(ui::Frame& f, const agent::turn::MemoryPreview& note, float width) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 26));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float cy = min.y + 13;
    float text_right = min.x + width - 12;
    if (const std::string meta = tools::recalled_note_meta(note); !meta.empty()) {
        const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 9.5f, meta);
        text_right -= extent.x + kTextGap;
        text_at(f, draw, ImVec2(min.x + width - 12 - extent.x, cy - extent.y / 2), 9.5f, kDim(), meta);
    }
    const std::string text = fitted(f, 11.5f, platform::ellipsize(note.text, 66), min.x + 16, text_right);
    text_at(f, draw, ImVec2(min.x + 16, centred_top(f, cy, 11.5f, text)), 11.5f, kSecondary(), text);
}

// Moves the cursor to centre a 20 px box on `centre` and leaves it after that box, so the caller
// has to put it back once its icons are done.
bool icon_button(ui::Frame& f, ImVec2 centre, std::string_view glyph, const std::string& id) {
    ImGui::SetCursorScreenPos(ImVec2(centre.x - 10, centre.y - 10));
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(20, 20));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (hovered) {
        draw.AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kControlFill(), 4);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 12, glyph);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), 12, hovered ? kText() : kDim(), glyph);
    return clicked;
}

void draw_note_row(ui::Frame& f, tools::MemoryTab& tab, std::size_t index, float width, std::optional<tools::MemoryAction>& chosen) {
    const tools::MemoryRow& row = tab.rows[index];
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 46);
    // Claims the row's space with an item that takes no clicks, so the icon buttons laid over it
    // later can receive the mouse.
    ImGui::Dummy(ImVec2(width, 46));
    // Held down on one of the row's icons, the icon is the active item: the
    // row must stay hovered, or the icon is not drawn when the click ends.
    const bool hovered =
        ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (hovered) draw.AddRectFilled(min, max, kHoverFill(), 5);
    if (row.pinned) text_at(f, draw, ImVec2(min.x + 12, centred_top(f, min.y + 14, 10, "\U0001F4CC")), 10, kAccent(), "\U0001F4CC");
    // Hovered, the icons take the row's right end (the left one's box starts 76 in).
    const float text_left = min.x + (row.pinned ? 30 : 14), text_right = hovered ? max.x - 76 - 4 : max.x - 12;
    const std::string preview = fitted(f, 12, platform::ellipsize(row.preview, 72), text_left, text_right);
    text_at(f, draw, ImVec2(text_left, centred_top(f, min.y + 14, 12, preview)), 12, kText(), preview);
    float x = min.x + 14;
    const float meta_y = max.y - 13;
    if (!row.kind.empty()) {
        const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 8.5f, row.kind);
        const ImVec2 badge_min(x, meta_y - 7), badge_max(x + extent.x + 10, meta_y + 7);
        draw.AddRectFilled(badge_min, badge_max, kControlFill(), 3);
        draw.AddRect(badge_min, badge_max, kBadgeBorder(), 3);
        text_at(f, draw, ImVec2(x + 5, meta_y - extent.y / 2), 8.5f, kDim(), row.kind);
        // Moves the meta text past the badge: a kind 40 px wide gives a badge from 14 to 64, x
        // becomes 70 and the text starts at 72. Without a kind it starts at 16.
        x = badge_max.x + 6;
    }
    const std::string meta = fitted(f, 10, row.author + (row.age.empty() ? "" : " \u00b7 " + row.age), x + 2, text_right);
    text_at(f, draw, ImVec2(x + 2, centred_top(f, meta_y, 10, meta)), 10, kDim(), meta);
    if (hovered) {
        const float cy = (min.y + max.y) / 2;
        // The index is the row's place in tab.rows, not among the shown ones, so the icon IDs stay
        // unique and do not shift when the search text changes.
        const std::string n = std::to_string(index);
        if (icon_button(f, ImVec2(max.x - 18, cy), row.pinned ? "\U0001F4CD" : "\U0001F4CC", "mem_pin" + n))
            chosen = tools::MemoryAction{tools::MemoryAction::Kind::Update, row.id, std::nullopt, !row.pinned};
        if (icon_button(f, ImVec2(max.x - 42, cy), "\U0001F5D1", "mem_del" + n))
            chosen = tools::MemoryAction{tools::MemoryAction::Kind::Delete, row.id, std::nullopt, std::nullopt};
        if (icon_button(f, ImVec2(max.x - 66, cy), "\u270E", "mem_edit_btn" + n)) {
            // There is one edit_id for the whole tab, so starting here drops an unsaved edit of
            // another note. The text comes from row.note, not from the shortened preview, and the
            // editor takes the row's place from the next frame.
            tab.edit_id = row.id;
            tab.edit_text = row.note;
        }
        // The last icon left the cursor beside the row's middle; it goes back to the bottom edge
        // so the next row does not start from there.
        ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    }
    ImGui::Dummy(ImVec2(width, 2));
}

void draw_edit_row(ui::Frame& f, tools::MemoryTab& tab, const tools::MemoryRow& row, float width, std::optional<tools::MemoryAction>& chosen) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    ImGui::BeginGroup();
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, 12));
    ImGui::PushStyleColor(ImGuiCol_Text, kText());
    // The note's id in the label ties the field's state, such as its caret, to the note and not to
    // its position in the list.
    ui::input_string_lines(("##mem_edit" + row.id).c_str(), nullptr, tab.edit_text, ImVec2(width - 24, 72), 0);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (mem_button(f, "Save", kAccent())) {
        chosen = tools::MemoryAction{tools::MemoryAction::Kind::Update, row.id, tab.edit_text, std::nullopt};
        // Closes the editor at once, without waiting for the update's result. edit_text keeps its
        // value and is overwritten when the next edit starts.
        tab.edit_id.reset();
    }
    ImGui::SameLine(0, 6);
    if (mem_button(f, "Cancel", kDim())) tab.edit_id.reset();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 4));
}

void draw_notes(ui::Frame& f, tools::MemoryTab& tab, float width) {
    // The returned state is stored before it is tested below, so a click folds or unfolds the
    // section in the same frame.
    tab.session_context_open =
        section_header(f, "ACTIVE SESSION CONTEXT", tab.recalled.size(), tab.session_context_open, width);
    if (tab.session_context_open) {
        if (tab.recalled.empty()) hint(f, "No memory recalled for the last turn.");
        for (const agent::turn::MemoryPreview& note : tab.recalled) draw_recalled(f, note, width);
        ImGui::Dummy(ImVec2(0, 6));
    }
    // Gives indices into tab.rows, not copies, so the rows can still be edited and acted on. It
    // runs even while the section is folded, because the header shows the number of matches.
    const std::vector<std::size_t> shown = tools::filter_memory_rows(platform::lower_unicode(tab.search), tab.rows);
    tab.all_notes_open = section_header(f, "ALL NOTES", shown.size(), tab.all_notes_open, width);
    if (!tab.all_notes_open) return;
    if (const std::optional<std::string_view> text = tools::memory_notes_hint(tab, shown.size())) hint(f, *text);
    // Holds one request per frame. It is started after the loop, so nothing the job's start does
    // to the tab can disturb the row references in use there.
    std::optional<tools::MemoryAction> chosen;
    for (std::size_t index : shown) {
        if (index >= tab.rows.size()) continue;
        // An empty edit_id equals no id, so without an edit under way the rows all take the plain
        // form.
        if (tab.edit_id == tab.rows[index].id) draw_edit_row(f, tab, tab.rows[index], width, chosen);
        else draw_note_row(f, tab, index, width, chosen);
    }
    if (chosen) tools::spawn_memory_action(tab, std::move(*chosen));
    ImGui::Dummy(ImVec2(0, 8));
}

void draw_delete_dialog(ui::Frame& f, tools::MemoryTab& tab) {
    // The backdrop comes before the dialog so that the dialog lies above it. Either way out closes
    // without deleting, and the early return skips the dialog for this frame. Escape is consumed
    // only if the backdrop did not already close it.
    if (widgets::show_anchored_area(f, "mem_delete_backdrop") || f.consume_key({}, ImGuiKey_Escape)) {
        tab.delete_dialog_open = false;
        return;
    }
    const ui::Rect screen = f.screen_rect();
    // Set while the card is drawn and acted on after end_area, so the area is closed before the
    // tab changes or a job starts.
    bool confirm = false, cancel = false;
    // The pivot (0.5, 0) anchors the dialog by the middle of its top edge: on a screen of 1000 by
    // 800 from the origin that point is (500, 240).
    if (f.begin_area(ui::area("mem_delete_dialog", ui::Layer::Foreground)
                         .at(ImVec2((screen.min.x + screen.max.x) / 2, screen.min.y + screen.height() * 0.3f), ImVec2(0.5f, 0)))) {
        widgets::card_behind(360, ImVec2(20, 16), 10, kDialogFill(), kDialogBorder(), [&] {
            ImGui::PushFont(f.font(ui::FontFamily::Bold, 14));
            ImGui::TextColored(ImColor(kText()), "Delete all my data?");
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 8));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
            ImGui::TextColored(ImColor(kDim()), "This permanently deletes all your saved memory notes on the server. "
                                                "Your saved conversations on this device are deleted too when the "
                                                "server asks for it; otherwise they stay.");
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 6));
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
            ImGui::TextColored(ImColor(kNoteDim()), "It does NOT delete your account, revoke your session, or remove shell "
                                                    "sessions you never submitted to the agent.");
            ImGui::PopFont();
            ImGui::PopTextWrapPos();
            ImGui::Dummy(ImVec2(0, 14));
            confirm = mem_button(f, "Delete everything", kDanger());
            ImGui::SameLine(0, 10);
            cancel = mem_button(f, "Cancel", kDim());
        });
    }
    f.end_area();
    if (confirm) {
        // Closed before the job starts, so the next frame offers no second press.
        tab.delete_dialog_open = false;
        tools::spawn_memory_clear(tab);
    } else if (cancel) {
        tab.delete_dialog_open = false;
    }
}

void draw_body(ui::Frame& f, tools::MemoryTab& tab, const ui::Rect& body, bool& focus_search, platform::SteadyTime now) {
    const float width = body.width();
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, body.min.y + 8));
    // Returning here also leaves focus_search set, so a request to focus the search box waits
    // until the box is drawn.
    if (!tab.consent) {
        draw_consent_notice(f, tab, width);
        return;
    }
    draw_header(f, tab);
    ImGui::Dummy(ImVec2(0, 8));
    // The pair's second part is the time its age is counted from. An expired status is not cleared
    // here, just no longer drawn.
    if (tab.status && now - tab.status->second <= tools::kMemoryStatusLife) {
        caption(f, 14, 10.5f, kSuccess(), tab.status->first);
        ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10);
    widgets::draw_tools_search_box(f, width - 20, "tools_mem_search", tab.search, "Search notes", focus_search);
    // The request is for one frame; left set, it would ask for the focus again in each one.
    focus_search = false;
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, ImGui::GetCursorScreenPos().y));
    // The list gets the height left below the search box. ImGui reads a child size of 0 or less as
    // relative to the remaining space, so both sides are kept at 1 or more.
    const ImVec2 size(std::max(1.0f, width), std::max(1.0f, body.max.y - ImGui::GetCursorScreenPos().y));
    if (ImGui::BeginChild("mem_body", size, false)) draw_notes(f, tab, std::max(1.0f, ImGui::GetContentRegionAvail().x));
    ImGui::EndChild();
}

} // namespace

void draw_memory_tab(ui::Frame& f, tools::MemoryTab& tab, const ui::Rect& body, bool& focus_search, platform::SteadyTime now) {
    ImGui::SetCursorScreenPos(body.min);
    // A region of its own, so lines start at the panel's left edge.
    if (ImGui::BeginChild("memory_tab", ImVec2(body.width(), body.height()), false, ImGuiWindowFlags_NoScrollbar))
        draw_body(f, tab, ui::Rect{ImGui::GetCursorScreenPos(), body.max}, focus_search, now);
    // ImGui needs this call whatever BeginChild returned, so it stands outside the condition.
    ImGui::EndChild();
    if (tab.delete_dialog_open) draw_delete_dialog(f, tab);
}

} // namespace qov::tools::view
