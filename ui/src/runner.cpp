// ui/src/runner.cpp
#include "ui/src/runner.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <vector>

#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "platform/src/file_io.hpp"
#include "ui/src/damage_pass.hpp"
#include "ui/src/draw_signature.hpp"
#include "ui/src/hidden_fills.hpp"
#include "ui/src/kept_program.hpp"
#include "ui/src/partial_present.hpp"
#include "ui/src/pointer_events.hpp"
#include "ui/src/primary_selection.hpp"
#include "ui/src/text_field.hpp"
#include "ui/src/ui_colours.hpp"
#include "ui/src/ui_state.hpp"

// Added to the GLFW build, which no longer opens the input method at start:
// that parses the locale's whole compose table. Called after the first frame.
extern "C" void qovOpenInputMethodX11(void);

namespace qov::ui {
namespace {

// After input the toolkit needs a couple more frames to settle hover and
// focus states that lag one frame behind the pointer.
constexpr int kFramesAfterInput = 2;
// Heap a burst of work left unused (start-up jobs, a big output, an atlas
// build) goes back to the system once the window has rested this long.
constexpr std::chrono::seconds kRestBeforeTrim{1};
constexpr float kToolkitStateSaveSeconds = 30.0f;
constexpr const char* kGlslVersion = "#version 330";
// Frames that no input asked for (output streaming in) come at most 30 times
// a second: more costs CPU without showing more.
constexpr std::chrono::nanoseconds kQuietFrameInterval{1'000'000'000 / 30};
// The toolkit takes fast typing a key or two a frame; the frames that only
// take more of it are built but not painted (under software GL a picture of
// a busy window costs tens of milliseconds, which held each key up), and
// the picture is shown when the input is in, or after this long at most.
constexpr std::chrono::milliseconds kLongestUnpaintedInput{100};

// Guards glfwPostEmptyEvent against a window system that is not (or no
// longer) initialised.
std::mutex g_wake_mutex;
bool g_window_system_live = false;
// Set by wake_ui until a frame runs: a wake asks for the whole frame.
std::atomic<bool> g_woken = false;

// GLFW may report an error on the thread that called wake_ui.
std::mutex g_error_mutex;
std::string g_last_glfw_error;
void remember_glfw_error(int, const char* text) {
    std::lock_guard lock(g_error_mutex);
    g_last_glfw_error = text ? text : "unknown error";
}
std::string last_glfw_error() {
    std::lock_guard lock(g_error_mutex);
    return g_last_glfw_error;
}

void set_window_system_live(bool live) {
    std::lock_guard lock(g_wake_mutex);
    g_window_system_live = live;
}

class GlfwWindowControls final : public WindowControls {
public:
    explicit GlfwWindowControls(GLFWwindow* window) : window_(window) {}

    void minimize() override { glfwIconifyWindow(window_); }
    void toggle_maximize() override {
        if (is_maximized()) glfwRestoreWindow(window_);
        else glfwMaximizeWindow(window_);
    }
    void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
    void begin_drag() override {
        start_window_ = window_pos();
        start_pointer_ = pointer_on_screen();
        dragging_ = true;
    }
    bool is_maximized() const override { return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE; }

    bool dragging() const { return dragging_; }
    // Moves the window by how far the pointer went on the screen since the
    // drag began; window-relative positions would shift with the window.
    void follow_drag() {
        if (!dragging_) return;
        if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
            dragging_ = false;
            return;
        }
        ImVec2 pointer = pointer_on_screen();
        glfwSetWindowPos(window_, static_cast<int>(start_window_.x + pointer.x - start_pointer_.x),
                         static_cast<int>(start_window_.y + pointer.y - start_pointer_.y));
    }

private:
    ImVec2 window_pos() const {
        int x = 0, y = 0;
        glfwGetWindowPos(window_, &x, &y);
        return ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    ImVec2 pointer_on_screen() const {
        double x = 0, y = 0;
        glfwGetCursorPos(window_, &x, &y);
        ImVec2 origin = window_pos();
        return ImVec2(origin.x + static_cast<float>(x), origin.y + static_cast<float>(y));
    }

    GLFWwindow* window_;
    bool dragging_ = false;
    ImVec2 start_window_, start_pointer_;
};

// The window system asks for a redraw when the window's pixels were lost
// (uncovered, restored); the next frame is then rendered even if unchanged.
bool g_window_damaged = false;
void remember_damage(GLFWwindow*) { g_window_damaged = true; }

// The window's picture, kept in a framebuffer of its own between frames so
// that a frame paints only the rectangles that changed and then copies the
// picture to the window (a software renderer pays per pixel painted). Where
// the driver has no framebuffer objects, every frame paints everything.
class KeptPicture {
public:
    // Paints `damage` of `data` and copies the picture to the window's back
    // buffer, all of it or (`partial`) just what was painted, which it then
    // returns; empty: the whole picture was copied. `damage` empty: the
    // picture as it is.
    std::vector<PixelRect> paint(ImDrawData& data, const Damage& damage, int width, int height,
                                 const std::array<float, 4>& clear, bool partial) {
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        if (in_back_buffer_) return paint_in_back_buffer(data, damage, width, height, partial);
        // The first picture goes straight to the window: a software driver
        // compiles a shader for the copy out of the framebuffer, which then
        // waits until the first frame is on screen. The next paint fills the
        // framebuffer whole.
        const bool first = !has_painted_;
        has_painted_ = true;
        if (first || !ready(width, height)) {
            glViewport(0, 0, width, height);
            paint_whole(data);
            return {};
        }
        gl_.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width, height);
        std::vector<PixelRect> painted;
        const bool whole = damage.everything || is_fresh_;
        if (whole) paint_whole(data);
        else painted = paint_rects(data, damage, width, height);
        is_fresh_ = false;
        gl_.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        gl_.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (whole || !partial || painted.empty()) {
            gl_.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            painted.clear();
        } else {
            for (const PixelRect& p : painted)
                gl_.blit_framebuffer(p.x, p.y, p.x + p.w, p.y + p.h, p.x, p.y, p.x + p.w, p.y + p.h,
                                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        gl_.bind_framebuffer(GL_FRAMEBUFFER, 0);
        return painted;
    }

    // A window whose swap copies the back buffer out and leaves it as it
    // was keeps its picture there: no framebuffer of our own, and no copy
    // into the window each frame.
    void keep_in_back_buffer() { in_back_buffer_ = true; }

private:
    // The whole window where the back buffer is new or the picture lost,
    // to be swapped; else the rectangles painted, to be copied out.
    std::vector<PixelRect> paint_in_back_buffer(ImDrawData& data, const Damage& damage, int width, int height,
                                                bool partial) {
        glViewport(0, 0, width, height);
        const bool whole = damage.everything || !partial || width != width_ || height != height_;
        width_ = width;
        height_ = height;
        if (!whole) return paint_rects(data, damage, width, height);
        paint_whole(data);
        return {};
    }

    static void paint_whole(ImDrawData& data) {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
    }

    // The damaged rectangles, cleared and painted in one pass: each draw
    // command once per rectangle it meets, so the triangles go to the
    // driver once however many rectangles there are.
    static std::vector<PixelRect> paint_rects(ImDrawData& data, const Damage& damage, int width, int height) {
        std::vector<PixelRect> cuts;
        for (const ImVec4& rect : damage.rects) cuts.push_back(pixels_of(rect, data, width, height));
        cuts = disjoint_rects(std::move(cuts));
        if (cuts.empty()) return cuts;
        glEnable(GL_SCISSOR_TEST);
        for (const PixelRect& cut : cuts) {
            glScissor(cut.x, cut.y, cut.w, cut.h);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        CutToRects cut(data, cuts, height);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        return cuts;
    }

    struct Gl {
        PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
        PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
        PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
        PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
        PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
        PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
        PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
        PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;
    };

    template <class F> static F proc(const char* name) { return reinterpret_cast<F>(glfwGetProcAddress(name)); }

    // The framebuffer at the window's size, made or resized as needed.
    bool ready(int width, int height) {
        if (is_unsupported_ || width <= 0 || height <= 0) return false;
        if (!gl_.blit_framebuffer) {
            gl_ = {proc<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers"),
                   proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer"),
                   proc<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers"),
                   proc<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer"),
                   proc<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage"),
                   proc<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer"),
                   proc<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus"),
                   proc<PFNGLBLITFRAMEBUFFERPROC>("glBlitFramebuffer")};
            is_unsupported_ = !gl_.gen_framebuffers || !gl_.bind_framebuffer || !gl_.gen_renderbuffers ||
                              !gl_.bind_renderbuffer || !gl_.renderbuffer_storage || !gl_.framebuffer_renderbuffer ||
                              !gl_.check_framebuffer_status || !gl_.blit_framebuffer;
            if (is_unsupported_) return false;
            gl_.gen_framebuffers(1, &framebuffer_);
            gl_.gen_renderbuffers(1, &colour_);
        }
        if (width == width_ && height == height_) return true;
        gl_.bind_renderbuffer(GL_RENDERBUFFER, colour_);
        gl_.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl_.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        is_unsupported_ = gl_.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
        gl_.bind_framebuffer(GL_FRAMEBUFFER, 0);
        width_ = width;
        height_ = height;
        is_fresh_ = true;
        return !is_unsupported_;
    }

    Gl gl_;
    bool is_unsupported_ = false;
    bool in_back_buffer_ = false;
    bool has_painted_ = false;
    bool is_fresh_ = true;  // holds no picture yet
    GLuint framebuffer_ = 0, colour_ = 0;
    int width_ = 0, height_ = 0;
};

// Pixels per point the desktop asks for where window coordinates are pixels
// (X11); where the system scales windows itself the framebuffer shows it.
float desktop_scale(GLFWwindow* window) {
    int window_width = 0, fb_width = 0, height = 0;
    glfwGetWindowSize(window, &window_width, &height);
    glfwGetFramebufferSize(window, &fb_width, &height);
    if (window_width > 0 && fb_width > window_width) return 1;
    float x = 1, y = 1;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0 ? x : 1;
}

float start_zoom(const WindowOptions& options) { return std::clamp(options.zoom, detail::kMinZoom, detail::kMaxZoom); }

// The density the first frame will ask for, from the monitor's scale, which
// is the window's on the usual desktops; a window that differs is baked again.
float start_density(const WindowOptions& options) {
    float x = 1, y = 1;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
    return start_zoom(options) * (x > 0 ? x : 1);
}

GLFWwindow* open_window(const WindowOptions& options, std::future<IconImage>& icon) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // The toolkit draws in order with neither depth nor stencil tests: a
    // window-sized buffer for each would be memory for nothing.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    // Sizes are points: on a high-density screen the window grows with the
    // desktop's scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // Shown once limits and icon are set: window managers read them on map.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!window) return nullptr;
    float scale = desktop_scale(window);
    glfwSetWindowSizeLimits(window, static_cast<int>(options.min_width * scale),
                            static_cast<int>(options.min_height * scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (IconImage pixels = icon.valid() ? icon.get() : IconImage(); pixels.width > 0 && pixels.height > 0) {
        GLFWimage image{pixels.width, pixels.height, pixels.rgba.data()};
        glfwSetWindowIcon(window, 1, &image);
    }
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    glfwSetWindowRefreshCallback(window, remember_damage);
    return window;
}

// The toolkit works in points: the display size and the pointer positions
// the window system reports are divided by the pixels per point.
void apply_zoom(ImGuiContext& g, float zoom, int first_new_event) {
    ImGuiIO& io = g.IO;
    io.DisplaySize = ImVec2(io.DisplaySize.x / zoom, io.DisplaySize.y / zoom);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * zoom, io.DisplayFramebufferScale.y * zoom);
    scale_pointer_events(g, zoom, first_new_event);
}

// Frames come no faster than the display shows them. Drivers without vsync
// (a virtual display, software rendering) return from a swap at once.
std::chrono::nanoseconds display_frame_interval() {
    constexpr int kFallbackRefreshHz = 60, kMinRefreshHz = 30, kMaxRefreshHz = 360;
    int hz = kFallbackRefreshHz;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor); mode && mode->refreshRate >= kMinRefreshHz)
            hz = std::min(mode->refreshRate, kMaxRefreshHz);
    return std::chrono::nanoseconds(1'000'000'000 / hz);
}

ImTextureID upload_rgba_texture(const unsigned char* rgba, int width, int height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A picture scaled to its rectangle must not blend in its opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name));
}

class FrameLoop {
public:
    FrameLoop(GLFWwindow* window, ImGuiContext* context, const WindowOptions& options, detail::StartFonts& fonts)
        : window_(window), context_(context), controls_(window),
          state_(context, platform::steady_clock(), controls_, {}) {
        // A software driver's swap copies the back buffer out and leaves it
        // as it was anyway.
        if (present_.is_available() && present_.renders_in_software()) picture_.keep_in_back_buffer();
        state_.build_atlas_in_background = true;
        state_.pending_text_sizes = options.text_sizes;
        state_.pending_zoom = start_zoom(options);
        detail::adopt_start_fonts(state_, fonts);
        state_.upload_texture = [this](const unsigned char* rgba, int width, int height) {
            shown_.invalidate();  // a new picture may reuse a freed one's name
            return upload_rgba_texture(rgba, width, height);
        };
        state_.free_texture = [](ImTextureID id) {
            GLuint name = static_cast<GLuint>(reinterpret_cast<intptr_t>(id));
            glDeleteTextures(1, &name);
        };
        state_.own_primary = own_primary_selection;
        state_.read_primary = read_primary_selection;
        state_.on_atlas_rebuilt = [this] {
            shown_.invalidate();
            if (!textures_ready_) return;  // the first frame uploads it
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        };
    }

