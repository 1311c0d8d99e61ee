// ui/src/frame.cpp
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "imgui_internal.h"
#include "ui/src/runner.hpp"
#include "ui/src/ui_state.hpp"

namespace qov::ui {
namespace detail {
namespace {

// The toolkit's caret is shown 0.8 s of every 1.2 s of its animation time,
// and through the 0.3 s after an edit, while that time is negative.
constexpr double kCaretPeriod = 1.2;
constexpr double kCaretShown = 0.8;
// A redraw just after the caret turns, so a timer that fires a little early
// does not find it unturned and ask for another.
constexpr double kCaretTurnMargin = 0.01;
// After this long without input the caret stops blinking and stays shown,
// as the desktop's cursor-blink-timeout has it, so an idle window draws nothing.
constexpr std::chrono::seconds kCaretBlinkTimeout(10);

bool is_caret_shown(double anim) { return anim <= 0 || std::fmod(anim, kCaretPeriod) <= kCaretShown; }

double until_caret_turns(double anim) {
    if (anim < 0) return kCaretShown - anim;
    const double phase = std::fmod(anim, kCaretPeriod);
    return phase <= kCaretShown ? kCaretShown - phase : kCaretPeriod - phase;
}

double seconds(std::chrono::nanoseconds span) { return std::chrono::duration<double>(span).count(); }

// The focused field's caret as it was drawn this frame: toolkit fields and
// the wrapped field alike draw a line one pixel right of the input method's
// spot, shown whatever the blink (ConfigInputTextCursorBlink is off). None
// when it was clipped away.
std::optional<UiState::TimedMark> find_caret(const UiState& state) {
    const ImGuiContext& g = *state.context;
    if (g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId || !g.PlatformImeData.WantVisible) return std::nullopt;
    const ImVec2 spot = g.PlatformImeData.InputPos;
    const ImVec2 top(spot.x + 1, spot.y + 0.5f), bottom(spot.x + 1, spot.y + g.PlatformImeData.InputLineHeight - 1.5f);
    for (ImGuiWindow* window : g.Windows) {
        if (!window->Active || (window != g.ActiveIdWindow && window->ParentWindow != g.ActiveIdWindow)) continue;
        ImDrawList& list = *window->DrawList;
        ImDrawList line(list._Data);
        line._ResetForNewFrame();
        line.Flags = list.Flags;
        line.AddLine(top, bottom, IM_COL32_WHITE);
        const int count = line.VtxBuffer.Size;
        const auto same_at = [&](int first) {
            const ImU32 colour = list.VtxBuffer[first].col;
            for (int k = 0; k < count; ++k) {
                const ImDrawVert &a = list.VtxBuffer[first + k], &b = line.VtxBuffer[k];
                constexpr float kNear = 0.05f;
                if (std::fabs(a.pos.x - b.pos.x) > kNear || std::fabs(a.pos.y - b.pos.y) > kNear || a.uv.x != b.uv.x ||
                    a.uv.y != b.uv.y || a.col != colour)
                    return false;
            }
            return (colour & IM_COL32_A_MASK) != 0;
        };
        for (int first = list.VtxBuffer.Size - count; first >= 0; --first) {
            if (!same_at(first)) continue;
            ImVec4 box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (int k = 0; k < count; ++k) {
                const ImVec2 p = list.VtxBuffer[first + k].pos;
                box = ImVec4(std::min(box.x, p.x - 1), std::min(box.y, p.y - 1), std::max(box.z, p.x + 1),
                             std::max(box.w, p.y + 1));
            }
            return UiState::TimedMark{&list, first, count, box, {}, 0};
        }
    }
    return std::nullopt;
}

// The caret blinks by its animation time, which runs on from the frame,
// until ten seconds after the last input; then it stays shown.
void blink_caret(UiState& state, UiState::TimedMark caret) {
    const ImU32 colour = caret.list->VtxBuffer[caret.first_vertex].col;
    const double anim = state.context->InputTextState.CursorAnim;
    const double stop = state.frame_time + seconds(state.last_input + kCaretBlinkTimeout - state.frame_began);
    caret.redraw = [colour, anim, from = state.frame_time, stop](std::span<ImDrawVert> vertices, double at) {
        const double now = anim + (at - from);
        const bool shown = at >= stop || is_caret_shown(now);
        for (ImDrawVert& v : vertices) v.col = shown ? colour : colour & ~IM_COL32_A_MASK;
        if (at >= stop) return std::numeric_limits<double>::infinity();
        return std::min(at + until_caret_turns(now), stop) + kCaretTurnMargin;
    };
    ImDrawVert* first = caret.list->VtxBuffer.Data + caret.first_vertex;
    caret.next_change = caret.redraw(std::span(first, static_cast<std::size_t>(caret.vertex_count)), state.frame_time);
    if (std::isfinite(caret.next_change)) state.timed_marks.push_back(std::move(caret));
}

// One frame more after a hover delay ends lets the tooltip settle.
constexpr float kHoverSettleSeconds = 0.02f;

// A window that fits its content is sized from the previous frame's: when
// this frame's content differs (rows a worker's answer brought, a list that
// shrank), the frame after shows it whole. A few in a row at most, so a
// window whose content follows its own size cannot keep the loop awake.
constexpr int kMaxFitFrames = 3;

bool content_changed_since_sizing(const ImGuiWindow& window) {
    if (!window.Active || !(window.Flags & ImGuiWindowFlags_AlwaysAutoResize)) return false;
    const ImGuiWindowTempData& dc = window.DC;
    const ImVec2 content(IM_TRUNC(std::max(dc.CursorMaxPos.x, dc.IdealMaxPos.x) - dc.CursorStartPos.x),
                         IM_TRUNC(std::max(dc.CursorMaxPos.y, dc.IdealMaxPos.y) - dc.CursorStartPos.y));
    return (window.ContentSizeExplicit.x == 0 && content.x != window.ContentSizeIdeal.x) ||
           (window.ContentSizeExplicit.y == 0 && content.y != window.ContentSizeIdeal.y);
}

void ask_frame_for_fitting_windows(UiState& state) {
    const ImGuiContext& g = *state.context;
    const bool unfitted = std::any_of(g.Windows.begin(), g.Windows.end(),
                                      [](const ImGuiWindow* window) { return content_changed_since_sizing(*window); });
    state.fit_frames = unfitted ? state.fit_frames + 1 : 0;
    if (unfitted && state.fit_frames <= kMaxFitFrames) state.repaint.request_at(state.clock.now());
}

// The owner that consumed keys are locked to for the rest of the frame.
ImGuiID consumed_key_owner() {
    static const ImGuiID id = ImHashStr("qov_consumed_key");
    return id;
}

Modifiers held_modifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    return Modifiers{io.KeyCtrl, io.KeyShift, io.KeyAlt};
}

void append_text(UiState& state, unsigned int codepoint) {
    if (codepoint < 0x20 || codepoint == 0x7F) return;
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, codepoint);
    if (!state.events.empty() && state.events.back().kind == InputEvent::Kind::Text) {
        state.events.back().text += utf8;
        return;
    }
    state.events.push_back(InputEvent{InputEvent::Kind::Text, ImGuiKey_None, {}, false, utf8});
}

void append_key(UiState& state, ImGuiKey key, Modifiers mods, bool repeat) {
    using Kind = InputEvent::Kind;
    if (!repeat) {
        if (mods == kCtrl && (key == ImGuiKey_C || key == ImGuiKey_Insert)) {
            state.events.push_back(InputEvent{Kind::Copy, key, mods, false, {}});
            return;
        }
        if ((mods == kCtrl && key == ImGuiKey_X) || (mods == kShift && key == ImGuiKey_Delete)) {
            state.events.push_back(InputEvent{Kind::Cut, key, mods, false, {}});
            return;
        }
    }
    state.events.push_back(InputEvent{Kind::Key, key, mods, repeat, {}});
    const bool paste = ((mods == kCtrl || mods == kCtrlShift) && key == ImGuiKey_V) ||
                       (mods == kShift && key == ImGuiKey_Insert);
    if (paste && !repeat) {
        const char* text = ImGui::GetClipboardText();
        if (text && *text) state.events.push_back(InputEvent{Kind::Paste, key, mods, false, text});
    }
}

bool is_modifier_key(ImGuiKey key) {
    return (key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper) || key == ImGuiMod_Ctrl || key == ImGuiMod_Shift ||
           key == ImGuiMod_Alt || key == ImGuiMod_Super;
}

bool is_event_key(ImGuiKey key) {
    bool side_modifier = key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper;
    return ImGui::IsKeyboardKey(key) && !side_modifier;
}

Layer layer_of(const UiState& state, const ImGuiWindow* window) {
    const ImGuiWindow* root = window->RootWindow ? window->RootWindow : window;
    if (auto it = state.area_layers.find(root->ID); it != state.area_layers.end()) return it->second;
    if (root->Flags & ImGuiWindowFlags_Tooltip) return Layer::Tooltip;
    if (root->Flags & ImGuiWindowFlags_Popup) return Layer::Foreground;
    return Layer::Middle;
}

void take_baked_fonts(UiState& state, const std::vector<FontKey>& keys, const std::vector<ImFont*>& fonts,
                      float density) {
    state.baked.clear();
    // Kept layouts are found by their fonts' addresses, which a new atlas may reuse.
    state.kept_layouts.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) state.baked[keys[i]] = fonts[i];
    state.wanted = std::set<FontKey>(keys.begin(), keys.end());
    state.baked_density = density;
    ++state.atlas_builds;
    ImGui::GetIO().FontDefault = state.baked.at(font_key(FontFamily::Proportional, state.text_sizes.body));
    if (state.on_atlas_rebuilt) state.on_atlas_rebuilt();
}

