// ui/src/text_field.cpp
#include "ui/src/text_field.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

#include <openssl/crypto.h>

#include "imgui_internal.h"

namespace qov::ui {

namespace {
void* plain_alloc(std::size_t size, void*) { return std::malloc(size); }
} // namespace

// The toolkit passes no size when it frees, so the allocator is asked for the block's usable size,
// which covers slack past the requested bytes. OPENSSL_cleanse is used because a plain memset just
// before free may be optimised away.
void wipe_and_free(void* block, void*) {
    if (!block) return;
    OPENSSL_cleanse(block, malloc_usable_size(block));
    std::free(block);
}

// The two functions belong together: malloc_usable_size and free are valid only for blocks that
// malloc gave out.
void use_wiping_allocator() { ImGui::SetAllocatorFunctions(plain_alloc, wipe_and_free); }

std::optional<TextFieldCursor> text_field_cursor(ImGuiID field) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    if (!state) return std::nullopt;
    // The toolkit's indices may lie past a text that has since become shorter: with 5 characters,
    // a stored 9 is reported as 5.
    auto at = [&](int index) { return static_cast<std::size_t>(std::clamp(index, 0, state->CurLenW)); };
    return TextFieldCursor{at(state->Stb.cursor), at(state->Stb.select_start), at(state->Stb.select_end)};
}

bool select_text_field_range(ImGuiID field, std::size_t start, std::size_t end) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    if (!state) return false;
    // Compared as size_t before the cast, so a huge index such as the largest size_t becomes the
    // text's end and not a negative int.
    auto clamp = [&](std::size_t index) { return static_cast<int>(std::min<std::size_t>(index, state->CurLenW)); };
    state->Stb.select_start = clamp(start);
    // The caret goes to `end`, even when that lies before `start`.
    state->Stb.select_end = state->Stb.cursor = clamp(end);
    // Drops the column remembered for moving up and down, which belonged to the old caret.
    state->Stb.has_preferred_x = 0;
    // A field focused by request has selected everything and would keep
    // widening that selection under a held mouse button.
    state->SelectedAllMouseLock = false;
    state->CursorFollow = true;
    return true;
}

bool replace_text_field_text(ImGuiID field, std::string_view text) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    if (!state) return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const bool is_resizable = (state->Flags & ImGuiInputTextFlags_CallbackResize) != 0;
    // The capacity includes the terminating zero: a 64-byte buffer takes 63 bytes of text and
    // refuses 64. Checked before anything is changed.
    if (!is_resizable && static_cast<int>(text.size()) + 1 > state->BufCapacityA) return false;
    // A field of fixed capacity edits in place: its buffer keeps its size.
    const int chars = ImTextCountCharsFromUtf8(begin, end);
    // Sized in characters plus a zero, and never shrunk, while CurLenA below counts UTF-8 bytes:
    // "é" is one character but two bytes.
    state->TextW.resize(std::max(state->TextW.Size, chars + 1));
    state->CurLenW = ImTextStrFromUtf8(state->TextW.Data, state->TextW.Size, begin, end);
    state->CurLenA = static_cast<int>(text.size());
    // Undo records point into the old text.
    state->Stb.undostate.undo_point = state->Stb.undostate.undo_char_point = 0;
    // Redo records fill their arrays from the top down, so an empty redo stack stands at the full
    // count, not at zero.
    state->Stb.undostate.redo_point = IMSTB_TEXTEDIT_UNDOSTATECOUNT;
    state->Stb.undostate.redo_char_point = IMSTB_TEXTEDIT_UNDOCHARCOUNT;
    state->Stb.cursor = state->CurLenW;
    state->ClearSelection();
    state->SelectedAllMouseLock = false;
    state->CursorFollow = true;
    state->CursorAnimReset();
    return true;
}

int string_field_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<StringField*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // The string supplies the terminating zero beyond this length. Resizing may move its
        // storage, so the toolkit must be given the new pointer.
        field->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = field->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && field->insert_line_break) {
        // Cleared first, so that one request inserts one break although this callback runs every
        // frame.
        field->insert_line_break = false;
        // Without a selection both of its ends may sit anywhere: the caret counts.
        const bool selected = data->SelectionStart != data->SelectionEnd;
        const int start = selected ? std::min(data->SelectionStart, data->SelectionEnd) : data->CursorPos;
        const int end = selected ? std::max(data->SelectionStart, data->SelectionEnd) : data->CursorPos;
        // In "abcd" with the selection running from 3 back to 1, start is 1 and end is 3: "bc"
        // goes, the text becomes "a\nd" and the caret stands at 2.
        if (end > start) data->DeleteChars(start, end - start);
        data->InsertChars(start, "\n");
        data->CursorPos = data->SelectionStart = data->SelectionEnd = start + 1;
    }
    return 0;
}

bool input_string(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    StringField field{&text};
    flags |= ImGuiInputTextFlags_CallbackResize;
    // The toolkit may write up to the string's capacity plus its zero; the resize callback then
    // brings size() in line. `field` can be a local because the callback runs only within this
    // call.
    if (hint) return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, string_field_callback, &field);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, string_field_callback, &field);
}

bool input_string_lines(const char* id, const char* hint, std::string& text, ImVec2 size, ImGuiInputTextFlags flags) {
    StringField field{&text};
    flags |= ImGuiInputTextFlags_CallbackResize | static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline);
    return ImGui::InputTextEx(id, hint, text.data(), static_cast<int>(text.capacity() + 1), size, flags,
                              string_field_callback, &field);
}

void take_focus_request(ImGuiID field) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavActivateId == field) g.NavActivateFlags &= ~ImGuiActivateFlags_FromTabbing;
}

void wipe_text_field_state() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiInputTextState& state = g.InputTextState;
    // Compared before the ID is zeroed below; another widget that is active keeps its focus.
    if (g.ActiveId != 0 && g.ActiveId == state.ID) ImGui::ClearActiveID();
    // The whole capacity is wiped, not just the current length, since a longer earlier text may
    // remain past the end.
    OPENSSL_cleanse(state.TextW.Data, static_cast<std::size_t>(state.TextW.Capacity) * sizeof(ImWchar));
    OPENSSL_cleanse(state.TextA.Data, static_cast<std::size_t>(state.TextA.Capacity));
    OPENSSL_cleanse(state.InitialTextA.Data, static_cast<std::size_t>(state.InitialTextA.Capacity));
    // The undo and redo characters are stored inside this struct, so this wipes them too.
    OPENSSL_cleanse(&state.Stb, sizeof state.Stb);
    state.CurLenW = state.CurLenA = 0;
    // With no ID left, text_field_cursor and the editing functions above find no field until one
    // is activated again.
    state.ID = 0;
}

namespace {

// The field's own scrolling child, named as the toolkit names it.
ImGuiWindow* multiline_field_window(const char* label) {
    // Relies on the last item still being the field, so callers must come right after drawing it,
    // in the same parent window. An id of 0x1A2B ends the name in "_00001A2B".
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID id = ImGui::GetItemID();
    char name[512];
    ImFormatString(name, sizeof name, "%s/%s_%08X", parent->Name, label, id);
    return ImGui::FindWindowByName(name);
}

} // namespace

// A field whose child window does not exist reports a zero offset, the same as one scrolled to its
// top.
ImVec2 multiline_field_scroll(const char* label) {
    ImGuiWindow* window = multiline_field_window(label);
    return window ? window->Scroll : ImVec2(0, 0);
}

void scroll_multiline_field(const char* label, float y) {
    if (ImGuiWindow* window = multiline_field_window(label)) ImGui::SetScrollY(window, y);
}

} // namespace qov::ui
