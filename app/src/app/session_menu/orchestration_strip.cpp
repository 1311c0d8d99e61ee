// app/src/app/session_menu/orchestration_strip.cpp
#include "app/src/app/session_menu/orchestration_strip.hpp"

#include <cstdio>

#include "app/src/widgets/theme.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/walks.hpp"
#include "platform/src/text.hpp"

namespace qov::app {

namespace {

// Collects the lead agent and its workers into rows and draws them as a strip of chips.
// `orchestration_rows` searches the tabs for the lead and copies what the strip shows, so drawing
// works from the rows and not from the workspace. The panel first asks how many rows fit, draws
// those, and leaves the rest to a popup behind the "+N" chip. Measuring and drawing share the same
// paddings, fonts and shortened names, and have to change together. A click travels back as a tab
// index and pane id for the caller to act on.
const widgets::Themed kInk = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kSecondary = widgets::theme_pair(widgets::Token::text_secondary);

// Ended, and a value outside the enumerators, get the secondary ink.
ImU32 status_colour(WorkerRowStatus status) {
    switch (status) {
    case WorkerRowStatus::InProgress: return widgets::theme_colour(widgets::Token::accent);
    case WorkerRowStatus::Done: return theme_colour(widgets::Token::success);
    case WorkerRowStatus::Blocked: return theme_colour(widgets::Token::warning);
    case WorkerRowStatus::Failed: return theme_colour(widgets::Token::danger);
    case WorkerRowStatus::Ended: break;
    }
    return kSecondary();
}

// Folds the agent's states into those the strip shows: a starting worker already counts as in
// progress, and a stopped one is shown as blocked.
WorkerRowStatus row_status(agent::session::WorkerStatus status) {
    switch (status) {
    case agent::session::WorkerStatus::Starting:
    case agent::session::WorkerStatus::Running: return WorkerRowStatus::InProgress;
    case agent::session::WorkerStatus::Done: return WorkerRowStatus::Done;
    case agent::session::WorkerStatus::Failed: return WorkerRowStatus::Failed;
    case agent::session::WorkerStatus::Stopped:
    case agent::session::WorkerStatus::Blocked: return WorkerRowStatus::Blocked;
    case agent::session::WorkerStatus::Ended: return WorkerRowStatus::Ended;
    }
    return WorkerRowStatus::InProgress;
}

// The longest text comes from the largest 64-bit count, "18446744073709.6M", 17 characters, so 32
// bytes are enough.
std::string one_decimal(double value, const char* suffix) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", value, suffix);
    return text;
}

} // namespace

// For example 999 stays "999", 1,500 gives "1.5k" and 2,340,000 gives "2.3M".
std::string compact_count(std::uint64_t count) {
    if (count < 1000) return std::to_string(count);
    if (count < 1000000) return one_decimal(static_cast<double>(count) / 1000.0, "k");
    return one_decimal(static_cast<double>(count) / 1000000.0, "M");
}

std::string worker_detail_line(const WorkerRow& row) {
    std::string line = "harness " + row.harness;
    if (!row.model.empty() && row.model != "auto") line += " · " + row.model;
    if (row.tokens > 0) line += " · " + compact_count(row.tokens) + " tokens";
    return line;
}

// The views point at string literals, so they stay valid after the call. A value outside the
// enumerators gives an empty view.
std::string_view worker_status_text(WorkerRowStatus status) {
    switch (status) {
    case WorkerRowStatus::InProgress: return "In progress";
    case WorkerRowStatus::Done: return "Done";
    case WorkerRowStatus::Blocked: return "Blocked";
    case WorkerRowStatus::Failed: return "Failed";
    case WorkerRowStatus::Ended: return "Ended";
    }
    return {};
}

