// app/src/app/frame/orchestration_strip.cpp
#include "app/src/app/frame/orchestration_strip.hpp"

#include <cstdio>

#include "app/src/app/frame/theme.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/walks.hpp"

namespace qov::app {

namespace {

// Collects a lead agent pane and its workers as rows and draws them as a strip of clickable chips,
// with a hover card for each worker. The order of the rows is the contract between the two halves:
// orchestration_rows puts the lead first, and the strip treats index 0 as the lead. Drawing
// changes nothing in the app; a click is only returned, as a tab index and pane id, for the caller
// to act on.
const Themed kInk{rgb(0x17, 0x18, 0x1B), rgb(0xE1, 0xE1, 0xE1)};
const Themed kSecondary{rgb(0x5F, 0x61, 0x67), rgb(0x80, 0x80, 0x80)};
const Themed kStripFill{rgb(236, 237, 239), rgb(17, 17, 17)};
const Themed kChipFill{rgb(228, 229, 232), rgb(30, 30, 30)};
const Themed kChipFocused{rgb(210, 222, 245), rgb(28, 44, 68)};

ImU32 status_colour(WorkerRowStatus status) {
    switch (status) {
    case WorkerRowStatus::InProgress: return Themed{rgb(0x0F, 0x5B, 0xD1), rgb(0x5B, 0x9B, 0xFF)}();
    case WorkerRowStatus::Done: return Themed{rgb(0x0F, 0x6E, 0x2A), rgb(0x3D, 0xBF, 0x58)}();
    case WorkerRowStatus::Blocked: return Themed{rgb(0x7D, 0x58, 0x00), rgb(0xE8, 0xB4, 0x4C)}();
    }
    // Reached only by a value outside the named cases; having no default label lets compilers warn
    // when a status is added.
    return kSecondary();
}

// Folds the agent's five states into the three that are shown. Failed and Stopped both become
// Blocked, so the strip does not tell them apart.
WorkerRowStatus row_status(agent::WorkerStatus status) {
    switch (status) {
    case agent::WorkerStatus::Starting:
    case agent::WorkerStatus::Running: return WorkerRowStatus::InProgress;
    case agent::WorkerStatus::Done: return WorkerRowStatus::Done;
    case agent::WorkerStatus::Failed:
    case agent::WorkerStatus::Stopped: return WorkerRowStatus::Blocked;
    }
    return WorkerRowStatus::InProgress;
}

std::string one_decimal(double value, const char* suffix) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", value, suffix);
    return text;
}

} // namespace

// 999 stays "999", 1500 becomes "1.5k" and 2500000 becomes "2.5M".
std::string compact_count(std::uint64_t count) {
    if (count < 1000) return std::to_string(count);
    if (count < 1000000) return one_decimal(static_cast<double>(count) / 1000.0, "k");
    return one_decimal(static_cast<double>(count) / 1000000.0, "M");
}

// A model that is empty or "auto" and a token count of zero are left out, so a row with model
// "auto" and 1500 tokens shows just the harness and "1.5k tokens".
std::string worker_detail_line(const WorkerRow& row) {
    std::string line = "harness " + row.harness;
    if (!row.model.empty() && row.model != "auto") line += " · " + row.model;
    if (row.tokens > 0) line += " · " + compact_count(row.tokens) + " tokens";
    return line;
}

std::string_view worker_status_text(WorkerRowStatus status) {
    switch (status) {
    case WorkerRowStatus::InProgress: return "In progress";
    case WorkerRowStatus::Done: return "Done";
    case WorkerRowStatus::Blocked: return "Blocked";
    }
    return {};
}

// Returns nullopt when no tab yields an owner for the focused pane; otherwise there is at least
// the lead's row.
std::optional<std::vector<WorkerRow>> orchestration_rows(App& app, std::uint64_t focused) {
    std::optional<std::pair<std::size_t, std::uint64_t>> owner;
    for (std::size_t i = 0; i < app.ws.tabs.size(); ++i) find_worker_owner(app.ws.tabs[i].root, focused, i, owner);
    if (!owner) return std::nullopt;
    std::vector<WorkerRow> rows;
    // The lead's status is not set, since the strip paints its dot in the secondary colour and
    // gives it no hover card.
    WorkerRow lead;
    lead.name = "Lead";
    lead.tab_index = owner->first;
    lead.pane_id = owner->second;
    rows.push_back(lead);
    const Pane* pane = find_pane(app.ws.tabs[owner->first].root, owner->second);
    if (!pane || !pane->agent) return rows;
    for (const agent::WorkerEntry& w : pane->agent->workers) {
        WorkerRow row;
        row.name = w.name;
        row.status = row_status(w.status);
        row.model = w.model;
        row.harness = std::string(agent::harness_label(w.harness));
        row.tokens = w.tokens;
        row.initial_query = w.command;
        row.pane_id = w.pane;
        // If no tab holds the worker's pane, tab_index keeps its default although pane_id is set.
        for (std::size_t i = 0; i < app.ws.tabs.size(); ++i)
            if (tree_contains_pane(app.ws.tabs[i].root, w.pane)) row.tab_index = i;
        rows.push_back(std::move(row));
    }
    return rows;
}