BakedAtlas bake_atlas(FontSources sources, std::vector<FontKey> keys, float density, const MetGlyphs& met) {
    read_faces_met(sources, met);
    BakedAtlas baked{std::move(sources), std::make_unique<ImFontAtlas>(), std::move(keys)};
    baked.fonts = build_font_atlas(*baked.atlas, baked.sources, baked.keys, density, met);
    baked.density = density;
    return baked;
}

void start_atlas_build(UiState& state, float density) {
    std::set<FontKey> keys = state.wanted;
    for (const FontKey& key : text_style_keys(state.text_sizes)) keys.insert(key);
    std::vector<FontKey> ordered(keys.begin(), keys.end());
    state.awaiting_glyphs = glyphs_missed();
    MetGlyphs met = take_met_glyphs();
    if (!state.build_atlas_in_background) {
        state.next_atlas = std::async(std::launch::deferred, bake_atlas, state.font_sources, std::move(ordered), density,
                                      std::move(met));
        return;
    }
    state.next_atlas = std::async(std::launch::async,
                                  [sources = state.font_sources, ordered = std::move(ordered), density,
                                   met = std::move(met)]() mutable {
                                      BakedAtlas baked = bake_atlas(std::move(sources), std::move(ordered), density, met);
                                      wake_ui();
                                      return baked;
                                  });
}