    void run(WindowApp& app) {
        int settle_frames = 1;
        while (!glfwWindowShouldClose(window_)) {
            const bool busy = settle_frames > 0 || controls_.dragging();
            wait_for_work(busy);
            if (!busy && redraw_timed_alone(app)) continue;
            bool had_input = run_frame(app);
            settle_frames = had_input ? kFramesAfterInput : std::max(0, settle_frames - 1);
            // The toolkit spreads fast input over frames; run until it is all in.
            if (carried_events_ > 0) settle_frames = std::max(settle_frames, 1);
        }
    }

    // One frame of `app` drawn now, the window's events taken first.
    void show_once(WindowApp& app) {
        glfwPollEvents();
        run_frame(app);
    }

private:
    void wait_for_work(bool busy) {
        if (busy) {
            glfwPollEvents();
        } else {
            RepaintSchedule due = state_.repaint;
            if (auto timed = detail::next_timed_change(state_)) due.request_at(*timed);
            if (rest_until_trim(due)) {
                auto wait = due.wait_from(std::chrono::steady_clock::now());
                if (!wait) glfwWaitEvents();
                else if (wait->count() > 0) glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
                else glfwPollEvents();
            }
        }
        // Input that comes sooner is gathered into the paced frame; input the
        // toolkit already holds is never held back. A frame without input
        // (streaming output, a repaint falling due) waits longer, and input
        // that comes meanwhile is drawn at the display's pace.
        if (carried_events_ > 0) return;
        // Characters waiting for their glyphs are shown as soon as those are in.
        for (auto now = std::chrono::steady_clock::now();
             now < due_frame() && !(detail::awaiting_glyphs(state_) && detail::atlas_ready(state_));
             now = std::chrono::steady_clock::now())
            glfwWaitEventsTimeout(std::chrono::duration<double>(due_frame() - now).count());
    }

