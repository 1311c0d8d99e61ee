// app/src/history/view/history_picker_view.cpp
#include "app/src/history/view/history_picker_view.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "app/src/slash/slash_menu.hpp"
#include "app/src/core/text_helpers.hpp"
#include "app/src/widgets/theme.hpp"

namespace qov::history::view {

namespace {

// A light / dark colour pair, chosen when painting.
using Pair = widgets::Themed;

using history::HistoryTab;

// Draws the history picker as a popup above its input and turns mouse clicks into a picked text or
// a tab change. The visible rows and the selection are worked out once at the start of a frame,
// and the header, list, preview and footer are laid out from them with fixed heights. Clicks are
// only noted while drawing and applied to the picker after the area is closed, so the positions in
// use stay valid for the whole frame. Colours are light and dark pairs resolved by the `light`
// flag at each paint call.
const Pair kFill = widgets::theme_pair(widgets::Token::fill_code);
const Pair kLine = widgets::theme_pair(widgets::Token::border);
const Pair kText = widgets::theme_pair(widgets::Token::text_primary);
const Pair kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const Pair kSelectedRow = widgets::theme_pair(widgets::Token::fill_selected);
const Pair kHoveredRow = widgets::theme_pair(widgets::Token::fill_hover);

constexpr float kMinWidth = 420, kHeader = 34, kRow = 27, kPreview = 150, kFooter = 24, kMargin = 6;
// Rows shown before the list scrolls; the Prompts tab has fewer because the preview sits under its
// list.
constexpr std::size_t kPromptRows = 5, kOtherRows = 9;

// What the view remembers per picker: the selection it last showed, so it
// scrolls only when the keys moved it.
struct Shown {
    // Unset only before the first drawing, so that frame differs from any real selection and
    // scrolls.
    std::optional<std::size_t> selected;
    // The last frame in which the picker was drawn; a gap in the numbers means it was closed in
    // between.
    std::uint64_t frame = 0;
};

void line(ImDrawList& d, float x, float y, float width, bool light) {
    d.AddLine(ImVec2(x, y), ImVec2(x + width, y), kLine(light));
}

// A speech bubble for prompts: a rounded outline with a small filled tail at the lower left,
// centred near `c`.
void paint_bubble(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddRect(ImVec2(c.x - 6.5f, c.y - 5.5f), ImVec2(c.x + 6.5f, c.y + 4.5f), ink, 3, 0, 1.3f);
    d.AddTriangleFilled(ImVec2(c.x - 4, c.y + 4), ImVec2(c.x - 0.5f, c.y + 4), ImVec2(c.x - 4.5f, c.y + 7), ink);
}

// A shell prompt sign for commands: two strokes form the ">" and a third the underscore.
void paint_prompt_sign(ImDrawList& d, ImVec2 c, ImU32 ink) {
    d.AddLine(ImVec2(c.x - 5, c.y - 3), ImVec2(c.x - 1.5f, c.y), ink, 1.3f);
    d.AddLine(ImVec2(c.x - 1.5f, c.y), ImVec2(c.x - 5, c.y + 3), ink, 1.3f);
    d.AddLine(ImVec2(c.x + 0.5f, c.y + 3.5f), ImVec2(c.x + 5, c.y + 3.5f), ink, 1.3f);
}

// The header's tabs; gives the one clicked.
std::optional<HistoryTab> draw_header(ui::Frame& f, ImDrawList& d, const history::HistoryPicker& picker, ImVec2 at,
                                      float width, bool light) {
    const float middle = at.y + kHeader / 2;
    float tabs_width = 0;
    // The 20 added per name must match the step at the end of the tab loop, or the fit test for
    // the caption would measure another width than is drawn.
    for (const char* name : history::kHistoryTabNames) tabs_width += f.text_extent(ui::FontFamily::Proportional, 12.5f, name).x + 20;
    // A picker too narrow for the caption and the tabs keeps the tabs.
    const bool has_caption = 86 + tabs_width <= width - 14;
    if (has_caption)
        d.AddText(f.font(ui::FontFamily::Monospace, 10.5f), 10.5f, ImVec2(at.x + 16, middle - 10.5f / 2), kMuted(light), "HISTORY");
    std::optional<HistoryTab> clicked;
    // Without the caption the tabs move left, from 86 to 10.
    float box = at.x + (has_caption ? 86 : 10);
    ImFont* font = f.font(ui::FontFamily::Proportional, 12.5f);
    for (int tab = 0; tab < 3; ++tab) {
        const char* name = history::kHistoryTabNames[tab];
        const float label = f.text_extent(ui::FontFamily::Proportional, 12.5f, name).x;
        ImGui::SetCursorScreenPos(ImVec2(box, at.y));
        ImGui::PushID(tab);
        // By default an invisible button reports the click on release; the second test takes the
        // press itself, so the tab changes on mouse down.
        if (ImGui::InvisibleButton("htab", ImVec2(label + 12, kHeader)) ||
            (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)))
            clicked = static_cast<HistoryTab>(tab);
        ImGui::PopID();
        const bool current = tab == static_cast<int>(picker.tab);
        d.AddText(font, 12.5f, ImVec2(box + 6, middle - 12.5f / 2 - 1), current ? kText(light) : kMuted(light), name);
        if (current) {
            const float y = at.y + kHeader - 2.5f;
            // The label starts at `box + 6`, so the underline stands out one unit on either side
            // of it.
            d.AddLine(ImVec2(box + 5, y), ImVec2(box + 7 + label, y), kText(light), 2);
        }
        box += label + 20;
    }
    // "Configure" and its dots only where they stand clear of the tabs.
    const char* configure = "⇄ Configure";
    const float configure_width = f.text_extent(ui::FontFamily::Proportional, 12, configure).x;
    const float configure_left = at.x + width - 14 - configure_width;
    const ImVec2 dots(at.x + width - 120, middle);
    // After the loop `box` is the left edge a further tab would have. The 5 covers half the dot
    // grid: 3.3 to the outer column plus a radius of 1.05 is 4.35.
    if (dots.x - 5 >= box && dots.x + 5 < configure_left) {
        for (int row = -1; row <= 1; ++row)
            for (int col = -1; col <= 1; ++col)
                d.AddCircleFilled(ImVec2(dots.x + col * 3.3f, dots.y + row * 3.3f), 1.05f, kMuted(light));
    }
    if (configure_left >= box)
        d.AddText(f.font(ui::FontFamily::Proportional, 12), 12, ImVec2(configure_left, middle - 7), kMuted(light), configure);
    return clicked;
}

float small_cap(ui::Frame& f, ImDrawList& d, float x, float y, const char* key, bool light) {
    return slash::draw_key_cap(f, d, x, y, key, light);
}

// Gives the right edge of the text, from which the footer places the next hint.
float footer_label(ui::Frame& f, ImDrawList& d, float x, float y, const char* text, bool light) {
    d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(x, y - 11.5f / 2 - 1), kMuted(light), text);
    return x + f.text_extent(ui::FontFamily::Proportional, 11.5f, text).x;
}