// Between frames the context draws with the new atlas; the fonts of the old
// one go with it.
void adopt_atlas(UiState& state, BakedAtlas baked) {
    ImFontAtlas*& in_use = state.context->IO.Fonts;
    if (!state.context_atlas) state.context_atlas = in_use;
    if (in_use == state.context_atlas) in_use->Clear();
    in_use = baked.atlas.get();
    state.atlas = std::move(baked.atlas);
    state.font_sources = std::move(baked.sources);
    state.awaiting_glyphs = false;
    take_baked_fonts(state, baked.keys, baked.fonts, baked.density);
}

} // namespace

UiState::UiState(ImGuiContext* context_, const platform::Clock& clock_, WindowControls& window_,
                 FontSources fonts)
    : context(context_), clock(clock_), window(window_), font_sources(std::move(fonts)) {}

UiState::~UiState() {
    if (next_atlas.valid()) next_atlas.wait();
    if (atlas) context->IO.Fonts = context_atlas;
    for (ImGuiStorage::ImGuiStoragePair& pair : memory.Data) delete static_cast<MemorySlot*>(pair.val_p);
    free_retired_textures(*this);
    if (free_texture)
        for (const auto& [key, texture] : textures) free_texture(texture.id);
}

void free_retired_textures(UiState& state) {
    if (state.free_texture)
        for (ImTextureID id : state.retired_textures) state.free_texture(id);
    state.retired_textures.clear();
}

TimedRedraw redraw_timed_marks(UiState& state) {
    TimedRedraw out;
    const double at = state.frame_time + seconds(state.clock.now() - state.frame_began);
    for (UiState::TimedMark& mark : state.timed_marks) {
        if (mark.next_change > at) continue;
        ImDrawVert* first = mark.list->VtxBuffer.Data + mark.first_vertex;
        const double next = mark.redraw(std::span(first, static_cast<std::size_t>(mark.vertex_count)), at);
        if (std::isnan(next)) {
            out.needs_frame = true;
            return out;
        }
        mark.next_change = next;
        out.boxes.push_back(mark.box);
    }
    return out;
}

std::optional<platform::SteadyTime> next_timed_change(const UiState& state) {
    double next = std::numeric_limits<double>::infinity();
    for (const UiState::TimedMark& mark : state.timed_marks) next = std::min(next, mark.next_change);
    if (!std::isfinite(next)) return std::nullopt;
    const auto after = std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(next - state.frame_time));
    return state.frame_began + after;
}