std::optional<std::vector<WorkerRow>> orchestration_rows(const Workspace& ws, std::uint64_t focused) {
    std::optional<std::pair<std::size_t, std::uint64_t>> owner;
    // One `owner` is carried through the search of every tab; the index goes along so that the
    // result names the tab as well as the pane.
    for (std::size_t i = 0; i < ws.tabs.size(); ++i) find_worker_owner(ws.tabs[i].root, focused, i, owner);
    if (!owner) return std::nullopt;
    // The lead row goes in before its pane is looked up, so the result has at least one row once
    // an owner is found.
    std::vector<WorkerRow> rows;
    WorkerRow lead;
    lead.name = "Orchestrator";
    lead.is_lead = true;
    lead.tab_index = owner->first;
    lead.pane_id = owner->second;
    rows.push_back(lead);
    const pane::Pane* pane = find_pane(ws.tabs[owner->first].root, owner->second);
    // Without the pane or its agent there is no worker list to read, and the lead row stands
    // alone.
    if (!pane || !pane->agent) return rows;
    for (const agent::session::WorkerEntry& w : pane->agent->workers) {
        WorkerRow row;
        row.name = w.name;
        row.status = row_status(w.status);
        row.error = w.error;
        row.model = w.model;
        row.harness = std::string(agent::session::harness_label(w.harness));
        row.tokens = w.tokens;
        row.initial_query = w.command;
        row.pane_id = w.pane;
        // The worker entry gives a pane id but no tab, so the tab is searched for. A pane that is
        // in no tab leaves `tab_index` at 0.
        for (std::size_t i = 0; i < ws.tabs.size(); ++i)
            if (tree_contains_pane(ws.tabs[i].root, w.pane)) row.tab_index = i;
        rows.push_back(std::move(row));
    }
    return rows;
}

void draw_worker_hover_card(ui::Frame& f, const WorkerRow& row) {
    constexpr float kCardWidth = 430;
    // The wrap position is measured from the window's left edge, not from the cursor, so the
    // cursor's x is added to get a card of the wanted width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kCardWidth);
    // Sets the horizontal gap between dot, name and status; the vertical spacing keeps its current
    // value. It is popped once that line is done.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves a 10 by 10 cell for the dot, because painting through the draw list does not move
    // the cursor. The position is read beforehand, since the Dummy moves it.
    ImGui::Dummy(ImVec2(10, 10));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + 5), 4, status_colour(row.status));
    ImGui::SameLine();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    // Passed through "%s" so that a percent sign in a name is not read as a format.
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kInk()), "%s", row.name.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    // Copied into a string because "%s" needs a terminating null, which a view does not promise.
    const std::string status(worker_status_text(row.status));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(status_colour(row.status)), "%s", status.c_str());
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kSecondary()), "%s", worker_detail_line(row).c_str());
    // The error is drawn before the font is popped, so it has the size of the detail line. Other
    // states leave it out even when the text is set.
    if (row.status == WorkerRowStatus::Failed && !row.error.empty())
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(status_colour(row.status)), "%s", row.error.c_str());
    ImGui::PopFont();
    if (!row.initial_query.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 9));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kSecondary()), "INITIAL QUERY");
        ImGui::PopFont();
        // The first characters, cut on a character boundary, without a mark.
        const std::string_view shown = platform::first_chars(row.initial_query, kQueryShownChars);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10));
        ImGui::PushStyleColor(ImGuiCol_Text, kInk());
        // The precision gives the length in bytes, as the shortened view has no null at its end.
        ImGui::TextWrapped("%.*s", static_cast<int>(shown.size()), shown.data());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::PopTextWrapPos();
}

// The hash wraps at 32 bits, which is well defined for unsigned values. The cast keeps bytes above
// 127 from going negative where char is signed, so a name gets the same colour on each platform.
// "ab" gives 97 * 31 + 98 = 3105, and 3105 % 5 = 0, the first colour; an empty name gives 0 too.
std::size_t avatar_palette_index(std::string_view name) {
    std::uint32_t h = 0;
    for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
    return h % kAvatarColours;
}

