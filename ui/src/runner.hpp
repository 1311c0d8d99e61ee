// ui/src/runner.hpp
#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"
#include "ui/src/ui.hpp"
#include "ui/src/window_icon.hpp"

namespace qov::ui {

// What the exit hook may show while it waits on work still running: one line
// in the middle of the otherwise empty window, drawn at once.
class ExitScreen {
public:
    virtual ~ExitScreen() = default;
    virtual void show(std::string_view line) = 0;
};

// What the window runner drives, on the UI thread.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    // Once per frame; redraws the whole window from state.
    virtual void update(Frame& frame) = 0;
    // Unmultiplied RGBA, 0..1, painted behind everything each frame.
    virtual std::array<float, 4> clear_colour() const { return {12 / 255.f, 12 / 255.f, 12 / 255.f, 180 / 255.f}; }
    // When the window closes, before the toolkit shuts down.
    virtual void on_exit(ExitScreen& screen) { (void)screen; }
    // A repaint deadline asked for outside the frame (a background seam);
    // polled after every frame.
    virtual std::optional<std::chrono::milliseconds> take_repaint_after() { return std::nullopt; }
    // Once, after the first frame was put on screen: where work that the
    // first frame does not draw starts.
    virtual void first_frame_shown() {}
};

inline constexpr const char* kToolkitStateFile = "toolkit_state.ini";

struct WindowOptions {
    std::string title = "Qov";
    int width = 1000, height = 680;          // inner size, points
    int min_width = 560, min_height = 400;
    // The program's icon (window_icon), decoded while the window opens;
    // without it the platform's default.
    bool with_icon = false;
    // The program's data directory: the toolkit keeps its own state (places
    // of movable areas) there as kToolkitStateFile, saved at most every 30 s
    // while it changes and on close. Empty: not kept.
    std::filesystem::path data_dir;
    TextSizes text_sizes;
    float zoom = 1;
};

// Opens the window and runs the frame loop on the calling (main) thread until
// the window closes. `create_app` runs once, with the toolkit context current
// (so it may set the style), before the first frame. Sleeps while nothing is
// due: a frame runs on input, on wake_ui(), and when a requested repaint is
// due. Fails when no window or OpenGL 3 context can be made.
Result<void> run_window(const WindowOptions& options,
                        const std::function<std::unique_ptr<WindowApp>()>& create_app);

// Makes the runner draw a frame soon. Safe from any thread at any time; does
// nothing while no window runs. Connect it as the program's repaint waker.
void wake_ui();

} // namespace qov::ui
