// app/src/pane/view/block_card.cpp
#include "app/src/pane/view/block_card.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/src/pane/view/block_menu.hpp"
#include "app/src/pane/view/block_output.hpp"
#include "app/src/pane/view/conversation_cards.hpp"
#include "app/src/pane/view/filter_bar.hpp"
#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/block_view/menus.hpp"
#include "app/src/core/settings_store.hpp"
#include "imgui_internal.h"
#include "shell/src/path_text.hpp"
#include "ui/src/text_selection.hpp"

namespace qov::pane::view {
namespace {

using block_view::BlockAction;
using block_filter::BlockFilter;

// Draws a pane's command blocks as a scrolling list of cards and returns the actions that clicks
// and menus ask for. draw_block_list first refreshes a key and version for the rows, then gives
// the virtual list a height for a row and draws it through block_card, which stacks the meta row,
// the command row and the output. What must outlive a frame, such as the text selection, the
// wrapped rows and the drawn heights, sits in BlockListMemory, which cards reach through
// CardContext. A height is remembered after drawing, so that a later estimate can add just the new
// rows.
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kPrimaryInk = widgets::theme_pair(widgets::Token::text_block);
const widgets::Themed kMutedInk = widgets::theme_pair(widgets::Token::text_block_muted);
const widgets::Themed kSuccessInk = widgets::theme_pair(widgets::Token::success_block);
const widgets::Themed kFailureInk = widgets::theme_pair(widgets::Token::danger_ink);
const widgets::Themed kSelectedFill = widgets::theme_pair(widgets::Token::surface_block);
const widgets::Themed kFailedFill = widgets::theme_pair(widgets::Token::failed_fill);
const widgets::Themed kDividerInk = widgets::theme_pair(widgets::Token::border_block);

constexpr float kListMargin = 8;
constexpr float kCardPadX = 12, kCardPadY = 8;
// Stands under a card and again under the divider, so two neighbouring blocks are 12 points apart
// plus the divider's 1.
constexpr float kCardGap = 6;
constexpr float kMetaSize = 11, kCompactSize = 10.5f, kNoticeSize = 12;
constexpr float kActionRowHeight = 22;
constexpr float kStripeWidth = 3;
// A press that moves farther than this is a drag (a text selection), not a click.
constexpr float kClickSlop = 4;

// "🤖" opens the command of a block that holds an agent's answer.
constexpr std::string_view kAgentMark = "\xF0\x9F\xA4\x96";

// Only the command's first bytes decide. Such a block gets no meta row, no compact label and no
// filter bar, and its output goes through agent_output instead of the wrapped row cache.
bool is_agent_block(const shell::Block& block) { return block.command.starts_with(kAgentMark); }

struct CardStyle {
    float font = 15;  // F
    // When set, an unselected card drops its meta row and shows directory and run time beside or
    // under the command.
    bool compact = false;
    bool dividers = true;
};

// Read once per list and passed down, so the cards of one frame agree on font and layout even if
// the settings change meanwhile.
CardStyle card_style() {
    const auto settings = core::current_settings();
    return CardStyle{widgets::clamped_font_base(settings->font_size), settings->compact_block_header,
                     settings->show_block_dividers};
}

// Draws straight into the window's draw list without moving the cursor or adding an item, so the
// caller has to account for the space itself.
void text_at(ui::Frame& f, ui::FontFamily family, float size, ImVec2 at, ImU32 ink, std::string_view text) {
    ImGui::GetWindowDrawList()->AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

// The directory and run time of a compact header; a directory too long for
// `room` loses its first folders ("…/gateway/src"), never a cut name.
std::string compact_meta_text(ui::Frame& f, const shell::Block& block, float room) {
    std::string dir = shell::tilde_path(block.cwd);
    const std::string tail = block.duration_ms ? "  (" + shell::format_elapsed(*block.duration_ms) + ")" : "";
    const auto width = [&](const std::string& text) { return f.text_extent(ui::FontFamily::Proportional, kCompactSize, text).x; };
    static constexpr std::string_view kCut = "…";
    // After the first cut the search starts behind the mark and its slash, so each round drops one
    // more folder: "~/a/b/src" becomes "…/a/b/src", then "…/b/src", then "…/src".
    for (std::size_t from = 1; width(dir + tail) > room; from = kCut.size() + 1) {
        const std::size_t slash = dir.find('/', from);
        // No slash is left to cut at, so the last folder stays whole even when it is wider than
        // the room.
        if (slash == std::string::npos) break;
        dir = std::string(kCut) + dir.substr(slash);
    }
    return dir + tail;
}

// A selected card has the row even without a directory or run time, because its action buttons sit
// there. An agent's card never has it, selected or not.
bool shows_meta_row(const shell::Block& block, bool selected, const CardStyle& style) {
    if (is_agent_block(block) || (style.compact && !selected)) return false;
    return !block.cwd.empty() || block.duration_ms || selected;
}

// Everything a card needs besides its block.
struct CardContext {
    // The references point at the caller's objects, so a context is good only for the draw call
    // that built it.
    ui::Frame& f;
    Pane& pane;
    BlockListMemory& memory;
    const CardStyle& style;
    const OutputMetrics& metrics;
    float width = 0;  // of the card
};

// The directory, the run time, the exit code of a failure and, on the
// selected card, the action buttons at the right end. The row's height.
float block_meta_row(CardContext& c, const shell::Block& block, bool selected, bool bookmarked, bool& filter_on,
                     std::optional<BlockAction>& slot, float right) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A selected card's row is as tall as its buttons, 22 points against 15, so selecting a card
    // changes its height; that is why the selection is part of card_version and card_shape.
    const float height = selected ? kActionRowHeight : kMetaSize + 4;
    float x = at.x;
    // On a narrow card the labels end short of the buttons instead of under them.
    const float labels_end = selected ? right - block_action_buttons_width(c.f) - 8 : right;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Labels that do not fit are cut at the clip edge. The max keeps the rectangle from turning
    // inside out when the buttons need more than the whole row.
    draw.PushClipRect(at, ImVec2(std::max(at.x, labels_end), at.y + height), true);
    // Centres a label in the row and moves x past it by its width and 8 points, so a label that is
    // left out leaves no hole.
    const auto label = [&](ui::FontFamily family, ImU32 ink, const std::string& text) {
        const ImVec2 size = c.f.text_extent(family, kMetaSize, text);
        text_at(c.f, family, kMetaSize, ImVec2(x, at.y + (height - size.y) / 2), ink, text);
        x += size.x + 8;
    };
    if (const std::string dir = shell::tilde_path(block.cwd); !dir.empty())
        label(ui::FontFamily::Monospace, kMutedInk(), "⌂ " + dir);
    if (block.duration_ms) label(ui::FontFamily::Proportional, kMutedInk(), "(" + shell::format_elapsed(*block.duration_ms) + ")");
    if (block.status == shell::BlockStatus::Failed && block.exit_code)
        label(ui::FontFamily::Proportional, kFailureInk(), "exit " + std::to_string(*block.exit_code));
    draw.PopClipRect();
    if (selected) {
        ImGui::SetCursorScreenPos(at);
        // The menu reports through slot and filter_on. block_card compares filter_on with its
        // value before this call to learn that the filter was just opened.
        block_action_menu(c.f, block, bookmarked, right, slot, filter_on, kAccent(), [&] {
            return selection_text(c.memory.selection, c.pane.blocks, c.memory.outputs, c.metrics.columns);
        });
    }
    return height;
}

// The spinner turns in steps, drawn between frames: a silent command costs
// two small repaints a second, not frames.
void draw_spinner(ui::Frame& f, ImVec2 centre, float radius) {
    constexpr double kStepsPerSecond = 2;
    constexpr float kThickness = 2.0f;
    // The box has to hold the arc with its whole stroke, plus one point to spare.
    const float reach = radius + kThickness + 1;
    const ui::Rect box{ImVec2(centre.x - reach, centre.y - reach), ImVec2(centre.x + reach, centre.y + reach)};
    // The centre, radius and ink are captured by value, since the function may be called after
    // this one has returned.
    f.draw_timed(*ImGui::GetWindowDrawList(), box, [centre, radius, ink = kAccent()](ImDrawList& draw, double at) {
        // Time is rounded down to a step: at 1.3 seconds the step is 2, the arc starts at 4
        // radians, and it stays there until 1.5 seconds.
        const double step = std::floor(at * kStepsPerSecond);
        // About a third of a turn a step: the arc is seen to go round.
        const float start = static_cast<float>(step / kStepsPerSecond) * 4.0f;
        draw.PathArcTo(centre, radius, start, start + 4.2f, 16);
        draw.PathStroke(ink, 0, kThickness);
        // The time of the next step, when the arc has to be drawn again; 1.5 in the example above.
        return (step + 1) / kStepsPerSecond;
    });
}

// The status glyph, the command (wrapped, so a long one never pushes
// anything out of sight), a spinner while it runs and the compact label.
void block_command_row(CardContext& c, const shell::Block& block, bool selected, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool running = block.status == shell::BlockStatus::Running;
    // A block that is neither running nor succeeded gets the cross, and the ink below follows the
    // same cases.
    const char* glyph = running ? "●" : block.status == shell::BlockStatus::Succeeded ? "✓" : "✗";
    const ImU32 glyph_ink = running ? kAccent() : block.status == shell::BlockStatus::Succeeded ? kSuccessInk() : kFailureInk();
    const float glyph_size = c.style.font - 1;
    const float glyph_w = c.f.text_extent(ui::FontFamily::Monospace, glyph_size, glyph).x + 8;
    text_at(c.f, ui::FontFamily::Monospace, glyph_size, ImVec2(at.x, at.y + 1), glyph_ink, glyph);

    // Room for the spinner is taken from the command before it wraps: 6 points of gap and one font
    // size, so 21 points at size 15.
    const float spinner = running ? c.style.font + 6 : 0;
    const float room = std::max(1.0f, width - glyph_w - spinner);
    std::string compact;
    // Without a compact label the command may use all the room and nothing goes below it.
    CompactLabelPlace place{room, false};
    if (c.style.compact && !selected && !is_agent_block(block)) {
        const float command_width = c.f.text_extent(ui::FontFamily::Monospace, c.style.font, block.command).x;
        // The label is shortened to the whole row's width, not to what the command leaves free,
        // because it may end up on a line of its own.
        compact = compact_meta_text(c.f, block, width);
        const float label = c.f.text_extent(ui::FontFamily::Proportional, kCompactSize, compact).x + 8;
        // Takes the room, the command's unwrapped width and the label's width with its 8 point
        // gap, and gives the wrap width and whether the label goes below.
        place = compact_label_place(room, command_width, label);
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x + glyph_w, at.y));
    const std::vector<ui::TextRun> runs{ui::TextRun(block.command, kPrimaryInk(), ui::FontFamily::Monospace, c.style.font)};
    const ImVec2 size = c.f.text_runs(runs, place.wrap);
    // An empty command still takes one line's height, so the glyph beside it does not run into the
    // output.
    float height = std::max(size.y, c.style.font);
    if (running) draw_spinner(c.f, ImVec2(at.x + glyph_w + size.x + 6 + c.style.font / 2, at.y + c.style.font / 2), c.style.font / 2 - 1);
    if (!compact.empty()) {
        // Measured again without the 8 point gap, so that the text ends exactly at the row's right
        // edge.
        const float label = c.f.text_extent(ui::FontFamily::Proportional, kCompactSize, compact).x;
        const float y = place.below ? at.y + height + 2 : at.y + 2;
        text_at(c.f, ui::FontFamily::Proportional, kCompactSize, ImVec2(at.x + width - label, y), kMutedInk(), compact);
        // The label's own line adds 14.5 points: 2 above it, 10.5 for the text and 2 below.
        if (place.below) height += kCompactSize + 4;
    }
    // Leaves the cursor at the row's left edge just below it; block_card and draw_block go on from
    // this height.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height));
}

// The output under the card's rows: the filter bar and the lines it keeps.
OutputResult block_output(CardContext& c, const shell::Block& block, bool& filter_on, block_filter::BlockFilter& working,
                          bool filter_switched_on, float width) {
    OutputResult result;
    // The first draw of a block creates its entry here. Agent answers never come this way, so this
    // function makes none for them.
    BlockOutputCache& cache = c.memory.outputs[block.id];
    // Marks the entry as in use, so that prune_output_caches keeps it while the card is being
    // drawn.
    cache.drawn_frame = c.f.frame_nr();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (filter_on) {
        // The filter bar shows how many lines are kept, so the rows must be up to date before it
        // is drawn.
        refresh_output_cache(block, &working, c.metrics.columns, cache);
        if (filter_switched_on) working.focus_requested = true;
        // Noted before the bar is drawn and gathered with |=, so that a later card without a
        // request does not wipe out this one. draw_block_list reads it once the list is done.
        c.memory.field_focus_requested |= working.focus_requested;
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 4));
        if (block_filter_frame(c.f, working, cache.rows.line_count(), kAccent(), block.id, at.x, at.x + width))
            filter_on = false;
    }
    // The bar may just have changed the query or been closed, so the rows are brought up to date
    // again and the lines below match it in this same frame. A null filter keeps all lines.
    refresh_output_cache(block, filter_on ? &working : nullptr, c.metrics.columns, cache);
    // The filter bar stays on a block without output, but no rows and no notices follow it.
    if (block.output.empty()) return result;
    ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetCursorScreenPos().y + 4));
    result = draw_output_rows(c.f, block, cache, c.metrics, c.memory.selection);
    // This notice and the next one add height that is not counted in rows, so grown_card_height
    // gives up when either appears or goes away.
    if (cache.rows.shows_no_matches) {
        ImGui::Dummy(ImVec2(0, 2));
        ui::TextRun run(std::string(block_filter::kNoMatchingLines), kMutedInk(), ui::FontFamily::Proportional, kNoticeSize);
        run.italic = true;
        c.f.text_runs(std::span(&run, 1), width);
    }
    if (cache.rows.shows_truncated) {
        ImGui::Dummy(ImVec2(0, 4));
        ui::TextRun run(std::string(block_filter::kOutputTruncatedNotice), kFailureInk(), ui::FontFamily::Proportional,
                        c.f.text_size(ui::TextStyle::Small));
        run.italic = true;
        c.f.text_runs(std::span(&run, 1), width);
    }
    return result;
}