std::vector<FontKey> text_style_keys(const TextSizes& sizes) {
    return {
        font_key(FontFamily::Proportional, sizes.body),
        font_key(FontFamily::Proportional, sizes.button),
        font_key(FontFamily::Proportional, sizes.small),
        font_key(FontFamily::Proportional, sizes.heading),
        font_key(FontFamily::Monospace, sizes.monospace),
        font_key(FontFamily::Bold, sizes.body),
    };
}

StartFonts bake_start_fonts(const TextSizes& sizes, float density) {
    const std::vector<FontKey> styles = text_style_keys(sizes);
    const std::set<FontKey> keys(styles.begin(), styles.end());
    return bake_atlas(discover_font_sources(), std::vector<FontKey>(keys.begin(), keys.end()), density, {});
}

void adopt_start_fonts(UiState& state, StartFonts& fonts) {
    state.text_sizes = state.pending_text_sizes;
    state.font_sources = std::move(fonts.sources);
    take_met_glyphs();
    take_baked_fonts(state, fonts.keys, fonts.fonts, fonts.density);
}

bool awaiting_glyphs(const UiState& state) { return glyphs_missed() || state.awaiting_glyphs; }

bool atlas_ready(const UiState& state) {
    return state.next_atlas.valid() && state.next_atlas.wait_for(std::chrono::seconds(0)) != std::future_status::timeout;
}

void prepare_frame(UiState& state) {
    free_retired_textures(state);
    state.zoom = state.pending_zoom;
    state.text_sizes = state.pending_text_sizes;
    float density = state.zoom * state.framebuffer_scale;
    if (atlas_ready(state)) adopt_atlas(state, state.next_atlas.get());
    bool missing = false;
    for (const FontKey& key : text_style_keys(state.text_sizes)) missing |= !state.baked.contains(key);
    for (const FontKey& key : state.wanted) missing |= !state.baked.contains(key);
    // Until a build under way is taken, frames draw with the fonts baked;
    // what it lacks is built after it.
    if (state.next_atlas.valid()) return;
    if (missing || glyphs_missed() || std::fabs(density - state.baked_density) > 0.001f) start_atlas_build(state, density);
    if (!state.build_atlas_in_background && state.next_atlas.valid()) adopt_atlas(state, state.next_atlas.get());
}

namespace {

// A pointer position event as the toolkit queues it.
ImGuiInputEvent pointer_at(ImVec2 pos) {
    ImGuiInputEvent e;
    e.Type = ImGuiInputEventType_MousePos;
    e.Source = ImGuiInputSource_Mouse;
    e.MousePos.PosX = pos.x;
    e.MousePos.PosY = pos.y;
    e.MousePos.MouseSource = ImGuiMouseSource_Mouse;
    return e;
}

// While the pointer is held, the toolkit sees none, so what lay under a
// surface that just closed shows no hover; the first move, press or wheel
// gives it back, the pointer put where it is before that event. A position
// where it was held is no move and is dropped: with the pointer outside a
// focused window the backend reports it every frame the toolkit has none,
// and letting it through took the pointer back and forth, each frame input
// that asked for the next.
void hold_pointer(UiState& state) {
    ImGuiContext& g = *state.context;
    if (std::exchange(state.pointer_hold_asked, false) && ImGui::IsMousePosValid(&g.IO.MousePos))
        state.pointer_held_at = g.IO.MousePos;
    if (!state.pointer_held_at) return;
    const ImVec2 held = *state.pointer_held_at;
    ImVector<ImGuiInputEvent>& queue = g.InputEventsQueue;
    for (int i = 0; i < queue.Size;) {
        const ImGuiInputEvent& e = queue[i];
        const bool at_held = e.Type == ImGuiInputEventType_MousePos && e.MousePos.PosX == held.x &&
                             e.MousePos.PosY == held.y;
        if (at_held) {
            queue.erase(queue.Data + i);
            continue;
        }
        if (e.Type == ImGuiInputEventType_MousePos || e.Type == ImGuiInputEventType_MouseButton ||
            e.Type == ImGuiInputEventType_MouseWheel) {
            queue.insert(queue.Data + i, pointer_at(held));
            state.pointer_held_at.reset();
            return;
        }
        ++i;
    }
    if (ImGui::IsMousePosValid(&g.IO.MousePos)) queue.push_front(pointer_at(ImVec2(-FLT_MAX, -FLT_MAX)));
}

} // namespace

