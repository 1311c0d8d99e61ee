// tests/app/pane/view/program_mouse_test.cpp
// The pointer over a program's screen, through whole frames: a real program
// in the pane asks for mouse modes and shows, in hex, every byte it reads.
#include "app/src/pane/view/program_mouse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/src/pane/run_command.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "ui/src/cell_metrics.hpp"

namespace qov::pane::view {
namespace {

using shell::MouseEncoding;
using shell::MouseTracking;

// Drives a table of mouse steps through a shell script running in the pane. For each step the
// script sets modes, reads exactly as many bytes as the expected reports hold, prints them in hex
// and ends with a bar. The test waits for the modes, plays the step's acts one frame at a time,
// then waits for that bar before going on. The steps share one program and one pointer, so their
// order matters: each mode string also switches off what the step before left on, where needed.
struct PointerAct {
    enum class Kind : std::uint8_t { Move, Press, Release, Wheel, Type };
    Kind kind = Kind::Move;
    GridSpot at{};
    ImGuiMouseButton button = ImGuiMouseButton_Left;
    ui::Modifiers modifiers{};
    float notches = 0;
};

PointerAct move(std::uint16_t row, std::uint16_t col) { return {PointerAct::Kind::Move, {row, col}}; }
// Carries no position: a press, release or wheel turn happens where the last move left the
// pointer.
PointerAct press(ImGuiMouseButton b = ImGuiMouseButton_Left, ui::Modifiers m = {}) {
    return {PointerAct::Kind::Press, {}, b, m};
}
PointerAct release(ImGuiMouseButton b = ImGuiMouseButton_Left) { return {PointerAct::Kind::Release, {}, b}; }
PointerAct wheel(float notches, ui::Modifiers m = {}) { return {PointerAct::Kind::Wheel, {}, {}, m, notches}; }
PointerAct type_k() { return {PointerAct::Kind::Type}; }

// What the program sends before it reads the step's bytes, the modes the
// grid then holds, what the user does, and the reports the program reads.
struct MouseStep {
    const char* name;
    // Goes into printf's quoted format, so the doubled backslash leaves \033 for printf to turn
    // into ESC.
    const char* sent;
    MouseTracking tracking;
    MouseEncoding encoding;
    std::vector<PointerAct> acts;
    // Its length is also the count the script reads. A missing report leaves the script waiting,
    // and a surplus one spills into the next step's bytes.
    std::string reports;
};


// Default reports are ESC [ M, then button, column and row, each plus 32, with cells counted from
// 1: a left press at row 2, column 4 gives space, % (5 + 32) and #. Button codes add up: release
// 3, Shift 4, Alt 8, Ctrl 16, motion 32, wheel 64 or 65, so Alt with a wheel turn down is 73. SGR
// keeps the button on release and ends in a small m. In UTF-8, column 100 becomes 133, the two
// bytes c2 85.
std::vector<MouseStep> mouse_steps() {
    const ImGuiMouseButton L = ImGuiMouseButton_Left, M = ImGuiMouseButton_Middle, R = ImGuiMouseButton_Right;
    return {
        {"normal tracking in the default encoding: clicks, Ctrl, the wheel, no motion", "\\033[?1000h",
         MouseTracking::Normal, MouseEncoding::Default,
         {move(2, 4), press(), release(), move(0, 0), press(R, ui::kCtrl), release(R), move(1, 1), wheel(1), wheel(-2),
          move(0, 0), press(), move(0, 3), release()},
         "\x1b[M %#\x1b[M#%#\x1b[M2!!\x1b[M3!!\x1b[M`\"\"\x1b[Ma\"\"\x1b[Ma\"\"\x1b[M !!\x1b[M#$!"},
        {"button-event tracking in SGR: a drag, Alt+wheel, Shift+drag selects, a middle click",
         "\\033[?1000l\\033[?1002h\\033[?1006h", MouseTracking::ButtonEvent, MouseEncoding::Sgr,
         {move(0, 0), press(), move(0, 1), move(1, 2), release(), move(3, 3), wheel(-1, ui::kAlt), move(0, 0),
          press(L, ui::kShift), move(0, 5), release(), move(2, 2), press(M), release(M)},
         "\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<32;3;2M\x1b[<0;3;2m\x1b[<73;4;4M\x1b[<1;3;3M\x1b[<1;3;3m"},
        {"any-event tracking reports motion with no button", "\\033[?1003h", MouseTracking::AnyEvent,
         MouseEncoding::Sgr, {move(2, 0), move(2, 1)}, "\x1b[<35;1;3M\x1b[<35;2;3M"},
        {"X10 tracking: presses only, without modifiers", "\\033[?1003l\\033[?1006l\\033[?9h", MouseTracking::X10,
         MouseEncoding::Default, {move(0, 1), press(L, ui::kCtrl), release()}, "\x1b[M \"!"},
        {"urxvt encoding", "\\033[?9l\\033[?1000h\\033[?1015h", MouseTracking::Normal, MouseEncoding::Urxvt,
         {move(0, 0), press(), release()}, "\x1b[32;1;1M\x1b[35;1;1M"},
        {"UTF-8 encoding past column 95", "\\033[?1015l\\033[?1005h", MouseTracking::Normal, MouseEncoding::Utf8,
         {move(0, 100), press(), release()}, "\x1b[M \xc2\x85!\x1b[M#\xc2\x85!"},
        {"no mode: the wheel and clicks send nothing", "\\033[?1005l\\033[?1000l", MouseTracking::Off,
         MouseEncoding::Default, {move(1, 1), wheel(1), press(), release(), type_k()}, "k"},
    };
}

std::string hex_of(std::string_view bytes) {
    std::string hex;
    // Unsigned, since a negative char such as c2 would be widened and print as ffffffc2.
    for (unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Sends all three keys each time, so a modifier absent from m is released.
void set_modifiers(ui::Modifiers m) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, m.ctrl);
    io.AddKeyEvent(ImGuiMod_Shift, m.shift);
    io.AddKeyEvent(ImGuiMod_Alt, m.alt);
}

struct ProgramScreen {
    app::test::Window& w;
    // Stays empty until a frame has measured the cells; centre_of gives wrong points before that.
    GridPlace place;