// An agent's answer: its text, without a filter bar or a meta row.
void agent_output(CardContext& c, const shell::Block& block, float width) {
    const std::string text = shell::strip_ansi(block.output);
    // An answer of nothing but white space draws nothing, and the card ends at its command row.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    ImGui::Dummy(ImVec2(0, 6));
    markdown_view::MdStyle style;
    style.family = ui::FontFamily::Proportional;
    style.size = c.style.font;
    style.light = widgets::light_theme();
    // Has to live until the rendering is done, as the text with its fences normalized may be a
    // view into it.
    std::string storage;
    // The child window below has the same name in each card; the block's id tells them apart.
    ImGui::PushID(static_cast<int>(block.id));
    // A child of the card's width keeps the answer's lines inside the card.
    ImGui::BeginChild("agent_answer", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoScrollbar);
    markdown_view::render_agent_markdown(c.f, c.memory.markdown, markdown_view::normalize_code_fences(text, storage), style);
    ImGui::EndChild();
    ImGui::PopID();
}

// Holds no action when the card was neither clicked nor asked for one through its buttons or menu.
struct CardResult {
    std::optional<BlockAction> action;
};

// A card's width in a list of `area_width`: the scroll bar is always kept.
float list_card_width(float area_width) {
    // The output's columns follow from this width, so the text does not wrap anew when the list
    // grows long enough to scroll. With a 14 point bar, an area of 414 gives a list of 400 and a
    // card of 384.
    const float list_width = std::max(1.0f, area_width - ImGui::GetStyle().ScrollbarSize);
    return std::max(1.0f, list_width - 2 * kListMargin);
}

