// tests/app/review/view/review_view_test.cpp
// The review page in the whole window: opened with its key over a real
// repository, driven with the pointer and keys.
#include "app/src/review/view/review_view.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/src/app/frame/title_bar.hpp"
#include "app/src/review/language_support.hpp"
#include "app/src/project/project_languages.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;
using qov::test::git;
using test::Window;

class ReviewWindow : public ::qov::test::TempDirTest {
protected:
    void SetUp() override {
        repo = ::qov::test::make_repo(temp / "proj");
        temp.write("proj/a.txt", "one\ntwo\nthree\n");
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", "a"});
        git(repo, {"config", "user.name", "t"});
        git(repo, {"config", "user.email", "t@example.invalid"});
        temp.write("proj/a.txt", "one\n2\nthree\n");
        w.app.tab_settings.use_vertical_tabs = false;
        w.pane().cwd = repo;
    }
    // 1000 points wide: the review column takes the right 720.
    ui::Rect page_rect() const { return ui::Rect{ImVec2(280, kTitleBarHeight), ImVec2(1000, 680)}; }
    ReviewHeaderLayout header() { return review_header_layout(page_rect(), *w.app.ws.review); }
    static ImVec2 centre(const ui::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }
    // The centre of the n-th diff line of the first card.
    ImVec2 line_centre(int n) const { return ImVec2(600, kTitleBarHeight + 81 + 10 + 35 + 23.0f * n + 11); }
    ImVec2 marker(int n) const { return ImVec2(1000 - 12 - 13, line_centre(n).y); }
    void open_page() {
        w.press(ui::kCtrlShift, ImGuiKey_Equal);
        // The repository root is found on a worker.
        ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review.has_value(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->loading; }, std::chrono::seconds(30)));
        // The card list's scroll area takes the pointer once it has been drawn.
        w.frames(2);
    }
    fs::path repo;
    Window w;
};