    std::chrono::steady_clock::time_point due_frame() const {
        return context_->InputEventsQueue.Size > 0 ? next_frame_ : next_quiet_frame_;
    }

    // When the only thing due is a timed drawing of the last frame (the
    // caret's blink, a spinner's step), its boxes are painted again from the
    // kept draw data instead of running a frame. False: a frame is needed.
    bool redraw_timed_alone(WindowApp& app) {
        if (auto after = app.take_repaint_after()) state_.repaint.request_at(std::chrono::steady_clock::now() + *after);
        const auto now = std::chrono::steady_clock::now();
        const auto timed = detail::next_timed_change(state_);
        const auto repaint = state_.repaint.due();
        int fb_width = 0, fb_height = 0;
        glfwGetFramebufferSize(window_, &fb_width, &fb_height);
        if (!timed || *timed > now || (repaint && *repaint <= now) || carried_events_ > 0 ||
            context_->InputEventsQueue.Size > 0 || g_woken || g_window_damaged || fb_width != painted_width_ ||
            fb_height != painted_height_ || !ImGui::GetDrawData())
            return false;
        detail::TimedRedraw redraw = detail::redraw_timed_marks(state_);
        if (redraw.needs_frame) return false;
        if (redraw.boxes.empty()) return true;
        present(picture_.paint(*ImGui::GetDrawData(), Damage{.everything = false, .rects = redraw.boxes}, fb_width,
                               fb_height, app.clear_colour(), present_.is_available()));
        // The signature still holds the frame as drawn: what was redrawn is
        // painted again by the next frame.
        redrawn_.insert(redrawn_.end(), redraw.boxes.begin(), redraw.boxes.end());
        return true;
    }

