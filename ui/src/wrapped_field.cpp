// ui/src/wrapped_field.cpp
#include "ui/src/wrapped_field.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgui_internal.h"

namespace qov::ui {
namespace {

// Blanks are taken before is_wide is asked, so U+3000, which both functions accept, hangs past the
// edge like a space instead of wrapping like an ideograph.
bool is_blank(ImWchar c) { return c == ' ' || c == '\t' || c == 0x3000; }
// Ideographs and other wide scripts break between any two characters.
bool is_wide(ImWchar c) { return c >= 0x2E80 && !(c >= 0xFE00 && c <= 0xFE0F); }

// The layout the text-edit callbacks below measure with, set for the call
// of one field on the UI thread.
struct LayoutContext {
    // The three values must be set before any of the editor's layout callbacks run. They stay
    // fixed for the whole call, so every measurement in a frame agrees.
    ImFont* font = nullptr;
    float size = 13;
    float width = 1;
    // Scales the font's advance from its built size to the drawn one: an advance of 10 in a font
    // built at 20 and drawn at 13 gives 6.5. A carriage return takes no room.
    float advance(ImWchar c) const {
        if (c == '\r') return 0;
        return qov_char_advance(font, c) * (size / font->FontSize);
    }
};
// Null outside wrapped_text_field. The callbacks dereference it unchecked, so a key or paste must
// not reach the editor while it is unset.
LayoutContext* current_layout = nullptr;

// A view without the terminator, straight into the state's buffer. It goes stale once an edit
// changes the length or reallocates TextW, so take it again after edits.
std::span<const ImWchar> state_text(const ImGuiInputTextState* obj) {
    return {obj->TextW.Data, static_cast<std::size_t>(obj->CurLenW)};
}

// Uses the same breaking rule and width as wrap_rows, so the editor's idea of a row matches the
// rows that are drawn.
WrappedRow layout_row_at(const ImGuiInputTextState* obj, int start) {
    const LayoutContext& layout = *current_layout;
    return next_wrapped_row(state_text(obj), start, layout.width, [&](ImWchar c) { return layout.advance(c); });
}

} // namespace

// The toolkit's text editor over its field state, a second time with rows
// laid out by width: its own build lays rows out only at line breaks.
namespace wrapped_edit {

using ImStb::STB_TexteditState;
using ImStb::StbTexteditRow;
using ImStb::StbUndoRecord;
using ImStb::StbUndoState;

int STB_TEXTEDIT_STRINGLEN(const ImGuiInputTextState* obj) { return obj->CurLenW; }
ImWchar STB_TEXTEDIT_GETCHAR(const ImGuiInputTextState* obj, int idx) { return obj->TextW[idx]; }
// A line break yields the editor's marker value instead of a width, so it must be tested before
// the font is asked.
float STB_TEXTEDIT_GETWIDTH(ImGuiInputTextState* obj, int line_start, int char_idx) {
    const ImWchar c = obj->TextW[line_start + char_idx];
    if (c == '\n') return IMSTB_TEXTEDIT_GETWIDTH_NEWLINE;
    return current_layout->advance(c);
}
// Commands start at 0x200000, above the last Unicode code point 0x10FFFF, so a key below that is
// the character itself. The shift bit only raises the value, so a shifted command also gives 0 and
// inserts nothing.
int STB_TEXTEDIT_KEYTOTEXT(int key) { return key >= 0x200000 ? 0 : key; }
const ImWchar STB_TEXTEDIT_NEWLINE = '\n';
// The count includes a trailing line break while the width leaves it out. Blanks hanging past the
// edge do add to the width, so x1 can exceed the layout width.
void STB_TEXTEDIT_LAYOUTROW(StbTexteditRow* r, ImGuiInputTextState* obj, int line_start) {
    const WrappedRow row = layout_row_at(obj, line_start);
    float width = 0;
    for (int i = row.start; i < row.end(); ++i)
        if (obj->TextW[i] != '\n') width += current_layout->advance(obj->TextW[i]);
    r->x0 = 0;
    r->x1 = width;
    r->baseline_y_delta = r->ymax = current_layout->size;
    r->ymin = 0;
    r->num_chars = row.count;
}

// The zero test is needed because strchr also finds the string's terminator. The range test is
// needed because strchr narrows its argument to a char: U+012C would otherwise pass for the comma,
// 0x2C.
bool is_separator(ImWchar c) { return c != 0 && c < 0x80 && std::strchr(",;(){}[]|\n\r.!", static_cast<int>(c)) != nullptr; }
// True where a word begins after a blank or separator, or where a run of separators begins. In
// "foo, bar" that is index 3 (the comma) and index 5 (the b), but not 4.
bool is_word_boundary_from_right(ImGuiInputTextState* obj, int idx) {
    if (idx <= 0) return false;
    const bool prev_white = ImCharIsBlankW(obj->TextW[idx - 1]), prev_separ = is_separator(obj->TextW[idx - 1]);
    const bool curr_white = ImCharIsBlankW(obj->TextW[idx]), curr_separ = is_separator(obj->TextW[idx]);
    return ((prev_white || prev_separ) && !(curr_separ || curr_white)) || (curr_separ && !prev_separ);
}
// Steps back at least once, so a caret already on a boundary goes on to the previous one. In "foo
// bar" it goes from 7 to 4, then to 0.
int move_word_left(ImGuiInputTextState* obj, int idx) {
    --idx;
    while (idx >= 0 && !is_word_boundary_from_right(obj, idx)) --idx;
    return idx < 0 ? 0 : idx;
}
// Stops at the start of the next word, not at the end of the current one: in "foo bar" it goes
// from 0 to 4. With no boundary left it stops at the text's length.
int move_word_right(ImGuiInputTextState* obj, int idx) {
    ++idx;
    const int len = obj->CurLenW;
    while (idx < len && !is_word_boundary_from_right(obj, idx)) ++idx;
    return idx > len ? len : idx;
}
// The editor's implementation picks these up as macros, so they must be defined before its header
// is included below.
#define STB_TEXTEDIT_MOVEWORDLEFT move_word_left
#define STB_TEXTEDIT_MOVEWORDRIGHT move_word_right

void STB_TEXTEDIT_DELETECHARS(ImGuiInputTextState* obj, int pos, int n) {
    ImWchar* dst = obj->TextW.Data + pos;
    obj->Edited = true;
    // The bytes are counted while the doomed characters are still in place; after the move this
    // range holds other text.
    obj->CurLenA -= ImTextCountUtf8BytesFromStr(dst, dst + n);
    obj->CurLenW -= n;
    // CurLenW is already the new length, and the extra one carries the terminator along. Deleting
    // 3 characters at 4 out of 10 leaves 7 and moves 4 elements: the last three characters and the
    // terminator.
    std::memmove(dst, dst + n, static_cast<std::size_t>(obj->CurLenW - pos + 1) * sizeof(ImWchar));
}

// Grows the buffer as needed, so it never refuses an insertion. The editor advances the caret and
// records the undo step only on a true result.
bool STB_TEXTEDIT_INSERTCHARS(ImGuiInputTextState* obj, int pos, const ImWchar* new_text, int new_len) {
    const int len = obj->CurLenW;
    // Leaves slack so that typing doesn't reallocate on each key: one character added to a full
    // buffer of 10 makes room for 10 + 32 + 1. The resize may move the buffer, so its pointer is
    // taken only afterwards.
    if (new_len + len + 1 > obj->TextW.Size) obj->TextW.resize(len + std::max(new_len * 4, 32) + 1);
    ImWchar* text = obj->TextW.Data;
    // Opens the gap from the old length, without the terminator, which is written again once
    // CurLenW has grown.
    std::memmove(text + pos + new_len, text + pos, static_cast<std::size_t>(len - pos) * sizeof(ImWchar));
    std::memcpy(text + pos, new_text, static_cast<std::size_t>(new_len) * sizeof(ImWchar));
    obj->Edited = true;
    obj->CurLenW += new_len;
    obj->CurLenA += ImTextCountUtf8BytesFromStr(new_text, new_text + new_len);
    obj->TextW[obj->CurLenW] = '\0';
    return true;
}

// These values must stay at or above 0x200000, or STB_TEXTEDIT_KEYTOTEXT would insert them as
// characters.
#define STB_TEXTEDIT_K_LEFT 0x200000
#define STB_TEXTEDIT_K_RIGHT 0x200001
#define STB_TEXTEDIT_K_UP 0x200002
#define STB_TEXTEDIT_K_DOWN 0x200003
#define STB_TEXTEDIT_K_LINESTART 0x200004
#define STB_TEXTEDIT_K_LINEEND 0x200005
#define STB_TEXTEDIT_K_TEXTSTART 0x200006
#define STB_TEXTEDIT_K_TEXTEND 0x200007
#define STB_TEXTEDIT_K_DELETE 0x200008
#define STB_TEXTEDIT_K_BACKSPACE 0x200009
#define STB_TEXTEDIT_K_UNDO 0x20000A
#define STB_TEXTEDIT_K_REDO 0x20000B
#define STB_TEXTEDIT_K_WORDLEFT 0x20000C
#define STB_TEXTEDIT_K_WORDRIGHT 0x20000D
#define STB_TEXTEDIT_K_PGUP 0x20000E
#define STB_TEXTEDIT_K_PGDOWN 0x20000F
// A bit of its own, combined with a command by OR to extend the selection: left with shift is
// 0x600000.
#define STB_TEXTEDIT_K_SHIFT 0x400000

#define IMSTB_TEXTEDIT_IMPLEMENTATION
#define IMSTB_TEXTEDIT_memmove memmove
#include "imstb_textedit.h"

} // namespace wrapped_edit

namespace {

// Rows scrolled for one unit of the mouse wheel.
constexpr float kWheelRows = 3;

// What the field keeps between frames beside the toolkit's state.
struct FieldMemory {
    // Distance in points from the top of the text to the top of the visible part. It is clamped at
    // the end of each laid-out frame, so in between it may run past the end.
    float scroll_y = 0;
    // Characters in the first row at the last layout, a line break included.
    // wrapped_field_caret_on_first_row compares the caret with it.
    int first_row_count = 0;
    bool single_row = true;
};

struct Layout {
    ImVector<ImWchar> owned;  // the text when the field is not focused
    // Points into `owned`, or into the editor state's buffer when the field is focused. In the
    // second case it must be renewed together with `rows` after an edit.
    std::span<const ImWchar> text;
    std::vector<WrappedRow> rows;
};

// Sums the advances before `index`. An index past the row gives the row's full width, which
// draw_rows and text_end rely on, and a line break adds nothing.
float x_in_row(const LayoutContext& layout, std::span<const ImWchar> text, const WrappedRow& row, int index) {
    float x = 0;
    for (int i = row.start; i < index && i < row.end(); ++i)
        if (text[i] != '\n') x += layout.advance(text[i]);
    return x;
}

// The caret positions a row offers end before its line break, or before
// the blank a soft row hangs past the edge.
int last_caret_in_row(std::span<const ImWchar> text, const WrappedRow& row) {
    if (row.count == 0) return row.start;
    const ImWchar tail = text[row.end() - 1];
    if (tail == '\n' || (row.soft && is_blank(tail))) return row.end() - 1;
    // The end of a word cut by the wrap is drawn at the next row's start.
    return row.end();
}

// The caret position nearest to `x` points into row `r`.
int index_at_x(const LayoutContext& layout, const Layout& l, std::size_t r, float x) {
    const WrappedRow& row = l.rows[r];
    const int last = last_caret_in_row(l.text, row);
    float at = 0;
    for (int i = row.start; i < last; ++i) {
        const float w = layout.advance(l.text[i]);
        if (x < at + w / 2) return i;
        at += w;
    }
    return last;
}

// Takes a point relative to the top of the whole text, scrolling included. Points above or below
// land on the first or last row, which lets a drag leave the box. There must be at least one row,
// as wrap_rows ensures.
int index_at_point(const LayoutContext& layout, const Layout& l, ImVec2 p) {
    const float rows = static_cast<float>(l.rows.size());
    const float r = std::clamp(std::floor(p.y / layout.size), 0.0f, rows - 1);
    return index_at_x(layout, l, static_cast<std::size_t>(r), p.x);
}

void lay_out(const LayoutContext& layout, Layout& l) {
    l.rows = wrap_rows(l.text, layout.width, [&](ImWchar c) { return layout.advance(c); });
}

// An empty selection may have been left behind at an older position, so it is first gathered at
// the caret; an existing one keeps its anchor in select_start.
void start_selection_at_caret(ImStb::STB_TexteditState& stb) {
    if (stb.select_start == stb.select_end) stb.select_start = stb.select_end = stb.cursor;
}

// Moves the caret to `index`, extending the selection when asked.
void move_caret(ImGuiInputTextState& state, int index, bool extend) {
    if (extend) {
        start_selection_at_caret(state.Stb);
        // select_start stays as the anchor and only the far end moves, so the selection may run
        // backwards. Readers take the smaller and larger of the two.
        state.Stb.cursor = state.Stb.select_end = index;
    } else {
        state.Stb.cursor = state.Stb.select_start = state.Stb.select_end = index;
    }
    // Asks wrapped_text_field to scroll the caret into view later in the same frame.
    state.CursorFollow = true;
    state.CursorAnimReset();
}

// Up and Down by rows of the wrapped layout, keeping the column the caret
// set out from.
void move_rows(const LayoutContext& layout, const Layout& l, ImGuiInputTextState& state, int delta, bool extend) {
    const std::size_t row = row_of_index(l.rows, state.Stb.cursor);
    // The column comes from the first move of a series. Going from x = 80 through a row 30 wide
    // and on to a long row returns to 80, not to 30.
    const float x = state.Stb.has_preferred_x ? state.Stb.preferred_x
                                              : x_in_row(layout, l.text, l.rows[row], state.Stb.cursor);
    const long target = std::clamp<long>(static_cast<long>(row) + delta, 0, static_cast<long>(l.rows.size()) - 1);
    // On the first or last row the caret and selection stay as they are; the caret doesn't jump to
    // the text's start or end.
    if (target == static_cast<long>(row)) return;
    move_caret(state, index_at_x(layout, l, static_cast<std::size_t>(target), x), extend);
    // Set after the move so that the next vertical move starts from the same column. The
    // horizontal moves and clicks below clear it.
    state.Stb.has_preferred_x = 1;
    state.Stb.preferred_x = x;
}

// Works on the wrapped row, not the whole line, so Home in a long paragraph goes to the start of
// the row the caret is drawn on.
void move_to_row_edge(const Layout& l, ImGuiInputTextState& state, bool to_end, bool extend) {
    const std::size_t r = row_of_index(l.rows, state.Stb.cursor);
    const WrappedRow& row = l.rows[r];
    move_caret(state, to_end ? last_caret_in_row(l.text, row) : row.start, extend);
    state.Stb.has_preferred_x = 0;
}

// Hands one command or character to the editor. It reads the text through current_layout, and an
// insertion or deletion sets Edited, which apply_events uses to lay the rows out again.
void press(ImGuiInputTextState& state, int key) {
    wrapped_edit::stb_textedit_key(&state, &state.Stb, key);
    state.CursorFollow = true;
    state.CursorAnimReset();
}

std::string selected_utf8(const ImGuiInputTextState& state) {
    // A selection extended to the left has its end before its start, so the two are put in order
    // first.
    const int begin = std::min(state.Stb.select_start, state.Stb.select_end);
    const int end = std::max(state.Stb.select_start, state.Stb.select_end);
    std::string out(static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(state.TextW.Data + begin, state.TextW.Data + end)), '\0');
    // The size passed counts the terminator, which goes into the slot std::string keeps after its
    // last character.
    ImTextStrToUtf8(out.data(), static_cast<int>(out.size()) + 1, state.TextW.Data + begin, state.TextW.Data + end);
    return out;
}

// Pasted text keeps its line breaks and tabs and loses other controls.
void paste(ImGuiInputTextState& state, const std::string& utf8) {
    ImVector<ImWchar> chars;
    for (const char* s = utf8.c_str(); *s;) {
        unsigned int c = 0;
        s += ImTextCharFromUtf8(&c, s, nullptr);
        if (c == 0) break;
        // Dropping the carriage return turns a CR LF pair into a single line break.
        if (c == '\r') continue;
        if (c < 0x20 && c != '\n' && c != '\t') continue;
        if (c == 0x7F) continue;
        chars.push_back(static_cast<ImWchar>(c));
    }
    // Text made up only of dropped controls leaves the current selection alone, since the paste
    // below would replace it.
    if (chars.empty()) return;
    wrapped_edit::stb_textedit_paste(&state, &state.Stb, chars.Data, chars.Size);
    state.CursorFollow = true;
    state.CursorAnimReset();
}

// Enter counts with Shift, with Alt or alone, but not with Ctrl, which is left for others. J needs
// exactly Ctrl.
bool is_line_break_chord(const InputEvent& e) {
    const bool enter = e.key == ImGuiKey_Enter || e.key == ImGuiKey_KeypadEnter;
    return (enter && !e.modifiers.ctrl) || (e.key == ImGuiKey_J && e.modifiers == kCtrl);
}

// One key of the focused field; false when it is not the field's.
bool apply_key(const LayoutContext& layout, const Layout& l, ImGuiInputTextState& state,
               const InputEvent& e, int rows_per_page, float& scroll_y) {
    const bool ctrl = e.modifiers.ctrl, shift = e.modifiers.shift;
    const int k_shift = shift ? STB_TEXTEDIT_K_SHIFT : 0;
    switch (e.key) {
    case ImGuiKey_LeftArrow: press(state, (ctrl ? STB_TEXTEDIT_K_WORDLEFT : STB_TEXTEDIT_K_LEFT) | k_shift); return true;
    case ImGuiKey_RightArrow: press(state, (ctrl ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_RIGHT) | k_shift); return true;
    case ImGuiKey_UpArrow:
    case ImGuiKey_DownArrow: {
        const int dir = e.key == ImGuiKey_UpArrow ? -1 : 1;
        // Scrolls by one row without moving the caret or asking to follow it, so the caret may
        // leave the view. Only the top is limited here; wrapped_text_field limits the bottom.
        if (ctrl) scroll_y = std::max(0.0f, scroll_y + static_cast<float>(dir) * layout.size);
        else move_rows(layout, l, state, dir, shift);
        return true;
    }
    case ImGuiKey_PageUp: case ImGuiKey_PageDown:
        move_rows(layout, l, state, (e.key == ImGuiKey_PageUp ? -1 : 1) * rows_per_page, shift);
        return true;
    case ImGuiKey_Home: case ImGuiKey_End:
        // With Ctrl the whole text is meant, which needs no rows, so the editor can do it.
        if (ctrl) press(state, (e.key == ImGuiKey_Home ? STB_TEXTEDIT_K_TEXTSTART : STB_TEXTEDIT_K_TEXTEND) | k_shift);
        else move_to_row_edge(l, state, e.key == ImGuiKey_End, shift);
        return true;
    case ImGuiKey_Delete: case ImGuiKey_Backspace: {
        const bool forward = e.key == ImGuiKey_Delete;
        // Without a selection, Ctrl first selects up to the word boundary and the second press
        // deletes that. An existing selection is deleted as it is, without growing by a word.
        if (ctrl && !state.HasSelection())
            press(state, (forward ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_WORDLEFT) | STB_TEXTEDIT_K_SHIFT);
        press(state, forward ? STB_TEXTEDIT_K_DELETE : STB_TEXTEDIT_K_BACKSPACE);
        return true;
    }
    case ImGuiKey_A:
        // Needs exactly Ctrl, so the plain letter and other chords are left for others.
        if (e.modifiers != kCtrl) return false;
        state.SelectAll();
        state.CursorFollow = true;
        return true;
    case ImGuiKey_Z: case ImGuiKey_Y: {
        if (!ctrl || e.modifiers.alt) return false;
        // Ctrl+Y and Ctrl+Shift+Z both redo.
        const bool redo = e.key == ImGuiKey_Y || shift;
        press(state, redo ? STB_TEXTEDIT_K_REDO : STB_TEXTEDIT_K_UNDO);
        state.ClearSelection();
        return true;
    }
    case ImGuiKey_V: return ctrl;                        // its Paste event follows
    case ImGuiKey_Insert: return e.modifiers == kShift;  // the same
    default:
        if (!is_line_break_chord(e)) return false;
        // The line break goes in as a character: its code is below 0x200000, so the editor inserts
        // it and replaces any selection.
        press(state, '\n');
        return true;
    }
}

// The frame's keys, characters and clipboard commands, in the order typed.
void apply_events(Frame& f, const WrappedFieldSpec& spec, const LayoutContext& layout, Layout& l,
                  ImGuiInputTextState& state, float& scroll_y, float box_height) {
    // Whole rows that fit between the paddings, and at least one so that paging moves in a low box
    // too. A box 60 high with padding 4 and rows of 13 gives 52 / 13 = 4.
    const int rows_per_page = std::max(1, static_cast<int>((box_height - 2 * spec.padding.y) / layout.size));
    for (const InputEvent& e : f.events()) {
        bool taken = false;
        switch (e.kind) {
        case InputEvent::Kind::Text:
            for (const char* s = e.text.c_str(); *s;) {
                unsigned int c = 0;
                s += ImTextCharFromUtf8(&c, s, nullptr);
                // Controls are dropped here because line breaks arrive as key events; letting them
                // in as text too could insert them twice.
                if (c >= 0x20 && c != 0x7F) press(state, static_cast<int>(c));
            }
            taken = true;
            break;
        case InputEvent::Kind::Paste: paste(state, e.text); taken = true; break;
        case InputEvent::Kind::Copy:
        case InputEvent::Kind::Cut:
            // Without a selection the command belongs to whoever else has one.
            if (!state.HasSelection()) break;
            // Must come before the cut, which removes the selection it reads.
            f.copy_text(selected_utf8(state));
            if (e.kind == InputEvent::Kind::Cut) wrapped_edit::stb_textedit_cut(&state, &state.Stb);
            state.CursorFollow = true;
            taken = true;
            break;
        case InputEvent::Kind::Key:
            taken = apply_key(layout, l, state, e, rows_per_page, scroll_y);
            break;
        }
        // An event the field did not take is left unconsumed for whoever reads the frame's events
        // after it.
        if (!taken) continue;
        f.consume(e);
        if (e.kind == InputEvent::Kind::Text) f.consume_text();
        // Later keys move over the text as it is now (its buffer may have moved).
        if (state.Edited) {
            l.text = state_text(&state);
            lay_out(layout, l);
        }
    }
}

// The field state's text becomes `text`, in both of its encodings.
void load_text(ImGuiInputTextState& state, const std::string& text) {
    // UTF-8 needs at least one byte for each character, so the byte count is room enough for the
    // characters, plus one for the terminator.
    state.TextW.resize(static_cast<int>(text.size()) + 1);
    state.CurLenW = ImTextStrFromUtf8(state.TextW.Data, state.TextW.Size, text.data(), text.data() + text.size());
    state.CurLenA = static_cast<int>(text.size());
    state.TextA.resize(static_cast<int>(text.size()) + 1);
    std::memcpy(state.TextA.Data, text.c_str(), text.size() + 1);
    state.TextAIsValid = true;
}

// Starts editing `text` in the toolkit's one field state, keeping the
// caret and undo steps of an unchanged text this field had last.
void begin_editing(ImGuiID id, const std::string& text) {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState& state = g.InputTextState;
    // Runs with the old id, before the state is overwritten, so that the field edited before can
    // still get at its text.
    ImGui::InputTextDeactivateHook(state.ID);
    // Must be decided before load_text replaces TextA and the id changes. The lengths are compared
    // first, which keeps memcmp within both buffers.
    const bool recycle = state.ID == id && state.TextAIsValid && state.CurLenA == static_cast<int>(text.size()) &&
                         std::memcmp(state.TextA.Data, text.data(), text.size()) == 0;
    state.ID = id;
    state.Ctx = &g;
    load_text(state, text);
    state.InitialTextA = state.TextA;
    state.Flags = static_cast<int>(ImGuiInputTextFlags_Multiline) | ImGuiInputTextFlags_CallbackResize;
    state.BufCapacityA = static_cast<int>(text.size()) + 1;
    // A recycled state keeps its caret, selection and undo steps, clamped to the text. Otherwise
    // the editor starts afresh; the 0 makes it multi-line, without which it would refuse line
    // breaks.
    if (recycle) state.CursorClamp();
    else wrapped_edit::stb_textedit_initialize_state(&state.Stb, 0);
    state.ScrollX = 0;
    state.CursorAnimReset();
}

// The caller changed the text while the field edits it (a send, a pick
// from a popup): the field takes the new text, its caret kept in range.
void follow_outside_change(ImGuiInputTextState& state, const std::string& text) {
    // TextA holds what write_back last gave the caller, so equal bytes mean that nobody else
    // changed the text and the caret and undo steps can stay.
    if (state.TextAIsValid && state.CurLenA == static_cast<int>(text.size()) &&
        std::memcmp(state.TextA.Data, text.data(), text.size()) == 0)
        return;
    load_text(state, text);
    // Undo records hold positions in the old text and would damage the new one, so they are
    // dropped. The caret then goes to the end.
    wrapped_edit::stb_textedit_initialize_state(&state.Stb, 0);
    state.Stb.cursor = state.Stb.select_start = state.Stb.select_end = state.CurLenW;
    state.CursorFollow = true;
}

// Converts the edited characters to UTF-8 and stores them in both TextA and the caller's string.
// The two must stay equal, or follow_outside_change would take the field's own edit for a foreign
// one next frame and reset the caret.
void write_back(ImGuiInputTextState& state, std::string& text) {
    const int bytes = ImTextCountUtf8BytesFromStr(state.TextW.Data, state.TextW.Data + state.CurLenW);
    state.TextA.resize(bytes + 1);
    ImTextStrToUtf8(state.TextA.Data, bytes + 1, state.TextW.Data, state.TextW.Data + state.CurLenW);
    state.CurLenA = bytes;
    state.TextAIsValid = true;
    text.assign(state.TextA.Data, static_cast<std::size_t>(bytes));
}

void select_word_at_caret(ImGuiInputTextState& state) {
    const int cursor = state.Stb.cursor;
    const bool at_line_start = cursor == 0 || state.TextW[cursor - 1] == '\n';
    // At a line's start a step to the left would reach into the line before, so the selection
    // begins at the caret. In "foo bar" with the caret at 5, it runs from 4 to 7.
    int begin = at_line_start ? cursor : wrapped_edit::move_word_left(&state, cursor);
    if (begin > cursor) begin = cursor;
    int end = cursor;
    while (end < state.CurLenW && !is_blank(state.TextW[end]) && !wrapped_edit::is_separator(state.TextW[end])) ++end;
    state.Stb.select_start = begin;
    state.Stb.cursor = state.Stb.select_end = end;
}

void select_line_at_caret(ImGuiInputTextState& state) {
    int begin = state.Stb.cursor, end = state.Stb.cursor;
    while (begin > 0 && state.TextW[begin - 1] != '\n') --begin;
    while (end < state.CurLenW && state.TextW[end] != '\n') ++end;
    // Takes the line break along, so deleting the selection removes the whole line. Lines here run
    // between line breaks, however many rows they wrap to.
    if (end < state.CurLenW) ++end;
    state.Stb.select_start = begin;
    state.Stb.cursor = state.Stb.select_end = end;
}

void apply_mouse(const LayoutContext& layout, const Layout& l, ImGuiInputTextState& state, ImVec2 text_origin,
                 float scroll_y, bool hovered) {
    const ImGuiIO& io = ImGui::GetIO();
    // Turns the mouse position into text coordinates with last frame's scroll, which is what the
    // user saw when clicking.
    const ImVec2 at(io.MousePos.x - text_origin.x, io.MousePos.y - text_origin.y + scroll_y);
    if (hovered && io.MouseClicked[0] && io.MouseClickedCount[0] >= 2 && !io.KeyShift) {
        move_caret(state, index_at_point(layout, l, at), false);
        // Further clicks alternate: the second selects the word, the third the line, the fourth
        // the word again.
        if (io.MouseClickedCount[0] % 2 == 0) select_word_at_caret(state);
        else select_line_at_caret(state);
    } else if (hovered && io.MouseClicked[0] && !state.SelectedAllMouseLock) {
        // With Shift held the click extends the selection from its anchor; otherwise it drops it.
        move_caret(state, index_at_point(layout, l, at), io.KeyShift);
        state.Stb.has_preferred_x = 0;
    } else if (io.MouseDown[0] && !state.SelectedAllMouseLock && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        move_caret(state, index_at_point(layout, l, at), true);
        state.Stb.has_preferred_x = 0;
    }
    // The lock lasts until the button is released, so the press it guards can't replace the
    // selection.
    if (state.SelectedAllMouseLock && !io.MouseDown[0]) state.SelectedAllMouseLock = false;
}

// Scrolls only as far as needed. With rows of 13 and 52 visible, a caret on row 5 spans 65 to 78,
// so a scroll of 0 becomes 26; a caret already in view changes nothing.
float follow_caret(const LayoutContext& layout, const Layout& l, const ImGuiInputTextState& state, float scroll_y,
                   float visible) {
    const float caret_y = static_cast<float>(row_of_index(l.rows, state.Stb.cursor)) * layout.size;
    if (caret_y < scroll_y) return caret_y;
    if (caret_y + layout.size > scroll_y + visible) return caret_y + layout.size - visible;
    return scroll_y;
}

void draw_rows(const WrappedFieldSpec& spec, const LayoutContext& layout, const Layout& l,
               const ImGuiInputTextState* editing, ImVec2 origin, const ImRect& clip) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // An unfocused field has no state, and the empty range 0 to 0 then draws no selection.
    const int sel_begin = editing ? std::min(editing->Stb.select_start, editing->Stb.select_end) : 0;
    const int sel_end = editing ? std::max(editing->Stb.select_start, editing->Stb.select_end) : 0;
    ImVector<char> utf8;
    for (std::size_t r = 0; r < l.rows.size(); ++r) {
        const WrappedRow& row = l.rows[r];
        const float y = origin.y + static_cast<float>(r) * layout.size;
        // Skips rows wholly outside the box, so a long text costs no conversion or drawing for
        // them.
        if (y + layout.size < clip.Min.y || y > clip.Max.y) continue;
        if (sel_begin < sel_end && sel_begin < row.end() + (row.count == 0) && sel_end > row.start) {
            // The selection is cut to this row, so one that spans several rows is drawn as one
            // rectangle for each, before the text and so beneath it.
            const float x0 = x_in_row(layout, l.text, row, std::max(sel_begin, row.start));
            float x1 = x_in_row(layout, l.text, row, std::min(sel_end, row.end()));
            // A selected line break shows as a sliver, so empty lines show.
            if (sel_end > row.end() - 1 && (row.count == 0 || l.text[row.end() - 1] == '\n'))
                x1 += layout.advance(' ') * 0.5f;
            d.AddRectFilled(ImVec2(origin.x + x0, y), ImVec2(origin.x + x1, y + layout.size), spec.selection_colour);
        }
        // The line break is left out of the drawn text. A row holding nothing else stops here,
        // after its selection has been drawn.
        const int n = row.count - (row.count > 0 && l.text[row.end() - 1] == '\n' ? 1 : 0);
        if (n <= 0) continue;
        const ImWchar* begin = l.text.data() + row.start;
        const int bytes = ImTextCountUtf8BytesFromStr(begin, begin + n);
        utf8.resize(bytes + 1);
        ImTextStrToUtf8(utf8.Data, bytes + 1, begin, begin + n);
        d.AddText(layout.font, layout.size, ImVec2(origin.x, y), spec.text_colour, utf8.Data, utf8.Data + bytes);
    }
}

