// app/src/agent/ui_menu/model_menu.cpp
#include "app/src/agent/ui_menu/model_menu.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/agent/ui_menu/provider_icons.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/widgets/theme.hpp"

namespace qov::agent::ui_menu {

namespace {

using namespace colours;
using qov::ui::FontFamily;

// Draws the model picker over an agent pane and carries out what the user does in it. On each call
// draw_model_menu takes the menu state out of the session, builds the rows from the filter, reads
// the keys, paints header, list, details, hints and search box, and only then acts on a choice or
// a dismissal. The state goes back into the session only if the menu stays open. Hover and click
// results are gathered while painting and used after the area has ended. The row index links
// everything: highlight, hovered row and clicked row all refer to the rows built in that same
// call.
constexpr float kPanelWidth = 600, kListWidth = 314, kDetailsWidth = 262, kRowHeight = 25;
constexpr Pair kPanelFill = theme_pair(Token::surface_note);
constexpr Pair kSelectedFill = theme_pair(Token::fill_menu_selected);
constexpr Pair kTrack = theme_pair(Token::ring);
constexpr Pair kCapFill = theme_pair(Token::fill_menu_cap);
constexpr Pair kTabHover = theme_pair(Token::fill_menu_tab_hover);

// A hint with fewer than three caps leaves the remaining views empty, and draw_hints skips those.
struct KeyGroup {
    std::array<std::string_view, 3> caps;
    std::string_view label;
};
constexpr std::array<KeyGroup, 4> kHints = {{
    {{"\xE2\x86\xB5"}, "select"},
    {{"\xE2\x8C\x83", "\xE2\x87\xA7", "\xE2\x86\xB5"}, "save to profile"},
    {{"\xE2\x87\xA7", "\xE2\x87\xA5"}, "cycle tabs"},
    {{"esc"}, "dismiss"},
}};

// Turns key symbols into the words drawn on the caps. Anything not matched comes back unchanged,
// so "esc" stays "esc". The result views either a literal or the caller's own text, so it lives as
// long as the argument does.
std::string_view cap_text(std::string_view cap) {
    if (cap == "\xE2\x8C\x98" || cap == "\xE2\x8C\x83") return "Ctrl";
    if (cap == "\xE2\x87\xA7") return "Shift";
    if (cap == "\xE2\x87\xA5") return "Tab";
    if (cap == "\xE2\x8C\xA5") return "Alt";
    return cap;
}

// Paints a 16 by 16 mark around `centre`. The auto mark is handled first and returns, so kAutoMark
// never reaches the provider lookup.
void draw_mark(qov::ui::Frame& f, ImDrawList& dl, ImVec2 centre, std::uint8_t mark, bool light) {
    const ImVec2 min(centre.x - 8, centre.y - 8), max(centre.x + 8, centre.y + 8);
    if (mark == kAutoMark) {
        const ImU32 accent = kAccent(light);
        dl.AddRectFilled(min, max, with_alpha(accent, 0.22f), 4);
        dl.AddRect(min, max, with_alpha(accent, 0.7f), 4);
        text_centred(f, dl, centre, FontFamily::Proportional, 10, accent, "\xE2\x9C\xA6");
        return;
    }
    const ProviderMark provider = provider_mark(mark);
    if (!provider.icon.empty())
        if (auto icon = provider_icon(f, provider.icon)) {
            dl.AddImage(icon->id, min, max);
            return;
        }
    // Reached when the provider names no icon or provider_icon gives none: a coloured square with
    // the provider's letter stands in.
    dl.AddRectFilled(min, max, provider.colour(light), 4);
    text_centred(f, dl, centre, FontFamily::Bold, 9.5f, IM_COL32_WHITE, provider.letter);
}

// Draws one labelled bar at the cursor, with the track starting 76 pixels in and 150 long. A score
// of 0.55 fills 82.5 pixels.
void score_bar(qov::ui::Frame& f, ImDrawList& dl, const char* label, float score, bool light) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    text_at(f, dl, at, FontFamily::Proportional, 10, kWeakText(light), label);
    const ImVec2 track(at.x + 76, at.y + 4.5f);
    dl.AddRectFilled(track, ImVec2(track.x + 150, track.y + 5), kTrack(light), 2.5f);
    // Clamping keeps a score outside 0 to 1 from painting past the track or to the left of it.
    const float filled = std::clamp(score, 0.0f, 1.0f) * 150;
    if (filled > 0)
        dl.AddRectFilled(track, ImVec2(track.x + filled, track.y + 5), with_alpha(kAccent(light), 0.8f), 2.5f);
    // Draw list calls don't move the layout cursor, so this reserves the line and places the next
    // bar below.
    ImGui::Dummy(ImVec2(238, 14));
}

// The wrap width of 238 equals the width score_bar reserves, so text and bars share one column.
void wrapped(qov::ui::Frame& f, float size, ImU32 colour, std::string_view text) {
    const std::array runs{qov::ui::TextRun(std::string(text), colour, FontFamily::Proportional, size)};
    f.text_runs(runs, 238);
}

// `row.index` points into kAutoProfiles or kModelTable depending on `row.kind`, so the kind has to
// be checked before the index is used. For a model row the presence of a level changes only the
// explanatory text; the scores come from the model's spec either way.
void draw_details(qov::ui::Frame& f, const ModelMenuRow& row, bool light) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImU32 main = kText(light), grey = kWeakText(light);
    float intelligence = 0, speed = 0, cost = 0;
    if (row.kind == MenuRowKind::Auto) {
        const AutoProfile& profile = kAutoProfiles[row.index];
        wrapped(f, 12.5f, main, "Auto mode");
        wrapped(f, 10.5f, grey, "Auto picks the best model for each task, balancing response quality, speed and cost.");
        ImGui::Dummy(ImVec2(0, 4));
        wrapped(f, 10.5f, grey, profile.description);
        intelligence = profile.intelligence, speed = profile.speed, cost = profile.cost;
    } else {
        const agent::turn::ModelSpec& spec = agent::turn::kModelTable[row.index];
        if (row.level) {
            wrapped(f, 12.5f, main, "Reasoning level");
            wrapped(f, 10.5f, grey,
                    "Higher reasoning levels think for longer and use more tokens \xE2\x80\x94 more latency, but better "
                    "results on complicated tasks.");
        } else {
            wrapped(f, 12.5f, main, "Model Specs");
            wrapped(f, 10.5f, grey,
                    "Qov's benchmarks for how well a model performs in agentic workflows \xE2\x80\x94 the rate at which "
                    "it completes coding tasks, and its speed.");
        }
        intelligence = spec.quality, speed = spec.speed, cost = spec.cost;
    }
    ImGui::Dummy(ImVec2(0, 8));
    score_bar(f, dl, "Intelligence", intelligence, light);
    score_bar(f, dl, "Speed", speed, light);
    score_bar(f, dl, "Cost", cost, light);
}