// A ribbon hanging from the card's top edge, in the card's left margin.
void paint_bookmark_mark(ImDrawList& draw, ImVec2 at) {
    constexpr float kWidth = 7, kHeight = 13, kNotch = 3.5f;
    // Two convex halves meeting at the notch.
    const ImVec2 notch(at.x + kWidth / 2, at.y + kHeight - kNotch);
    // AddConvexPolyFilled takes convex shapes only, and the ribbon with its notch is not one. Both
    // halves list their corners clockwise and share the edge from the top down to the notch.
    const ImVec2 left[] = {at, ImVec2(notch.x, at.y), notch, ImVec2(at.x, at.y + kHeight)};
    const ImVec2 right[] = {ImVec2(notch.x, at.y), ImVec2(at.x + kWidth, at.y), ImVec2(at.x + kWidth, at.y + kHeight), notch};
    draw.AddConvexPolyFilled(left, 4, kAccent());
    draw.AddConvexPolyFilled(right, 4, kAccent());
}

bool selection_covers_block(const ui::TextSelection& selection, std::uint64_t block_id) {
    // Must come first, since the anchor and focus are dereferenced below.
    if (selection.is_empty()) return false;
    // The selection's rows carry block numbers within the pane, so the id is brought down to the
    // same range before comparing.
    const std::uint64_t number = block_id % kBlockIdsPerPane;
    // A drag upwards leaves the focus before the anchor, so the ends are put in order first. A
    // drag from block 7 up to block 3 covers 3 to 7, both included.
    const std::uint64_t from = block_view::decode_output_row(std::min(*selection.anchor, *selection.focus).row).block_number;
    const std::uint64_t to = block_view::decode_output_row(std::max(*selection.anchor, *selection.focus).row).block_number;
    return from <= number && number <= to;
}

