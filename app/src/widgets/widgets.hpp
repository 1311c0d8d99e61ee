// app/src/widgets/widgets.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::widgets {

// Paints a rounded, outlined card behind what `body` draws at the cursor:
// `width` is the content's width, `pad` the margin around it. The cursor
// ends below the card.
template <class Body>
void card_behind(float width, ImVec2 pad, float radius, ImU32 fill, ImU32 border, Body&& body,
                 ImDrawFlags corners = ImDrawFlags_RoundCornersAll) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.ChannelsSplit(2);
    d.ChannelsSetCurrent(1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + pad.x, at.y + pad.y));
    ImGui::BeginGroup();
    body();
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::EndGroup();
    const ImVec2 max(at.x + width + 2 * pad.x, ImGui::GetItemRectMax().y + pad.y);
    ImGui::SetCursorScreenPos(ImVec2(at.x, max.y));
    ImGui::Dummy(ImVec2(max.x - at.x, 0));
    d.ChannelsSetCurrent(0);
    d.AddRectFilled(at, max, fill, radius, corners);
    d.AddRect(at, max, border, radius, corners, 1);
    d.ChannelsMerge();
}

// Shared widgets of the window: click-catching backdrops, the modal picker
// popup, the column divider. UI thread, inside the frame.

// A full-window layer that swallows pointer input below it. `alpha` 0 paints
// nothing. Returns whether a primary click landed on the layer this frame:
// pressed and released on it at about the same place, so a drag across it
// keeps the popup (never for a hover-only layer).
enum class BackdropSense : std::uint8_t { Clicks, HoverOnly };
bool show_backdrop(ui::Frame& f, const std::string& id, ui::Layer layer, std::uint8_t alpha,
                   BackdropSense sense = BackdropSense::Clicks);

inline bool show_popup_area(ui::Frame& f, const std::string& id) { return show_backdrop(f, id, ui::Layer::Foreground, 0); }
inline bool show_anchored_area(ui::Frame& f, const std::string& id) { return show_backdrop(f, id, ui::Layer::Foreground, 140); }
inline bool palette_backdrop(ui::Frame& f) { return show_backdrop(f, "palette_backdrop", ui::Layer::Foreground, 155); }
inline bool shortcuts_backdrop(ui::Frame& f) { return show_backdrop(f, "shortcuts_backdrop", ui::Layer::Middle, 140); }
inline bool about_backdrop(ui::Frame& f) { return show_backdrop(f, "about_backdrop", ui::Layer::Middle, 140); }
inline void update_backdrop(ui::Frame& f) {
    show_backdrop(f, "update_backdrop", ui::Layer::Middle, 150, BackdropSense::HoverOnly);
}

// The list picker that hangs from a control.
struct ModalSpec {
    std::optional<std::size_t> selected;
    std::uint64_t id_salt = 0;
    std::string name;
    ui::Rect anchor;
    std::size_t max_rows = 12;
    float corner_radius = 8;
    ImU32 fill = theme_colour(Token::surface_popup, false);
    ImU32 stroke = theme_colour(Token::border_popup, false);
    float width = 260;
    float row_height = 26;
    bool below = true;
};

// Remembered per popup between frames.
struct ModalState {
    std::optional<std::size_t> selected;
    std::uint64_t frame_nr = 0;
    std::size_t rows = 0;
    float chrome_height = 0;
};

struct ModalOutcome {
    bool closed = false;
    ui::Rect rect;
    std::size_t rows = 0;
};

// What the caller's body gets each frame.
struct ModalBody {
    const ModalSpec& spec;
    float list_height;
    bool just_opened;
    std::size_t count;
    const ModalState& previous;
    std::size_t rows;
};

inline constexpr float kModalGap = 8;

// Rows shown for `room` points of height: at least one, at most max_rows and
// count, after the chrome measured in the previous frame.
std::size_t modal_rows(float room, float row_height, float chrome_height, std::size_t count, std::size_t max_rows);

// Escape (consumed) or a click outside closes it; otherwise the popup is
// placed by its edge nearest the anchor and `body` draws its content.
ModalOutcome show_modal(ui::Frame& f, const ModalSpec& spec, std::size_t count,
                        const std::function<void(const ModalBody&)>& body);

// A draggable divider across `area` at `position` (x for a vertical one).
// While dragged, returns the pointer's fraction of the area, 0.12–0.88.
inline constexpr float kDividerMinFraction = 0.12f, kDividerMaxFraction = 0.88f;
enum class DividerAxis : bool { Horizontal, Vertical };
std::optional<float> drag_column_divider(ui::Frame& f, std::string_view id, const ui::Rect& area, float position,
                                         DividerAxis axis);

// A label following the pointer while something is dragged.
void show_drag_label(ui::Frame& f, std::string_view text);

// A square button with an x; returns the click.
bool close_button(ui::Frame& f, std::string_view id, float box, float cross);

// A single-line text field bound to a std::string (the toolkit's field
// grows the string as the user types).
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0, const char* hint = nullptr);

// Framed text buttons at size 12, corner rounding 6: the accent fill, or the
// neutral fill with an outline. True when clicked (or activated by keys).
bool primary_button(ui::Frame& f, const char* text);
bool secondary_button(ui::Frame& f, const char* text);