// The toolkit spreads fast input over frames but takes a change of another
// key in the frame of a key press, a modifier's release included: Ctrl+A
// typed quickly (Ctrl let go just before A) reached a text field as a plain
// A, so Ctrl+A did not select its text. Such a change waits a frame.
void new_toolkit_frame(UiState& state) {
    hold_pointer(state);
    ImVector<ImGuiInputEvent>& queue = state.context->InputEventsQueue;
    std::vector<ImGuiInputEvent> held;
    bool key_pressed = false;
    for (int i = 0; i < queue.Size; ++i) {
        const ImGuiInputEvent& e = queue[i];
        if (e.Type != ImGuiInputEventType_Key) continue;
        if (!is_modifier_key(e.Key.Key)) {
            key_pressed |= e.Key.Down;
        } else if (key_pressed) {
            held.assign(queue.begin() + i, queue.end());
            queue.resize(i);
            break;
        }
    }
    ImGui::NewFrame();
    for (const ImGuiInputEvent& e : held) queue.push_back(e);
}

void begin_frame(UiState& state) {
    ImGuiContext& g = *state.context;
    state.events.clear();
    state.painters = {};
    state.repaint.clear();
    state.pending_copy.reset();
    state.pending_primary.reset();
    // The modifiers before this frame's events: the current state rewound by
    // the modifier changes of the trail.
    Modifiers mods = held_modifiers();
    for (int i = g.InputEventsTrail.Size - 1; i >= 0; --i) {
        const ImGuiInputEvent& e = g.InputEventsTrail[i];
        if (e.Type != ImGuiInputEventType_Key) continue;
        if (e.Key.Key == ImGuiMod_Ctrl) mods.ctrl = !e.Key.Down;
        if (e.Key.Key == ImGuiMod_Shift) mods.shift = !e.Key.Down;
        if (e.Key.Key == ImGuiMod_Alt) mods.alt = !e.Key.Down;
    }
    for (const ImGuiInputEvent& e : g.InputEventsTrail) {
        if (e.Type == ImGuiInputEventType_Text || e.Type == ImGuiInputEventType_Key ||
            e.Type == ImGuiInputEventType_MouseButton)
            state.last_input = state.clock.now();
        if (e.Type == ImGuiInputEventType_Text) {
            append_text(state, e.Text.Char);
            continue;
        }
        if (e.Type != ImGuiInputEventType_Key) continue;
        ImGuiKey key = e.Key.Key;
        if (key == ImGuiMod_Ctrl) mods.ctrl = e.Key.Down;
        else if (key == ImGuiMod_Shift) mods.shift = e.Key.Down;
        else if (key == ImGuiMod_Alt) mods.alt = e.Key.Down;
        else if (e.Key.Down && is_event_key(key)) append_key(state, key, mods, false);
    }
    // Auto-repeat is timed by the toolkit, not sent as events.
    for (int k = ImGuiKey_Keyboard_BEGIN; k < ImGuiKey_Keyboard_END; ++k) {
        ImGuiKey key = static_cast<ImGuiKey>(k);
        const ImGuiKeyData* data = ImGui::GetKeyData(key);
        if (is_event_key(key) && data->Down && data->DownDuration > 0 && ImGui::IsKeyPressed(key, true))
            append_key(state, key, held_modifiers(), true);
    }
    state.consumed.assign(state.events.size(), false);
    state.keys_held = false;
    // Fields draw their caret in every frame; its blink is a timed mark.
    g.IO.ConfigInputTextCursorBlink = false;
    state.timed_marks.clear();
    state.frame_time = g.Time;
    state.frame_began = state.clock.now();
}

void finish_frame(UiState& state) {
    ImGuiContext& g = *state.context;
    ImGui::EndFrame();
    // The toolkit orders windows by focus; put them in layer order, keeping
    // the focus order within a layer (children stay after their parents).
    auto rank = [&](const ImGuiWindow* window) {
        const ImGuiWindow* root = window->RootWindow ? window->RootWindow : window;
        return 2 * static_cast<int>(layer_of(state, root)) + (state.painter_windows.contains(root->ID) ? 1 : 0);
    };
    std::stable_sort(g.Windows.begin(), g.Windows.end(),
                     [&](ImGuiWindow* a, ImGuiWindow* b) { return rank(a) < rank(b); });
    if (state.pending_copy) ImGui::SetClipboardText(state.pending_copy->c_str());
    if (state.pending_primary && state.own_primary) state.own_primary(*state.pending_primary);
    const int frame = ImGui::GetFrameCount();
    std::erase_if(state.kept_layouts, [&](const auto& kept) { return kept.second.drawn_in < frame; });
    // A hover tooltip waits for the pointer to rest; without a frame when the
    // delay is over it would only show on the next input.
    if (g.HoverItemDelayId != 0) {
        float remaining = std::max(g.Style.HoverDelayNormal - g.HoverItemDelayTimer,
                                   g.Style.HoverStationaryDelay - g.MouseStationaryTimer);
        if (remaining > -kHoverSettleSeconds)
            state.repaint.request_at(state.clock.now() + std::chrono::milliseconds(static_cast<long>(
                                                             std::max(remaining, kHoverSettleSeconds) * 1000)));
    }
    if (std::optional<UiState::TimedMark> caret = find_caret(state)) blink_caret(state, std::move(*caret));
    ask_frame_for_fitting_windows(state);
    // Keep the toolkit's own delayed settings save on time while idle.
    if (g.SettingsDirtyTimer > 0 && g.IO.IniFilename)
        state.repaint.request_at(state.clock.now() + std::chrono::milliseconds(
                                                          static_cast<long>(g.SettingsDirtyTimer * 1000) + 1));
}

} // namespace detail