TEST_F(ReviewWindow, CommentsGoToTheFocusedPane) {
    open_page();
    ASSERT_EQ(w.app.ws.review->files.size(), 1u);
    const review::DiffHunk& hunk = w.app.ws.review->files[0].hunks[0];
    ASSERT_EQ(hunk.lines[1].kind, review::DiffLineKind::Removed);
    ASSERT_EQ(hunk.lines[1].text, "two");

    w.ui.mouse_move(line_centre(1));
    w.frame();
    w.click(marker(1));
    ASSERT_TRUE(w.app.ws.review->comment_target);
    EXPECT_EQ(w.app.ws.review->comment_target->line_text, "two");
    w.type_per_frame("spell it");
    EXPECT_EQ(w.app.ws.review->comment_text, "spell it");
    // Escape closes the box; reopening it starts empty.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.ws.review->comment_target);
    w.click(marker(1));
    ASSERT_TRUE(w.app.ws.review->comment_target);
    EXPECT_TRUE(w.app.ws.review->comment_text.empty());
    w.type_per_frame("spell it");
    const ui::Rect box = w.area("rev_comment_box");
    // "Add comment" ends at the box's right margin, 22 high above its bottom margin.
    w.click(ImVec2(box.max.x - 8 - 48, box.max.y - 8 - 11));
    ASSERT_EQ(w.app.ws.review->comments.size(), 1u) << "Add comment was not hit";

    // Send to Agent, in the comments bar above the language bar.
    w.click(ImVec2(1000 - 12 - 55, 680 - 30 - 18));
    EXPECT_TRUE(w.app.ws.review->comments.empty());
    EXPECT_EQ(w.pane().prompt,
              "Please address the following code review comments. Run `git diff` to see the full context.\n\n"
              "- a.txt:2 \xE2\x80\x94 spell it\n    > two\n");
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// From the card's open button to a saved edit: the editor completes a word,
// Ctrl+S writes the file, and unsaved edits are never dropped silently.
TEST_F(ReviewWindow, TheEditorCompletesSavesAndGuardsEdits) {
    open_page();
    w.click(ImVec2(1000 - 12 - 20, kTitleBarHeight + 107));  // the card's open button
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
    review::OpenFile& file = *w.app.ws.review->editor;
    EXPECT_EQ(file.rel_path, "a.txt");
    EXPECT_EQ(file.text, "one\n2\nthree\n");

    w.click(ImVec2(700, kTitleBarHeight + 34 + 35 + 8));  // into the code
    w.press(ui::kCtrl, ImGuiKey_End);
    w.type_per_frame("th");
    ASSERT_EQ(file.completions, std::vector<std::string>{"three"});
    w.press(ui::kNoModifiers, ImGuiKey_Tab);
    w.frames(2);
    EXPECT_EQ(file.text, "one\n2\nthree\nthree");
    EXPECT_TRUE(file.completions.empty());

    // Another file while this one is modified: it stays, and says why.
    temp.write("proj/other.txt", "other\n");
    review::open_review_file(*w.app.ws.review, repo / "other.txt", 1);
    w.frames(2);
    EXPECT_EQ(w.app.ws.review->notice, "Save (Ctrl+S) or close this file first");
    EXPECT_EQ(w.app.ws.review->editor->rel_path, "a.txt");

    w.press(ui::kCtrlShift, ImGuiKey_S);
    w.frames(3);
    EXPECT_TRUE(review::is_modified(file)) << "Ctrl+Shift+S is not the save shortcut";
    w.press(ui::kCtrl, ImGuiKey_S);
    ASSERT_TRUE(w.frames_until([&] { return !review::is_modified(file); }));
    EXPECT_EQ(file_text(repo / "a.txt"), "one\n2\nthree\nthree");

    // Closing a modified buffer takes a second click. Opened from its card,
    // the editor has the whole area.
    w.type_per_frame("x");
    const ImVec2 close(22, kTitleBarHeight + 34 + 17);
    w.click(close);
    ASSERT_TRUE(w.app.ws.review->editor);
    EXPECT_TRUE(w.app.ws.review->editor->close_armed);
    w.click(close);
    EXPECT_FALSE(w.app.ws.review->editor);
    EXPECT_EQ(file_text(repo / "a.txt"), "one\n2\nthree\nthree");
}

TEST_F(ReviewWindow, TheEditorsFileDraggedOutOpensATerminalTab) {
    open_page();
    // As from the tools panel: the panes stay beside the page.
    review::open_review_file(*w.app.ws.review, repo / "a.txt", 1);
    w.app.ws.review->editor_only = false;
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
    const std::size_t tabs = w.app.ws.tabs.size();
    w.drag(ImVec2(280 + 120, kTitleBarHeight + 34 + 17), ImVec2(120, 300));
    w.frame();
    ASSERT_EQ(w.app.ws.tabs.size(), tabs + 1);
    EXPECT_EQ(w.app.ws.tabs.back().title, "a.txt");
    EXPECT_FALSE(w.app.ws.review->dragged_path);
}

TEST_F(ReviewWindow, CommitAndDiscardFromTheHeader) {
    open_page();
    // The card's header collapses it; the pointer comes to rest on it first.
    const ImVec2 band(400, kTitleBarHeight + 81 + 10 + 16);
    w.ui.mouse_move(band);
    w.frames(2);
    w.click(band);
    EXPECT_TRUE(w.app.ws.review->collapsed.contains("a.txt"));

    w.click(centre(header().commit));
    ASSERT_TRUE(w.app.ws.review->commit_box_open);
    w.frame();  // the field takes the keys from the next frame on
    w.type_per_frame("tidy");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->files.empty() && !w.app.ws.review->loading; },
                               std::chrono::seconds(30)));
    EXPECT_FALSE(w.app.ws.review->commit_box_open);
    EXPECT_EQ(git(repo, {"log", "-1", "--format=%s"}), "tidy\n");

    temp.write("proj/a.txt", "changed\n");
    w.click(centre(header().refresh));
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->files.empty(); }, std::chrono::seconds(30)));
    // Arm, a click elsewhere disarms, then two clicks in a row discard.
    w.click(centre(header().discard_all));
    EXPECT_TRUE(w.app.ws.review->discard_armed);
    w.click(ImVec2(600, 400));
    EXPECT_FALSE(w.app.ws.review->discard_armed);
    w.click(centre(header().discard_all));
    w.click(centre(header().discard_all));
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->files.empty() && !w.app.ws.review->loading; },
                               std::chrono::seconds(30)));
    EXPECT_EQ(::qov::test::read_file(repo / "a.txt"), "one\n2\nthree\n");

    w.click(centre(header().close));
    EXPECT_FALSE(w.app.ws.review);
}

TEST_F(ReviewWindow, PickerComparesWithABranchAndDisablesCommit) {
    git(repo, {"branch", "older"});
    open_page();
    w.click(centre(header().base));
    ASSERT_TRUE(w.app.ws.review->picker_open);
    w.frame();
    w.type_per_frame("old");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_FALSE(w.app.ws.review->picker_open);
    EXPECT_EQ(w.app.ws.review->base, "older");
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->loading; }, std::chrono::seconds(30)));
    // HEAD has nothing over the branch, so the working tree is compared with it.
    ASSERT_EQ(w.app.ws.review->files.size(), 1u);
    w.click(centre(header().commit));
    EXPECT_FALSE(w.app.ws.review->commit_box_open) << "commits are for the uncommitted changes only";
}

