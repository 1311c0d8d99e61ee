// ui/src/text_field.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"

namespace qov::ui {

// Caret and selection of a toolkit text field, in characters (code points)
// of its text. The selection runs between start and end in either order.
struct TextFieldCursor {
    std::size_t cursor = 0;
    std::size_t selection_start = 0, selection_end = 0;
    bool has_selection() const { return selection_start != selection_end; }
};

// These reach the field that has (or last had) the keyboard focus, by the
// id of its widget; for any other field they give nothing or change nothing
// and return false. Ranges past the text are cut to its end. Call them
// after the field is drawn: the change shows from the next frame.
std::optional<TextFieldCursor> text_field_cursor(ImGuiID field);
bool select_text_field_range(ImGuiID field, std::size_t start, std::size_t end);
// Replaces what the focused field holds (its caller's string is written on
// the next frame) and puts the caret at the end; false, changing nothing,
// for a text longer than a fixed-size field holds.
bool replace_text_field_text(ImGuiID field, std::string_view text);

// A focus request reaches a field as a Tab press does, and a field that
// takes Tab input itself lets such a press pass it by. Called just before
// such a field is drawn, a request for it is taken all the same.
void take_focus_request(ImGuiID field);

// Overwrites with zeros the toolkit's own copy of the field that has, or
// last had, the keyboard (its text, the text it started from and its undo
// steps) and lets go of the keyboard, for fields that held a secret.
void wipe_text_field_state();

// The user data of a multi-line field bound to a std::string, for
// `string_field_callback` (flags CallbackResize and CallbackAlways): the
// string grows with the field, and a requested line break goes in at the
// caret, over the selection if there is one.
struct StringField {
    std::string* text;
    bool insert_line_break = false;
};
int string_field_callback(ImGuiInputTextCallbackData* data);

// The scroll offset of the multi-line field just drawn with `label` (its
// text starts at its top-left corner plus the frame padding, minus this),
// and setting its vertical offset, from the next frame on.
ImVec2 multiline_field_scroll(const char* label);
void scroll_multiline_field(const char* label, float y);

// A one-line field bound to a std::string of any length; `hint` may be null.
bool input_string(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);

// The same as a field of `size` that keeps line breaks (typed with the keys
// the flags give, or pasted); its text scrolls inside it.
bool input_string_lines(const char* id, const char* hint, std::string& text, ImVec2 size,
                        ImGuiInputTextFlags flags = 0);

// A typed password also lives in the toolkit's own buffers, which it frees
// as they grow: the toolkit's allocations are given back wiped. Called before
// a toolkit context is made.
void use_wiping_allocator();
void wipe_and_free(void* block, void* user_data);

} // namespace qov::ui
