// app/src/pane/view/program_mouse.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/pane/view/grid_paint.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// Buttons as a terminal numbers them in its reports.
enum class MouseButton : std::uint8_t { Primary = 0, Middle = 1, Secondary = 2, None = 3, WheelUp = 4, WheelDown = 5 };

// One thing the pointer did, as a program is told of it.
struct MouseReport {
    enum class Kind : std::uint8_t { Press, Release, Motion };
    Kind kind = Kind::Press;
    MouseButton button = MouseButton::Primary;  // None: motion with no button held
    GridSpot at;
    ui::Modifiers modifiers;
};

struct MouseModes {
    shell::MouseTracking tracking = shell::MouseTracking::Off;
    shell::MouseEncoding encoding = shell::MouseEncoding::Default;
};

// The bytes a terminal sends for `report` under `modes`, as xterm writes
// them; empty for what the modes do not ask for, and for a cell the
// encoding cannot express (past column 223 in the default encoding).
std::string encode_mouse_report(const MouseReport& report, MouseModes modes);

// What a program's view keeps of the pointer between frames.
struct ProgramPointer {
    const void* terminal = nullptr;        // the screen the rest belongs to
    std::optional<MouseButton> held;       // pressed and reported, until its release
    std::optional<GridSpot> last_motion;   // the cell last reported
    float wheel = 0;                       // the part of a notch not sent yet
    std::optional<GridSpot> anchor, focus; // the selection, from the press to the pointer
    bool is_selecting = false;             // the selecting button is still down
    std::optional<GridRange> selection() const;
};

// One frame of the pointer over a program's grid painted at `place`;
// returns the bytes to write to the program. While the program asked for
// none of the mouse modes, a drag selects text, as Shift+drag does while
// it asked: the selection goes to PRIMARY when the button comes up, and
// Ctrl+Shift+C copies it. Otherwise presses, releases, motion and wheel
// turns over the grid of a view that takes input become the program's
// reports; with no mode on the wheel is left to whatever scrolls under it,
// and a middle click pastes PRIMARY (as Shift+middle does with one on).
std::string take_program_pointer(ui::Frame& f, ProgramPointer& pointer, shell::SharedTerminal& terminal,
                                 const GridPlace& place, bool takes_input);

} // namespace qov::pane::view