// One card: its fill, the failure stripe, its rows, and the click, right-click
// and menu that act on it.
CardResult block_card(CardContext& c, const shell::Block& block, bool selected, bool bookmarked, bool& filter_on,
                      block_filter::BlockFilter& working) {
    CardResult out;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float inner = std::max(1.0f, c.width - 2 * kCardPadX);
    const ImVec2 body(top.x + kCardPadX, top.y + kCardPadY);
    // The fill belongs under the rows, but its height is known only once they are drawn. The rows
    // therefore go into channel 1 first, the fill into channel 0 afterwards, and the merge puts
    // them in order.
    draw.ChannelsSplit(2);
    draw.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(body);

    // Kept because the meta row's filter button may flip the flag; only a change from off to on
    // moves the focus into the filter's field.
    const bool filter_was_on = filter_on;
    std::optional<BlockAction> slot;
    if (shows_meta_row(block, selected, c.style)) {
        const float h = block_meta_row(c, block, selected, bookmarked, filter_on, slot, body.x + inner);
        ImGui::SetCursorScreenPos(ImVec2(body.x, body.y + h + 2));
    }
    block_command_row(c, block, selected, inner);
    OutputResult output;
    if (is_agent_block(block)) {
        agent_output(c, block, inner);
    } else {
        ImGui::SetCursorScreenPos(ImVec2(body.x, ImGui::GetCursorScreenPos().y));
        output = block_output(c, block, filter_on, working, !filter_was_on && filter_on, inner);
    }
    const ImVec2 bottom(top.x + c.width, ImGui::GetCursorScreenPos().y + kCardPadY);

    draw.ChannelsSetCurrent(0);
    const bool failed = block.status == shell::BlockStatus::Failed;
    // The selected fill takes the place of the failed fill, but the stripe below is drawn either
    // way, so a selected failure can still be told from a success.
    if (selected) draw.AddRectFilled(top, bottom, kSelectedFill(), 8);
    else if (failed) draw.AddRectFilled(top, bottom, kFailedFill());
    if (failed) draw.AddRectFilled(top, ImVec2(top.x + kStripeWidth, bottom.y), kFailureInk());
    if (bookmarked) paint_bookmark_mark(draw, ImVec2(top.x + kStripeWidth + 1, top.y));
    draw.ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
    // ImGui extends a window's content by the items in it, not by a bare cursor move, so an empty
    // item marks the card's end.
    ImGui::Dummy(ImVec2(0, 0));

    // Clicks a control or a link took never reach the card.
    const ImGuiIO& io = ImGui::GetIO();
    const ui::Rect rect{top, bottom};
    // Child windows count, so a press on an agent's answer still belongs to its card, and so does
    // an item held down, as the release has to be seen while a press is active.
    const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                      rect.contains(io.MousePos);
    // Decided at the press and kept in the memory, because the release that makes the click comes
    // in a later frame, when the pointer may no longer be over the control.
    if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        c.memory.press_taken = ImGui::IsAnyItemHovered() || output.link_hovered || io.KeyCtrl;
    // A click has to begin and end on this card and stray less than 4 points in between. ImGui
    // keeps the farthest distance squared, hence the comparison with 16.
    const bool clicked = over && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                         rect.contains(io.MouseClickedPos[ImGuiMouseButton_Left]) &&
                         io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < kClickSlop * kClickSlop &&
                         !c.memory.press_taken;
    const std::string menu = "block_context_menu";
    if (over && ImGui::IsMouseReleased(ImGuiMouseButton_Right) && !ImGui::IsAnyItemHovered()) {
        // The menu's Copy takes the selection only when it covers this block.
        if (!selection_covers_block(c.memory.selection, block.id)) c.memory.selection = ui::TextSelection{};
        ImGui::OpenPopup(menu.c_str());
    }
    if (ImGui::BeginPopup(menu.c_str())) {
        const BlockMenuResult result = block_context_menu(c.f, block, bookmarked, [&] {
            return selection_text(c.memory.selection, c.pane.blocks, c.memory.outputs, c.metrics.columns);
        });
        // A choice from this menu replaces one the action row made in the same frame.
        if (result.action) slot = result.action;
        if (result.is_done()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Buttons and menus win over a plain click. A click alone works as a toggle: it selects the
    // card, or clears the selection when the card already has it.
    if (slot) out.action = slot;
    else if (clicked) out.action = selected ? BlockAction{.kind = BlockAction::Kind::Deselect}
                                            : BlockAction{.kind = BlockAction::Kind::Select, .block_id = block.id};
    return out;
}

// Block ids never have the top bit set.
std::uint64_t conversation_row_key(const std::filesystem::path& file) {
    // With the top bit set, the key cannot equal a block's id, and the list tells its rows apart
    // by key.
    return std::hash<std::string>{}(file.string()) | (std::uint64_t{1} << 63);
}

// A conversation put away in the pane, 6 points below what is above it.
void draw_conversation_card(ui::Frame& f, Pane& pane, const std::pair<std::filesystem::path, std::string>& card) {
    const auto& [file, text] = card;
    ImGui::Dummy(ImVec2(0, kCardGap));
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + kListMargin, ImGui::GetCursorScreenPos().y));
    // The path serves as the id, so that two conversations with the same text do not share their
    // state.
    ImGui::PushID(file.string().c_str());
    // A conversation without text is shown by its file name without the extension.
    const std::string shown = text.empty() ? file.stem().string() : text;
    // Only leaves the request on the pane; nothing is opened while the list is being drawn.
    if (convo_mini(f, shown)) pane.open_conversation = std::pair(file, std::uint8_t{0});
    ImGui::PopID();
}

