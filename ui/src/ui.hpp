// ui/src/ui.hpp
#pragma once
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "imgui.h"

namespace qov::ui {

// The toolkit adapter every view draws through. One `Frame` is handed to the
// application's update once per frame, on the UI thread only; it is valid for
// that call and must not be kept. Coordinates and sizes are in GUI points: the
// zoom factor scales points to pixels, so views never multiply by it.
//
// A view, typically:
//   if (f.consume_key(kCtrl, ImGuiKey_T)) actions.push_back(NewTab);
//   if (f.begin_area(area("menu_notice", Layer::Foreground).at(top_centre, {0.5f, 0}))) {
//       ImGui::PushFont(f.font(FontFamily::Proportional, 12.5f));
//       ... toolkit widgets and ImGui::GetWindowDrawList() painting ...
//       ImGui::PopFont();
//   }
//   f.end_area();
//   f.request_repaint_after(std::chrono::milliseconds(250));
// Toolkit widgets (ImGui::Button, InputText, ...) are used directly inside
// areas; what the toolkit lacks or does differently goes through Frame.

// Areas are drawn in a fixed order of layers, lowest first; within a layer the
// most recently focused area is on top.
enum class Layer : std::uint8_t { Background, Middle, Foreground, Tooltip };

enum class FontFamily : std::uint8_t { Proportional, Monospace, Bold };
enum class TextStyle : std::uint8_t { Body, Button, Small, Heading, Monospace };

// Sizes of the text styles in points; the defaults belong to a base of 15.
struct TextSizes {
    float body = 15, button = 15, small = 11, heading = 22, monospace = 14;
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const Modifiers&) const = default;
};
inline constexpr Modifiers kNoModifiers{};
inline constexpr Modifiers kCtrl{true, false, false};
inline constexpr Modifiers kShift{false, true, false};
inline constexpr Modifiers kCtrlShift{true, true, false};
inline constexpr Modifiers kAlt{false, false, true};

// Whether keys held as `held` satisfy a shortcut's `pattern`: Ctrl must be
// held exactly when the pattern asks for it, while Shift and Alt held beyond
// the pattern still match (Ctrl+Alt+T is Ctrl+T; AltGr arrives as Alt).
constexpr bool modifiers_match(Modifiers pattern, Modifiers held) {
    return pattern.ctrl == held.ctrl && (!pattern.shift || held.shift) && (!pattern.alt || held.alt);
}

// One input event of this frame, in the order the user produced them.
// Ctrl+C / Ctrl+Insert arrive as Copy and Ctrl+X / Shift+Delete as Cut in
// place of their key press; Ctrl+V / Ctrl+Shift+V / Shift+Insert keep their
// key press and are followed by a Paste carrying the clipboard text. A Copy,
// Cut or Paste names the key and modifiers that gave it. Auto-repeated
// presses are Key events with `repeat` set. Releases are not listed.
struct InputEvent {
    enum class Kind : std::uint8_t { Key, Text, Copy, Cut, Paste };
    Kind kind = Kind::Key;
    ImGuiKey key = ImGuiKey_None;  // Key, and the key of a Copy, Cut or Paste
    Modifiers modifiers;           // held when that key went down
    bool repeat = false;           // Key only
    std::string text;              // Text and Paste: UTF-8
};

enum class CursorIcon : std::uint8_t {
    Default, PointingHand, Text, Grab, Grabbing, Move,
    ResizeHorizontal, ResizeVertical, ResizeNeSw, ResizeNwSe, NotAllowed,
};

// An axis-aligned rectangle in points. The empty rectangle (min +inf, max
// -inf) stands for "none".
struct Rect {
    ImVec2 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    ImVec2 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    bool is_empty() const { return !(min.x <= max.x && min.y <= max.y); }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
};

// A floating area of a layer. `position` fixed with `pivot` (0,0 top-left,
// 1,1 bottom-right of the area); without it the toolkit remembers where the
// area was (movable areas keep that across runs). `size` fixes the area's
// size; without it the area fits its content. Areas paint no background and
// have no padding: the content draws its own frame.
// Built with area(): f.begin_area(area("notif_flash", Layer::Tooltip).at({x, 60})).
struct AreaSpec {
    std::string id;
    Layer layer = Layer::Middle;
    std::optional<ImVec2> position;
    ImVec2 pivot{0, 0};
    std::optional<ImVec2> size;
    bool movable = false;
    bool interactable = true;
    bool takes_keyboard = true;  // appearing, it takes the keyboard from a focused field

    AreaSpec at(ImVec2 pos, ImVec2 pivot_ = ImVec2(0, 0)) const { AreaSpec s = *this; s.position = pos, s.pivot = pivot_; return s; }
    AreaSpec sized(ImVec2 fixed) const { AreaSpec s = *this; s.size = fixed; return s; }
    AreaSpec movable_by_user() const { AreaSpec s = *this; s.movable = true; return s; }
    AreaSpec passive() const { AreaSpec s = *this; s.interactable = false; return s; }
    // For a popup that an input shows while the user types into it.
    AreaSpec leaves_keyboard() const { AreaSpec s = *this; s.takes_keyboard = false; return s; }
};
inline AreaSpec area(std::string id, Layer layer = Layer::Middle) {
    AreaSpec area_desc;
    area_desc.id = std::move(id);
    area_desc.layer = layer;
    return area_desc;
}