// The first character may take several bytes. Just a to z are raised: "bob" gives "B", while a
// name starting with "é" keeps it as it is.
std::string avatar_initial(std::string_view name) {
    if (name.empty()) return "W";
    std::string initial(platform::first_chars(name, 1));
    if (initial[0] >= 'a' && initial[0] <= 'z') initial[0] = static_cast<char>(initial[0] - 'a' + 'A');
    return initial;
}

std::string fleet_name_text(std::string_view name) {
    constexpr std::size_t kShownWhole = 16;
    return platform::ellipsize(name, kShownWhole);
}

// The table's order decides which hash result gets which colour, so reordering it recolours
// existing workers. Its size is the divisor of the hash, which keeps the index in range.
ImU32 avatar_colour(std::string_view name) {
    static const widgets::Themed kPalette[kAvatarColours] = {
        widgets::theme_pair(widgets::Token::avatar_purple), theme_pair(widgets::Token::avatar_blue),
        theme_pair(widgets::Token::avatar_green), theme_pair(widgets::Token::avatar_teal),
        theme_pair(widgets::Token::avatar_orange)};
    return kPalette[avatar_palette_index(name)]();
}

namespace {

const widgets::Themed kFleetFill = widgets::theme_pair(widgets::Token::surface_fleet);
const widgets::Themed kFleetEdge = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kLeadFill = widgets::theme_pair(widgets::Token::fill_inverse);
const widgets::Themed kOnColour = widgets::theme_pair(widgets::Token::text_on_inverse);  // on the lead row and the avatars
const widgets::Themed kRowFill = widgets::theme_pair(widgets::Token::fill_chip);
const widgets::Themed kRowFillSelected = widgets::theme_pair(widgets::Token::fill_selected);
const widgets::Themed kRowBorder = widgets::theme_pair(widgets::Token::fill_selected);
const widgets::Themed kRowBorderSelected = widgets::theme_pair(widgets::Token::border_strong);
const widgets::Themed kName = widgets::theme_pair(widgets::Token::text_fleet_name);
const widgets::Themed kNameSelected = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kCheck = widgets::theme_pair(widgets::Token::fill_check);

// In a strip 34 high the inset of 5 leaves rows 24 high, and the avatar, 18 across, has 3 to spare
// above and below.
constexpr float kRowGap = 6, kRowInset = 5, kRowPad = 8, kAvatarRadius = 9, kDotRadius = 4.5f, kDotRing = 1.5f;

// The dot spans 8 to 14 from the left edge and the name starts at 19. `row_width` counts the same
// 11 between padding and name, which leaves a padding of 8 after the text.
float draw_lead_row(ImDrawList& d, ui::Frame& f, ImVec2 min, ImVec2 max, std::string_view name) {
    const float mid = (min.y + max.y) / 2;
    d.AddRectFilled(min, max, kLeadFill(), 6);
    d.AddCircleFilled(ImVec2(min.x + kRowPad + 3, mid), 3, kOnColour());
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12, name);
    d.AddText(f.font(ui::FontFamily::Proportional, 12), 12, ImVec2(min.x + kRowPad + 11, mid - ext.y / 2), kOnColour(),
              name.data(), name.data() + name.size());
    return max.x;
}

// The ring is painted first and in the row's own fill, so the dot looks cut out of the avatar
// beneath it. Done gets a tick on top, so it differs from the others by more than colour.
void draw_status_dot(ImDrawList& d, ImVec2 centre, WorkerRowStatus status, ImU32 ring) {
    d.AddCircleFilled(centre, kDotRadius + kDotRing, ring);
    d.AddCircleFilled(centre, kDotRadius, status_colour(status));
    if (status != WorkerRowStatus::Done) return;
    const ImVec2 points[3] = {ImVec2(centre.x - 2.0f, centre.y + 0.2f), ImVec2(centre.x - 0.6f, centre.y + 1.6f),
                              ImVec2(centre.x + 2.2f, centre.y - 1.6f)};
    d.AddPolyline(points, 3, kCheck(), ImDrawFlags_None, 1.3f);
}