// The text in the current font cut at a character and ended with "…" so
// that it is at most `width` wide; unchanged when it fits.
std::string fit_to_width(std::string_view text, float width);
// As fit_to_width, but cut after a whole word where one fits.
std::string fit_words_to_width(std::string_view text, float width);
// A path in the current font shortened from its start at a folder boundary
// ("…/agent-trial/proj") to be at most `width` wide; where not even its last
// name fits, that name cut as fit_to_width does.
std::string fit_path_to_width(std::string_view path, float width);

// A 1-point row across the available width with a line through its middle.
void paint_divider();

// A menu's separator line: the same 1-point row, `width` wide when given.
void draw_menu_separator(std::optional<float> width = std::nullopt);

// A label in the tooltip text colour at 11.5, and the same inside the themed
// hint frame.
void tooltip_label(ui::Frame& f, std::string_view text);
void themed_tooltip(ui::Frame& f, std::string_view text);

// Key caps of one shortcut ending at x = `right` on the current line, laid
// right to left (the last name first), 3 points apart, each
// max(text + 10, 18) × 17 points.
void paint_key_caps(ui::Frame& f, const std::vector<std::string_view>& keys, float right);

// The logo square, the product name, the caller's row and the notice line.
void draw_logo_block(ui::Frame& f, const std::function<void()>& row);

// "v" and the version, and a copy glyph that puts the bare version on the
// clipboard.
void draw_version_row(ui::Frame& f, std::string_view version);

// The feature card of `key` for the last widget drawn, after its dwell.
void show_item_feature_info(ui::Frame& f, std::string_view key);

// The toolkit's tooltip for the last widget while the pointer rests on it.
void hover_text(std::string_view text);
void hover_ui(const std::function<void()>& body);

// A dark pill with one line of text at `at` (its top-left corner) in the
// tooltip layer; the text starts 11 points in (10 for the one shown above a
// control).
struct TooltipPill {
    float width = 0, height = 0;
    std::string text;
    float text_size = 11.5f;
};
void show_tools_tooltip(ui::Frame& f, ImVec2 at, const TooltipPill& pill, bool above);

// A pill with `text` at size 12, 8 points right of `rect` and centred on
// its height, kept 6 points inside the window.
void paint_tooltip_beside(ui::Frame& f, const ui::Rect& rect, std::string_view text);

// One-line pills under and over a widget for this frame, each in an area
// whose id is made from the text. Below: 12.5 text, width + 22 by 26, 6
// under the widget, kept 6 from the screen's left edge only. Above: 12
// text, width + 20 by 24, its bottom 6 over the widget, kept 6 inside both
// side edges (centred on a screen too narrow for that), not the top.
void tooltip_below(ui::Frame& f, const ui::Rect& widget, std::string_view text);
void tooltip_above(ui::Frame& f, const ui::Rect& widget, std::string_view text);
// The pill of tooltip_above painted straight on the layer over every area,
// with no area of its own, so it takes no input; its top is kept 6 inside
// the screen's top too.
void paint_tooltip_above(ui::Frame& f, const ui::Rect& widget, std::string_view text);

// The tools panel's search box: `width` by 28, rounded and outlined, around
// a frameless field 15 narrower whose editing state belongs to `id` alone.
// `focus` asks for the keyboard in this frame.
struct SearchBoxResult {
    bool changed = false;
    bool focused = false;   // gained the keyboard this frame
    bool unfocused = false; // lost it this frame
    ui::Rect field;
};
SearchBoxResult draw_tools_search_box(ui::Frame& f, float width, std::string_view id, std::string& text,
                                      const char* hint, bool focus);

// One hover area over a group of widgets already laid out: their bounding
// box (corners that are not numbers left out) widened by 4 points each side
// and grown to at least 24 points high around its middle. None without a
// rectangle.
std::optional<ui::Rect> row_tooltip_rect(const std::vector<ui::Rect>& rects);

// While the pointer rests on the group's area its tooltip shows to its right
// (moved left as far as the screen needs), over no row above or below it.
// The area changes no layout and takes no keyboard focus; `clicked` is a
// primary click anywhere on it. Hovering is tested on the rectangle itself,
// so the area needs no id of its own.
struct RowTooltipResponse {
    ui::Rect rect;
    bool hovered = false;
    bool clicked = false;
};
RowTooltipResponse row_tooltip_area(ui::Frame& f, const std::vector<ui::Rect>& rects, std::string_view text);

// The vertical tab bar's view-options popup: a card whose top-left corner is
// 4 points left of the anchor's right edge and 40 below its top, holding
// what `content` draws (it returns whether the user changed a setting).
// Returns the card's remembered rectangle (empty before it was first laid
// out) and the changed flag.
struct TabViewOptionsPopup {
    ui::Rect rect;
    bool changed = false;
};
TabViewOptionsPopup show_tab_view_options_popup(ui::Frame& f, const ui::Rect& anchor,
                                                const std::function<bool()>& content);

// A framed row of key caps at the cursor, read in pressing order; an em dash
// when there are none. Keys are shown as given or by their display names.
enum class KeyCapText : bool { AsGiven, DisplayName };
void draw_key_caps(ui::Frame& f, const std::vector<std::string_view>& keys, KeyCapText text);

} // namespace qov::widgets
