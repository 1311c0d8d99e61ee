// ui/src/ui_state.hpp
// The adapter's state behind Frame, shared by the window runner and the
// headless context; not for views.
#pragma once
#include <array>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "platform/src/clock.hpp"
#include "ui/src/fonts.hpp"
#include "ui/src/repaint.hpp"
#include "ui/src/text_layout.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui::detail {

constexpr float kMinZoom = 0.25f;
constexpr float kMaxZoom = 5.0f;
// Distinct explicit font sizes baked beside the text styles; each costs atlas
// space and rebuild time.
constexpr std::size_t kMaxBakedFonts = 48;

// An atlas built from `sources` (which a build may have read more faces
// into), with its fonts in the order of `keys`.
struct BakedAtlas {
    FontSources sources;
    std::unique_ptr<ImFontAtlas> atlas;
    std::vector<FontKey> keys;
    std::vector<ImFont*> fonts;
    float density = 0;
};
using StartFonts = BakedAtlas;

struct UiState {
    UiState(ImGuiContext* context, const platform::Clock& clock, WindowControls& window,
            FontSources fonts);
    ~UiState();
    UiState(const UiState&) = delete;
    UiState& operator=(const UiState&) = delete;

    ImGuiContext* context;
    const platform::Clock& clock;
    WindowControls& window;

    // Input of the current frame.
    std::vector<InputEvent> events;
    std::vector<bool> consumed;
    bool keys_held = false;
    // Frame::hold_pointer_until_moved asked this frame; where the pointer is
    // held while the toolkit is shown none.
    bool pointer_hold_asked = false;
    std::optional<ImVec2> pointer_held_at;
    platform::SteadyTime last_input = clock.now();  // the last key, text or button

    // Fonts: what is baked, what views asked for, and at which density.
    FontSources font_sources;
    std::map<FontKey, ImFont*> baked;
    std::set<FontKey> wanted;
    float baked_density = 0;
    float framebuffer_scale = 1;  // pixels per point at zoom 1
    int atlas_builds = 0;
    std::function<void()> on_atlas_rebuilt;  // e.g. upload the texture again
    // A window builds atlases on a worker, so that its frames keep taking
    // input meanwhile; a headless context builds them before the frame.
    bool build_atlas_in_background = false;
    std::future<BakedAtlas> next_atlas;  // being built
    bool awaiting_glyphs = false;  // the build under way bakes characters drawn without one
    // The atlas the context draws with once one was built here, and the one
    // it came with, emptied and given back as the state ends.
    std::unique_ptr<ImFontAtlas> atlas;
    ImFontAtlas* context_atlas = nullptr;
    TextSizes text_sizes, pending_text_sizes;
    float zoom = 1, pending_zoom = 1;

    RepaintSchedule repaint;
    // Parts of the last frame's picture that change by themselves with time
    // (the caret's blink, a spinner's step), redrawn between frames.
    struct TimedMark {
        ImDrawList* list = nullptr;
        int first_vertex = 0, vertex_count = 0;
        ImVec4 box;  // all its vertices may ever cover, display coordinates
        // Rewrites the vertices as at toolkit time `at`; returns when they
        // next change (infinity: never; NaN: they cannot, a frame must).
        std::function<double(std::span<ImDrawVert> vertices, double at)> redraw;
        double next_change = 0;
    };
    std::vector<TimedMark> timed_marks;
    double frame_time = 0;              // the toolkit's time of the last frame
    platform::SteadyTime frame_began{};  // and the clock's
    int fit_frames = 0;  // frames in a row asked for a window to fit its content
    std::optional<std::string> pending_copy;
    // The PRIMARY selection: owned at the end of the frame, read on demand.
    std::optional<std::string> pending_primary;
    std::function<void(const std::string&)> own_primary;
    std::function<std::string()> read_primary;
    std::array<ImDrawList*, 4> painters{};
    std::unordered_map<ImGuiID, Layer> area_layers;  // by window id
    std::set<ImGuiID> painter_windows;               // drawn last in their layer
    ImGuiStorage memory;                              // id -> owned MemorySlot*

    // Layouts of long paragraphs, kept while they are drawn frame after frame:
    // one not drawn in a frame goes as it ends, so a paragraph built anew
    // each frame holds one copy at most.
    struct KeptLayout {
        std::shared_ptr<const RunLayout> layout;
        int drawn_in = 0;  // the frame count
    };
    std::unordered_map<std::string, KeptLayout> kept_layouts;

    // Pictures: the renderer uploads and frees them.
    std::function<ImTextureID(const unsigned char* rgba, int width, int height)> upload_texture;
    std::function<void(ImTextureID)> free_texture;
    std::map<std::string, Texture, std::less<>> textures;
    std::vector<ImTextureID> retired_textures;  // freed before the next frame
};

// Before ImGui::NewFrame: applies zoom and text sizes asked for in the last
// frame and rebuilds the font atlas when something changed.
void prepare_frame(UiState& state);
// ImGui::NewFrame, with a modifier change that is queued after a key press
// kept for the next frame, so that the key reaches the toolkit with the
// modifiers held when it went down.
void new_toolkit_frame(UiState& state);
// After new_toolkit_frame: collects this frame's input events.
void begin_frame(UiState& state);
// Ends the toolkit frame (layers ordered, clipboard written); the caller then
// calls ImGui::Render.
void finish_frame(UiState& state);

// Between frames: rewrites the timed marks that are due by the clock, for
// the picture of the last frame; `boxes` is what they cover.
struct TimedRedraw {
    std::vector<ImVec4> boxes;
    bool needs_frame = false;  // a mark cannot be redrawn alone
};
TimedRedraw redraw_timed_marks(UiState& state);
// When the first timed mark next changes; none while none will.
std::optional<platform::SteadyTime> next_timed_change(const UiState& state);

std::vector<FontKey> text_style_keys(const TextSizes& sizes);

// The fonts of the text styles, found and baked on a thread of their own
// while the window opens, before any frame.
StartFonts bake_start_fonts(const TextSizes& sizes, float density);
// Takes the start fonts as the baked ones; the context must use their atlas,
// which outlives the state.
void adopt_start_fonts(UiState& state, StartFonts& fonts);
// Whether the frame drew characters whose glyphs are not baked yet: it is
// not shown, the one after their atlas is.
bool awaiting_glyphs(const UiState& state);
// Whether an atlas built on a worker waits for the next frame to take it.
bool atlas_ready(const UiState& state);
void free_retired_textures(UiState& state);

} // namespace qov::ui::detail
