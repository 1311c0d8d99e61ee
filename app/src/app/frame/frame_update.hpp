// app/src/app/frame/frame_update.hpp
#pragma once
#include "app/src/app/frame/app_state.hpp"
#include "app/src/pane/frame_context.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// One frame of the window, UI thread: takes background results, runs every
// pane's loop, handles the global keys, draws the title bar, the central
// area, the overlays and the toasts, and asks for the next repaint. Never
// waits on background work.
void update_frame(App& app, ui::Frame& f, pane::FrameContext& ctx);

// Who holds the keyboard at the start of this frame.
KeyHolder key_holder(App& app, ui::Frame& f);

// The global key pass of one frame (pane keys, shortcuts, Escape rules,
// opening the palette).
void handle_global_keys(App& app, ui::Frame& f);

// The central area below the title bar.
struct CentralRequests {
    std::optional<std::pair<std::size_t, std::uint64_t>> focus;
    std::optional<std::uint64_t> close;
};
void draw_central_panel(App& app, ui::Frame& f, pane::FrameContext& ctx, CentralRequests& requests);

} // namespace qov::app
