// app/src/app/frame/pane_view.hpp
#pragma once
#include <cstdint>
#include <optional>

#include "app/src/app/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// A plain terminal pane view until the full pane views land: the blocks with
// their output, a prompt line that runs a command on Enter, and a
// full-screen program's screen with its keys passed through.

struct PaneViewResult {
    bool focus = false;  // the pane was clicked
    bool close = false;  // its close button was clicked
};

PaneViewResult draw_plain_pane(ui::Frame& f, Pane& pane, const ui::Rect& rect, bool focused, bool show_close,
                               pane::FrameContext& ctx);

struct PaneTreeResult {
    std::optional<std::uint64_t> focus;
    std::optional<std::uint64_t> close;
};

// Lays the tree out in `rect` with a divider per split; first in tree order
// wins for focus and close.
PaneTreeResult draw_plain_pane_tree(ui::Frame& f, PaneTree& tree, std::uint64_t focused, const ui::Rect& rect,
                                    bool show_close, pane::FrameContext& ctx);

} // namespace qov::app