void block_divider() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The half point puts the line in the middle of the single point of height it takes.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f), kDividerInk(), 1.0f);
    ImGui::Dummy(ImVec2(width, 1));
}

// Changes whenever a card's height may change.
std::uint64_t card_version(const Pane& pane, const shell::Block& block, bool is_last, const CardStyle& style) {
    // The low byte holds the status and the flags, and the revision starts above it, so new output
    // and a change of state both show in the version.
    std::uint64_t v = (block.revision << 8) | (static_cast<std::uint64_t>(block.status) << 6) |
                      (is_last ? 1u << 4 : 0) | (style.compact ? 1u << 3 : 0) |
                      (style.dividers ? 1u << 2 : 0) | (pane.selected_block == block.id ? 1u << 1 : 0);
    // The query and its options decide which lines are kept, so an edit of the filter counts as a
    // change even when the output stays the same.
    if (auto it = pane.block_filters.find(block.id); it != pane.block_filters.end()) {
        const block_filter::BlockFilter& filter = it->second;
        v ^= std::hash<std::string>{}(filter.query) * 31 + (filter.regex ? 7 : 3) + (filter.match_case ? 11 : 5);
    }
    // The font goes into the top byte in quarter points: size 15 gives 60 and 15.25 gives 61.
    return v ^ (static_cast<std::uint64_t>(style.font * 4) << 56);
}

// What sets a card's height beside its output's rows.
std::uint64_t card_shape(const Pane& pane, const shell::Block& block, bool is_last, const CardStyle& style) {
    // The output's revision and the filter's query are left out on purpose: they change the rows,
    // and grown_card_height counts those itself. Being last matters because the last block has no
    // divider and only one gap below it.
    return (is_last ? 1u : 0u) | (style.compact ? 2u : 0u) | (style.dividers ? 4u : 0u) |
           (pane.selected_block == block.id ? 8u : 0u) | (pane.block_filters.contains(block.id) ? 16u : 0u) |
           (static_cast<std::uint64_t>(style.font * 4) << 8);
}