// One piece of a multi-colour paragraph; size 0 takes the body size.
struct TextRun {
    TextRun(std::string text_, ImU32 colour_, FontFamily family_ = FontFamily::Proportional, float size_ = 0)
        : text(std::move(text_)), colour(colour_), family(family_), size(size_) {}
    std::string text;
    ImU32 colour;
    FontFamily family;
    float size;
    std::optional<ImU32> background;  // painted behind the run's text
    bool italic = false;              // slanted
    bool underline = false;           // a line under the run's text, in its colour
    bool bold = false;  // proportional text takes the bold face; monospace is thickened in its own cells
    // Monospace text on a terminal's cell grid: the run takes `cells` cells
    // of `cell_width` points whatever its glyphs' own widths (a wide
    // character takes two), its characters sharing them evenly; a glyph
    // narrower than its cells is centred in them. 0: laid out by the font.
    float cell_width = 0;
    std::uint16_t cells = 0;
};

// A background behind bytes [begin, end) of a paragraph, counted over its
// runs' texts laid end to end (filter matches); later ones paint on top.
struct TextHighlight {
    std::size_t begin = 0, end = 0;
    ImU32 colour = 0;
};

// Where bytes [begin, end) of run `run` were drawn, in screen points: for
// hit tests of a link or a hover text. A run cut by a wrap has several.
struct TextPieceRect {
    std::size_t run = 0;
    std::size_t begin = 0, end = 0;
    Rect rect;
};

struct DrawnText {
    ImVec2 size;
    std::vector<TextPieceRect> pieces;
};

// A place in selectable text: byte `offset` of the paragraph drawn as row
// `row`; rows are ordered by their numbers as they are on screen.
struct TextSpot {
    std::uint64_t row = 0;
    std::size_t offset = 0;
    auto operator<=>(const TextSpot&) const = default;
};

// A mouse selection over paragraphs of several rows, kept by its owner.
// It runs from the press (`anchor`) to where the pointer is dragged
// (`focus`), in either direction; empty when both are equal.
struct TextSelection {
    std::optional<TextSpot> anchor, focus;
    bool is_dragging = false;
    bool is_empty() const { return !anchor || !focus || *anchor == *focus; }
};

// A picture uploaded for drawing (ImGui::Image, ImDrawList::AddImage).
struct Texture {
    ImTextureID id = nullptr;
    int width = 0, height = 0;
};

// The window the frame draws into; the runner's controls act on the real
// window, a headless context records the requests.
class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void close() = 0;
    // Moves the window with the pointer until the primary button is released;
    // call it when a drag starts on the custom title bar.
    virtual void begin_drag() = 0;
    // False while the platform has not said.
    virtual bool is_maximized() const = 0;
};

namespace detail {
struct UiState;
// A type-erased value of the per-widget memory.
struct MemorySlot {
    virtual ~MemorySlot() = default;
    virtual const std::type_info& type() const = 0;
    virtual void* get() = 0;
};
template <class T> struct TypedSlot final : MemorySlot {
    T value{};
    const std::type_info& type() const override { return typeid(T); }
    void* get() override { return &value; }
};
} // namespace detail

class Frame {
public:
    explicit Frame(detail::UiState& state) : state_(state) {}
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Input. events() lists what no widget has consumed yet; consume_key takes
    // the first unconsumed press (or repeat) of `key` whose modifiers match
    // the pattern (modifiers_match), so later widgets, toolkit text fields
    // included, never see it this frame. Typed characters of a consumed key
    // still arrive as Text.
    std::vector<InputEvent> events() const;
    bool consume_key(Modifiers modifiers, ImGuiKey key);
    // The same, for a press with exactly these modifiers held.
    bool consume_exact_key(Modifiers modifiers, ImGuiKey key);
    // Takes this frame's unconsumed typed characters so no text field sees
    // them: for a view that has put them where the user's keys belong while
    // its field cannot take them yet.
    void consume_text();
    // Takes the first unconsumed Copy, Cut or Paste; toolkit text fields then
    // skip that command's keys this frame. Returns it (Paste: with its text).
    std::optional<InputEvent> consume_command(InputEvent::Kind kind);
    // Takes one event of events() out of the input, whatever its kind, so no
    // later widget acts on it too.
    void consume(const InputEvent& event);
    bool key_pressed(ImGuiKey key) const;  // an unconsumed press; only looks
    // While held, the calls above see no input at all: for what is drawn
    // under the window's key holder, which must not act on its keys.
    void hold_keys(bool held);
    // From the next frame on, the toolkit sees no pointer until it moves, a
    // button goes down or the wheel turns: for what lay under a surface that
    // closed, which must not show the hover the surface had.
    void hold_pointer_until_moved();
    // Gives the keyboard focus to the next widget drawn (a text field takes
    // typed keys from the next frame on), in an area or in a child region
    // nested in one; the toolkit's own SetKeyboardFocusHere misses fields in
    // child regions.
    void focus_next_field();
    Modifiers modifiers() const;           // held now