// Paints from back to front: fill, border, avatar, letter, status dot, name. The name starts 33
// from the left edge: padding 8, avatar 18, gap 7.
void draw_worker_row(ImDrawList& d, ui::Frame& f, ImVec2 min, ImVec2 max, const WorkerRow& row, bool selected) {
    const ImU32 fill = selected ? kRowFillSelected() : kRowFill();
    d.AddRectFilled(min, max, fill, 6);
    d.AddRect(min, max, selected ? kRowBorderSelected() : kRowBorder(), 6, 0, 1);
    const float mid = (min.y + max.y) / 2;
    const ImVec2 avatar(min.x + kRowPad + kAvatarRadius, mid);
    d.AddCircleFilled(avatar, kAvatarRadius, avatar_colour(row.name));
    const std::string initial = avatar_initial(row.name);
    const ImVec2 letter = f.text_extent(ui::FontFamily::Proportional, 10, initial);
    d.AddText(f.font(ui::FontFamily::Proportional, 10), 10, ImVec2(avatar.x - letter.x / 2, avatar.y - letter.y / 2),
              kOnColour(), initial.c_str());
    // The row's fill is handed on as the ring colour, so the ring also matches a selected row.
    draw_status_dot(d, ImVec2(avatar.x + 6.5f, avatar.y + 6.5f), row.status, fill);
    const std::string name = fleet_name_text(row.name);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12, name);
    d.AddText(f.font(ui::FontFamily::Proportional, 12), 12,
              ImVec2(avatar.x + kAvatarRadius + 7, mid - ext.y / 2), selected ? kNameSelected() : kName(),
              name.c_str());
}

// Must agree with the offsets used in drawing. A worker whose shown name is 50 wide needs 16 + 18
// + 7 + 50 = 91; a lead whose name is 80 wide needs 16 + 11 + 80 = 107.
float row_width(ui::Frame& f, const WorkerRow& row) {
    if (row.is_lead) return kRowPad * 2 + 11 + f.text_extent(ui::FontFamily::Proportional, 12, row.name).x;
    return kRowPad * 2 + kAvatarRadius * 2 + 7 +
           f.text_extent(ui::FontFamily::Proportional, 12, fleet_name_text(row.name)).x;
}

std::string more_text(std::size_t hidden) { return "+" + std::to_string(hidden); }

// The width depends on the number, as "+12" is wider than "+2", so the count must be known before
// measuring.
float more_width(ui::Frame& f, std::size_t hidden) {
    return kRowPad * 2 + f.text_extent(ui::FontFamily::Proportional, 12, more_text(hidden)).x;
}

// How many rows fit left to right, leaving room for the "+N" chip when some
// do not.
std::size_t rows_that_fit(ui::Frame& f, const ui::Rect& strip, const std::vector<WorkerRow>& rows) {
    // With a strip 300 wide, three rows of 100 and a chip of 30, the limit is 294. Row one ends at
    // 106 and needs 142 with gap and chip; row two ends at 212 and needs 248; row three would end
    // at 318, so 2 is returned. A narrow strip can give 0.
    float x = strip.min.x + kRowGap;
    std::size_t shown = 0;
    for (; shown < rows.size(); ++shown) {
        const float end = x + row_width(f, rows[shown]);
        const std::size_t hidden_after = rows.size() - shown - 1;
        // The last row needs no chip after it, so it may use the whole width.
        const float room = hidden_after > 0 ? kRowGap + more_width(f, hidden_after) : 0;
        if (end + room > strip.max.x - kRowGap) break;
        x = end + kRowGap;
    }
    return shown;
}