// `at.y` is the vertical middle of the line, not its top. Caps and labels are laid out from left
// to right by advancing `x` by each measured width plus a gap.
void draw_hints(qov::ui::Frame& f, ImDrawList& dl, ImVec2 at, bool light) {
    float x = at.x;
    const float mid = at.y;
    for (const KeyGroup& group : kHints) {
        for (std::string_view cap : group.caps) {
            if (cap.empty()) continue;
            const std::string_view text = cap_text(cap);
            // Four pixels of padding on each side, but at least 15 wide: a glyph 5 wide would give
            // 13 and is widened to 15.
            const float width = std::max(f.text_extent(FontFamily::Proportional, 9.5f, text).x + 8, 15.0f);
            dl.AddRectFilled(ImVec2(x, mid - 7.5f), ImVec2(x + width, mid + 7.5f), kCapFill(light), 3);
            text_centred(f, dl, ImVec2(x + width / 2, mid), FontFamily::Proportional, 9.5f, kWeakText(light), text);
            x += width + 2;
        }
        const ImVec2 label = f.text_extent(FontFamily::Proportional, 10, group.label);
        text_at(f, dl, ImVec2(x, mid - label.y / 2), FontFamily::Proportional, 10, kWeakText(light), group.label);
        x += label.x + 12;
    }
}

// What the keys asked for in one call. Highlight and slot changes are not in here, because
// read_menu_keys writes them straight into the menu state.
struct MenuInput {
    bool moved = false, choose = false, close = false, saving = false;
};

