// app/src/app/frame/block_card.cpp
#include "app/src/app/frame/block_card.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/src/app/frame/theme.hpp"
#include "shell/src/ansi.hpp"
#include "ui/src/virtual_list.hpp"

namespace qov::app {

namespace {

// Draws a pane's command blocks as cards: a header row with the command and its result, then the
// output in its colours. draw_block_list turns the blocks into keyed, versioned rows for a virtual
// list, whose callbacks estimate a block's height or draw it with draw_block. Drawing is cut down
// twice: the list works on whole blocks, and draw_styled_lines skips the lines of a block outside
// the clip rectangle.
const Themed kCommandInk{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kOkInk{rgb(15, 110, 42), rgb(61, 191, 88)};
const Themed kFailInk{rgb(179, 36, 47), rgb(224, 108, 117)};

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Finished output in its colours; only the lines inside the clip rectangle
// are walked, the rest are skipped in one step of their height.
void draw_styled_lines(const shell::StyledLines& lines) {
    const float step = ImGui::GetTextLineHeightWithSpacing();
    const float top = ImGui::GetCursorScreenPos().y;
    const ImDrawList& draw = *ImGui::GetWindowDrawList();
    const auto count = static_cast<std::ptrdiff_t>(lines.size());
    auto line_at = [&](float y) { return static_cast<std::ptrdiff_t>(std::floor((y - top) / step)); };
    const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(line_at(draw.GetClipRectMin().y), 0, count);
    const std::ptrdiff_t last = std::clamp<std::ptrdiff_t>(line_at(draw.GetClipRectMax().y) + 1, first, count);
    // ImGui adds ItemSpacing.y after the dummy, so it is taken off here; otherwise the text would
    // shift as soon as a line is skipped.
    if (first > 0) ImGui::Dummy(ImVec2(0, first * step - ImGui::GetStyle().ItemSpacing.y));
    for (std::ptrdiff_t i = first; i < last; ++i) {
        const shell::StyledLine line = lines[static_cast<std::size_t>(i)];
        if (line.spans.empty()) {
            // A line without spans submits no text, so a dummy holds its row and keeps later lines
            // on the step grid.
            ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
            continue;
        }
        bool first_span = true;
        for (const shell::StyledSpan span : line.spans) {
            if (!first_span) ImGui::SameLine(0, 0);
            first_span = false;
            if (span.fg) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(span.fg->r, span.fg->g, span.fg->b, 255));
            ImGui::TextUnformatted(span.text.data(), span.text.data() + span.text.size());
            if (span.fg) ImGui::PopStyleColor();
        }
    }
    if (last < count) ImGui::Dummy(ImVec2(0, (count - last) * step - ImGui::GetStyle().ItemSpacing.y));
}

} // namespace

void draw_block(ui::Frame& f, const shell::Block& block) {
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    ImGui::TextColored(vec(kCommandInk()), "❯ %s", block.command.c_str());
    if (block.status != shell::BlockStatus::Running) {
        ImGui::SameLine();
        const bool ok = block.status == shell::BlockStatus::Succeeded;
        ImGui::TextColored(vec(ok ? kOkInk() : kFailInk()), "%s %d", ok ? "✓" : "✗", block.exit_code.value_or(-1));
    }
    draw_styled_lines(shell::block_lines(block));
    ImGui::PopFont();
    ImGui::Spacing();
}

namespace {

// Changes whenever what a block shows (and so its height) may change.
std::uint64_t block_version(const shell::Block& block) {
    // The status sits below the size, so both changes show in one number: 5 bytes with a status
    // value of 1 give 40 | 2 = 42.
    return (static_cast<std::uint64_t>(block.output.size()) << 3) | (static_cast<std::uint64_t>(block.status) << 1);
}

// A block's height before it is drawn: its header and one row per line.
float estimated_block_height(ui::Frame& f, const shell::Block& block) {
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    const float step = ImGui::GetTextLineHeightWithSpacing();
    ImGui::PopFont();
    const std::size_t lines = shell::block_lines(block).size();
    return step * static_cast<float>(lines + 1) + ImGui::GetStyle().ItemSpacing.y * 2;
}

} // namespace

void draw_block_list(ui::Frame& f, const Pane& pane) {
    ui::VirtualListState& list = f.memory<ui::VirtualListState>(f.id("block_list"));
    std::vector<ui::ListRow> rows;
    rows.reserve(pane.blocks.size());
    for (const shell::Block& block : pane.blocks) rows.push_back(ui::ListRow{block.id, block_version(block)});
    // Compares keys, not versions: more output in the last block leaves the scroll position alone,
    // while a different last block moves it to the end.
    if (!rows.empty() && (list.rows.empty() || list.rows.back().key != rows.back().key)) ui::scroll_to_bottom(list);
    ui::draw_virtual_list(
        f, "blocks", ImGui::GetContentRegionAvail(), rows, list, ui::ListAnchor::Top,
        [&](std::size_t i, float) { return estimated_block_height(f, pane.blocks[i]); },
        [&](std::size_t i, float) { draw_block(f, pane.blocks[i]); });
}

} // namespace qov::app
