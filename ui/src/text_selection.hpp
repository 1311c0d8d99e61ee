// ui/src/text_selection.hpp
#pragma once
#include <cstdint>
#include <functional>
#include <map>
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

// A selection with the texts of the rows it covers as they were last drawn:
// a view that draws only the rows in view keeps them, so the selected text
// stays whole once some of them scroll away.
struct KeptSelection {
    TextSelection selection;
    std::map<std::uint64_t, std::string> rows;
    // After drawing `row` with selectable_text_runs.
    void keep(std::uint64_t row, std::span<const TextRun> runs);
    std::string text() const;
};

// Ends a frame of a view whose rows were drawn with selectable_text_runs:
// a drag that ended this frame hands the selected text to PRIMARY, and a
// press in the view's window that started no selection clears it.
// `was_dragging` is the selection's flag from before the rows were drawn.
void settle_selection(Frame& f, TextSelection& selection, bool was_dragging, const std::function<std::string()>& text);

// Ctrl+Shift+C copies a selection, and so does Ctrl+C where `plain_copy`
// says that key interrupts nothing there; the key is consumed. True when
// the text went to the clipboard.
bool copy_selection_on_key(Frame& f, const TextSelection& selection, bool plain_copy,
                           const std::function<std::string()>& text);

} // namespace qov::ui