struct FooterHint {
    std::vector<const char*> keys;
    const char* label;
};

// Must agree with how the footer lays a hint out: caps taken as their text plus 9, 3 between caps,
// 6 before the label. The loop adds a gap after every cap, so the last one is taken off again: two
// caps have one gap.
float footer_hint_width(ui::Frame& f, const FooterHint& hint) {
    float width = 6 + f.text_extent(ui::FontFamily::Proportional, 11.5f, hint.label).x;
    for (const char* key : hint.keys) width += f.text_extent(ui::FontFamily::Proportional, 9.5f, key).x + 9 + 3;
    return width - 3;
}

// The hints from the left while each fits whole; a narrow picker drops the last ones.
void draw_footer(ui::Frame& f, ImDrawList& d, ImVec2 at, float width, bool light) {
    const FooterHint hints[] = {{{"↑", "↓"}, "to navigate"}, {{"shift", "tab"}, "to cycle tabs"}, {{"esc"}, "to dismiss"}};
    const float y = at.y + kFooter / 2, right = at.x + width - 14;
    float x = at.x + 16;
    for (const FooterHint& hint : hints) {
        if (x + footer_hint_width(f, hint) > right) break;
        // The 3 goes only between caps, so the first cap starts exactly at `x`.
        for (std::size_t i = 0; i < hint.keys.size(); ++i) x = small_cap(f, d, i == 0 ? x : x + 3, y, hint.keys[i], light);
        x = footer_label(f, d, x + 6, y, hint.label, light) + 14;
    }
}