// `count` has to be the number of rows currently listed, since the highlight is kept within it.
// The arrow loops run until no press is left, so several presses in one frame each move the
// highlight by a row.
MenuInput read_menu_keys(qov::ui::Frame& f, session::ModelMenuState& state, std::size_t count) {
    MenuInput input;
    const qov::ui::Modifiers held = f.modifiers();
    // Taken from the held modifiers and not from Enter, so that a mouse click with Ctrl+Shift can
    // save as well.
    input.saving = held.ctrl && held.shift;
    while (f.consume_key(qov::ui::kNoModifiers, ImGuiKey_UpArrow)) state.highlight = moved_highlight(state.highlight, -1, count), input.moved = true;
    while (f.consume_key(qov::ui::kNoModifiers, ImGuiKey_DownArrow)) state.highlight = moved_highlight(state.highlight, 1, count), input.moved = true;
    if (f.consume_key(qov::ui::kShift, ImGuiKey_Tab)) state.slot = state.slot == 0 ? 1 : 0;
    // Enter counts both plain and with Ctrl+Shift; `saving` tells the two apart.
    input.choose = f.consume_key(qov::ui::kNoModifiers, ImGuiKey_Enter) || f.consume_key(qov::ui::kNoModifiers, ImGuiKey_KeypadEnter) ||
                   f.consume_key(qov::ui::kCtrlShift, ImGuiKey_Enter) || f.consume_key(qov::ui::kCtrlShift, ImGuiKey_KeypadEnter);
    input.close = f.consume_key(qov::ui::kNoModifiers, ImGuiKey_Escape);
    return input;
}

// Lays an invisible button over the whole screen to notice clicks outside the panel. The pane id
// in the area's name keeps the backdrops of several panes apart. Returns false when the area isn't
// begun.
bool menu_backdrop(qov::ui::Frame& f, std::uint64_t pane) {
    const qov::ui::Rect screen = f.screen_rect();
    bool clicked = false;
    const std::string id = "agent_menu_bd_" + std::to_string(pane);
    if (f.begin_area(qov::ui::area(id, qov::ui::Layer::Foreground).at(ImVec2(0, 0)).sized(ImVec2(screen.width(), screen.height())))) {
        ImGui::SetCursorScreenPos(screen.min);
        clicked = ImGui::InvisibleButton("##backdrop", ImVec2(screen.width(), screen.height()));
    }
    f.end_area();
    return clicked;
}

} // namespace