// The rows that did not fit, reachable from the "+N" chip at the strip's
// right end: a click opens their list, a click on one focuses it.
std::optional<std::pair<std::size_t, std::uint64_t>> draw_more_rows(ui::Frame& f, const ui::Rect& strip,
                                                                   const std::vector<WorkerRow>& rows,
                                                                   std::size_t shown) {
    // Expects `shown` to be below the number of rows; the panel checks that before it calls.
    const std::size_t hidden = rows.size() - shown;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 max(strip.max.x - kRowGap, strip.max.y - kRowInset);
    // Measured back from the right edge, so the chip stays at the strip's end whatever its number
    // is.
    const ImVec2 min(max.x - more_width(f, hidden), strip.min.y + kRowInset);
    ImGui::SetCursorScreenPos(min);
    if (ImGui::InvisibleButton("fleet_more", ImVec2(max.x - min.x, max.y - min.y))) ImGui::OpenPopup("fleet_more_rows");
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    d.AddRectFilled(min, max, kRowFill(), 6);
    d.AddRect(min, max, kRowBorder(), 6, 0, 1);
    const std::string text = more_text(hidden);
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12, text);
    d.AddText(f.font(ui::FontFamily::Proportional, 12), 12, ImVec2(min.x + kRowPad, (min.y + max.y - ext.y) / 2),
              kName(), text.c_str());
    std::optional<std::pair<std::size_t, std::uint64_t>> clicked;
    // The pivot (1, 0) hangs the popup by its top right corner below the strip, so it grows to the
    // left and stays under the chip. It applies to the next window, so it has to come before
    // BeginPopup.
    ImGui::SetNextWindowPos(ImVec2(max.x, strip.max.y), ImGuiCond_Always, ImVec2(1, 0));
    if (ImGui::BeginPopup("fleet_more_rows")) {
        for (std::size_t i = shown; i < rows.size(); ++i) {
            // The index keeps two workers with the same shown name apart; the label alone would
            // give them one id.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(fleet_name_text(rows[i].name).c_str())) clicked = std::pair(rows[i].tab_index, rows[i].pane_id);
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    return clicked;
}

} // namespace

std::optional<std::pair<std::size_t, std::uint64_t>> draw_orchestration_panel(ui::Frame& f, const ui::Rect& strip,
                                                                             const std::vector<WorkerRow>& rows,
                                                                             std::uint64_t focused) {
    std::optional<std::pair<std::size_t, std::uint64_t>> clicked;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(strip.min, strip.max, kFleetFill());
    // The half pixel puts the line inside the strip's last pixel row.
    d.AddLine(ImVec2(strip.min.x, strip.max.y - 0.5f), ImVec2(strip.max.x, strip.max.y - 0.5f), kFleetEdge(), 1);
    float x = strip.min.x + kRowGap;
    const std::size_t shown = rows_that_fit(f, strip, rows);
    for (std::size_t i = 0; i < shown; ++i) {
        const WorkerRow& row = rows[i];
        const ImVec2 min(x, strip.min.y + kRowInset), max(x + row_width(f, row), strip.max.y - kRowInset);
        ImGui::SetCursorScreenPos(min);
        // The rows share one button name, so the index makes each id unique.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("fleet_row", ImVec2(max.x - min.x, max.y - min.y)) && !clicked)
            clicked = std::pair(row.tab_index, row.pane_id);
        // Read right after the button, because it refers to the last item submitted and the card
        // adds items of its own.
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // The lead has no selected look, even when its pane is the focused one.
        if (row.is_lead) draw_lead_row(d, f, min, max, row.name);
        else draw_worker_row(d, f, min, max, row, row.pane_id == focused);
        if (hovered) {
            f.set_cursor(ui::CursorIcon::PointingHand);
            if (!row.is_lead && ImGui::BeginTooltip()) {
                draw_worker_hover_card(f, row);
                ImGui::EndTooltip();
            }
        }
        // Has to step as `rows_that_fit` does, or the last row would run into the chip.
        x = max.x + kRowGap;
    }
    if (shown < rows.size()) {
        // A click on a row in the strip wins over one in the popup within the same frame.
        if (auto picked = draw_more_rows(f, strip, rows, shown); picked && !clicked) clicked = picked;
    }
    return clicked;
}

} // namespace qov::app