void draw_caret(const WrappedFieldSpec& spec, const LayoutContext& layout, const Layout& l,
                ImGuiInputTextState& state, ImVec2 origin, const ImRect& clip) {
    ImGuiContext& g = *GImGui;
    state.CursorAnim += g.IO.DeltaTime;
    // The caret is on for the first 0.8 s of each 1.2 s: at 1.0 it is hidden, at 1.3 it shows
    // again. CursorAnimReset restarts the cycle, so the caret stays visible while it moves.
    const bool visible = !g.IO.ConfigInputTextCursorBlink || state.CursorAnim <= 0.0f ||
                         ImFmod(state.CursorAnim, 1.20f) <= 0.80f;
    const std::size_t r = row_of_index(l.rows, state.Stb.cursor);
    // Rounded down to whole coordinates so that the thin line stays sharp and doesn't shimmer.
    const ImVec2 at(std::floor(origin.x + x_in_row(layout, l.text, l.rows[r], state.Stb.cursor)),
                    std::floor(origin.y + static_cast<float>(r) * layout.size));
    if (visible && at.y + layout.size > clip.Min.y && at.y < clip.Max.y)
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x, at.y + layout.size - 1.5f),
                                            spec.text_colour);
    // Set even while the caret is blinked off, since the input method places its window by this
    // position.
    g.PlatformImeData.WantVisible = true;
    g.PlatformImeData.InputPos = ImVec2(at.x - 1, at.y);
    g.PlatformImeData.InputLineHeight = layout.size;
}

