// app/src/app/menu_state.hpp
#pragma once
#include <cstdint>

namespace qov::app {

// Where the window's menus and popups are open, as the frame keeps them.

struct Position {
    float x = 0, y = 0;
};

struct MenuAt {
    bool open = false;
    Position anchor;
};

// A pane close that waits for the user's answer: a command still runs in it.
struct CloseConfirm {
    std::uint64_t pane_id = 0;
};

struct PaneMenu {
    bool open = false;
    std::uint64_t pane_id = 0;
    Position anchor;
};

} // namespace qov::app
