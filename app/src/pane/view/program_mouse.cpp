// app/src/pane/view/program_mouse.cpp
#include "app/src/pane/view/program_mouse.hpp"

#include <array>
#include <cmath>
#include <mutex>

#include "app/src/pane/pane_services.hpp"
#include "platform/src/text.hpp"

namespace qov::pane::view {
namespace {

using shell::MouseEncoding;
using shell::MouseTracking;

// xterm's button word: wheel buttons from 64, motion adds 32, and Shift,
// Alt and Ctrl add 4, 8 and 16.
constexpr int kWheelBase = 64;
constexpr int kMotionFlag = 32;
constexpr int kReleaseCode = 3;  // a release in the encodings that do not say which button
constexpr int kShiftFlag = 4, kAltFlag = 8, kCtrlFlag = 16;
// The default encoding writes each value as one byte past 32; UTF-8 as a
// character of at most two bytes.
constexpr int kByteOffset = 32;
constexpr int kMaxByteValue = 255;
constexpr int kMaxUtf8Value = 0x7FF;

bool is_wheel(MouseButton b) { return b == MouseButton::WheelUp || b == MouseButton::WheelDown; }

// Whether the tracking mode reports this kind of event at all.
bool is_tracked(const MouseReport& r, MouseTracking tracking) {
    switch (r.kind) {
    case MouseReport::Kind::Press: return tracking != MouseTracking::Off;
    case MouseReport::Kind::Release:
        return tracking != MouseTracking::Off && tracking != MouseTracking::X10 && !is_wheel(r.button);
    case MouseReport::Kind::Motion:
        return tracking == MouseTracking::AnyEvent ||
               (tracking == MouseTracking::ButtonEvent && r.button != MouseButton::None);
    }
    return false;
}

int button_code(const MouseReport& r, MouseModes modes) {
    const auto b = static_cast<int>(r.button);
    int code = is_wheel(r.button) ? kWheelBase + b - static_cast<int>(MouseButton::WheelUp) : b;
    if (r.kind == MouseReport::Kind::Release && modes.encoding != MouseEncoding::Sgr) code = kReleaseCode;
    if (r.kind == MouseReport::Kind::Motion) code += kMotionFlag;
    if (modes.tracking == MouseTracking::X10) return code;  // X10 reports carry no modifiers
    return code + (r.modifiers.shift ? kShiftFlag : 0) + (r.modifiers.alt ? kAltFlag : 0) +
           (r.modifiers.ctrl ? kCtrlFlag : 0);
}

// CSI M and the three values, each one byte or one UTF-8 character past 32.
std::string three_values(const std::array<int, 3>& values, MouseEncoding encoding) {
    const int limit = encoding == MouseEncoding::Utf8 ? kMaxUtf8Value : kMaxByteValue;
    std::string out = "\x1b[M";
    for (const int v : values) {
        if (kByteOffset + v > limit) return {};
        if (encoding == MouseEncoding::Utf8) platform::append_utf8(out, static_cast<char32_t>(kByteOffset + v));
        else out.push_back(static_cast<char>(kByteOffset + v));
    }
    return out;
}

} // namespace

std::string encode_mouse_report(const MouseReport& r, MouseModes modes) {
    if (!is_tracked(r, modes.tracking)) return {};
    const int code = button_code(r, modes);
    const int x = r.at.col + 1, y = r.at.row + 1;
    const std::string place = std::to_string(x) + ';' + std::to_string(y);
    switch (modes.encoding) {
    case MouseEncoding::Sgr:
        return "\x1b[<" + std::to_string(code) + ';' + place + (r.kind == MouseReport::Kind::Release ? 'm' : 'M');
    case MouseEncoding::Urxvt: return "\x1b[" + std::to_string(kByteOffset + code) + ';' + place + 'M';
    case MouseEncoding::Default:
    case MouseEncoding::Utf8: return three_values({code, x, y}, modes.encoding);
    }
    return {};
}

std::optional<GridRange> ProgramPointer::selection() const {
    if (!anchor || !focus || *anchor == *focus) return std::nullopt;
    return *anchor < *focus ? GridRange{*anchor, *focus} : GridRange{*focus, *anchor};
}

namespace {

// The screen's size and modes as the pointer needs them, read under the lock.
struct PointerScreen {
    MouseModes modes;
    std::uint16_t cols = 0, rows = 0;
    bool bracketed_paste = false;
};

PointerScreen read_screen(shell::SharedTerminal& terminal) {
    std::lock_guard lock(terminal.mutex);
    const shell::Grid& g = terminal.terminal.grid;
    return {{g.mouse_tracking, g.mouse_encoding}, g.cols, g.rows, g.bracketed_paste};
}

std::string selection_text(shell::SharedTerminal& terminal, GridRange range) {
    std::lock_guard lock(terminal.mutex);
    return grid_range_text(terminal.terminal.grid, range);
}

constexpr std::array<std::pair<ImGuiMouseButton, MouseButton>, 3> kButtons{{
    {ImGuiMouseButton_Left, MouseButton::Primary},
    {ImGuiMouseButton_Middle, MouseButton::Middle},
    {ImGuiMouseButton_Right, MouseButton::Secondary},
}};

// A primary press starts a selection, the drag moves its end, and the
// release hands the selected text to PRIMARY; a click without a drag
// clears it.
void follow_selection(ui::Frame& f, ProgramPointer& p, shell::SharedTerminal& terminal, GridSpot spot, bool hovered,
                      bool selects) {
    if (selects && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        p.anchor = p.focus = spot;
        p.is_selecting = true;
        return;
    }
    if (!p.is_selecting) return;
    p.focus = spot;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    p.is_selecting = false;
    if (const std::optional<GridRange> range = p.selection()) f.select_text(selection_text(terminal, *range));
    else p.anchor = p.focus = std::nullopt;
}

// Whole notches of the wheel as presses of buttons 4 and 5; a touchpad's
// fractions add up across frames.
void report_wheel(ProgramPointer& p, const MouseReport& at, MouseModes modes, float notches, std::string& out) {
    p.wheel += notches;
    while (std::fabs(p.wheel) >= 1) {
        MouseReport turn = at;
        turn.kind = MouseReport::Kind::Press;
        turn.button = p.wheel > 0 ? MouseButton::WheelUp : MouseButton::WheelDown;
        out += encode_mouse_report(turn, modes);
        p.wheel -= p.wheel > 0 ? 1 : -1;
    }
}

void report_buttons(ProgramPointer& p, const MouseReport& at, const PointerScreen& screen, bool hovered,
                    bool presses, std::string& out) {
    for (const auto& [imgui_button, button] : kButtons) {
        if (p.held == button && !ImGui::IsMouseDown(imgui_button)) {
            MouseReport release = at;
            release.kind = MouseReport::Kind::Release;
            release.button = button;
            out += encode_mouse_report(release, screen.modes);
            p.held.reset();
        }
        if (presses && hovered && !p.held && ImGui::IsMouseClicked(imgui_button)) {
            MouseReport press = at;
            press.kind = MouseReport::Kind::Press;
            press.button = button;
            out += encode_mouse_report(press, screen.modes);
            // X10 reports no release, so nothing stays held.
            if (screen.modes.tracking != MouseTracking::X10) p.held = button;
            p.last_motion = at.at;
            p.anchor = p.focus = std::nullopt;  // the click is the program's: an old selection goes
        }
    }
}

} // namespace

std::string take_program_pointer(ui::Frame& f, ProgramPointer& p, shell::SharedTerminal& terminal,
                                 const GridPlace& place, bool takes_input) {
    if (p.terminal != &terminal) p = ProgramPointer{.terminal = &terminal};
    const PointerScreen screen = read_screen(terminal);
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsMousePosValid() && place.area.contains(io.MousePos) &&
                         ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    const GridSpot spot = grid_spot_at(place, io.MousePos, screen.cols, screen.rows);
    const ui::Modifiers modifiers = f.modifiers();
    const bool tracking = screen.modes.tracking != MouseTracking::Off;
    // Shift keeps the pointer for the user, as in other terminals.
    const bool reports = tracking && !modifiers.shift && takes_input;
    follow_selection(f, p, terminal, spot, hovered, !reports && !p.held);
    if (const std::optional<GridRange> range = p.selection(); range && f.consume_key(ui::kCtrlShift, ImGuiKey_C))
        f.copy_text(selection_text(terminal, *range));

    std::string out;
    if (!tracking) {
        p.held.reset();
        if (takes_input && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Middle))
            if (const std::string text = f.selected_text(); !text.empty()) out += pane::paste_bytes(text, screen.bracketed_paste);
        return out;
    }
    if (takes_input && hovered && modifiers.shift && ImGui::IsMouseReleased(ImGuiMouseButton_Middle))
        if (const std::string text = f.selected_text(); !text.empty()) out += pane::paste_bytes(text, screen.bracketed_paste);
    const MouseReport at{MouseReport::Kind::Motion, p.held.value_or(MouseButton::None), spot, modifiers};
    if (takes_input && (hovered || p.held) && p.last_motion != spot) {
        out += encode_mouse_report(at, screen.modes);
        p.last_motion = spot;
    }
    report_buttons(p, at, screen, hovered, reports, out);
    if (reports && hovered && io.MouseWheel != 0) report_wheel(p, at, screen.modes, io.MouseWheel, out);
    return out;
}

} // namespace qov::pane::view