    bool run_frame(WindowApp& app) {
        g_woken = false;
        const auto began = std::chrono::steady_clock::now();
        next_frame_ = began + frame_interval_;
        next_quiet_frame_ = began + std::max(frame_interval_, kQuietFrameInterval);
        int window_width = 0, window_height = 0, fb_width = 0, fb_height = 0;
        glfwGetWindowSize(window_, &window_width, &window_height);
        glfwGetFramebufferSize(window_, &fb_width, &fb_height);
        float desktop = desktop_scale(window_);
        if (window_width > 0) state_.framebuffer_scale = desktop * fb_width / window_width;
        detail::prepare_frame(state_);
        ImGui_ImplOpenGL3_NewFrame();
        textures_ready_ = true;
        release_atlas_pixels();
        ImGui_ImplGlfw_NewFrame();
        apply_zoom(*context_, state_.zoom * desktop, carried_events_);
        detail::new_toolkit_frame(state_);
        carried_events_ = context_->InputEventsQueue.Size;  // already in points
        bool had_input = !context_->InputEventsTrail.empty();
        detail::begin_frame(state_);
        {
            Frame frame(state_);
            app.update(frame);
        }
        controls_.follow_drag();
        detail::finish_frame(state_);
        if (auto after = app.take_repaint_after()) state_.repaint.request_at(std::chrono::steady_clock::now() + *after);
        ImGui::Render();
        // A character met for the first time was drawn as the toolkit's "?":
        // the frames go on taking input while its glyph is built, and the
        // first drawn with it is shown.
        if (detail::awaiting_glyphs(state_)) return true;
        if (carried_events_ > 0 && began - last_painted_ < kLongestUnpaintedInput) return had_input;
        last_painted_ = began;
        std::array<float, 4> clear = app.clear_colour();
        Damage damage = shown_.update(*ImGui::GetDrawData(), clear);
        if (!damage.everything) damage.rects.insert(damage.rects.end(), redrawn_.begin(), redrawn_.end());
        redrawn_.clear();
        if (damage.is_empty() && !g_window_damaged) return had_input;
        const ImFontAtlas& atlas = *context_->IO.Fonts;
        drop_hidden_fills(*ImGui::GetDrawData(), clear, {atlas.TexID, atlas.TexUvWhitePixel}, fb_width, fb_height);
        // A window that lost its pixels is shown whole again.
        const bool partial = present_.is_available() && !g_window_damaged && fb_width == painted_width_ &&
                             fb_height == painted_height_;
        g_window_damaged = false;
        present(picture_.paint(*ImGui::GetDrawData(), damage, fb_width, fb_height, clear, partial));
        // A driver may size the window's buffer anew only at the swap, so the
        // first picture at a new size can land in the old buffer: the next
        // frame paints the window whole again.
        const bool resized = fb_width != painted_width_ || fb_height != painted_height_;
        painted_width_ = fb_width;
        painted_height_ = fb_height;
        if (resized && frames_painted_ > 0) {
            g_window_damaged = true;
            had_input = true;
        }
        // The first picture goes to the window, the second through the kept
        // framebuffer: each has the driver compile shaders, which leaves
        // much heap unused.
        if (++frames_painted_ == 2) malloc_trim(0);
        trim_at_ = std::chrono::steady_clock::now() + kRestBeforeTrim;
        if (!first_frame_shown_) {
            first_frame_shown_ = true;
            qovOpenInputMethodX11();
            app.first_frame_shown();
        }
        return had_input;
    }

