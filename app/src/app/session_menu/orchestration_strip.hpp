// app/src/app/session_menu/orchestration_strip.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/app/workspace.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The strip above the pane area that ties an orchestrating agent to its
// workers: a lead row, then one chip per worker; hovering a worker shows its
// card, a click focuses that pane.

inline constexpr float kStripHeight = 34;

// Ended: a resumed lead's worker from an earlier run, whose pane is gone.
enum class WorkerRowStatus : std::uint8_t { InProgress = 0, Done = 1, Blocked = 2, Failed = 3, Ended = 4 };

struct WorkerRow {
    std::string name;
    WorkerRowStatus status = WorkerRowStatus::InProgress;
    std::string model;
    std::string harness;
    std::uint64_t tokens = 0;
    std::string initial_query;
    std::string error;  // with Failed
    std::size_t tab_index = 0;
    std::uint64_t pane_id = 0;
    bool is_lead = false;  // the "Orchestrator" row
};

// Below 1,000 as is, below 1,000,000 as thousands with one decimal and "k",
// else millions with one decimal and "M".
std::string compact_count(std::uint64_t count);

// "harness <harness>", then " · <model>" unless empty or exactly "auto", then
// " · <count> tokens" when there are any.
std::string worker_detail_line(const WorkerRow& row);
std::string_view worker_status_text(WorkerRowStatus status);

inline constexpr std::size_t kQueryShownChars = 500;

// The lead (first) and its workers for the focused pane F, when some agent
// leads F or a worker shown in F; the last lead found wins. None otherwise.
std::optional<std::vector<WorkerRow>> orchestration_rows(const Workspace& ws, std::uint64_t focused);

// Draws the strip, rows left to right; rows that do not fit are listed by a
// "+N" chip at the right end. Returns the row clicked this frame, in the
// strip or that list, as (tab index, pane id).
std::optional<std::pair<std::size_t, std::uint64_t>> draw_orchestration_panel(ui::Frame& f, const ui::Rect& strip,
                                                                             const std::vector<WorkerRow>& rows,
                                                                             std::uint64_t focused);

// A worker's avatar: one of five colours picked by a hash of the name, and
// its first character raised to upper case ("W" for no name).
inline constexpr std::size_t kAvatarColours = 5;
std::size_t avatar_palette_index(std::string_view name);
ImU32 avatar_colour(std::string_view name);
std::string avatar_initial(std::string_view name);

// A name of more than 16 characters shows its first 15 and "…".
std::string fleet_name_text(std::string_view name);

void draw_worker_hover_card(ui::Frame& f, const WorkerRow& row);

} // namespace qov::app
