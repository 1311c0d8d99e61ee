// app/src/palette/view/palette_view.cpp
#include "app/src/palette/view/palette_view.hpp"

#include <algorithm>
#include <string>

#include "app/src/palette/palette_commands.hpp"
#include "app/src/core/key_names.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "platform/src/text.hpp"

namespace qov::palette::view {

namespace {

using palette::PaletteItem;
using palette::PaletteItemKind;

// Draws the open palette and turns keys and clicks into at most one choice per frame. Each frame
// ranks the state afresh, moves the selection, notes an Enter, then paints the search field,
// category chips, result rows and key hints from top to bottom. The rows report a click upwards as
// an item, which becomes a choice at the end and closes the palette. The search field edits the
// query after the ranking, so rows can lag one frame behind the text. Everything works on the
// caller's PaletteState.
const widgets::Themed kFill = widgets::theme_pair(widgets::Token::surface_palette);
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kAccentSoft = widgets::theme_pair(widgets::Token::accent_soft);
const widgets::Themed kAccentEdge = widgets::theme_pair(widgets::Token::accent_edge);
const widgets::Themed kText = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kLine = widgets::theme_pair(widgets::Token::ring);
const widgets::Themed kCapFill = widgets::theme_pair(widgets::Token::fill_neutral);
const widgets::Themed kCapBorder = widgets::theme_pair(widgets::Token::border_strong);
const widgets::Themed kCapText = widgets::theme_pair(widgets::Token::text_on_neutral);
const widgets::Themed kChipText = widgets::theme_pair(widgets::Token::text_chip);
const widgets::Themed kChipBorder = widgets::theme_pair(widgets::Token::border_chip);

// Eight rows take 296 and fit; nine would take 333, so from there on the list scrolls.
constexpr float kRowHeight = 37, kResultsMaxHeight = 310;

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }
// An exact vertical space, since draw_palette sets the item spacing to zero around the body.
void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void line() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + kPaletteWidth, at.y), kLine());
    // Drawing on the draw list does not move the layout cursor, so the dummy reserves the line's
    // one pixel.
    ImGui::Dummy(ImVec2(kPaletteWidth, 1));
}

// Clicked, or the primary button pressed while hovered.
bool picked() { return ImGui::IsItemClicked(ImGuiMouseButton_Left) || (ImGui::IsItemHovered() && ImGui::IsMouseClicked(0)); }

// The text at `at` with the characters that match the query in the accent
// and the rest muted; all in the text colour without a query. Cut at `right`.
void highlight_matches(ui::Frame& f, ImDrawList& d, ImVec2 at, std::string_view text, std::string_view query, float right) {
    ImFont* font = f.font(ui::FontFamily::Proportional, 14);
    const float size = 14;
    // Long titles are cut here so they do not run into the key caps or subtitle at the right. The
    // extra 4 above and below leaves room for tall glyphs.
    d.PushClipRect(ImVec2(at.x, at.y - 4), ImVec2(right, at.y + size + 4), true);
    if (platform::trim_unicode(query).empty()) {
        d.AddText(font, size, at, kText(), text.data(), text.data() + text.size());
    } else {
        // The query may have changed since the rows were ranked, so a listed row can fail to match
        // here. It is then drawn all muted until the next frame.
        const std::optional<palette::FuzzyMatch> match = palette::fuzzy_match(text, query);
        // The positions are ascending byte offsets, so one index moving along with the text is
        // enough to find them.
        std::size_t next_match = 0;
        float x = at.x;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t end = platform::next_utf8_char(text, i);
            const bool hit = match && next_match < match->positions.size() && match->positions[next_match] == i;
            if (hit) ++next_match;
            d.AddText(font, size, ImVec2(x, at.y), hit ? kAccent() : kMuted(), text.data() + i, text.data() + end);
            // Each character is drawn on its own to get its colour, so the pen advances by the
            // measured width.
            x += font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + i, text.data() + end).x;
            i = end;
        }
    }
    d.PopClipRect();
}

// The row's background and pick; `body` paints its content at the row's
// top-left corner, as wide as the list leaves beside its scroll bar.
template <class Body> bool palette_row(std::size_t index, bool selected, bool scroll, Body&& body) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The id comes from the place in the list, which keeps it distinct for each row drawn in a
    // frame.
    ImGui::InvisibleButton(("palette_row" + std::to_string(index)).c_str(), ImVec2(width, kRowHeight));
    // Has to follow the button directly, as it asks about the last item submitted.
    const bool hit = picked();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + width, at.y + kRowHeight);
    if (selected) {
        d.AddRectFilled(at, end, kAccentSoft());
        d.AddRectFilled(at, ImVec2(at.x + 2.5f, end.y), kAccent());
        // Scrolls only when an arrow key was pressed. Doing it in each frame would pull the list
        // back whenever the user scrolls with the wheel.
        if (scroll) ImGui::SetScrollHereY();
    } else if (ImGui::IsItemHovered()) {
        d.AddRectFilled(at, end, kLine());
    }
    // Called last so that the content is painted over the background.
    body(d, at, width);
    return hit;
}