    // Waits for the rest after the last painted frame, unless something
    // comes sooner (false) or is due first, then trims the heap.
    bool rest_until_trim(const RepaintSchedule& due) {
        if (!trim_at_) return true;
        auto now = std::chrono::steady_clock::now();
        const auto wait = due.wait_from(now);
        if (wait && now + *wait < *trim_at_) return true;
        if (now < *trim_at_) glfwWaitEventsTimeout(std::chrono::duration<double>(*trim_at_ - now).count());
        if (std::chrono::steady_clock::now() < *trim_at_) return false;
        trim_at_.reset();
        malloc_trim(0);
        return true;
    }

    // Shows what paint() copied: rectangles alone, or the whole back buffer.
    void present(const std::vector<PixelRect>& copied) {
        if (copied.empty()) {
            glfwSwapBuffers(window_);
            return;
        }
        for (const PixelRect& p : copied) present_.show(p.x, p.y, p.w, p.h);
    }

    // The texture holds the atlas now; the pixels come back with the next
    // build. The heap building left unused goes back at the next rest: a
    // trim here cost the frame that took a grown atlas 15 to 25 ms mid-flood.
    void release_atlas_pixels() {
        ImFontAtlas& atlas = *context_->IO.Fonts;
        if (!atlas.TexPixelsAlpha8 && !atlas.TexPixelsRGBA32) return;
        atlas.ClearTexData();
    }

