// app/src/app/frame/pane_view.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The central area's pane tree and each pane in it, drawn from state each
// frame on the UI thread. A pane shows one view: the full-screen program
// while one runs, the agent view while an agent is there and not minimized,
// else the terminal view (the block list or the empty-pane card above the
// bottom zone with the prompt).

enum class PaneViewKind : std::uint8_t { Interactive, Agent, Terminal };
PaneViewKind pane_view_kind(const pane::Pane& pane);

struct PaneDrawResult {
    bool focus_clicked = false;  // the user clicked this unfocused pane
    std::uint64_t pane_id = 0;
};

// One pane in `rect`; `accent` marks the focused pane. With its close
// button shown, the pane's header keeps clear of it.
PaneDrawResult draw_pane(ui::Frame& f, pane::Pane& pane, const ui::Rect& rect, ImU32 accent, bool focused,
                         pane::FrameContext& ctx, bool close_shown = false);

struct PaneTreeResult {
    std::optional<std::uint64_t> focus;  // a pane that asked for focus
    std::optional<std::uint64_t> close;  // a pane whose close button was clicked
};

// Lays the tree out in `rect`: every split halves its rectangle at its ratio
// with a draggable divider between, which stores a new ratio (0.12–0.88)
// while dragged. Close buttons only when `show_close`. The first pane in
// tree order wins for focus and for close, each on its own.
PaneTreeResult draw_pane_tree(ui::Frame& f, pane::PaneTree& tree, std::uint64_t focused, const ui::Rect& rect,
                              std::string_view id, bool show_close, pane::FrameContext& ctx);

} // namespace qov::app