using detail::UiState;

std::vector<InputEvent> Frame::events() const {
    std::vector<InputEvent> out;
    if (state_.keys_held) return out;
    for (std::size_t i = 0; i < state_.events.size(); ++i)
        if (!state_.consumed[i]) out.push_back(state_.events[i]);
    return out;
}

namespace {

bool consume_first_key(detail::UiState& state, ImGuiKey key, const std::function<bool(Modifiers)>& matches) {
    if (state.keys_held) return false;
    for (std::size_t i = 0; i < state.events.size(); ++i) {
        const InputEvent& e = state.events[i];
        if (state.consumed[i] || e.kind != InputEvent::Kind::Key || e.key != key || !matches(e.modifiers)) continue;
        state.consumed[i] = true;
        ImGui::SetKeyOwner(key, detail::consumed_key_owner(), ImGuiInputFlags_LockThisFrame);
        return true;
    }
    return false;
}

} // namespace

bool Frame::consume_key(Modifiers modifiers, ImGuiKey key) {
    return consume_first_key(state_, key, [&](Modifiers held) { return modifiers_match(modifiers, held); });
}

bool Frame::consume_exact_key(Modifiers modifiers, ImGuiKey key) {
    return consume_first_key(state_, key, [&](Modifiers held) { return held == modifiers; });
}

void Frame::consume_text() {
    if (state_.keys_held) return;
    for (std::size_t i = 0; i < state_.events.size(); ++i)
        if (state_.events[i].kind == InputEvent::Kind::Text) state_.consumed[i] = true;
    // The toolkit's fields read its own queue of this frame's characters.
    ImGui::GetIO().InputQueueCharacters.resize(0);
}

void Frame::consume(const InputEvent& event) {
    if (event.kind == InputEvent::Kind::Key) consume_key(event.modifiers, event.key);
    else if (event.kind != InputEvent::Kind::Text) consume_command(event.kind);
}

std::optional<InputEvent> Frame::consume_command(InputEvent::Kind kind) {
    if (state_.keys_held || kind == InputEvent::Kind::Key || kind == InputEvent::Kind::Text) return std::nullopt;
    for (std::size_t i = 0; i < state_.events.size(); ++i) {
        if (state_.consumed[i] || state_.events[i].kind != kind) continue;
        state_.consumed[i] = true;
        // Both chords of the command, as the toolkit's text fields read them.
        static constexpr ImGuiKey kCopyKeys[] = {ImGuiKey_C, ImGuiKey_Insert};
        static constexpr ImGuiKey kCutKeys[] = {ImGuiKey_X, ImGuiKey_Delete};
        static constexpr ImGuiKey kPasteKeys[] = {ImGuiKey_V, ImGuiKey_Insert};
        std::span<const ImGuiKey> keys = kind == InputEvent::Kind::Copy  ? kCopyKeys
                                         : kind == InputEvent::Kind::Cut ? kCutKeys
                                                                         : kPasteKeys;
        for (ImGuiKey key : keys) ImGui::SetKeyOwner(key, detail::consumed_key_owner(), ImGuiInputFlags_LockThisFrame);
        return state_.events[i];
    }
    return std::nullopt;
}

bool Frame::key_pressed(ImGuiKey key) const {
    if (state_.keys_held) return false;
    for (std::size_t i = 0; i < state_.events.size(); ++i)
        if (!state_.consumed[i] && state_.events[i].kind == InputEvent::Kind::Key && state_.events[i].key == key)
            return true;
    return false;
}

void Frame::hold_keys(bool held) { state_.keys_held = held; }

