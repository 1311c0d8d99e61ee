// app/src/agent/ui/transcript/tool_rows.cpp
#include <algorithm>

#include "app/src/agent/ui/transcript/cards.hpp"
#include "app/src/agent/ui/transcript/paint.hpp"
#include "imgui_internal.h"

namespace qov::agent::ui::transcript {
namespace {

using qov::ui::FontFamily;
using namespace ui_menu::colours;
using ui_menu::Look, ui_menu::scaled;

// Draws a run of tool calls, either as one framed card per call or, from kToolGroupMin rows on, as
// a single card with a header that opens and closes. Both forms build their rows with
// collect_tool_rows and share the same row line and output box. The open flag lives in the frame's
// memory under an ID made from the pane and the run's first item; tool_group_is_open and
// draw_group must derive it alike. Rows are painted at computed points, and a Dummy then claims
// their room.
constexpr float kBadge = 17, kBadgeRadius = 4.5f, kBadgeGlyph = 10.5f, kBadgeTint = 0.16f;
constexpr float kTitleSize = 11.5f, kDetailSize = 11.0f, kOutputSize = 10.5f, kGap = 7;

const CardFrame kRowFrame{kCardFill, kBorder, 7, {12, 12, 7, 7}, {18, 26, 2, 2}};
const CardFrame kGroupFrame{kCardFill, kBorder, 7, {12, 12, 6, 6}, {18, 26, 2, 2}};

// Weak, like a value outside the cases, ends up with the weak text colour.
ImU32 tone_colour(const Look& look, ToolTone tone) {
    switch (tone) {
    case ToolTone::Success: return kGreen(look.is_light);
    case ToolTone::Error: return kRed(look.is_light);
    case ToolTone::Weak: break;
    }
    return kWeakText(look.is_light);
}

// Badge, title and the detail elided in the middle to what is left of the line.
void draw_tool_row_line(CardContext& c, const ToolRow& row, float width) {
    qov::ui::Frame& f = c.f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Measuring "Ag" rather than the title keeps the line height the same whatever letters the
    // title has. Each part is centred vertically on this height.
    const float line = std::max(kBadge, f.text_extent(FontFamily::Bold, kTitleSize, "Ag").y);
    const ImU32 colour = tone_colour(c.look, row.tone);
    paint_badge(f, ImVec2(start.x, start.y + (line - kBadge) * 0.5f), kBadge, kBadgeRadius, scaled(colour, kBadgeTint),
                row.glyph, kBadgeGlyph, colour);
    // x is the offset from the line's start and grows past each part drawn.
    float x = kBadge + kGap;
    const ImVec2 title = f.text_extent(FontFamily::Bold, kTitleSize, row.title);
    paint_text(f, ImVec2(start.x + x, start.y + (line - title.y) * 0.5f), row.title, FontFamily::Bold, kTitleSize,
               kText(c.look.is_light));
    x += title.x;
    if (!row.outcome_word.empty()) {
        x += kGap;
        const ImVec2 word = f.text_extent(FontFamily::Bold, kDetailSize, row.outcome_word);
        paint_text(f, ImVec2(start.x + x, start.y + (line - word.y) * 0.5f), row.outcome_word, FontFamily::Bold,
                   kDetailSize, colour);
        x += word.x;
    }
    // Where the call acted stays whole at the line's end; the detail gives way.
    const float place_w = row.place.empty() ? 0 : kGap + f.text_extent(FontFamily::Proportional, kDetailSize, row.place).x;
    if (!row.detail.empty()) {
        x += kGap;
        // The detail gets what the other parts leave. In a width of 300, a title 60 wide without
        // an outcome word brings x to 91; a place 50 wide takes 57 with its gap, so the detail has
        // 152. The floor of 0 covers a title that has used up the line.
        const std::string detail = elide_middle(row.detail, measure(f, FontFamily::Monospace, kDetailSize),
                                                std::max(0.0f, width - x - place_w));
        const ImVec2 extent = f.text_extent(FontFamily::Monospace, kDetailSize, detail);
        paint_text(f, ImVec2(start.x + x, start.y + (line - extent.y) * 0.5f), detail, FontFamily::Monospace,
                   kDetailSize, kWeakText(c.look.is_light));
        x += extent.x;
    }
    // Follows the detail directly and not the right edge, so a short detail pulls the place to the
    // left.
    if (!row.place.empty()) {
        const ImVec2 extent = f.text_extent(FontFamily::Proportional, kDetailSize, row.place);
        paint_text(f, ImVec2(start.x + x + kGap, start.y + (line - extent.y) * 0.5f), row.place,
                   FontFamily::Proportional, kDetailSize, kWeakText(c.look.is_light));
    }
    // Nothing above moved the cursor; this claims the line so that the next item lands below it.
    ImGui::Dummy(ImVec2(width, line));
}

void draw_tool_output_tail(CardContext& c, std::string_view output, std::size_t lines, float width) {
    const std::string tail = tool_output_tail(output, lines);
    // Returns before the gap, so a row without output adds no height.
    if (tail.empty()) return;
    space(4);
    const Margin pad{9, 9, 6, 6};
    const float wrap = std::max(1.0f, width - pad.left - pad.right);
    // Measured ahead so that the fill can go down before the text. Splitting channels as framed
    // does is no option, because this runs inside framed's own split. The measuring and the
    // drawing must use the same wrap width.
    const ImVec2 text = c.f.text_extent(FontFamily::Monospace, kOutputSize, tail, wrap);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 end(start.x + width, start.y + text.y + pad.top + pad.bottom);
    ImGui::GetWindowDrawList()->AddRectFilled(start, end, kOutputFill(c.look.is_light), 4);
    ImGui::SetCursorScreenPos(ImVec2(start.x + pad.left, start.y + pad.top));
    paragraph(c.f, tail, FontFamily::Monospace, kOutputSize, kOutputText(c.look.is_light), wrap);
    // Back to the corner to claim the full box, including the padding below the text.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, end.y - start.y));
}

void draw_group(CardContext& c, std::span<const ToolRow> rows, std::size_t first, float width) {
    qov::ui::Frame& f = c.f;
    const ImGuiID id = card_memory_id("tool_group", c.pane_id, first);
    // Read once before the header is handled, so the whole group is drawn in one state this frame.
    const bool is_open = tool_group_is_open(f, c.pane_id, first, rows);
    const GlyphTone glyph = tool_group_glyph(rows);
    const ImU32 colour = tone_colour(c.look, glyph.tone);
    const std::string title = tool_group_title(rows);

    const Hit header = clickable(f, "tool_group_header", ImVec2(width, 20));
    // 1.5 centres the badge of 17 in the header's 20.
    paint_badge(f, ImVec2(header.min.x, header.min.y + 1.5f), kBadge, kBadgeRadius, scaled(colour, kBadgeTint),
                glyph.glyph, kBadgeGlyph, colour);
    const float title_height = f.text_extent(FontFamily::Bold, kTitleSize, title).y;
    // 24 is the badge's 17 plus the gap of 7, which lines the title up with those of the rows
    // below.
    paint_text(f, ImVec2(header.min.x + 24, header.min.y + (20 - title_height) * 0.5f), title, FontFamily::Bold,
               kTitleSize, kText(c.look.is_light));
    const char* chevron = is_open ? "⌄" : "›";
    const ImVec2 chevron_size = f.text_extent(FontFamily::Proportional, 12, chevron);
    paint_text(f, ImVec2(header.max.x - 2 - chevron_size.x, header.min.y + (20 - chevron_size.y) * 0.5f), chevron,
               FontFamily::Proportional, 12, kWeakText(c.look.is_light));
    // Stores the opposite of what is shown, even if that was only the default, so a click on a
    // group open because a call is running closes it. The rows below still use the old state; the
    // change shows from the next frame.
    if (header.clicked) f.memory<bool>(id) = !is_open;

    bool drew_one = false;
    for (const ToolRow& row : rows) {
        // A closed group still shows the calls that are running.
        if (!is_open && !row.is_running) continue;
        if (!drew_one) space(4);
        else {
            // Between rows the line sits at 3.5, halfway down the gap of 7.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 3.5f), ImVec2(at.x + width, at.y + 3.5f),
                                                kBorder(c.look.is_light), 1);
            space(7);
        }
        drew_one = true;
        ImGui::PushID(&row);
        draw_tool_row_line(c, row, width);
        draw_tool_output_tail(c, row.output, row.is_running ? kRunningTailLines : kGroupedTailLines, width);
        ImGui::PopID();
    }
}

} // namespace

