// ui/src/wrapped_field.hpp
#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::ui {

// One row of a text laid out at a width: `count` characters (code points)
// from `start`, a line break included. A soft row ends where the text was
// wrapped rather than at a line break.
struct WrappedRow {
    int start = 0;
    int count = 0;
    bool soft = false;
    int end() const { return start + count; }
};

// Width of one character in points.
using CharAdvance = std::function<float(ImWchar)>;

// The row that begins at `start`: it breaks after a blank (blanks hang past
// the edge), before or after a wide (CJK) character, and inside a word only
// when the word alone is wider than `width`; it always holds one character.
WrappedRow next_wrapped_row(std::span<const ImWchar> text, int start, float width, const CharAdvance& advance);
// All rows, at least one; a text ending in a line break ends in an empty row.
std::vector<WrappedRow> wrap_rows(std::span<const ImWchar> text, float width, const CharAdvance& advance);
// The row a caret before character `index` is drawn on: the end of a soft
// row is the start of the next.
std::size_t row_of_index(std::span<const WrappedRow> rows, int index);

struct WrappedFieldSpec {
    const char* label = "";  // widget id, as for a toolkit field
    ImVec2 size;             // the field's box; the text wraps at its width less 2·padding.x
    ImVec2 padding;          // around the text inside the box
    ImFont* font = nullptr;
    float font_size = 13;
    ImU32 text_colour = 0, selection_colour = 0;
};

struct WrappedFieldResult {
    bool changed = false;
    float text_height = 0;  // of all rows, at least one
    ImVec2 text_end;        // screen point after the last character, at the top of its row
};

// A multi-line text field bound to `text` whose rows wrap at its width and
// whose text scrolls vertically once taller than the box. It keeps the
// toolkit's state of the focused field (text_field_cursor and the other
// calls of text_field.hpp reach it) and takes its keys from the frame's
// events, in the order typed; Shift+Enter, Alt+Enter, Ctrl+J and a plain
// Enter nobody took break the line. `text` is written after every edit.
WrappedFieldResult wrapped_text_field(Frame& f, const WrappedFieldSpec& spec, std::string& text);

// Whether the caret of the field (as laid out in its last frame) is on its
// first row; true when it has no caret.
bool wrapped_field_caret_on_first_row(Frame& f, ImGuiID field);

} // namespace qov::ui