// The rows; gives the position of a clicked one.
std::optional<std::size_t> draw_rows(ui::Frame& f, const history::HistoryPicker& picker,
                                     const std::vector<std::size_t>& visible, std::size_t selected, bool scroll,
                                     float width, float font_size, bool light) {
    std::optional<std::size_t> clicked;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // The rows have a fixed height of 27, so the text size is held between 11 and 19 whatever font
    // size is passed in.
    const float mono = std::clamp(font_size, 12.0f, 20.0f) - 1;
    for (std::size_t row = 0; row < visible.size(); ++row) {
        const history::HistoryEntry& entry = picker.entries[visible[row]];
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The rows share the label "hrow"; the row number on the ID stack keeps them apart.
        ImGui::PushID(static_cast<int>(row));
        const bool pressed = ImGui::InvisibleButton("hrow", ImVec2(width, kRow));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (pressed || (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))) clicked = row;
        // Acts on the item submitted last, so it has to follow the row's button. It runs only when
        // asked, or the list would jump back each frame while the user scrolls with the wheel.
        if (row == selected && scroll) ImGui::SetScrollHereY();
        if (row == selected || hovered)
            d.AddRectFilled(ImVec2(at.x + 4, at.y), ImVec2(at.x + width - 4, at.y + kRow),
                            row == selected ? kSelectedRow(light) : kHoveredRow(light), 4);
        const float middle = at.y + kRow / 2;
        if (entry.is_prompt) paint_bubble(d, ImVec2(at.x + 24, middle), kMuted(light));
        else paint_prompt_sign(d, ImVec2(at.x + 24, middle), kMuted(light));
        // A negative time is raised to 0 before the unsigned cast, which would turn it into a huge
        // number.
        const std::string age = core::format_epoch_ago(static_cast<std::uint64_t>(std::max<std::int64_t>(entry.time, 0)));
        float end = at.x + width - 14;
        if (!age.empty()) {
            const float age_width = f.text_extent(ui::FontFamily::Proportional, 11, age).x;
            d.AddText(f.font(ui::FontFamily::Proportional, 11), 11, ImVec2(end - age_width, middle - 6.5f), kMuted(light), age.c_str());
            // The age takes its width and a gap from the text's room; a row with an empty age lets
            // the text run to the right margin.
            end -= age_width + 14;
        }
        std::string text = entry.text;
        // Works on a copy, so the picked entry keeps its line breaks while the row stays on one
        // line.
        std::replace(text.begin(), text.end(), '\n', ' ');
        // Text starts at 44, right of the icon. A row 420 wide with no age has 420 - 14 - 44 = 362
        // points for it, divided by the real advance of "M" in this font.
        text = history::truncate_to_width(text, end - (at.x + 44), f.text_extent(ui::FontFamily::Monospace, mono, "M").x);
        d.AddText(f.font(ui::FontFamily::Monospace, mono), mono, ImVec2(at.x + 44, middle - mono / 2 - 1), kText(light), text.c_str());
    }
    return clicked;
}

void draw_preview(ui::Frame& f, const std::string& text, float width, std::uint64_t salt, bool light) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
    // A child without a border ignores the window padding unless this flag is set. The salt keeps
    // the child IDs of several pickers apart.
    if (ImGui::BeginChild(("hprev" + std::to_string(salt)).c_str(), ImVec2(width, kPreview), ImGuiChildFlags_AlwaysUseWindowPadding,
                          ImGuiWindowFlags_NoBackground)) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, kText(light));
        // Measured from the child's left edge, so 16 stays free on the right, as the padding
        // leaves on the left.
        ImGui::PushTextWrapPos(width - 16);
        // Shown without format parsing, so a "%" typed by the user stays literal.
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    // ImGui needs this call even when `BeginChild` returned false, hence its place outside the
    // block.
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

} // namespace