    // Areas and painting. begin_area is always paired with end_area; it
    // returns false when the area is collapsed away (draw nothing then).
    bool begin_area(const AreaSpec& area_desc);
    void end_area();
    // The rectangle the toolkit remembers for an area id; empty when none.
    Rect area_rect(std::string_view id) const;
    // A painter covering the whole window in `layer`, above that layer's
    // areas and below the next layer. Valid for this frame only.
    ImDrawList& painter(Layer layer);
    Rect screen_rect() const;

    // Text. A font for a style or an explicit size; a size the atlas does not
    // hold yet is baked before the next frame, the nearest one serves now.
    ImFont* font(TextStyle style);
    ImFont* font(FontFamily family, float size);
    // Size of `text` in that font; wrap_width > 0 wraps the toolkit's way.
    ImVec2 text_extent(FontFamily family, float size, std::string_view text, float wrap_width = 0);
    float text_size(TextStyle style) const;
    const TextSizes& text_sizes() const;
    void set_text_sizes(const TextSizes& sizes);  // takes effect next frame
    // Inside an area: draws the runs as one paragraph wrapped at `wrap_width`
    // (<= 0: only at "\n") at the layout cursor and reserves its size, which
    // it returns.
    ImVec2 text_runs(std::span<const TextRun> runs, float wrap_width);
    // The same, with highlights behind the text, giving where each piece
    // of each run went.
    DrawnText draw_text_runs(std::span<const TextRun> runs, float wrap_width,
                             std::span<const TextHighlight> highlights = {});
    // A paragraph the mouse can select, as row `row` of `selection`: a
    // primary press on it starts a selection, a drag over it (or over other
    // rows drawn the same way) moves its end, a click without a drag clears
    // it. The selected part is painted in `selection_colour` over the
    // highlights.
    DrawnText selectable_text_runs(TextSelection& selection, std::uint64_t row, std::span<const TextRun> runs,
                                   float wrap_width, std::span<const TextHighlight> highlights,
                                   ImU32 selection_colour);

    // Zoom: points to pixels. A change takes effect from the next frame.
    float zoom() const;
    void set_zoom(float zoom);

    // Repaint: with no request and no input the runner sleeps. A request
    // holds for the frame that made it: ask again each frame while a timer,
    // a toast or a pending result still needs frames.
    void request_repaint();
    void request_repaint_after(std::chrono::milliseconds delay);
    // A small drawing that changes by itself with time (a spinner's step):
    // `draw` draws it into the list as at toolkit time `at` (as time()
    // counts), always with as many vertices and within `box`, and returns
    // the time it next changes (infinity: never). Drawn now; between frames
    // the runner draws just it again when it changes, without a frame.
    using TimedDrawing = std::function<double(ImDrawList& list, double at)>;
    void draw_timed(ImDrawList& list, const Rect& box, TimedDrawing draw);

    // Pictures by key (an avatar, an attachment preview), owned by the
    // adapter until forgotten or the window closes. set_texture uploads 8-bit
    // RGBA rows (width * height * 4 bytes, else nothing is stored) and
    // replaces an earlier picture of the key.
    Texture set_texture(std::string_view key, std::span<const unsigned char> rgba, int width, int height);
    std::optional<Texture> find_texture(std::string_view key) const;
    void forget_texture(std::string_view key);

    void set_cursor(CursorIcon icon);
    std::string clipboard_text() const;
    // Placed on the system clipboard at the end of the frame.
    void copy_text(std::string text);
    // The PRIMARY selection, as the mouse selects and a middle click pastes:
    // owned at the end of the frame, and read back (from whichever program
    // holds it now).
    void select_text(std::string text);
    std::string selected_text() const;

    double time() const;  // seconds since the context started
    std::uint64_t frame_nr() const;
    WindowControls& window();

    // Per-widget memory by id, kept across frames until forgotten. A value of
    // another type stored under the same id is replaced by a fresh one.
    template <class T> T& memory(ImGuiID id);
    template <class T> T* find_memory(ImGuiID id);
    void forget(ImGuiID id);
    ImGuiID id(std::string_view name) const;  // from the current id stack

private:
    detail::MemorySlot* find_slot(ImGuiID id);
    detail::MemorySlot& store_slot(ImGuiID id, std::unique_ptr<detail::MemorySlot> slot);

    detail::UiState& state_;
};

template <class T> T* Frame::find_memory(ImGuiID id) {
    detail::MemorySlot* slot = find_slot(id);
    return slot && slot->type() == typeid(T) ? static_cast<T*>(slot->get()) : nullptr;
}

template <class T> T& Frame::memory(ImGuiID id) {
    if (T* found = find_memory<T>(id)) return *found;
    return *static_cast<T*>(store_slot(id, std::make_unique<detail::TypedSlot<T>>()).get());
}

} // namespace qov::ui