// Focus: a click on the field, or a request (focus_next_field) reaching it.
bool wants_activation(ImGuiID id, bool hovered) {
    ImGuiContext& g = *GImGui;
    // An active field must not be activated again: begin_editing would run on each click inside
    // it.
    if (g.ActiveId == id) return false;
    const bool requested = g.NavActivateId == id && ((g.NavActivateFlags & ImGuiActivateFlags_PreferInput) ||
                                                     g.NavInputSource == ImGuiInputSource_Keyboard);
    return requested || (hovered && g.IO.MouseClicked[0]);
}

} // namespace

WrappedRow next_wrapped_row(std::span<const ImWchar> text, int start, float width, const CharAdvance& advance) {
    const int n = static_cast<int>(text.size());
    float x = 0;
    int break_at = -1;
    // Remembers the last allowed break and returns at the first character that doesn't fit. With
    // width 50 and characters of 10, "hello world" breaks after the space: the blank takes x to 60
    // without ending the row, then w does, giving {0, 6, true}. "world" fits exactly in the next
    // row.
    for (int i = start; i < n; ++i) {
        const ImWchar c = text[static_cast<std::size_t>(i)];
        if (c == '\n') return {start, i + 1 - start, false};
        if (is_blank(c)) {
            x += advance(c);
            break_at = i + 1;
            continue;
        }
        // A wide character may move to the next row whole, so the break before it is noted before
        // its width is tested, and the one after it once it has fitted.
        if (is_wide(c) && i > start) break_at = i;
        const float w = advance(c);
        // The test i > start keeps one character in the row however narrow the width, without
        // which wrap_rows would never advance. With no break noted, the word is cut at i.
        if (x + w > width && i > start) return {start, (break_at > start ? break_at : i) - start, true};
        x += w;
        if (is_wide(c)) break_at = i + 1;
    }
    return {start, n - start, false};
}