std::optional<std::string> draw_history_picker(ui::Frame& f, history::HistoryPicker& picker, const ui::Rect& anchor,
                                               std::uint64_t salt, float font_size, bool light) {
    const std::vector<std::size_t> visible = history::visible_entries(picker);
    const std::size_t selected = history::clamped_selection(picker);
    const std::string id = "history_picker" + std::to_string(salt);
    Shown& shown = f.memory<Shown>(f.id(id));
    // True when the picker was not drawn in the previous frame, so reopening scrolls to the
    // selection even if it is the same row as before.
    const bool just_opened = shown.frame + 1 != f.frame_nr();
    const bool scroll = just_opened || shown.selected != std::optional<std::size_t>(selected);
    // Written only after both tests above have read the previous frame's values.
    shown = {selected, f.frame_nr()};
    const bool prompts = picker.tab == HistoryTab::Prompts;
    // At least its own width, but never wider than the window.
    const float width = std::min(std::max(anchor.width(), kMinWidth), f.screen_rect().width() - 2 * kMargin);
    const std::size_t most = prompts ? kPromptRows : kOtherRows;
    // An empty tab keeps one row of height for its message. Three entries take 81; twenty commands
    // are capped at nine rows, 243.
    const float list = visible.empty() ? kRow : kRow * static_cast<float>(std::min(visible.size(), most));
    // The extra 1 is the separator above the preview; `y` later moves on by the whole sum.
    const float preview = prompts && !visible.empty() ? kPreview + 1 : 0;
    // Has to add up to what is drawn below. Nine commands give 12 + 34 + 1 + 243 + 0 + 1 + 24 =
    // 315; five prompts give 12 + 34 + 1 + 135 + 151 + 1 + 24 = 358.
    const float height = 2 * kMargin + kHeader + 1 + list + preview + 1 + kFooter;
    std::optional<std::string> picked;
    std::optional<HistoryTab> tab;
    // The anchor point is the popup's lower left corner, 6 above the input, so a taller list grows
    // upwards.
    if (f.begin_area(ui::area(id, ui::Layer::Foreground)
                         .at(ImVec2(slash::popup_left(anchor, width), anchor.min.y - 6), ImVec2(0, 1))
                         .sized(ImVec2(width, height))
                         .leaves_keyboard())) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 o = ImGui::GetCursorScreenPos();
        d.AddRectFilled(o, ImVec2(o.x + width, o.y + height), kFill(light), 8);
        d.AddRect(o, ImVec2(o.x + width, o.y + height), kLine(light), 8);
        // Rows must touch: with the default spacing they would need more than `kRow` each and
        // overflow the list height computed above.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        const ImVec2 header(o.x, o.y + kMargin);
        tab = draw_header(f, d, picker, header, width, light);
        line(d, o.x, header.y + kHeader, width, light);
        // Set by hand because the tab buttons have moved the cursor.
        ImGui::SetCursorScreenPos(ImVec2(o.x, header.y + kHeader + 1));
        if (ImGui::BeginChild(("hlist" + std::to_string(salt)).c_str(), ImVec2(width, list), 0, ImGuiWindowFlags_NoBackground)) {
            if (visible.empty())
                d.AddText(f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(o.x + 44, ImGui::GetCursorScreenPos().y + 7),
                          kMuted(light), "Nothing here yet");
            // The row counts within the tab, so it goes through `visible` to find the entry.
            if (std::optional<std::size_t> row = draw_rows(f, picker, visible, selected, scroll, width, font_size, light))
                picked = picker.entries[visible[*row]].text;
        }
        ImGui::EndChild();
        float y = header.y + kHeader + 1 + list;
        // A positive height implies that something is visible, so `selected` is a valid position
        // here.
        if (preview > 0) {
            line(d, o.x, y, width, light);
            ImGui::SetCursorScreenPos(ImVec2(o.x, y + 1));
            draw_preview(f, picker.entries[visible[selected]].text, width, salt, light);
            y += preview;
        }
        line(d, o.x, y, width, light);
        draw_footer(f, d, ImVec2(o.x, y + 1), width, light);
        // Back to the corner for one item of the full size, so the area's content covers the whole
        // panel and not just the last item placed.
        ImGui::SetCursorScreenPos(o);
        ImGui::Dummy(ImVec2(width, height));
        ImGui::PopStyleVar();
    }
    f.end_area();
    // A picked row wins over a tab click. Clicking a tab, even the current one, clears the
    // selection, which puts it back on the newest entry.
    if (picked) picker.open = false;
    else if (tab) {
        picker.tab = *tab;
        picker.selected.reset();
    }
    return picked;
}

} // namespace qov::history::view
