// ui/src/text_selection.cpp
#include "ui/src/text_selection.hpp"

#include <algorithm>
#include <vector>

#include "imgui.h"

namespace qov::ui {

// Turns a mouse selection over drawn rows into plain text and hands it to PRIMARY or the
// clipboard. A view calls keep() as it draws its rows, then settle_selection() with the drag flag
// read beforehand; text() rebuilds the string from the kept rows through selected_text(). The text
// callbacks run only once a drag has ended or a copy key matched.
std::string selected_text(const TextSelection& selection, std::span<const SelectableRow> rows) {
    if (selection.is_empty()) return {};
    const TextSpot from = std::min(*selection.anchor, *selection.focus);
    const TextSpot to = std::max(*selection.anchor, *selection.focus);
    std::string out;
    bool first = true;
    for (const SelectableRow& r : rows) {
        if (r.row < from.row || r.row > to.row) continue;
        // Offsets are clamped because a row's text may be shorter than when it was selected. From
        // row 3 offset 4 to row 5 offset 2 gives row 3 from byte 4, row 4 whole and two bytes of
        // row 5.
        const std::size_t begin = r.row == from.row ? std::min(from.offset, r.text.size()) : 0;
        const std::size_t end = r.row == to.row ? std::min(to.offset, r.text.size()) : r.text.size();
        if (!first) out += '\n';
        first = false;
        if (begin < end) out.append(r.text.substr(begin, end - begin));
    }
    return out;
}

void KeptSelection::keep(std::uint64_t row, std::span<const TextRun> runs) {
    if (selection.is_empty()) {
        rows.clear();
        return;
    }
    // Rows kept earlier stay in the map when the selection shrinks past them; selected_text()
    // skips them by the same range.
    if (row < std::min(*selection.anchor, *selection.focus).row || row > std::max(*selection.anchor, *selection.focus).row)
        return;
    std::string& text = rows[row];
    text.clear();
    for (const TextRun& run : runs) text += run.text;
}

std::string KeptSelection::text() const {
    std::vector<SelectableRow> covered;
    covered.reserve(rows.size());
    // The map iterates in ascending row order, which selected_text() needs; the views borrow its
    // strings.
    for (const auto& [row, text] : rows) covered.push_back({row, text});
    return selected_text(selection, covered);
}

void settle_selection(Frame& f, TextSelection& selection, bool was_dragging, const std::function<std::string()>& text) {
    if (was_dragging && !selection.is_dragging && !selection.is_empty()) f.select_text(text());
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !selection.is_dragging && !was_dragging &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy))
        selection = TextSelection{};
}

bool copy_selection_on_key(Frame& f, const TextSelection& selection, bool plain_copy,
                           const std::function<std::string()>& text) {
    if (selection.is_empty()) return false;
    for (const InputEvent& e : f.events()) {
        const bool shifted = e.kind == InputEvent::Kind::Key && e.key == ImGuiKey_C && e.modifiers.ctrl &&
                             e.modifiers.shift && !e.modifiers.alt;
        if (!shifted && !(plain_copy && e.kind == InputEvent::Kind::Copy)) continue;
        // Consumed before returning, so one call handles one copy event.
        f.consume(e);
        f.copy_text(text());
        return true;
    }
    return false;
}

} // namespace qov::ui