// Chains the hashes, each seeding the next, so pane, index and key all affect the ID. The index is
// widened to 64 bits before its bytes are hashed. The key must not be empty: ImHashStr takes a
// length of zero to mean a zero-terminated string.
ImGuiID card_memory_id(std::string_view key, std::uint64_t pane_id, std::size_t index) {
    const std::uint64_t index64 = index;
    ImGuiID seed = ImHashData(&pane_id, sizeof pane_id, 0x9E3779B9u);
    seed = ImHashData(&index64, sizeof index64, seed);
    return ImHashStr(key.data(), key.size(), seed);
}

// A stored choice wins for good. Until there is one, the group is open while a row is running and
// closes by itself when the last one finishes.
bool tool_group_is_open(qov::ui::Frame& f, std::uint64_t pane_id, std::size_t first, std::span<const ToolRow> rows) {
    if (const bool* stored = f.find_memory<bool>(card_memory_id("tool_group", pane_id, first))) return *stored;
    return any_running(rows);
}

void draw_tool_run(CardContext& c, std::span<const records::ChatItem> items, std::size_t first, std::size_t end) {
    const std::vector<ToolRow> rows = collect_tool_rows(items, first, end);
    if (rows.size() < kToolGroupMin) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Gives each card its own ID scope by its position in the run.
            ImGui::PushID(static_cast<int>(r));
            // framed calls the body before it returns, so capturing the locals by reference holds.
            framed(c.f, c.look, kRowFrame, c.width, [&](float width) {
                draw_tool_row_line(c, rows[r], width);
                draw_tool_output_tail(c, rows[r].output, rows[r].is_running ? kRunningTailLines : kSingleTailLines,
                                      width);
            });
            ImGui::PopID();
        }
        return;
    }
    // The group is keyed by the run's first item, so calls added at the end keep the user's open
    // or closed choice.
    framed(c.f, c.look, kGroupFrame, c.width, [&](float width) { draw_group(c, rows, first, width); });
}

} // namespace qov::agent::ui::transcript
