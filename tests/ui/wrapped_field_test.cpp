// tests/ui/wrapped_field_test.cpp
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/src/headless.hpp"
#include "ui/src/text_field.hpp"
#include "ui/src/wrapped_field.hpp"

namespace qov::ui {
namespace {

// Checks how text wraps into rows, first as a plain computation and then in a live field. The
// early tests pass UTF-8 through wrap_rows and compare the rows it gives. The later ones drive a
// Box, which draws the real field in a headless context: input goes in, frames are drawn to take
// it up, and then the text, the caret and the last result are read. Those are as fresh as the last
// frame drawn, so frames have to run between input and check.
std::vector<ImWchar> chars_of(const std::string& utf8) {
    // A character takes at least one byte of UTF-8, so the byte count plus one for the terminator
    // is room enough. The resize then drops the terminator and whatever went unused.
    std::vector<ImWchar> out(utf8.size() + 1);
    out.resize(static_cast<std::size_t>(
        ImTextStrFromUtf8(out.data(), static_cast<int>(out.size()), utf8.data(), utf8.data() + utf8.size())));
    return out;
}

// Rows as the text they hold, soft ones marked with "~".
std::vector<std::string> rows_of(const std::string& utf8, float width) {
    const std::vector<ImWchar> text = chars_of(utf8);
    // One point a character, two for a wide one.
    const CharAdvance advance = [](ImWchar c) { return c >= 0x2E80 ? 2.0f : 1.0f; };
    std::vector<std::string> out;
    for (const WrappedRow& row : wrap_rows(text, width, advance)) {
        // Four bytes is the longest UTF-8 form of a character, and the one more is for the
        // terminator that ImTextStrToUtf8 writes. The count it returns leaves the terminator out.
        std::string s(static_cast<std::size_t>(row.count) * 4 + 1, '\0');
        const int n = ImTextStrToUtf8(s.data(), static_cast<int>(s.size()), text.data() + row.start,
                                      text.data() + row.end());
        s.resize(static_cast<std::size_t>(n));
        out.push_back(s + (row.soft ? "~" : ""));
    }
    return out;
}

TEST(WrapRows, BreaksAtBlanksThenInsideWordsTooLongForARow) {
    struct Case { const char* name; std::string text; float width; std::vector<std::string> rows; };
    // A blank stays on the row it ends, even past the width: at width 8 "one two " fills the row
    // exactly, while at width 4 "abcd    " hangs over by four. A row ended by a line break keeps
    // the break and is not soft. Wide characters count two, so width 6 takes three of them.
    const Case cases[] = {
        {"empty text is one row", "", 10, {""}},
        {"fits", "one two", 10, {"one two"}},
        {"wraps after the blank", "one two three", 8, {"one two ~", "three"}},
        {"blanks hang past the edge", "abcd    ef", 4, {"abcd    ~", "ef"}},
        {"a word wider than the row is cut", "abcdefghij", 4, {"abcd~", "efgh~", "ij"}},
        {"line breaks end rows", "ab\ncd", 10, {"ab\n", "cd"}},
        {"a final line break leaves an empty row", "ab\n", 10, {"ab\n", ""}},
        {"wide characters break anywhere", "日本語のテキスト", 6, {"日本語~", "のテキ~", "スト"}},
        {"one character a row at least", "abc", 0, {"a~", "b~", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows_of(c.text, c.width), c.rows);
    }
}

TEST(WrapRows, TheEndOfASoftRowIsTheNextRowsStart) {
    const std::vector<ImWchar> text = chars_of("one two three");
    const std::vector<WrappedRow> rows = wrap_rows(text, 8, [](ImWchar) { return 1.0f; });
    // The rows cover 0 to 8 and 8 to 13. Index 7 is the blank ending the first row, index 8
    // belongs to the second alone, and 13, one past the last character, still has a row so that a
    // caret at the text's end can be placed.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(row_of_index(rows, 7), 0u);
    EXPECT_EQ(row_of_index(rows, 8), 1u);
    EXPECT_EQ(row_of_index(rows, 13), 1u);
}

// A focused field 200 points wide in a headless window.
struct Box {
    HeadlessContext ui;
    std::string text;
    WrappedFieldResult last;
    ImGuiID id = 0;
    static constexpr ImVec2 kAt{20, 20}, kSize{200, 120};

    void draw(Frame& f, bool focus = false) {
        f.begin_area(area("host").at(ImVec2(0, 0)).sized(ImVec2(400, 300)));
        ImGui::SetCursorScreenPos(kAt);
        // The id depends on ImGui's id stack, so it is taken inside the area and from the same
        // label the spec passes. The caret queries below look the field up by it.
        id = ImGui::GetID("##wrapped");
        if (focus) f.focus_next_field();
        const WrappedFieldSpec spec{"##wrapped", kSize, ImVec2(0, 4), f.font(FontFamily::Monospace, 14), 14,
                                    IM_COL32_WHITE, IM_COL32(0, 0, 255, 255)};
        last = wrapped_text_field(f, spec, text);
        f.end_area();
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) ui.frame([&](Frame& f) { draw(f); });
    }
    // Focus is asked for in the first frame alone; the field has to hold it through the later
    // ones, or typed text would go nowhere.
    Box() {
        ui.frame([&](Frame& f) { draw(f, true); });
        frames(3);
    }
    void type(const std::string& s) {
        ui.type_text(s);
        frames();
    }
    void press(Modifiers m, ImGuiKey k) {
        ui.press_key(m, k, [&](Frame& f) { draw(f); });
    }
    std::size_t caret() { return text_field_cursor(id).value_or(TextFieldCursor{}).cursor; }
    // Draws a frame of its own, since the question is put inside a frame after the field is drawn.
    // A call therefore also moves the context on by one frame.
    bool on_first_row() {
        bool first = false;
        ui.frame([&](Frame& f) {
            draw(f);
            first = wrapped_field_caret_on_first_row(f, id);
        });
        return first;
    }
    // Matches the font size given in the spec; the height and click checks count rows with it.
    float row_height() { return 14; }
};

TEST(WrappedField, ALongLineWrapsAndGrowsInsteadOfScrollingSideways) {
    Box box;
    const std::string typed = "please refactor the parser so that every token keeps its source span";
    box.type(typed);
    EXPECT_EQ(box.text, typed) << "nothing typed is lost, doubled or given a line break";
    // 68 characters in 200 points have to take at least three rows, 42 points.
    EXPECT_GE(box.last.text_height, 3 * box.row_height()) << "the line is laid out as several rows";
    EXPECT_LE(box.last.text_end.x, Box::kAt.x + Box::kSize.x) << "the text's end stays inside the field";
    EXPECT_FALSE(box.on_first_row());
}

TEST(WrappedField, UpDownHomeAndEndMoveOverWrappedRows) {
    Box box;
    box.type("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
    // Typing leaves the caret after the last character, so this is also the end of the last
    // wrapped row, where End must return to.
    const std::size_t end = box.caret();
    box.press(kNoModifiers, ImGuiKey_Home);
    const std::size_t last_row_start = box.caret();
    EXPECT_GT(last_row_start, 0u) << "Home goes to the start of the wrapped row, not of the text";
    EXPECT_LT(last_row_start, end);
    box.press(kNoModifiers, ImGuiKey_End);
    EXPECT_EQ(box.caret(), end);
    box.press(kNoModifiers, ImGuiKey_UpArrow);
    const std::size_t up = box.caret();
    EXPECT_LT(up, last_row_start) << "Up moves to the row above within the same line";
    EXPECT_GT(up, 0u);
    // Counts the Up already pressed. The loop adds the rest and gives up at ten, so a caret that
    // never reaches the first row fails the test rather than hanging it.
    int presses = 1;
    while (!box.on_first_row() && presses < 10) box.press(kNoModifiers, ImGuiKey_UpArrow), ++presses;
    EXPECT_TRUE(box.on_first_row());
    // More than one Up means at least three rows, so the caret has crossed a row that is neither
    // first nor last.
    EXPECT_GT(presses, 1);
    for (int i = 0; i < presses; ++i) box.press(kNoModifiers, ImGuiKey_DownArrow);
    EXPECT_GE(box.caret(), last_row_start) << "Down comes back to the last row";
    box.type("!");
    EXPECT_EQ(box.text.find('!'), box.caret() - 1) << "typing goes in at the caret";
}

TEST(WrappedField, AClickPlacesTheCaretOnTheRowClicked) {
    Box box;
    box.type("first second third fourth fifth sixth seventh");
    ASSERT_GE(box.last.text_height, 2 * box.row_height());
    // With the field at y 20 and the spec's 4 points above the text, one and a half rows of 14
    // give y 45, the middle of the second row (38 to 52). One point in from the left lands before
    // that row's first character.
    box.ui.click(ImVec2(Box::kAt.x + 1, Box::kAt.y + 4 + box.row_height() * 1.5f), [&](Frame& f) { box.draw(f); });
    const std::size_t second_row_start = box.caret();
    EXPECT_GT(second_row_start, 0u);
    EXPECT_EQ(box.text[second_row_start - 1], ' ') << "the second row starts after the blank the first wrapped at";
}

TEST(WrappedField, KeysBreakLinesAndPasteKeepsTheTextExactly) {
    Box box;
    // No frame of the field is drawn between these inputs, so text and key have to be taken in the
    // order they came; otherwise the break could land before "ab" or after "cd".
    box.ui.type_text("ab");
    box.ui.key(kShift, ImGuiKey_Enter, ui::Press::Down);
    box.ui.key(kShift, ImGuiKey_Enter, ui::Press::Up);
    box.ui.type_text("cd");
    box.frames(4);
    EXPECT_EQ(box.text, "ab\ncd") << "a line break goes where it was typed";

    // The carriage return of the CR LF pair and the control character 0x01 are to be dropped; the
    // characters outside ASCII and the break itself stay.
    box.ui.set_clipboard("日本語 🙂\r\nnext\x01 line");
    box.press(kCtrl, ImGuiKey_V);
    box.frames();
    EXPECT_EQ(box.text, "ab\ncd日本語 🙂\nnext line") << "pasted text keeps its characters and line breaks";
    // The caret stands at the end of the paste, so Shift+Home selects back to the row's start,
    // just after the line break. The clipboard held the whole raw paste until now, so reading
    // "next line" shows that the copy took place.
    box.press(kShift, ImGuiKey_Home);
    box.press(kCtrl, ImGuiKey_C);
    box.frames();
    EXPECT_EQ(box.ui.clipboard(), "next line");
    // A single undo has to remove the whole paste and leave what was typed before it.
    box.press(kCtrl, ImGuiKey_Z);
    box.frames();
    EXPECT_EQ(box.text, "ab\ncd") << "undo takes the paste back";
}

} // namespace
} // namespace qov::ui