    pane::InteractiveRun& run() { return *w.pane().interactive; }
    std::string text() {
        std::lock_guard lock(run().session.terminal->mutex);
        return shell::screen_text(run().session.terminal->terminal.grid);
    }
    // Tracking and encoding are read under one lock, so they belong to the same moment even while
    // the program is still sending its mode string.
    bool has_modes(MouseTracking tracking, MouseEncoding encoding) {
        std::lock_guard lock(run().session.terminal->mutex);
        const shell::Grid& g = run().session.terminal->terminal.grid;
        return g.mouse_tracking == tracking && g.mouse_encoding == encoding;
    }
    // The insets 6 and 4 lead from the pane's corner to the first cell, and the added half cell
    // aims at the middle, away from borders where rounding could pick a neighbour.
    ImVec2 centre_of(GridSpot at) const {
        return ImVec2(place.area.min.x + 6 + (at.col + 0.5f) * place.cell_width,
                      place.area.min.y + 4 + (at.row + 0.5f) * place.line_height);
    }
    void act(const PointerAct& a) {
        ImGuiIO& io = ImGui::GetIO();
        switch (a.kind) {
        case PointerAct::Kind::Move: w.ui.mouse_move(centre_of(a.at)); break;
        case PointerAct::Kind::Press:
            set_modifiers(a.modifiers);
            io.AddMouseButtonEvent(a.button, true);
            break;
        case PointerAct::Kind::Release: io.AddMouseButtonEvent(a.button, false); break;
        case PointerAct::Kind::Wheel:
            set_modifiers(a.modifiers);
            w.ui.mouse_wheel(a.notches);
            break;
        // The step with no modes needs this key: with no bytes to read, head would return before
        // the acts, and stray reports would go unnoticed. Here a stray byte would be read in place
        // of the k.
        case PointerAct::Kind::Type: w.ui.type_text("k"); break;
        }
        w.frame();
        // Modifiers stay down from a press to the frame that carries its release, so Ctrl shows in
        // both reports. Their release then gets a frame of its own.
        if (a.kind == PointerAct::Kind::Release || a.kind == PointerAct::Kind::Wheel) {
            set_modifiers({});
            w.frame();
        }
    }
};

// Each step's reports reach the program whole and in order, and nothing
// else does: a click or a wheel turn the modes do not ask for sends nothing,
// and a Shift+drag selects the screen's text instead.
TEST(ProgramMouse, ReportsOfClicksDragsAndWheelTurnsReachTheProgram) {
    const std::vector<MouseStep> steps = mouse_steps();
    // Raw mode hands over each byte without waiting for a line, and with echo off the reports are
    // not drawn among the hex digits.
    std::string script = "stty raw -echo; printf '\\033[?1049h'; ";
    // od's -v keeps repeated lines from shrinking to an asterisk. Raw mode also stops the terminal
    // from adding carriage returns, hence the explicit \r after the bar.
    for (const MouseStep& step : steps)
        script += std::string("printf '") + step.sent + "'; head -c " + std::to_string(step.reports.size()) +
                  " | od -An -v -tx1 | tr -d ' \\n'; printf '|\\r\\n'; ";
    // Keeps the program's screen up for the last read.
    script += "sleep 30";

    app::test::Window w;
    w.frames(2);
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), script, w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return w.pane().interactive.has_value(); }));
    ProgramScreen screen{w, {}};
    // Cell metrics need a live frame, so the place is filled from inside one.
    w.ui.frame([&](ui::Frame& f) {
        app::update_frame(w.app, f, w.ctx);
        const ui::CellMetrics cell = ui::cell_metrics(f);
        const Rect& r = w.pane().pane_rect;
        screen.place = GridPlace{ui::Rect{ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y)}, cell.width,
                                 cell.height * 1.1f};
    });

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const MouseStep& step = steps[i];
        SCOPED_TRACE(step.name);
        // Acting sooner would have the pointer reported in the modes of the step before.
        ASSERT_TRUE(w.frames_until([&] { return screen.has_modes(step.tracking, step.encoding); }));
        for (const PointerAct& a : step.acts) screen.act(a);
        ASSERT_TRUE(w.frames_until([&] {
            const std::string text = screen.text();
            // Step i is done once i + 1 bars are on the screen.
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '|')) > i;
        })) << screen.text();
        if (step.tracking == MouseTracking::ButtonEvent) {
            // The hex digits are one byte a cell, so six bytes are the cells of columns 0 to 5
            // that the drag covered.
            const std::string first_row = screen.text().substr(0, 6);
            EXPECT_EQ(w.ui.primary(), first_row) << "Shift+drag selected the first row's first six cells";
        }
    }
    std::string read;
    // Dropping blanks and line breaks makes the comparison independent of the column where the
    // digits wrap.
    for (char c : screen.text())
        if (std::isxdigit(static_cast<unsigned char>(c)) || c == '|') read += c;
    std::string expected;
    for (const MouseStep& step : steps) expected += hex_of(step.reports) + "|";
    EXPECT_EQ(read, expected);
}

} // namespace
} // namespace qov::pane::view
