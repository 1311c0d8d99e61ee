// ui/src/text_selection.cpp
#include "ui/src/text_selection.hpp"

#include <algorithm>

namespace qov::ui {

std::string selected_text(const TextSelection& selection, std::span<const SelectableRow> rows) {
    if (selection.is_empty()) return {};
    const TextSpot from = std::min(*selection.anchor, *selection.focus);
    const TextSpot to = std::max(*selection.anchor, *selection.focus);
    std::string out;
    bool first = true;
    for (const SelectableRow& r : rows) {
        if (r.row < from.row || r.row > to.row) continue;
        const std::size_t begin = r.row == from.row ? std::min(from.offset, r.text.size()) : 0;
        const std::size_t end = r.row == to.row ? std::min(to.offset, r.text.size()) : r.text.size();
        if (!first) out += '\n';
        first = false;
        if (begin < end) out.append(r.text.substr(begin, end - begin));
    }
    return out;
}

} // namespace qov::ui
