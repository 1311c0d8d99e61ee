// tests/ui/text_field_test.cpp
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

} // namespace
} // namespace qov::ui