void Frame::hold_pointer_until_moved() { state_.pointer_hold_asked = true; }

void Frame::focus_next_field() {
    ImGui::SetKeyboardFocusHere();
    // The request is only honoured inside the focus scope the navigation
    // is in, and moving into a child region does not move that scope.
    ImGuiContext& g = *state_.context;
    g.NavFocusScopeId = g.CurrentFocusScopeId;
}

Modifiers Frame::modifiers() const { return detail::held_modifiers(); }

bool Frame::begin_area(const AreaSpec& area_desc) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoNav;
    if (!area_desc.size) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (!area_desc.movable) flags |= ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    // An area that takes no input never takes the keyboard from a field
    // either, as a tooltip appearing under the pointer would.
    if (!area_desc.interactable) flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;
    if (!area_desc.takes_keyboard) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
    if (area_desc.layer == Layer::Background) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (area_desc.position) ImGui::SetNextWindowPos(*area_desc.position, ImGuiCond_Always, area_desc.pivot);
    if (area_desc.size) ImGui::SetNextWindowSize(*area_desc.size, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    bool visible = ImGui::Begin(area_desc.id.c_str(), nullptr, flags);
    ImGui::PopStyleVar(3);
    state_.area_layers[ImGui::GetCurrentWindow()->ID] = area_desc.layer;
    return visible;
}

void Frame::end_area() { ImGui::End(); }

Rect Frame::area_rect(std::string_view id) const {
    const ImGuiWindow* window = ImGui::FindWindowByName(std::string(id).c_str());
    if (!window) return Rect{};
    return Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
}

ImDrawList& Frame::painter(Layer layer) {
    ImDrawList*& painter = state_.painters[static_cast<std::size_t>(layer)];
    if (painter) return *painter;
    static const char* const kNames[] = {"##qov_paint_background", "##qov_paint_middle",
                                         "##qov_paint_foreground", "##qov_paint_tooltip"};
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_Always);
    ImGui::Begin(kNames[static_cast<std::size_t>(layer)], nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    state_.area_layers[window->ID] = layer;
    state_.painter_windows.insert(window->ID);
    painter = window->DrawList;
    ImGui::End();
    return *painter;
}

Rect Frame::screen_rect() const {
    return Rect{ImVec2(0, 0), ImGui::GetIO().DisplaySize};
}

ImFont* Frame::font(TextStyle style) {
    if (style == TextStyle::Monospace) return font(FontFamily::Monospace, text_size(style));
    return font(FontFamily::Proportional, text_size(style));
}

ImFont* Frame::font(FontFamily family, float size) {
    if (!std::isfinite(size) || size <= 0) size = text_size(TextStyle::Body);
    FontKey key = font_key(family, size);
    if (auto it = state_.baked.find(key); it != state_.baked.end()) return it->second;
    // Baked before the next frame; past the limit (sizes that keep changing)
    // the nearest baked size serves for good.
    if (state_.wanted.size() < detail::kMaxBakedFonts) state_.wanted.insert(key);
    ImFont* nearest = ImGui::GetIO().FontDefault;
    int best = INT32_MAX;
    for (const auto& [baked_key, baked_font] : state_.baked) {
        if (baked_key.family != family) continue;
        int distance = std::abs(baked_key.half_points - key.half_points);
        if (distance < best) best = distance, nearest = baked_font;
    }
    request_repaint();
    return nearest;
}

ImVec2 Frame::text_extent(FontFamily family, float size, std::string_view text, float wrap_width) {
    return font(family, size)->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
}

float Frame::text_size(TextStyle style) const {
    const TextSizes& s = state_.text_sizes;
    switch (style) {
    case TextStyle::Body: return s.body;
    case TextStyle::Button: return s.button;
    case TextStyle::Small: return s.small;
    case TextStyle::Heading: return s.heading;
    case TextStyle::Monospace: return s.monospace;
    }
    return s.body;
}

const TextSizes& Frame::text_sizes() const { return state_.text_sizes; }

void Frame::set_text_sizes(const TextSizes& sizes) {
    state_.pending_text_sizes = sizes;
    request_repaint();
}

float Frame::zoom() const { return state_.zoom; }

void Frame::set_zoom(float zoom) {
    if (!std::isfinite(zoom)) return;
    state_.pending_zoom = std::clamp(zoom, detail::kMinZoom, detail::kMaxZoom);
    if (state_.pending_zoom != state_.zoom) request_repaint();
}

void Frame::request_repaint() { state_.repaint.request_at(state_.clock.now()); }