void draw_worker_hover_card(ui::Frame& f, const WorkerRow& row) {
    constexpr float kCardWidth = 430;
    // The wrap position is an x within the window, not a width, so the cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kCardWidth);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    // Read before the Dummy moves the cursor. The circle goes straight to the draw list and takes
    // no layout space, so the Dummy reserves its 10 by 10 box.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(10, 10));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + 5), 4, status_colour(row.status));
    ImGui::SameLine();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kInk()), "%s", row.name.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    // Copied into a string because %s needs a terminated text, which a string_view does not
    // promise.
    const std::string status(worker_status_text(row.status));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(status_colour(row.status)), "%s", status.c_str());
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kSecondary()), "%s", worker_detail_line(row).c_str());
    ImGui::PopFont();
    if (!row.initial_query.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 9));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kSecondary()), "INITIAL QUERY");
        ImGui::PopFont();
        // The first characters, cut on a character boundary, without a mark.
        std::size_t end = 0, chars = 0;
        // Each round takes one byte plus the UTF-8 continuation bytes (10xxxxxx) after it. For
        // "aé", three bytes long, `end` goes to 1 and then to 3, counting two characters.
        while (end < row.initial_query.size() && chars < kQueryShownChars) {
            ++end;
            while (end < row.initial_query.size() && (static_cast<unsigned char>(row.initial_query[end]) & 0xC0) == 0x80) ++end;
            ++chars;
        }
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10));
        ImGui::PushStyleColor(ImGuiCol_Text, kInk());
        // The precision stops the output after `end` bytes, and passing the query as an argument
        // keeps any % in it from being read as a format.
        ImGui::TextWrapped("%.*s", static_cast<int>(end), row.initial_query.data());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::PopTextWrapPos();
}

// Needs a current ImGui window. Returns the chip clicked in this frame, or nullopt.
std::optional<std::pair<std::size_t, std::uint64_t>> draw_orchestration_strip(ui::Frame& f, const ui::Rect& strip,
                                                                             const std::vector<WorkerRow>& rows,
                                                                             std::uint64_t focused) {
    std::optional<std::pair<std::size_t, std::uint64_t>> clicked;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(strip.min, strip.max, kStripFill());
    float x = strip.min.x + 8;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WorkerRow& row = rows[i];
        const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, 12, row.name);
        // The name starts 20 points in, after the dot, and 6 are left behind it: a name 40 wide
        // makes a chip of 66.
        const ImVec2 min(x, strip.min.y + 5), max(x + ext.x + 26, strip.max.y - 5);
        // The first chip that does not fit ends the strip, so later, shorter ones are not drawn
        // out of order.
        if (max.x > strip.max.x) break;
        ImGui::SetCursorScreenPos(min);
        // The buttons share one label, so the index keeps their ids apart, even for workers with
        // equal names.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("worker_chip", ImVec2(max.x - min.x, max.y - min.y))) clicked = std::pair(row.tab_index, row.pane_id);
        // Asks about the last item submitted, so it has to come before the tooltip adds its own.
        // The button paints nothing; the chip is drawn over its area below.
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        d.AddRectFilled(min, max, row.pane_id == focused ? kChipFocused() : kChipFill(), 6);
        d.AddCircleFilled(ImVec2(min.x + 10, (min.y + max.y) / 2), 4, i == 0 ? kSecondary() : status_colour(row.status));
        d.AddText(f.font(ui::FontFamily::Proportional, 12), 12, ImVec2(min.x + 20, (min.y + max.y - ext.y) / 2), kInk(),
                  row.name.c_str());
        if (hovered) {
            f.set_cursor(ui::CursorIcon::PointingHand);
            // EndTooltip may only follow a BeginTooltip that returned true.
            if (i > 0 && ImGui::BeginTooltip()) {
                draw_worker_hover_card(f, row);
                ImGui::EndTooltip();
            }
        }
        x = max.x + 6;
    }
    return clicked;
}

} // namespace qov::app