// The button is placed before anything is painted because the fill depends on its hover state. The
// label doubles as the ImGui id, so tabs within one id scope need different labels. `value`
// changes after this tab is painted, so its selected look follows on the next frame.
bool tab_toggle(qov::ui::Frame& f, std::uint8_t& value, std::uint8_t index, const char* label, bool light) {
    const ImVec2 extent = f.text_extent(FontFamily::Proportional, 11.5f, label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(extent.x + 18, 24);
    ImGui::PushID("tab");
    const bool clicked = ImGui::InvisibleButton(label, size);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const bool selected = value == index;
    const ImVec2 max(at.x + size.x, at.y + size.y);
    if (selected)
        dl.AddRectFilled(at, max, kHoverFill(light), 5);
    else if (hovered)
        dl.AddRectFilled(at, max, with_alpha(kTabHover(light), 0.5f), 5);
    text_centred(f, dl, ImVec2(at.x + size.x / 2, at.y + size.y / 2), FontFamily::Proportional, 11.5f,
                 selected ? kText(light) : kWeakText(light), label);
    if (clicked) value = index;
    return clicked;
}

void draw_model_menu(qov::ui::Frame& f, session::AgentSession& session, qov::ui::Rect panel, float input_top, bool light) {
    if (!session.model_menu) return;
    // From here on the session holds no menu, so every early return below closes it. Only the last
    // line of the function puts the state back.
    session::ModelMenuState state = std::move(*session.model_menu);
    session.model_menu.reset();
    // Uses the filter as it was before this frame's typing; the search field is drawn further
    // down, so an edit changes the list on the next frame.
    const std::vector<ModelMenuRow> rows = model_menu_rows(state.filter, session.model, session.bias, session.reasoning);
    if (!state.ready) state.highlight = first_selected_row(rows);
    // A longer filter can shrink the list under the highlight: 9 with four rows left becomes 3.
    // With no rows it is left alone, and later uses compare it with the row count first.
    if (!rows.empty()) state.highlight = std::min(state.highlight, rows.size() - 1);

    const bool backdrop_clicked = menu_backdrop(f, session.pane_id);
    // Read before the rows are drawn, so the highlight painted in this frame is already the moved
    // one.
    MenuInput input = read_menu_keys(f, state, rows.size());

    const qov::ui::Rect screen = f.screen_rect();
    // Takes 52% of the screen height within 200 to 460, then shrinks to the rows but not below
    // 120. On a screen 800 high the limit is 416; ten rows need 262 and get it, while two rows
    // need 62 and get 120.
    float list_height = std::clamp(screen.height() * 0.52f, 200.0f, 460.0f);
    list_height = std::min(list_height, std::max(static_cast<float>(rows.size()) * kRowHeight + 12, 120.0f));
    // The extra 100 is 35 for the header, 29 for the key hints and 36 for the search box.
    const float height = list_height + 100;
    // Lines up with the panel's right edge and sits 8 pixels above the input. The outer max comes
    // last, so in a small window the left and top margins of 8 win, even if the menu then runs
    // past the right edge or over the input.
    const ImVec2 pos(std::max(std::min(panel.max.x - kPanelWidth, screen.max.x - 608), 8.0f),
                     std::max(input_top - 8 - height, 8.0f));
    std::optional<std::size_t> hovered_row, clicked_row;
    bool clicked_saving = false;
    const std::string area_id = "agent_model_panel_" + std::to_string(session.pane_id);
    if (f.begin_area(qov::ui::area(area_id, qov::ui::Layer::Foreground).at(pos).sized(ImVec2(kPanelWidth, height)))) {
        ImGui::PushID("agent_model_panel");
        ImGui::PushID(static_cast<int>(session.pane_id));
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const ImVec2 max(pos.x + kPanelWidth, pos.y + height);
        const ImU32 border = kStroke(light);
        dl.AddRectFilled(pos, max, kPanelFill(light), 10);
        dl.AddRect(pos, max, border, 10);
        const auto rule = [&](float y) { dl.AddLine(ImVec2(pos.x, y), ImVec2(max.x, y), border); };

        // Header.
        const float header_mid = pos.y + 17;
        const ImVec2 title = f.text_extent(FontFamily::Proportional, 11, "/MODEL");
        text_at(f, dl, ImVec2(pos.x + 12, header_mid - title.y / 2), FontFamily::Proportional, 11, kAccent(light),
                "/MODEL");
        // Starts 10 pixels after the title, and 12 above the header's middle because a tab is 24
        // high.
        ImGui::SetCursorScreenPos(ImVec2(pos.x + 22 + title.x, header_mid - 12));
        tab_toggle(f, state.slot, 0, "Base", light);
        ImGui::SameLine(0, 4);
        tab_toggle(f, state.slot, 1, "Full Terminal Use", light);
        const ImVec2 manage(max.x - 12 - 120, header_mid - 10);
        ImGui::SetCursorScreenPos(manage);
        ImGui::InvisibleButton("manage_defaults", ImVec2(120, 20));
        const bool manage_hovered = ImGui::IsItemHovered();
        if (manage_hovered) f.set_cursor(qov::ui::CursorIcon::PointingHand);
        text_centred(f, dl, ImVec2(manage.x + 60, header_mid), FontFamily::Proportional, 11,
                     manage_hovered ? kText(light) : kWeakText(light), "\xE2\x87\x84  Manage defaults");
        rule(pos.y + 34);

        // Body: the list and the details.
        const float body_top = pos.y + 35;
        ImGui::SetCursorScreenPos(ImVec2(pos.x, body_top));
        if (ImGui::BeginChild("list", ImVec2(kListWidth, list_height), false)) {
            // The child window has its own draw list; painting rows there clips them to the list
            // and scrolls them with it.
            ImDrawList& ldl = *ImGui::GetWindowDrawList();
            // Rows end where the scrollbar starts, so the note stays readable.
            const float row_width = ImGui::GetContentRegionAvail().x;
            ImGui::Dummy(ImVec2(0, 5));
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const ModelMenuRow& row = rows[i];
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::PushID("row");
                // The label is also the button's id, so a row keeps its identity when filtering
                // moves it, and two rows with equal labels would share one.
                const bool clicked = ImGui::InvisibleButton(row.label.c_str(), ImVec2(row_width, kRowHeight));
                const bool hovered = ImGui::IsItemHovered();
                ImGui::PopID();
                // Scrolling only after a key press or on opening leaves the mouse wheel free;
                // doing it on each frame would pull the list back to the highlight.
                if ((input.moved || !state.ready) && i == state.highlight) ImGui::SetScrollHereY();  // on opening too
                if (hovered) hovered_row = i, f.set_cursor(qov::ui::CursorIcon::PointingHand);
                if (clicked) clicked_row = i, clicked_saving = input.saving;
                const ImVec2 row_max(at.x + row_width, at.y + kRowHeight);
                if (row.selected) ldl.AddRectFilled(at, row_max, kSelectedFill(light), 5);
                // Painted after the selected fill, so a row that is both selected and highlighted
                // shows this one on top.
                if (hovered || i == state.highlight) ldl.AddRectFilled(at, row_max, kHoverFill(light), 5);
                const float mid = at.y + kRowHeight / 2;
                draw_mark(f, ldl, ImVec2(at.x + 18, mid), row.mark, light);
                const ImVec2 label = f.text_extent(FontFamily::Proportional, 11.5f, row.label);
                text_at(f, ldl, ImVec2(at.x + 34, mid - label.y / 2), FontFamily::Proportional, 11.5f, kText(light),
                        row.label);
                if (row.selected) {
                    const ImVec2 note = f.text_extent(FontFamily::Proportional, 10, "(selected)");
                    text_at(f, ldl, ImVec2(row_max.x - 8 - note.x, mid - note.y / 2), FontFamily::Proportional, 10,
                            kWeakText(light), "(selected)");
                }
            }
            ImGui::Dummy(ImVec2(0, 5));
        }
        // ImGui wants EndChild even when BeginChild returned false, hence its place outside the
        // `if`.
        ImGui::EndChild();
        dl.AddLine(ImVec2(pos.x + kListWidth, body_top), ImVec2(pos.x + kListWidth, body_top + list_height), border);
        // The hovered row takes over the details without moving the highlight, so Enter still
        // chooses the highlighted row.
        const std::size_t shown = hovered_row.value_or(state.highlight);
        if (shown < rows.size()) {
            ImGui::SetCursorScreenPos(ImVec2(pos.x + kListWidth + 13, body_top + 12));
            ImGui::PushClipRect(ImVec2(pos.x + kListWidth + 1, body_top), ImVec2(max.x, body_top + list_height), true);
            // The group makes this x the left edge for the lines that follow; without it only the
            // first line would start in the details column.
            ImGui::BeginGroup();
            draw_details(f, rows[shown], light);
            ImGui::EndGroup();
            ImGui::PopClipRect();
        }
        rule(body_top + list_height);

        // Key hints and the search box.
        draw_hints(f, dl, ImVec2(pos.x + 12, body_top + list_height + 14), light);
        rule(body_top + list_height + 29);
        ImGui::SetCursorScreenPos(ImVec2(pos.x + 12, body_top + list_height + 34));
        ImGui::PushFont(f.font(FontFamily::Proportional, 12.5f));
        // Focus is requested only until the first drawn frame is done, not again on later frames.
        if (!state.ready) f.focus_next_field();
        string_field("##search", "Search models", state.filter, 576);
        ImGui::PopFont();
        // Set after the list and the field, which both test it for their opening steps. If the
        // area isn't begun it stays unset, and those steps wait for a later frame.
        state.ready = true;
        ImGui::PopID();
        ImGui::PopID();
    }
    f.end_area();

    std::optional<std::size_t> chosen = clicked_row;
    bool saving = clicked_saving;
    // A click wins over Enter in the same frame and brings its own saving flag. The bounds check
    // covers an empty list, where Enter does nothing.
    if (!chosen && input.choose && state.highlight < rows.size()) chosen = state.highlight, saving = input.saving;
    if (chosen) {
        const auto settings = core::current_settings();
        if (auto changed = apply_model_choice(session, rows[*chosen], saving, state.slot, *settings))
            core::save_settings(*changed);
        session.focus_input = true;  // the keys go back to the input with the menu closed
        return;
    }
    // A backdrop click doesn't dismiss the menu while the pointer is over a row.
    if (input.close || (backdrop_clicked && !hovered_row)) {
        session.focus_input = true;
        return;
    }
    session.model_menu = std::move(state);
}

} // namespace qov::agent::ui_menu