// `index` is the place in the result list and `row` the place in the command table; the first is
// for the button's id, the second for the entry.
bool draw_command_row(ui::Frame& f, const palette::PaletteState& state, std::size_t index, std::size_t row, bool selected,
                      bool scroll) {
    const ShortcutEntry& entry = shortcut_table()[row];
    return palette_row(index, selected, scroll, [&](ImDrawList& d, ImVec2 at, float width) {
        // The name stops 120 short of the right edge to leave room for the key caps.
        highlight_matches(f, d, ImVec2(at.x + 16, at.y + (kRowHeight - 14) / 2), entry.name, state.query,
                          at.x + width - 120);
        ImFont* mono = f.font(ui::FontFamily::Monospace, 10);
        float right = at.x + width - 14;
        // Caps are placed from the right edge inwards, so going through the keys backwards leaves
        // the first one leftmost. With `right` at 486 and a text 6 wide, the cap spans 470 to 486
        // and the next one ends at 467.
        for (auto key = entry.keys.rbegin(); key != entry.keys.rend(); ++key) {
            const std::string_view name = core::key_display_name(*key);
            const ImVec2 text = mono->CalcTextSizeA(10, FLT_MAX, 0, name.data(), name.data() + name.size());
            const ImVec2 cap_min(right - text.x - 10, at.y + 9.5f), cap_max(right, at.y + 9.5f + 18);
            d.AddRectFilled(cap_min, cap_max, kCapFill(), 3);
            d.AddRect(cap_min, cap_max, kCapBorder(), 3);
            d.AddText(mono, 10, ImVec2(cap_min.x + 5, cap_min.y + (18 - text.y) / 2), kCapText(), name.data(),
                      name.data() + name.size());
            right = cap_min.x - 3;
        }
    });
}

// Shared by conversations, Drive objects and files, which differ only in icon, title and subtitle.
// The text parts are views and are used within the call.
bool draw_entry_row(ui::Frame& f, const palette::PaletteState& state, std::size_t index, std::string_view icon,
                    std::string_view title, std::string_view subtitle, bool selected, bool scroll) {
    return palette_row(index, selected, scroll, [&](ImDrawList& d, ImVec2 at, float width) {
        d.AddText(f.font(ui::FontFamily::Proportional, 12), 12, ImVec2(at.x + 16, at.y + (kRowHeight - 12) / 2), kMuted(),
                  icon.data(), icon.data() + icon.size());
        highlight_matches(f, d, ImVec2(at.x + 38, at.y + (kRowHeight - 14) / 2), title, state.query,
                          at.x + width - 90);
        ImFont* small = f.font(ui::FontFamily::Proportional, 10.5f);
        const float shown = small->CalcTextSizeA(10.5f, FLT_MAX, 0, subtitle.data(), subtitle.data() + subtitle.size()).x;
        // Measured first, so that the subtitle ends 14 from the right edge whatever its length.
        d.AddText(small, 10.5f, ImVec2(at.x + width - 14 - shown, at.y + (kRowHeight - 10.5f) / 2), kMuted(),
                  subtitle.data(), subtitle.data() + subtitle.size());
    });
}

// The rows; the picked one, if any.
std::optional<PaletteItem> draw_palette_results(ui::Frame& f, const palette::PaletteState& state,
                                                const std::vector<PaletteItem>& results, bool scroll) {
    if (results.empty()) {
        gap(8);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
        // While a scan's receiver is held, files may still arrive, so an empty list is not yet
        // reported as a miss.
        ImGui::TextColored(vec(kMuted()), state.project_scan ? "Listing files…" : "No matches");
        ImGui::PopFont();
        gap(4);
        return std::nullopt;
    }
    std::optional<PaletteItem> pick;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const PaletteItem& item = results[i];
        const bool selected = i == state.selected;
        bool hit = false;
        switch (item.kind) {
        case PaletteItemKind::Command: hit = draw_command_row(f, state, i, item.index, selected, scroll); break;
        case PaletteItemKind::Conversation: {
            const palette::PaletteConversation& c = state.conversations[item.index];
            hit = draw_entry_row(f, state, i, "🗨", c.title, c.subtitle, selected, scroll);
            break;
        }
        case PaletteItemKind::DriveObject: {
            const palette::PaletteDriveItem& d = state.drive_objects[item.index];
            hit = draw_entry_row(f, state, i, "🗄", d.name, d.kind, selected, scroll);
            break;
        }
        case PaletteItemKind::File:
            hit = draw_entry_row(f, state, i, "🗎", state.project_files[item.index], "file", selected, scroll);
            break;
        }
        // The loop goes on after a hit so that the remaining rows are still drawn in this frame.
        if (hit) pick = item;
    }
    return pick;
}