// A drawn card whose output changed: the rows it wraps into now are laid
// out here (the draw reuses them), and the card grows by the rows added, so
// the frame lays the list out right the first time. None when more than the
// rows changed or the card was not drawn at these columns.
std::optional<float> grown_card_height(const Pane& pane, const shell::Block& block, std::uint64_t shape,
                                       BlockListMemory& memory, const OutputMetrics& metrics) {
    auto it = memory.outputs.find(block.id);
    // Rows wrapped at another width, or a card with other parts around its output, cannot be
    // compared by row count.
    if (it == memory.outputs.end() || !it->second.drawn_card || it->second.drawn_card->columns != metrics.columns ||
        it->second.drawn_card->shape != shape)
        return std::nullopt;
    BlockOutputCache& cache = it->second;
    const BlockOutputCache::DrawnCard& drawn = *cache.drawn_card;
    const auto filter = pane.block_filters.find(block.id);
    refresh_output_cache(block, filter == pane.block_filters.end() ? nullptr : &filter->second, metrics.columns, cache);
    // The first output brings a gap of 4 points and the notices bring their own lines, so the
    // difference in rows would no longer be the whole difference in height.
    if (drawn.output_shown == block.output.empty() || drawn.no_matches != cache.rows.shows_no_matches ||
        drawn.truncated != cache.rows.shows_truncated)
        return std::nullopt;
    // Converted to float before subtracting, so fewer rows give a negative number instead of an
    // unsigned wrap. From 40 rows to 43 at 14 points each, the card grows by 42.
    const auto rows = static_cast<float>(cache.rows.row_count()), drawn_rows = static_cast<float>(drawn.rows);
    return drawn.height + (rows - drawn_rows) * metrics.size;
}

// Drops only the height. The wrapped rows stay cached, so the next estimate can still count them.
void forget_drawn_card(BlockListMemory& memory, const shell::Block& block) {
    if (auto it = memory.outputs.find(block.id); it != memory.outputs.end()) it->second.drawn_card.reset();
}

void remember_drawn_card(BlockListMemory& memory, const shell::Block& block, std::uint64_t shape,
                         const OutputMetrics& metrics, float top) {
    auto it = memory.outputs.find(block.id);
    // An agent's card may have no entry, because its output does not go through block_output.
    if (it == memory.outputs.end()) return;
    BlockOutputCache& cache = it->second;
    // The height runs from the row's top to the cursor, so it includes the list margin, the gaps
    // and the divider, just as the row estimate must.
    cache.drawn_card = BlockOutputCache::DrawnCard{
        .height = ImGui::GetCursorScreenPos().y - top,
        .shape = shape,
        .columns = cache.columns,
        .rows = cache.rows.row_count(),
        .output_shown = !block.output.empty(),
        .no_matches = cache.rows.shows_no_matches,
        .truncated = cache.rows.shows_truncated,
    };
    // The height belongs to rows wrapped at other columns than the list's, so it is of no use as a
    // base for growth.
    if (cache.columns != metrics.columns) cache.drawn_card.reset();
}

// What every card's version depends on beside its own block.
std::uint64_t list_shape(const Pane& pane, const CardStyle& style) {
    std::uint64_t shape = pane.blocks.size() * 0x9E3779B97F4A7C15ull;
    // The first and last ids catch what the count misses: when the oldest block is removed as a
    // new one comes in, the count stays the same.
    if (!pane.blocks.empty()) shape ^= pane.blocks.front().id * 31 + pane.blocks.back().id;
    shape ^= (pane.selected_block.value_or(0) << 1) ^ (pane.block_filters.size() << 40) ^
             (static_cast<std::uint64_t>(style.font * 4) << 48) ^ (style.compact ? 1u : 0u) ^ (style.dividers ? 2u : 0u);
    return shape;
}

// Working out the version of each block in every frame would be costly in a long list. Unless the
// list's shape changed, only rows near the drawn ones, the newest, the running ones and a moving
// batch are refreshed.
void refresh_list_rows(BlockListMemory& memory, const Pane& pane, const CardStyle& style) {
    constexpr std::size_t kNear = 2, kNewest = 4, kSweep = 256;
    const std::size_t count = pane.blocks.size();
    const auto row_of = [&](std::size_t i) {
        return ui::ListRow{pane.blocks[i].id, card_version(pane, pane.blocks[i], i + 1 == count, style)};
    };
    const std::uint64_t shape = list_shape(pane, style);
    memory.rows.resize(count + pane.conversations.size());
    // Stores the new shape while comparing with the old one. Added or removed blocks change the
    // shape, so rows that moved to another index are always rebuilt here.
    if (std::exchange(memory.rows_shape, shape) != shape) {
        for (std::size_t i = 0; i < count; ++i) memory.rows[i] = row_of(i);
    } else if (count > 0) {
        const auto look = [&](std::size_t i) {
            // The ranges below may reach past the blocks, into the conversation rows or beyond the
            // end; such indexes are skipped.
            if (i < count) memory.rows[i] = row_of(i);
        };
        // The check before subtracting keeps the unsigned index from wrapping around at the top of
        // the list.
        for (std::size_t i = memory.first_drawn > kNear ? memory.first_drawn - kNear : 0; i < memory.end_drawn + kNear; ++i)
            look(i);
        for (std::size_t i = count > kNewest ? count - kNewest : 0; i < count; ++i) look(i);
        // Ids grow down the list.
        for (std::optional<std::uint64_t> id : {std::optional(pane.running_block),
                                                pane.interactive ? std::optional(pane.interactive->block_id) : std::nullopt}) {
            if (!id) continue;
            // An id that is no longer in the list lands on the next block or on the end, which
            // costs a needless refresh or is skipped.
            auto at = std::lower_bound(pane.blocks.begin(), pane.blocks.end(), *id,
                                       [](const shell::Block& b, std::uint64_t key) { return b.id < key; });
            look(static_cast<std::size_t>(at - pane.blocks.begin()));
        }
        // Carries on where the last frame stopped, so changes far out of sight are found too: with
        // 5000 blocks the whole list is gone through in 20 frames. The remainder also covers a
        // list that became shorter since.
        for (std::size_t k = 0; k < std::min(kSweep, count); ++k, memory.sweep = (memory.sweep + 1) % count)
            look(memory.sweep % count);
    }
    for (std::size_t i = 0; i < pane.conversations.size(); ++i)
        memory.rows[count + i] = ui::ListRow{conversation_row_key(pane.conversations[i].first), 0};
}

