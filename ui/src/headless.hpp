// ui/src/headless.hpp
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "platform/src/clock.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui {

// Window requests made through a headless frame, counted for tests.
struct RecordedWindowControls final : WindowControls {
    int minimized = 0, maximize_toggles = 0, closes = 0, drags = 0;
    bool maximized = false;
    void minimize() override { ++minimized; }
    void toggle_maximize() override { ++maximize_toggles, maximized = !maximized; }
    void close() override { ++closes; }
    void begin_drag() override { ++drags; }
    bool is_maximized() const override { return maximized; }
};

// A key or the mouse button going down or coming back up.
enum class Press : bool { Up, Down };

// A toolkit context without a window, for view tests: it builds the real font
// atlas (no texture upload) and runs frames with scripted input. Input queued
// before frame() is seen by that frame. Each frame advances the clock by
// 1/60 s; time a test adds with clock().advance counts for the toolkit too.
// The toolkit's current context is process-wide: one HeadlessContext at a
// time, on one thread.
class HeadlessContext {
public:
    explicit HeadlessContext(ImVec2 screen_size = ImVec2(1000, 680));
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    template <class Body> void frame(Body&& body) {
        Frame& f = begin_frame();
        body(f);
        end_frame();
    }

    // A full primary click at `pos` over three frames (move, press, release),
    // each drawn by `body`.
    template <class Body> void click(ImVec2 pos, Body&& body) {
        mouse_move(pos);
        frame(body);
        mouse_button(Press::Down);
        frame(body);
        mouse_button(Press::Up);
        frame(body);
    }
    // The same with the middle button.
    template <class Body> void middle_click(ImVec2 pos, Body&& body) {
        mouse_move(pos);
        frame(body);
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Middle, true);
        frame(body);
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Middle, false);
        frame(body);
    }
    // A key press and release over two frames, each drawn by `body`.
    template <class Body> void press_key(Modifiers modifiers, ImGuiKey k, Body&& body) {
        key(modifiers, k, Press::Down);
        frame(body);
        key(modifiers, k, Press::Up);
        frame(body);
    }

    void mouse_move(ImVec2 pos);
    void mouse_button(Press press);  // the primary button
    void mouse_wheel(float notches);  // positive scrolls up
    // A key going down or up with the given modifiers held.
    void key(Modifiers modifiers, ImGuiKey key, Press press);
    void type_text(std::string_view utf8);
    void set_clipboard(std::string text) { clipboard_ = std::move(text); }
    const std::string& clipboard() const { return clipboard_; }
    // The PRIMARY selection the frames own or read.
    void set_primary(std::string text) { primary_ = std::move(text); }
    const std::string& primary() const { return primary_; }

    platform::ManualClock& clock() { return clock_; }
    RecordedWindowControls& window() { return window_; }
    int live_textures() const { return live_textures_; }  // uploaded, not yet freed
    int atlas_builds() const;
    // Atlases built on a worker as the window's are, taken by the first
    // frame after they are done; else each is built before its frame.
    void build_atlases_in_background();
    // Whether the last frame drew characters still without a glyph, which
    // the window would not show.
    bool awaiting_glyphs() const;
    float atlas_density() const;
    ImVec2 atlas_size() const;
    // How long the runner would sleep after the last frame (none: until input).
    std::optional<std::chrono::nanoseconds> repaint_wait() const;
    // Until a timed drawing of the last frame (the caret's blink, a spinner)
    // changes, and redrawing the due ones as the runner does between frames:
    // the boxes they cover.
    std::optional<std::chrono::nanoseconds> timed_wait() const;
    std::vector<ImVec4> redraw_timed();

private:
    Frame& begin_frame();
    void end_frame();

    platform::ManualClock clock_;
    platform::SteadyTime last_frame_ = clock_.now();
    RecordedWindowControls window_;
    std::string clipboard_;
    std::string primary_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<detail::UiState> state_;
    std::unique_ptr<Frame> frame_;
    ImVec2 screen_size_;
    int live_textures_ = 0;
    intptr_t texture_names_ = 1;  // 1 names the font atlas
};

} // namespace qov::ui