void draw_category_row(ui::Frame& f, palette::PaletteState& state) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
    ImFont* font = f.font(ui::FontFamily::Proportional, 12);
    for (const palette::PaletteCategory& chip : palette::kPaletteCategories) {
        std::string label(chip.label);
        if (!chip.glyph.empty()) label += "  " + std::string(chip.glyph);
        const ImVec2 text = font->CalcTextSizeA(12, FLT_MAX, 0, label.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(text.x + 20, text.y + 10);
        ImGui::InvisibleButton(("palette_chip_" + std::string(chip.category)).c_str(), size);
        // Picking sets the category and does not toggle it, so picking the active chip again
        // changes nothing.
        if (picked()) state.category = chip.category;
        // Read after the pick, so the chip lights up at once, while the rows already ranked for
        // this frame still follow the former category. With no category set the comparison is
        // false for all chips.
        const bool on = state.category == chip.category;
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + size.x, at.y + size.y);
        if (on) d.AddRectFilled(at, end, kAccentSoft(), 13);
        d.AddRect(at, end, on ? kAccentEdge() : kChipBorder(), 13);
        d.AddText(font, 12, ImVec2(at.x + 10, at.y + 5), on ? widgets::theme_colour(widgets::Token::white) : kChipText(), label.c_str());
        // Keeps the next chip on the same line; the NewLine after the loop ends the row.
        ImGui::SameLine(0, 6);
    }
    ImGui::NewLine();
}

void draw_key_hint(ui::Frame& f, std::string_view key, std::string_view label) {
    ImFont* font = f.font(ui::FontFamily::Proportional, 11);
    const ImVec2 text = font->CalcTextSizeA(11, FLT_MAX, 0, key.data(), key.data() + key.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(text.x + 10, text.y + 5);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kCapFill(), 4);
    d.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kCapBorder(), 4);
    d.AddText(font, 11, ImVec2(at.x + 5, at.y + 2.5f), kCapText(), key.data(), key.data() + key.size());
    // The cap is painted straight onto the draw list, so this reserves its space before the label
    // follows.
    ImGui::Dummy(size);
    ImGui::SameLine(0, 5);
    ImGui::PushFont(font);
    ImGui::AlignTextToFramePadding();
    // A string_view need not end in NUL, so the length is passed along. The fixed format also
    // keeps a '%' in the label from being read as a directive.
    ImGui::TextColored(vec(kMuted()), "%.*s", static_cast<int>(label.size()), label.data());
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
}

