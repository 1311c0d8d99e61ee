// app/src/app/frame/surfaces.hpp
#pragma once
#include <cstdint>
#include <optional>

#include "app/src/app/frame/app_state.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// What a surface drawn over the window hands back to the frame.
struct SurfaceOutputs {
    std::optional<std::uint64_t> notification_pane;  // an inbox row was chosen
};

// One row per surface: who holds the keys while it is the top, whether its
// own state says it is open (and in sight), how Escape closes it when the
// frame takes that key for it, and how it draws when it lies over the
// window. UI thread.
struct SurfaceRow {
    const char* name;
    KeyHolder holder;
    bool (*is_open)(App& app, ui::Frame& f);
    // Null: Escape is the surface's own (it may ask first, or step back).
    void (*close_on_escape)(App& app);
    // Set exactly for the Overlay holders: drawn by draw_window_surfaces.
    void (*draw)(App& app, ui::Frame& f, SurfaceOutputs& out);
};

const SurfaceRow& surface_row(const Surface& surface);

// Brings the stack in line with the surfaces' own state: one that opened
// since the last call is pushed on top, one that closed is erased.
void sync_open_surfaces(App& app, ui::Frame& f);

// The top surface, when one is open.
const Surface* top_surface(const App& app);

// A surface over the window, a page or a rename field is open: once none
// is, the keys go back to the focused pane.
bool overlay_open(const App& app);

// Escape closes the top surface when the frame closes it for that surface;
// the key is then taken.
void close_top_on_escape(App& app, ui::Frame& f);

// The surfaces over the window, bottom first, so the top one paints last;
// only the top one sees keys.
void draw_window_surfaces(App& app, ui::Frame& f, SurfaceOutputs& out);

} // namespace qov::app