// A guess for a card whose drawn height cannot be used. It counts a meta row, a one-line command
// and a divider whether or not the card has them.
float estimated_card_height(const shell::Block& block, BlockListMemory& memory, const OutputMetrics& metrics,
                            const CardStyle& style) {
    std::size_t rows = 0;
    // Rows wrapped at the current columns give the closer count; without them the block's
    // unwrapped lines have to do, which is too low when lines are long.
    if (auto it = memory.outputs.find(block.id); it != memory.outputs.end() && it->second.columns == metrics.columns) {
        rows = it->second.rows.row_count();
    } else {
        rows = shell::block_lines(block).size();
    }
    const float output = block.output.empty() ? 0 : 4 + static_cast<float>(rows) * metrics.size;
    // At font size 15 with 10 rows of 14 points this is 16 + 11 + 6 + 15 + 144 + 12 + 1 = 205.
    return 2 * kCardPadY + kMetaSize + 6 + style.font + output + 2 * kCardGap + 1;
}

// A press on the list takes the keyboard from a text field elsewhere (the
// prompt) before the cards are drawn, so their buttons, links and text see
// the press in this frame rather than after the field lets go.
void take_press_from_fields(const ui::Rect& list) {
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || !list.contains(ImGui::GetMousePos())) return;
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return;
    const ImGuiID active = ImGui::GetActiveID();
    // Only a text field being edited gives up the keyboard; another active item, such as a scroll
    // bar being dragged, keeps its hold.
    if (active != 0 && ImGui::GetInputTextState(active) != nullptr) ImGui::ClearActiveID();
}

// Caches of blocks gone or out of sight for a while are dropped.
void prune_output_caches(ui::Frame& f, const Pane& pane, BlockListMemory& memory) {
    constexpr std::uint64_t kKeepFrames = 600;
    const std::uint64_t now = f.frame_nr();
    std::erase_if(memory.outputs, [&](const auto& entry) {
        // Adding to the drawn frame rather than subtracting from the current one avoids an
        // unsigned wrap. A block with an open filter keeps its cache however long it is out of
        // sight.
        return now > entry.second.drawn_frame + kKeepFrames && !pane.block_filters.contains(entry.first);
    });
}

} // namespace

// Draws one block outside a list: the command row and the output, without a meta row, card fill,
// menu or click handling.
void draw_block(ui::Frame& f, const shell::Block& block) {
    const CardStyle style = card_style();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2 * kCardPadX);
    const OutputMetrics metrics = output_metrics(f, width);
    BlockListMemory& memory = f.memory<BlockListMemory>(ImGui::GetID("plain_block"));
    // The context needs a pane, but the command row and the output never read it, so an empty one
    // will do.
    Pane none;
    CardContext c{f, none, memory, style, metrics, width};
    ImGui::PushID(static_cast<int>(block.id));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + kCardPadX, at.y + kCardPadY));
    block_command_row(c, block, false, width);
    // The filter is off and its state is thrown away after the call, so no filter bar appears
    // here.
    bool filter_on = false;
    block_filter::BlockFilter working;
    ImGui::SetCursorScreenPos(ImVec2(at.x + kCardPadX, ImGui::GetCursorScreenPos().y));
    block_output(c, block, filter_on, working, false, width);
    ImGui::Dummy(ImVec2(0, kCardPadY));
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Uses the same widths as draw_block_list, so the columns can be known before the list is drawn
// and still agree with it.
std::size_t block_output_columns(ui::Frame& f, float list_area_width) {
    return output_metrics(f, list_card_width(list_area_width) - 2 * kCardPadX).columns;
}

