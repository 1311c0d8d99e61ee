// tests/ui/text_field_test.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "imgui_internal.h"
#include "ui/src/headless.hpp"
#include "ui/src/text_field.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui {
namespace {

struct Field {
    char buffer[64] = "";
    ImGuiID id = 0;

    void draw(Frame& f, bool focus = false) {
        f.begin_area(area("host").at(ImVec2(10, 10)).sized(ImVec2(400, 100)));
        ImGui::BeginChild("region", ImVec2(380, 80));
        id = ImGui::GetID("##field");
        if (focus) f.focus_next_field();
        ImGui::InputText("##field", buffer, sizeof buffer);
        ImGui::EndChild();
        f.end_area();
    }
    void frames(HeadlessContext& ui, int count = 2) {
        for (int i = 0; i < count; ++i) ui.frame([&](Frame& f) { draw(f); });
    }
};

Field focused_field(HeadlessContext& ui, const char* text) {
    Field field;
    std::snprintf(field.buffer, sizeof field.buffer, "%s", text);
    ui.frame([&](Frame& f) { field.draw(f, true); });
    field.frames(ui);
    return field;
}

TEST(TextField, SelectsARangeOfCharactersThatTypingReplaces) {
    HeadlessContext ui;
    // "é" is one character of two bytes: ranges count characters.
    Field field = focused_field(ui, "cd é/{dir}");
    std::optional<TextFieldCursor> all = text_field_cursor(field.id);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->selection_end - all->selection_start, 10u) << "focusing selects everything";

    ASSERT_TRUE(select_text_field_range(field.id, 5, 10));
    std::optional<TextFieldCursor> placeholder = text_field_cursor(field.id);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->selection_start, 5u);
    EXPECT_EQ(placeholder->selection_end, 10u);
    EXPECT_EQ(placeholder->cursor, 10u);
    field.frames(ui);
    ui.type_text("src");
    field.frames(ui);
    EXPECT_STREQ(field.buffer, "cd é/src");

    EXPECT_TRUE(select_text_field_range(field.id, 50, 99)) << "cut to the end";
    EXPECT_EQ(text_field_cursor(field.id)->cursor, 8u);
}

TEST(TextField, ReplacedTextKeepsTheCaretAtItsEnd) {
    HeadlessContext ui;
    Field field = focused_field(ui, "git st");
    ASSERT_TRUE(replace_text_field_text(field.id, "git status"));
    field.frames(ui);
    EXPECT_STREQ(field.buffer, "git status");
    EXPECT_EQ(text_field_cursor(field.id)->cursor, 10u);
    EXPECT_FALSE(text_field_cursor(field.id)->has_selection());
    ui.type_text(" -s");
    field.frames(ui);
    EXPECT_STREQ(field.buffer, "git status -s");
    EXPECT_FALSE(replace_text_field_text(field.id, std::string(sizeof field.buffer, 'x'))) << "longer than the field";
    field.frames(ui);
    EXPECT_STREQ(field.buffer, "git status -s");
}

TEST(TextField, AFieldWithoutFocusIsLeftAlone) {
    HeadlessContext ui;
    Field field;
    field.frames(ui);
    EXPECT_FALSE(text_field_cursor(field.id));
    EXPECT_FALSE(select_text_field_range(field.id, 0, 1));
    EXPECT_FALSE(replace_text_field_text(field.id, "x"));
}

// Ctrl+A typed fast, as a quick hand or xdotool gives it: Ctrl goes down in
// one frame, then A goes down, Ctrl up and A up before the next. The toolkit
// took Ctrl's release in A's frame, so the field saw a plain A and kept its
// caret where it was.
TEST(TextField, CtrlAWhoseCtrlIsLetGoFirstStillSelectsAll) {
    HeadlessContext ui;
    Field field = focused_field(ui, "6");
    ASSERT_TRUE(select_text_field_range(field.id, 1, 1));
    field.frames(ui);
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
    field.frames(ui, 1);
    io.AddKeyEvent(ImGuiKey_A, true);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, false);
    io.AddKeyEvent(ImGuiKey_A, false);
    field.frames(ui, 4);
    EXPECT_FALSE(io.KeyCtrl) << "Ctrl's release was lost";
    std::optional<TextFieldCursor> cursor = text_field_cursor(field.id);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->selection_end - cursor->selection_start, 1u) << "Ctrl+A did not select the text";
    ui.type_text("12");
    field.frames(ui);
    EXPECT_STREQ(field.buffer, "12");
}

// A field that held a secret: the toolkit's own copies (the text, the text
// it started from, the undo steps) are zeros afterwards.
TEST(TextField, AWipeLeavesNothingOfTheTextInTheToolkit) {
    HeadlessContext ui;
    Field field = focused_field(ui, "hunter2");
    ui.type_text("xyzzy");
    field.frames(ui);
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    ASSERT_EQ(state.ID, field.id);
    const auto holds = [](const auto& vector, auto value) {
        for (int i = 0; i < vector.Capacity; ++i)
            if (vector.Data[i] == value) return true;
        return false;
    };
    ASSERT_TRUE(holds(state.TextW, ImWchar('x')));
    wipe_text_field_state();
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the field kept the keyboard";
    EXPECT_FALSE(holds(state.TextW, ImWchar('x')) || holds(state.TextW, ImWchar('h')));
    EXPECT_FALSE(holds(state.InitialTextA, 'h'));
    EXPECT_FALSE(holds(state.TextA, 'x'));
    const auto* undo = reinterpret_cast<const unsigned char*>(&state.Stb);
    EXPECT_TRUE(std::all_of(undo, undo + sizeof state.Stb, [](unsigned char b) { return b == 0; }));
}

// The toolkit frees a field's buffers as the text outgrows them; every
// context the program makes gives its memory back wiped.
TEST(TextField, TheToolkitsFreedBuffersAreWiped) {
    HeadlessContext ui;
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* user = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &free, &user);
    EXPECT_EQ(free, &wipe_and_free);
}

} // namespace
} // namespace qov::ui
