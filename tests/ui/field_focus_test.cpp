// tests/ui/field_focus_test.cpp
#include <gtest/gtest.h>

#include <string>

#include "ui/src/headless.hpp"
#include "ui/src/ui.hpp"

namespace qov::ui {
namespace {

// Two fields, each nested `depth` child regions deep in one area; `focus`
// names the field asked to take the focus this frame (-1: none).
struct TwoFields {
    int depth = 0;
    char first[32] = "", second[32] = "";

    void draw(Frame& f, int focus) {
        f.begin_area(area("host").at(ImVec2(10, 10)).sized(ImVec2(400, 400)));
        field(f, "first", first, depth, focus == 0);
        field(f, "second", second, depth, focus == 1);
        f.end_area();
    }

    static void field(Frame& f, const char* name, char* buffer, int depth, bool focus) {
        for (int i = 0; i < depth; ++i) ImGui::BeginChild((std::string(name) + std::to_string(i)).c_str(), ImVec2(380, 150));
        if (focus) f.focus_next_field();
        ImGui::InputText((std::string("##") + name).c_str(), buffer, 32);
        for (int i = 0; i < depth; ++i) ImGui::EndChild();
    }
};

void type_into(HeadlessContext& ui, TwoFields& fields, int focus, const char* text) {
    ui.frame([&](Frame& f) { fields.draw(f, focus); });
    for (int i = 0; i < 2; ++i) ui.frame([&](Frame& f) { fields.draw(f, -1); });
    ui.type_text(text);
    for (int i = 0; i < 2; ++i) ui.frame([&](Frame& f) { fields.draw(f, -1); });
}

TEST(FieldFocus, FieldTakesFocusOnRequestAtAnyDepth) {
    struct Case { const char* name; int depth; };
    const Case kCases[] = {
        {"field directly in an area", 0},
        {"field in a child region", 1},
        {"field two child regions deep", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeadlessContext ui;
        TwoFields fields;
        fields.depth = c.depth;
        type_into(ui, fields, 1, "ls");
        EXPECT_STREQ(fields.second, "ls");
        // The focus moves on to the other field and back again; a focused
        // field selects what it holds, so the typing replaces it.
        type_into(ui, fields, 0, "err");
        type_into(ui, fields, 1, "pwd");
        EXPECT_STREQ(fields.first, "err");
        EXPECT_STREQ(fields.second, "pwd");
    }
}

} // namespace
} // namespace qov::ui