void Frame::request_repaint_after(std::chrono::milliseconds delay) {
    state_.repaint.request_at(state_.clock.now() + delay);
}

void Frame::draw_timed(ImDrawList& list, const Rect& box, TimedDrawing draw) {
    const int first = list.VtxBuffer.Size;
    const double next = draw(list, state_.frame_time);
    if (!std::isfinite(next) || list.VtxBuffer.Size == first) return;
    // Out of sight (a running block's spinner scrolled away) it changes
    // nothing on screen: no redraws between frames.
    const ImVec2 seen_min = list.GetClipRectMin(), seen_max = list.GetClipRectMax();
    if (box.max.x <= seen_min.x || box.min.x >= seen_max.x || box.max.y <= seen_min.y || box.min.y >= seen_max.y)
        return;
    detail::UiState::TimedMark mark{&list, first, list.VtxBuffer.Size - first,
                                    ImVec4(box.min.x, box.min.y, box.max.x, box.max.y), {}, next};
    mark.redraw = [draw = std::move(draw), shared = list._Data, flags = list.Flags](std::span<ImDrawVert> vertices,
                                                                                  double at) {
        ImDrawList scratch(shared);
        scratch._ResetForNewFrame();
        scratch.Flags = flags;
        const double after = draw(scratch, at);
        if (scratch.VtxBuffer.Size != static_cast<int>(vertices.size())) return std::numeric_limits<double>::quiet_NaN();
        std::copy(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end(), vertices.begin());
        return after;
    };
    state_.timed_marks.push_back(std::move(mark));
}

Texture Frame::set_texture(std::string_view key, std::span<const unsigned char> rgba, int width, int height) {
    constexpr std::size_t kRgbaBytes = 4;
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * kRgbaBytes ||
        !state_.upload_texture)
        return Texture{};
    forget_texture(key);
    Texture texture{state_.upload_texture(rgba.data(), width, height), width, height};
    state_.textures.emplace(std::string(key), texture);
    return texture;
}

std::optional<Texture> Frame::find_texture(std::string_view key) const {
    auto it = state_.textures.find(key);
    if (it == state_.textures.end()) return std::nullopt;
    return it->second;
}

void Frame::forget_texture(std::string_view key) {
    auto it = state_.textures.find(key);
    if (it == state_.textures.end()) return;
    // This frame may already have drawn it: freed once the frame is rendered.
    state_.retired_textures.push_back(it->second.id);
    state_.textures.erase(it);
}

void Frame::set_cursor(CursorIcon icon) {
    static constexpr ImGuiMouseCursor kCursors[] = {
        ImGuiMouseCursor_Arrow, ImGuiMouseCursor_Hand, ImGuiMouseCursor_TextInput,
        // The window system offers no grab hand here; the move cross stands in.
        ImGuiMouseCursor_ResizeAll, ImGuiMouseCursor_ResizeAll, ImGuiMouseCursor_ResizeAll,
        ImGuiMouseCursor_ResizeEW, ImGuiMouseCursor_ResizeNS, ImGuiMouseCursor_ResizeNESW,
        ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_NotAllowed,
    };
    ImGui::SetMouseCursor(kCursors[static_cast<std::size_t>(icon)]);
}

std::string Frame::clipboard_text() const {
    const char* text = ImGui::GetClipboardText();
    return text ? text : "";
}

void Frame::copy_text(std::string text) { state_.pending_copy = std::move(text); }

void Frame::select_text(std::string text) { state_.pending_primary = std::move(text); }

std::string Frame::selected_text() const { return state_.read_primary ? state_.read_primary() : std::string(); }

double Frame::time() const { return ImGui::GetTime(); }

std::uint64_t Frame::frame_nr() const { return static_cast<std::uint64_t>(ImGui::GetFrameCount()); }

WindowControls& Frame::window() { return state_.window; }

detail::MemorySlot* Frame::find_slot(ImGuiID id) {
    return static_cast<detail::MemorySlot*>(state_.memory.GetVoidPtr(id));
}

detail::MemorySlot& Frame::store_slot(ImGuiID id, std::unique_ptr<detail::MemorySlot> slot) {
    forget(id);
    detail::MemorySlot* raw = slot.release();
    state_.memory.SetVoidPtr(id, raw);
    return *raw;
}

void Frame::forget(ImGuiID id) {
    delete find_slot(id);
    state_.memory.SetVoidPtr(id, nullptr);
}

ImGuiID Frame::id(std::string_view name) const {
    return ImGui::GetID(name.data(), name.data() + name.size());
}

} // namespace qov::ui