std::optional<PaletteItem> draw_palette_body(ui::Frame& f, palette::PaletteState& state, const std::vector<PaletteItem>& results,
                                             bool scroll) {
    gap(13);
    // Noted before the layout moves on, because the result count is placed against this corner
    // after the field has been drawn.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(kMuted()), "🔍");
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 14.5f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(kText()));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::SetNextItemWidth(408);
    // Takes the focus back whenever no widget is active, so typing goes on reaching the query
    // after a click elsewhere in the palette.
    if (state.focus_query || !ImGui::IsAnyItemActive()) {
        f.focus_next_field();
        // draw_palette looks at this flag before the body runs, so clearing it here still lets the
        // opening frame ignore its Enter.
        state.focus_query = false;
    }
    const bool files_only = state.scope == palette::PaletteScope::ProjectFiles;
    widgets::input_text("##palette_query", state.query, 0,
               files_only ? "Search this folder's files…" : "Search commands, files, conversations…");
    // Refers to the last item, so it must be read right after the field and before anything else
    // is submitted.
    const float row_height = ImGui::GetItemRectSize().y;
    ImGui::PopStyleVar();
    // Pops must match the pushes above: one style variable, two colours and one font for the
    // field.
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    if (!platform::trim_unicode(state.query).empty()) {
        // With 3 rows found among 16 commands, 12 conversations, 5 Drive objects and 200 files
        // this reads "3 of 233".
        const std::string count = std::to_string(results.size()) + " of " + std::to_string(palette::palette_total(state));
        ImFont* small = f.font(ui::FontFamily::Proportional, 11.5f);
        const ImVec2 size = small->CalcTextSizeA(11.5f, FLT_MAX, 0, count.c_str());
        ImGui::GetWindowDrawList()->AddText(small, 11.5f,
                                            ImVec2(row.x + kPaletteWidth - 16 - size.x, row.y + (row_height - size.y) / 2),
                                            kMuted(), count.c_str());
    }
    gap(13);
    line();
    gap(1);
    // Tests the raw text, whereas the count above tests the trimmed text. A query of spaces alone
    // therefore shows neither the count nor the chips and heading.
    if (state.query.empty()) {
        if (!files_only) {
            gap(13);
            draw_category_row(f, state);
            gap(13);
            line();
            gap(1);
        }
        gap(9);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
        ImGui::TextColored(vec(kMuted()), files_only ? "Files" : "Suggested");
        ImGui::PopFont();
        gap(5);
    }
    std::optional<PaletteItem> pick;
    // Five rows need 185 and get just that; nine need 333 and are held to 310. The 40 makes room
    // for the message shown when there are no rows.
    const float content = results.empty() ? 40.0f : kRowHeight * static_cast<float>(results.size());
    const float height = std::min(kResultsMaxHeight, content);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // A list that fits shows no scroll bar over the key caps.
    if (ImGui::BeginChild("palette_results", ImVec2(kPaletteWidth, height), 0,
                          content <= kResultsMaxHeight ? ImGuiWindowFlags_NoScrollbar : 0))
        pick = draw_palette_results(f, state, results, scroll);
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    gap(6);
    line();
    gap(8);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
    draw_key_hint(f, "↑↓", "navigate");
    draw_key_hint(f, "↵", "run");
    draw_key_hint(f, "esc", "close");
    ImGui::NewLine();
    gap(9);
    return pick;
}

} // namespace

std::optional<palette::PaletteChoice> draw_palette(ui::Frame& f, palette::PaletteState& state) {
    if (!state.open) return std::nullopt;
    // Closing comes before the ranking and the Enter test, so a frame that dismisses the palette
    // cannot also run a command.
    if (widgets::palette_backdrop(f) || f.key_pressed(ImGuiKey_Escape)) {
        state.open = false;
        return std::nullopt;
    }
    // A copy, because the search field edits the query in place further down.
    const std::string query_before = state.query;
    const std::vector<PaletteItem> results = palette::filter_palette(state);
    const bool up = f.key_pressed(ImGuiKey_UpArrow), down = f.key_pressed(ImGuiKey_DownArrow);
    // Clamps the selection to the fresh results even when no arrow was pressed. The Enter test
    // below relies on this when it indexes `results`, as a new query may have shortened the list.
    state.selected = palette::move_selection(state.selected, results.size(), up, down);
    std::optional<palette::PaletteChoice> keyboard;
    // The Enter of a slash command that opened the palette in this frame is not a pick.
    if (f.key_pressed(ImGuiKey_Enter) && !results.empty() && !state.focus_query)
        keyboard = palette::palette_choice(state, results[state.selected]);

    const ui::Rect screen = f.screen_rect();
    // Centred across the screen; on one narrower than the palette the left edge stays at 0 so that
    // the start of the rows remains visible.
    const ImVec2 at(std::max(0.0f, (screen.width() - kPaletteWidth) / 2), kPaletteTop);
    std::optional<PaletteItem> clicked;
    if (f.begin_area(ui::area("palette", ui::Layer::Foreground).at(at))) {
        widgets::card_behind(kPaletteWidth, ImVec2(9, 9), 0, kFill(), kFill(),
                    [&] {
                        // The gaps are laid out exactly, not with the toolkit's item spacing.
                        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
                        // Only an arrow key makes the list scroll to the selected row.
                        clicked = draw_palette_body(f, state, results, up || down);
                        ImGui::PopStyleVar();
                    });
    }
    f.end_area();
    // The rows were ranked before the field took this frame's keys.
    if (state.query != query_before) f.request_repaint();
    // A click wins over an Enter in the same frame. The item's index is still valid, as the lists
    // were not touched since the ranking.
    std::optional<palette::PaletteChoice> choice = clicked ? palette::palette_choice(state, *clicked) : keyboard;
    // Any choice closes the palette; the caller has only to carry it out.
    if (choice) state.open = false;
    return choice;
}

} // namespace qov::palette::view