    GLFWwindow* window_;
    ImGuiContext* context_;
    GlfwWindowControls controls_;
    detail::UiState state_;
    bool textures_ready_ = false;
    bool first_frame_shown_ = false;
    int carried_events_ = 0;
    DrawSignature shown_;  // what the window shows now
    KeptPicture picture_;
    PartialPresent present_{window_};
    std::vector<ImVec4> redrawn_;  // by timed drawings since the last frame
    int painted_width_ = 0, painted_height_ = 0;
    int frames_painted_ = 0;
    std::optional<std::chrono::steady_clock::time_point> trim_at_;  // set while a rest's trim is owed
    std::chrono::nanoseconds frame_interval_ = display_frame_interval();
    std::chrono::steady_clock::time_point next_frame_, next_quiet_frame_;
    std::chrono::steady_clock::time_point last_painted_{};
};

// One centred line in weak text over the clear colour.
class NoteApp final : public WindowApp {
public:
    explicit NoteApp(std::string line) : line_(std::move(line)) {}
    void update(Frame& frame) override {
        const Rect screen = frame.screen_rect();
        const float size = frame.text_size(TextStyle::Body);
        const ImVec2 extent = frame.text_extent(FontFamily::Proportional, size, line_);
        const ImVec2 at(screen.min.x + (screen.width() - extent.x) / 2, screen.min.y + (screen.height() - extent.y) / 2);
        frame.painter(Layer::Foreground)
            .AddText(frame.font(FontFamily::Proportional, size), size, at, colours::kNoteText, line_.c_str());
    }

private:
    std::string line_;
};

class ExitNote final : public ExitScreen {
public:
    explicit ExitNote(FrameLoop& loop) : loop_(loop) {}
    void show(std::string_view line) override {
        NoteApp note{std::string(line)};
        loop_.show_once(note);
    }

private:
    FrameLoop& loop_;
};

struct WindowSystem {
    WindowSystem() { glfwSetErrorCallback(remember_glfw_error); ok = glfwInit() == GLFW_TRUE; }
    ~WindowSystem() {
        set_window_system_live(false);
        if (ok) glfwTerminate();
    }
    bool ok = false;
};

} // namespace

Result<void> run_window(const WindowOptions& options,
                        const std::function<std::unique_ptr<WindowApp>()>& create_app) {
    WindowSystem system;
    if (!system.ok) return fail(ErrorKind::Unsupported, "cannot start the window system: " + last_glfw_error());
    // Reading the font files and baking them overlaps with opening the
    // window and loading the GL driver, the longest steps before the first
    // frame. The atlas allocates through the toolkit's allocator.
    use_wiping_allocator();
    std::future<detail::StartFonts> fonts =
        std::async(std::launch::async, detail::bake_start_fonts, options.text_sizes, start_density(options));
    const std::filesystem::path program_file =
        options.data_dir.empty() ? std::filesystem::path() : options.data_dir / detail::kKeptProgramFile;
    std::future<std::string> kept_program = std::async(std::launch::async, detail::read_kept_program, program_file);
    std::future<IconImage> icon;
    if (options.with_icon) icon = std::async(std::launch::async, window_icon);
    GLFWwindow* window = open_window(options, icon);
    if (!window) return fail(ErrorKind::Unsupported, "cannot open an OpenGL 3.3 window: " + last_glfw_error());
    set_window_system_live(true);

    detail::StartFonts start_fonts = fonts.get();
    ImGuiContext* context = ImGui::CreateContext(start_fonts.atlas.get());
    std::string state_file;
    if (!options.data_dir.empty()) {
        std::error_code ignored;  // a missing folder only loses the toolkit state
        std::filesystem::create_directories(options.data_dir, ignored);
        state_file = (options.data_dir / kToolkitStateFile).string();
        // The toolkit creates the file with the usual mode; made first, it keeps this one.
        (void)platform::create_private_file(state_file);
    }
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = state_file.empty() ? nullptr : state_file.c_str();
    io.IniSavingRate = kToolkitStateSaveSeconds;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    detail::link_toolkit_program_through(kept_program.get(), program_file);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    {
        FrameLoop loop(window, context, options, start_fonts);
        std::unique_ptr<WindowApp> app = create_app();
        loop.run(*app);
        ExitNote note(loop);
        app->on_exit(note);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);  // writes the toolkit state file a last time
    set_window_system_live(false);
    glfwDestroyWindow(window);
    return {};
}

void wake_ui() {
    std::lock_guard lock(g_wake_mutex);
    g_woken = true;
    if (g_window_system_live) glfwPostEmptyEvent();
}

} // namespace qov::ui
