// ui/src/text_selection.hpp
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/src/ui.hpp"

namespace qov::ui {

// The text of one selectable row: the paragraph its runs make.
struct SelectableRow {
    std::uint64_t row = 0;
    std::string_view text;
};

// The selected text as plain text, one line per row it covers, joined by
// line feeds; `rows` are in order and may hold rows off screen. Empty when
// nothing is selected.
std::string selected_text(const TextSelection& selection, std::span<const SelectableRow> rows);

} // namespace qov::ui