TEST_F(ReviewWindow, FullWidthTakesTheWholeArea) {
    open_page();
    w.click(centre(header().full_width));
    EXPECT_TRUE(w.app.ws.review->full_width);
    w.frame();
    // Drawn over the whole area, the toggle is at the same place from the right.
    const ui::Rect whole{ImVec2(0, kTitleBarHeight), ImVec2(1000, 680)};
    w.click(centre(review_header_layout(whole, *w.app.ws.review).full_width));
    EXPECT_FALSE(w.app.ws.review->full_width);
}

// clangd switched on from the language bar: a resting pointer shows the
// server's card over a diff line, Ctrl+Click opens the definition, and the
// editor marks the error the server published.
TEST_F(ReviewWindow, ClangdHoversJumpsAndMarksErrors) {
    if (!review::find_login_program("clangd")) GTEST_SKIP() << "clangd is not installed";
    temp.write("proj/a.cpp", "// Adds two numbers.\nint add(int a, int b) { return a + b; }\nint main() {\n    return 0;\n}\n");
    std::ofstream(repo / "compile_commands.json")
        << "[{\"directory\": \"" << repo.string() << "\", \"file\": \"a.cpp\", \"command\": \"c++ -c a.cpp\"}]\n";
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "c"});
    temp.write("proj/a.cpp", "// Adds two numbers.\nint add(int a, int b) { return a + b; }\nint main() {\n    return add(1, 2);\n}\n");
    std::filesystem::remove(repo / "a.txt");
    git(repo, {"checkout", "--", "a.txt"});
    open_page();
    ASSERT_EQ(w.app.ws.review->files.size(), 1u);
    platform::ManualClock clock;
    w.app.ws.review->clock = &clock;

    // The language bar's button, 12 from the right of the bottom bar.
    w.click(ImVec2(1000 - 12 - 20, 680 - 15));
    ASSERT_TRUE(w.app.ws.review->lsp) << w.app.ws.review->lsp_error.value_or("");
    ASSERT_TRUE(w.frames_until([&] { return lsp::lsp_state(*w.app.ws.review->lsp) == lsp::ServerState::Ready; }));

    // The added line of the card ("    return add(1, 2);"): walk the pointer along it
    // until it rests on "add".
    const review::DiffLine& use = w.app.ws.review->files[0].hunks[0].lines[4];
    ASSERT_EQ(use.text, "    return add(1, 2);");
    const float y = line_centre(4).y;
    float x = 353;
    for (; x < 700; x += 2) {
        w.ui.mouse_move(ImVec2(x, y));
        w.frame();
        if (w.app.ws.review->current_hover && w.app.ws.review->current_hover->key == "a.cpp:3:add") break;
    }
    ASSERT_LT(x, 700);
    clock.advance(std::chrono::milliseconds(301));
    ASSERT_TRUE(w.frames_until([&] {
        clock.advance(std::chrono::milliseconds(50));
        return w.app.ws.review->hover_cache.contains("a.cpp:3:add");
    }, std::chrono::seconds(60)));
    w.frame();
    const ui::Rect card = w.area("rev_hover_card");
    EXPECT_GT(card.width(), 0);
    EXPECT_LE(card.max.y, y) << "the card sits above the line";
    EXPECT_NE(w.app.ws.review->hover_cache["a.cpp:3:add"]->text.find("Adds two numbers."), std::string::npos);

    w.ui.key(ui::kCtrl, ImGuiKey_LeftCtrl, true);
    w.click(ImVec2(x, y));
    w.ui.key(ui::kCtrl, ImGuiKey_LeftCtrl, false);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(w.app.ws.review->editor->rel_path, "a.cpp");

    // In the editor too: resting on "add" of line 2, an occurrence of its own.
    bool on_word = false;
    for (float ey = kTitleBarHeight + 34 + 35 + 4 + 16; ey < kTitleBarHeight + 34 + 35 + 4 + 32 && !on_word; ey += 3)
        for (float ex = 40; ex < 200 && !on_word; ex += 3) {
            w.ui.mouse_move(ImVec2(ex, ey));
            w.frame();
            on_word = w.app.ws.review->current_hover && w.app.ws.review->current_hover->key == "a.cpp:1:add";
        }
    ASSERT_TRUE(on_word);
    clock.advance(std::chrono::milliseconds(301));
    ASSERT_TRUE(w.frames_until([&] {
        clock.advance(std::chrono::milliseconds(50));
        return w.app.ws.review->hover_cache.contains("a.cpp:1:add");
    }, std::chrono::seconds(60)));
    w.frame();
    EXPECT_GT(w.area("rev_hover_card").width(), 0);

    // An error typed into the editor comes back from clangd after the debounce.
    w.click(ImVec2(700, kTitleBarHeight + 34 + 35 + 8));
    w.press(ui::kCtrl, ImGuiKey_End);
    w.type_per_frame("int bad = \"x\";");
    clock.advance(std::chrono::milliseconds(251));
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->editor->errors.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(w.app.ws.review->editor->errors[0].first, 6u);
}

} // namespace
} // namespace qov::app