// Actions are gathered and handed back instead of being carried out here, so the blocks stay as
// they are while the rows refer to them by index.
std::vector<BlockAction> draw_block_list(ui::Frame& f, Pane& pane) {
    std::vector<BlockAction> actions;
    // The pane's id keeps the selection, scroll position and caches of several panes apart.
    ImGui::PushID(("block_list_" + std::to_string(pane.id)).c_str());
    BlockListMemory& memory = f.memory<BlockListMemory>(ImGui::GetID("memory"));
    const CardStyle style = card_style();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    pane.content_width = std::max(avail.x - 24, 1.0f);
    const float card_width = list_card_width(avail.x);
    const OutputMetrics metrics = output_metrics(f, card_width - 2 * kCardPadX);
    pane.output_columns = metrics.columns;

    const std::size_t block_count = pane.blocks.size();
    markdown_view::begin_markdown_frame(memory.markdown);
    // Has to run before the list is drawn, and uses the range of rows drawn in the previous frame.
    refresh_list_rows(memory, pane, style);
    const std::vector<ui::ListRow>& rows = memory.rows;
    // Running a command brings its block into view.
    if (!rows.empty() && (memory.list.rows.empty() || memory.list.rows.back().key != rows.back().key))
        ui::scroll_to_bottom(memory.list);
    // The exchange clears the request, so it scrolls once. It comes after the scroll to the
    // bottom, so a block that was asked for has the last word.
    if (pane.scroll_to_block) ui::scroll_to_row(memory.list, *std::exchange(pane.scroll_to_block, std::nullopt));
    const auto selected = [&] { return selection_text(memory.selection, pane.blocks, memory.outputs, metrics.columns); };
    // Ctrl+C belongs to the shell: output is copied with Ctrl+Shift+C.
    ui::copy_selection_on_key(f, memory.selection, false, selected);
    const ImVec2 list_at = ImGui::GetCursorScreenPos();
    take_press_from_fields(ui::Rect{list_at, ImVec2(list_at.x + avail.x, list_at.y + avail.y)});

    // Taken before the cards are drawn, since drawing them may start or end a drag;
    // settle_selection needs the state from before.
    const bool dragging_before = memory.selection.is_dragging;
    // The cards set their own gaps, and ImGui's spacing on top of them would make the drawn
    // heights differ from the computed ones.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const ui::VirtualListResult drawn = ui::draw_virtual_list(
        f, "blocks", avail, rows, memory.list, ui::ListAnchor::Bottom,
        [&](std::size_t i, float) -> ui::RowEstimate {
            if (i >= block_count) return kCardGap + kConversationCardHeight;
            const std::uint64_t shape = card_shape(pane, pane.blocks[i], i + 1 == block_count, style);
            // The flag says that this height is worked out from a drawn card and is not a guess.
            if (auto grown = grown_card_height(pane, pane.blocks[i], shape, memory, metrics)) return {*grown, true};
            // The first card carries the list's top margin. The grown height above already has it,
            // as it was measured from the row's top.
            return estimated_card_height(pane.blocks[i], memory, metrics, style) + (i == 0 ? kListMargin : 0);
        },
        [&](std::size_t i, float) {
            if (i >= block_count) {
                draw_conversation_card(f, pane, pane.conversations[i - block_count]);
                return;
            }
            const shell::Block& block = pane.blocks[i];
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Taken before drawing, as the card may open or close its filter while it is drawn.
            const std::uint64_t shape = card_shape(pane, block, i + 1 == block_count, style);
            ImGui::SetCursorScreenPos(ImVec2(at.x + kListMargin, at.y + (i == 0 ? kListMargin : 0)));
            const auto entry = pane.block_filters.find(block.id);
            bool filter_on = entry != pane.block_filters.end();
            // The card edits a copy, which goes back into the pane's filters only after drawing,
            // together with whether the filter is still on.
            block_filter::BlockFilter working = filter_on ? entry->second : block_filter::BlockFilter{};
            CardContext c{f, pane, memory, style, metrics, card_width};
            const CardResult card = block_card(c, block, pane.selected_block == block.id, pane.bookmarks.contains(block.id),
                                               filter_on, working);
            if (card.action) actions.push_back(*card.action);
            block_view::keep_block_filter(pane.block_filters, block.id, filter_on, working);
            ImGui::Dummy(ImVec2(0, kCardGap));
            // The last block gets neither divider nor second gap; a conversation card that follows
            // brings its own gap above.
            if (i + 1 < block_count) {
                if (style.dividers) block_divider();
                ImGui::Dummy(ImVec2(0, kCardGap));
            }
            // A card acted on may have changed while drawn: it is measured again.
            if (card.action) forget_drawn_card(memory, block);
            else remember_drawn_card(memory, block, shape, metrics, at.y);
        });
    ImGui::PopStyleVar();
    // The next frame's refresh_list_rows looks closely at this range, as its cards are the
    // likeliest to be seen again.
    memory.first_drawn = drawn.first_drawn;
    memory.end_drawn = drawn.end_drawn;
    ui::settle_selection(f, memory.selection, dragging_before, selected);
    // The click that opened a filter must not send the keys to the prompt.
    if (memory.field_focus_requested) pane.focus_prompt = false;
    // Cleared once it has been used, so that a request holds the prompt's focus back for one frame
    // only.
    memory.field_focus_requested = false;
    // Runs after the drawing, when the entries of the visible cards carry this frame's number.
    prune_output_caches(f, pane, memory);
    ImGui::PopID();
    return actions;
}

} // namespace qov::pane::view
