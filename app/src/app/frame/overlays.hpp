// app/src/app/frame/overlays.hpp
#pragma once
#include <optional>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/core/key_names.hpp"
#include "app/src/palette/shortcut_search.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The windows that float above the central area. Each draws from App and
// returns what the frame should carry out, or changes only its own flags.

// The editor's content width: the window's width minus 80, at most 640.
float shortcuts_editor_width(float window_width);

// "Configure keyboard shortcuts": Escape or a backdrop click closes it.
void draw_shortcuts_editor(ui::Frame& f, App& app);
// The quick reference at the top right; Escape or its close button closes it.
void draw_shortcuts_side_pane(ui::Frame& f, App& app);

// The About card over its backdrop.
void draw_about_card(ui::Frame& f, App& app);

// "A command is still running in this session — close it anyway?" over its
// backdrop while close_confirm is set: Enter or "Close" closes the pane,
// Escape (taken by the frame), "Cancel" or a click outside keeps it. A pane
// that went meanwhile ends the question.
inline constexpr const char* kCloseRunningText = "A command is still running in this session — close it anyway?";
void draw_close_confirm(ui::Frame& f, App& app);

// A small menu at `anchor` with the given rows, as wide as its widest row
// (at least 188 points) and kept inside the window, a row too long for the
// window cut with "…". Returns the clicked row, or closes the menu on a click
// outside.
std::optional<std::size_t> draw_anchored_menu(ui::Frame& f, MenuAt& menu, const char* id,
                                              const std::vector<std::string>& rows);

} // namespace qov::app