std::vector<WrappedRow> wrap_rows(std::span<const ImWchar> text, float width, const CharAdvance& advance) {
    std::vector<WrappedRow> rows;
    const int n = static_cast<int>(text.size());
    int start = 0;
    // Runs at least once, so empty text gives one empty row. For "a\n" the first row is {0, 2} and
    // ends at the text's end; the line break there asks for one more, {2, 0}, whose zero count
    // ends the loop.
    do {
        rows.push_back(next_wrapped_row(text, start, width, advance));
        start = rows.back().end();
    } while (start < n || (start == n && n > 0 && text[static_cast<std::size_t>(n - 1)] == '\n' && !rows.back().soft &&
                           rows.back().count > 0));
    return rows;
}

// Scans from the top. With rows {0, 6} and {6, 5}, index 6 is on the second row. Index 11, the end
// of the text, is in no row and falls to the last, as does an index in an empty last row.
std::size_t row_of_index(std::span<const WrappedRow> rows, int index) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (index >= rows[r].start && index < rows[r].end()) return r;
    return rows.empty() ? 0 : rows.size() - 1;
}

WrappedFieldResult wrapped_text_field(Frame& f, const WrappedFieldSpec& spec, std::string& text) {
    WrappedFieldResult out;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(spec.label);
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + spec.size.x, at.y + spec.size.y));
    ImGui::ItemSize(bb);
    // A clipped field is neither laid out nor given any events, and returns the default result
    // with a height of 0.
    if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Inputable)) return out;
    const bool hovered = ImGui::ItemHoverable(bb, id, g.LastItemData.InFlags);
    if (hovered) g.MouseCursor = ImGuiMouseCursor_TextInput;

    // The width is kept at 1 or more, so a box narrower than its padding still wraps, one
    // character to a row.
    LayoutContext layout{spec.font, spec.font_size, std::max(1.0f, spec.size.x - 2 * spec.padding.x)};
    // Points to a local, so it must be cleared before returning. It is set ahead of all the calls
    // that can reach the editor.
    current_layout = &layout;
    FieldMemory& memory = f.memory<FieldMemory>(id);
    const bool activating = wants_activation(id, hovered);
    if (activating) {
        begin_editing(id, text);
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
    } else if (g.ActiveId == id && g.IO.MouseClicked[0] && !hovered) {
        ImGui::ClearActiveID();  // a press elsewhere takes the keys
    }
    // Read after activation, so a field that was just clicked already handles this frame's mouse
    // and keys.
    ImGuiInputTextState* state = g.ActiveId == id ? ImGui::GetInputTextState(id) : nullptr;
    if (g.ActiveId == id && !state) ImGui::ClearActiveID();

    Layout l;
    const ImVec2 origin0(bb.Min.x + spec.padding.x, bb.Min.y + spec.padding.y);
    const float visible = spec.size.y - 2 * spec.padding.y;
    if (state) {
        ImGui::KeepAliveID(id);
        if (g.IO.MouseClicked[0] && hovered) ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id);
        g.ActiveIdAllowOverlap = !g.IO.MouseDown[0];
        // Keeps the arrow keys from also moving the toolkit's navigation to another widget.
        g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
        follow_outside_change(*state, text);
        // Cleared after the outside change is taken in, so that only the user's input in this
        // frame counts as an edit.
        state->Edited = false;
        l.text = state_text(state);
        lay_out(layout, l);
        // The mouse comes before the keys, so text typed in the same frame as a click goes in at
        // the clicked place.
        apply_mouse(layout, l, *state, origin0, memory.scroll_y, hovered);
        apply_events(f, spec, layout, l, *state, memory.scroll_y, spec.size.y);
        // The view and the rows are taken once more because events may have changed the length or
        // moved the buffer, and everything drawn below reads them.
        l.text = state_text(state);
        lay_out(layout, l);
        if (state->Edited || text.size() != static_cast<std::size_t>(state->CurLenA)) {
            write_back(*state, text);
            out.changed = true;
        }
        g.WantTextInputNextFrame = 1;
    } else {
        l.owned.resize(static_cast<int>(text.size()) + 1);
        const int n = ImTextStrFromUtf8(l.owned.Data, l.owned.Size, text.data(), text.data() + text.size());
        l.text = std::span<const ImWchar>(l.owned.Data, static_cast<std::size_t>(n));
        lay_out(layout, l);
    }

    out.text_height = static_cast<float>(l.rows.size()) * layout.size;
    if (hovered && g.IO.MouseWheel != 0) memory.scroll_y -= g.IO.MouseWheel * kWheelRows * layout.size;
    // Comes after the wheel, so a caret that moved in this frame wins over scrolling. Without a
    // move the wheel can leave the caret out of view.
    if (state && state->CursorFollow) {
        memory.scroll_y = follow_caret(layout, l, *state, memory.scroll_y, visible);
        state->CursorFollow = false;
    }
    // Also pulls the view back when the text has become shorter; text that fits the box always
    // sits at the top.
    memory.scroll_y = std::clamp(memory.scroll_y, 0.0f, std::max(0.0f, out.text_height - visible));
    memory.first_row_count = l.rows.front().count;
    memory.single_row = l.rows.size() == 1;

    const ImVec2 origin(origin0.x, origin0.y - memory.scroll_y);
    // Clips to the whole box, padding included, within any clip already in force.
    ImGui::PushClipRect(bb.Min, bb.Max, true);
    draw_rows(spec, layout, l, state, origin, bb);
    if (state) draw_caret(spec, layout, l, *state, origin, bb);
    ImGui::PopClipRect();
    const WrappedRow& last = l.rows.back();
    out.text_end = ImVec2(origin.x + x_in_row(layout, l.text, last, last.end()),
                          origin.y + static_cast<float>(l.rows.size() - 1) * layout.size);
    current_layout = nullptr;
    return out;
}

bool wrapped_field_caret_on_first_row(Frame& f, ImGuiID field) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    const FieldMemory* memory = f.find_memory<FieldMemory>(field);
    // Without a state or a layout to go by, the caret counts as on the first row, and with a
    // single row there is no other.
    if (!state || !memory || memory->single_row) return true;
    // The caret at first_row_count itself is drawn on the second row: with six characters in the
    // first, index 5 is on it and 6 is not.
    return state->Stb.cursor < memory->first_row_count;
}

} // namespace qov::ui
