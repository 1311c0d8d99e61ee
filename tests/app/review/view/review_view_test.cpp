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
#include "imgui_internal.h"
#include "tests/app/repos/git_fixture.hpp"
#include "ui/src/text_field.hpp"

namespace qov::review::view {
namespace {
namespace fs = std::filesystem;
using qov::test::git;
using app::test::Window;

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path kScriptServer = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "support/lsp_script_server.py";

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
    ui::Rect page_rect() const { return ui::Rect{ImVec2(280, app::kTitleBarHeight), ImVec2(1000, 680)}; }
    ReviewHeaderLayout header() { return review_header_layout(page_rect(), *w.app.ws.review); }
    static ImVec2 centre(const ui::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }
    // The centre of the n-th diff line of the first card.
    ImVec2 line_centre(int n) const { return ImVec2(600, app::kTitleBarHeight + 81 + 10 + 35 + 23.0f * n + 11); }
    ImVec2 marker(int n) const { return ImVec2(1000 - 12 - 13, line_centre(n).y); }
    // Moves the pointer along a row of the editor's code until it rests on
    // the occurrence `key` (path:row:word): where that is, or nothing.
    std::optional<ImVec2> rest_on_editor_word(int row, const std::string& key) {
        const float top = app::kTitleBarHeight + 34 + 35 + 4;
        for (float y = top + 15.0f * static_cast<float>(row); y < top + 19.0f * static_cast<float>(row + 1); y += 3)
            for (float x = 40; x < 400; x += 3) {
                w.ui.mouse_move(ImVec2(x, y));
                w.frame();
                if (w.app.ws.review->current_hover && w.app.ws.review->current_hover->key == key) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    void ctrl_click(ImVec2 at) {
        w.ui.key(ui::kCtrl, ImGuiKey_LeftCtrl, ui::Press::Down);
        w.click(at);
        w.ui.key(ui::kCtrl, ImGuiKey_LeftCtrl, ui::Press::Up);
    }
    // The caret of the field that has the keyboard, as a 1-based line of the
    // open file.
    std::optional<std::size_t> caret_line() {
        const std::optional<ui::TextFieldCursor> cursor = ui::text_field_cursor(ImGui::GetActiveID());
        if (!cursor) return std::nullopt;
        const std::string& text = w.app.ws.review->editor->text;
        const std::size_t byte = review::char_to_byte_offset(text, cursor->cursor);
        return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n')) + 1;
    }
    // main.cpp calls greet, declared in util.h and defined in util.cpp.
    void write_greet_project() {
        temp.write("proj/util.h", "int greet();\n");
        temp.write("proj/util.cpp", "#include \"util.h\"\n// Says hello.\nint greet() { return 1; }\n");
        temp.write("proj/main.cpp", "#include \"util.h\"\nint main() {\n    return greet();\n}\n");
        std::ofstream(repo / "compile_commands.json")
            << "[{\"directory\": \"" << repo.string() << "\", \"file\": \"main.cpp\", \"command\": \"c++ -c main.cpp\"},\n"
            << " {\"directory\": \"" << repo.string() << "\", \"file\": \"util.cpp\", \"command\": \"c++ -c util.cpp\"}]\n";
        git(repo, {"checkout", "--", "a.txt"});
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", "greet"});
        temp.write("proj/main.cpp", "#include \"util.h\"\nint main() {\n    return greet();\n}\n// calls greet\n");
    }
    // From the card of main.cpp, Ctrl+Click on greet in the editor: the
    // editor then holds the target file's own text, the caret on the line
    // that names greet, and Ctrl+S writes no byte of either file.
    void jump_from_main_and_save() {
        const std::string main_before = file_text(repo / "main.cpp");
        w.click(ImVec2(1000 - 12 - 20, app::kTitleBarHeight + 107));  // the card's open button
        ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
        ASSERT_EQ(w.app.ws.review->editor->rel_path, "main.cpp");
        const std::optional<ImVec2> greet = rest_on_editor_word(2, "main.cpp:2:greet");
        ASSERT_TRUE(greet);
        ctrl_click(*greet);
        ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor->rel_path != "main.cpp"; }, std::chrono::seconds(60)));
        w.frames(3);
        const review::OpenFile& file = *w.app.ws.review->editor;
        const std::string target_before = file_text(file.path);
        EXPECT_EQ(file.text, target_before) << file.rel_path;
        EXPECT_FALSE(review::is_modified(file));
        EXPECT_TRUE(file.completions.empty());
        const auto named = static_cast<std::ptrdiff_t>(target_before.find("int greet"));
        EXPECT_EQ(caret_line(), 1 + std::count(target_before.begin(), target_before.begin() + named, '\n')) << file.rel_path;

        w.press(ui::kCtrl, ImGuiKey_S);
        ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->editor->save_rx; }));
        EXPECT_EQ(file_text(repo / "main.cpp"), main_before);
        EXPECT_EQ(file_text(file.path), target_before);
    }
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

// From the card's open button to a saved edit: the editor completes a word,
// Ctrl+S writes the file, and unsaved edits are never dropped silently.
TEST_F(ReviewWindow, TheEditorCompletesSavesAndGuardsEdits) {
    open_page();
    w.click(ImVec2(1000 - 12 - 20, app::kTitleBarHeight + 107));  // the card's open button
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
    review::OpenFile& file = *w.app.ws.review->editor;
    EXPECT_EQ(file.rel_path, "a.txt");
    EXPECT_EQ(file.text, "one\n2\nthree\n");

    w.click(ImVec2(700, app::kTitleBarHeight + 34 + 35 + 8));  // into the code
    w.press(ui::kCtrl, ImGuiKey_End);
    w.type_per_frame("th");
    ASSERT_EQ(file.completions, std::vector<std::string>{"three"});
    w.frames(1);
    const ui::Rect popup = w.area("rev_completions");
    EXPECT_FLOAT_EQ(popup.max.x - popup.min.x, 220);
    EXPECT_FLOAT_EQ(popup.max.y - popup.min.y, 4 + 22 + 4) << "one 22-px row between 4-px gaps";
    w.press(ui::kNoModifiers, ImGuiKey_Tab);
    w.frames(2);
    EXPECT_EQ(file.text, "one\n2\nthree\nthree");
    EXPECT_TRUE(file.completions.empty());
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_EQ(file.text, "one\n2\nthree\nthree") << "Escape keeps the edits";

    // Another file while this one is modified: it stays, and says why.
    temp.write("proj/other.txt", "other\n");
    review::open_review_file(*w.app.ws.review, repo / "other.txt", 1);
    w.frames(2);
    EXPECT_EQ(w.app.ws.review->notice, "Unsaved edits \xE2\x80\x94 Ctrl+S to save, or open other.txt again to drop them");
    EXPECT_EQ(w.app.ws.review->editor->rel_path, "a.txt");

    w.press(ui::kCtrlShift, ImGuiKey_S);
    w.frames(3);
    EXPECT_TRUE(review::is_modified(file)) << "Ctrl+Shift+S is not the save shortcut";
    w.press(ui::kCtrl, ImGuiKey_S);
    ASSERT_TRUE(w.frames_until([&] { return !review::is_modified(file); }));
    EXPECT_EQ(file_text(repo / "a.txt"), "one\n2\nthree\nthree");
    EXPECT_FALSE(w.app.ws.review->notice) << "saved, nothing is left to drop";

    // Closing a modified buffer takes a second click. Opened from its card,
    // the editor has the whole area.
    w.type_per_frame("x");
    const ImVec2 close(22, app::kTitleBarHeight + 34 + 17);
    w.click(close);
    ASSERT_TRUE(w.app.ws.review->editor);
    EXPECT_TRUE(w.app.ws.review->editor->close_armed);
    w.click(close);
    EXPECT_FALSE(w.app.ws.review->editor);
    EXPECT_EQ(file_text(repo / "a.txt"), "one\n2\nthree\nthree");

    // Asked twice, another file replaces a modified buffer: the edits go,
    // never to the disk.
    review::open_review_file(*w.app.ws.review, repo / "a.txt", 1);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
    // The editor takes the keyboard for the caret at the opening line.
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->editor->caret_line; }));
    w.type_per_frame("y");
    ASSERT_TRUE(review::is_modified(*w.app.ws.review->editor));
    review::open_review_file(*w.app.ws.review, repo / "other.txt", 1);
    EXPECT_TRUE(w.app.ws.review->notice);
    review::open_review_file(*w.app.ws.review, repo / "other.txt", 1);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor->rel_path == "other.txt"; }));
    EXPECT_EQ(w.app.ws.review->editor->text, "other\n");
    EXPECT_EQ(file_text(repo / "a.txt"), "one\n2\nthree\nthree");
}

// Git takes each card's path as it is: a name that reads as a pathspec
// (all but x, x at the top, every file) restores that file alone.
TEST_F(ReviewWindow, DiscardingOneFileRestoresItAlone) {
    int n = 0;
    for (const std::string name : {":!x", ":(top)x", "*"}) {
        SCOPED_TRACE(name);
        const std::string folder = "case" + std::to_string(++n);
        const fs::path dir = ::qov::test::make_repo(temp / folder);
        const std::string files[] = {"a.txt", "b.txt", name};
        for (const std::string& file : files) temp.write(folder + "/" + file, "v1\n");
        git(dir, {"add", "-A"});
        git(dir, {"commit", "-q", "-m", "v1"});
        for (const std::string& file : files) temp.write(folder + "/" + file, "v2\n");
        w.app.ws.review.emplace(review::new_review_page(dir, review::PageRoot::Repository));
        ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->loading; }));
        review::ReviewPage& page = *w.app.ws.review;
        ASSERT_EQ(page.files.size(), 3u);
        // Collapsed cards under a closed list: card i's band starts 40 + 42 i below the summary row.
        page.list_expanded = false;
        std::size_t index = 0;
        for (std::size_t i = 0; i < page.files.size(); ++i) {
            page.collapsed.insert(page.files[i].path);
            if (page.files[i].path == name) index = i;
        }
        const ImVec2 discard(1000 - 12 - 46, app::kTitleBarHeight + 81 + 40 + 42.0f * static_cast<float>(index) + 16);
        w.ui.mouse_move(discard);
        w.frames(2);
        w.click(discard);
        ASSERT_TRUE(w.frames_until([&] { return !review::action_running(page) && !page.loading && page.files.size() == 2; }));
        EXPECT_EQ(::qov::test::read_file(dir / name), "v1\n");
        EXPECT_EQ(::qov::test::read_file(dir / "a.txt"), "v2\n") << "the others keep their edits";
        EXPECT_EQ(::qov::test::read_file(dir / "b.txt"), "v2\n");
    }
}

TEST_F(ReviewWindow, TheEditorsFileDraggedOutOpensATerminalTab) {
    open_page();
    // As from the tools panel: the panes stay beside the page.
    review::open_review_file(*w.app.ws.review, repo / "a.txt", 1);
    w.app.ws.review->editor_only = false;
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
    const std::size_t tabs = w.app.ws.tabs.size();
    w.drag(ImVec2(280 + 120, app::kTitleBarHeight + 34 + 17), ImVec2(120, 300));
    w.frame();
    ASSERT_EQ(w.app.ws.tabs.size(), tabs + 1);
    EXPECT_EQ(w.app.ws.tabs.back().title, "a.txt");
    EXPECT_FALSE(w.app.ws.review->dragged_path);
}

TEST_F(ReviewWindow, CommitAndDiscardFromTheHeader) {
    open_page();
    // The card's header collapses it; the pointer comes to rest on it first.
    const ImVec2 band(400, app::kTitleBarHeight + 81 + 10 + 16);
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
    float question = 0;
    w.ui.frame([&](ui::Frame& f) {
        app::update_frame(w.app, f, w.ctx);
        question = f.text_extent(ui::FontFamily::Proportional, 10.5f, "Discard all? \xE2\x80\x94 click to confirm").x;
    });
    EXPECT_LE(question + 12, header().discard_all.width()) << "the armed question is clipped";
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

// ↩ on an untracked file's card moves it to the desktop's trash; the notice's
// Undo puts it back.
TEST_F(ReviewWindow, AnUntrackedFileGoesToTheTrashAndUndoBringsItBack) {
    git(repo, {"checkout", "--", "a.txt"});
    temp.write("proj/new.txt", "fresh\n");
    open_page();
    ASSERT_EQ(w.app.ws.review->files.size(), 1u);
    const ImVec2 discard(1000 - 12 - 46, app::kTitleBarHeight + 81 + 10 + 16);
    w.ui.mouse_move(discard);
    w.frames(2);
    w.click(discard);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->files.empty() && !w.app.ws.review->loading; }));
    EXPECT_FALSE(fs::exists(repo / "new.txt"));
    ASSERT_TRUE(w.app.ws.review->trash_notice);
    EXPECT_EQ(w.app.ws.review->trash_notice->text, "Moved new.txt to the trash");
    ASSERT_TRUE(w.app.ws.review->trash_notice->undo) << "the home's own trash";

    w.frame();
    const ui::Rect notice = w.area("rev_trash_notice");
    ASSERT_FALSE(notice.is_empty());
    w.click(ImVec2(notice.max.x - 12 - 8, (notice.min.y + notice.max.y) / 2));  // "Undo" ends the card
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->files.size() == 1 && !w.app.ws.review->loading; }));
    EXPECT_EQ(::qov::test::read_file(repo / "new.txt"), "fresh\n");
    EXPECT_FALSE(w.app.ws.review->trash_notice);
}

// The vertices of text painted in one of `inks` inside a box of the last frame.
std::vector<ImDrawVert> vertices_in(const ui::Rect& box, std::initializer_list<ImU32> inks) {
    std::vector<ImDrawVert> found;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (box.contains(v.pos) && std::find(inks.begin(), inks.end(), v.col) != inks.end()) found.push_back(v);
    return found;
}

// The list of changed files names each file by its path from the root: the
// folder dim, then the name in bold.
TEST_F(ReviewWindow, TheChangedFilesListShowsThePathFromTheRoot) {
    temp.write("proj/src/b.txt", "b\n");
    open_page();
    ASSERT_EQ(w.app.ws.review->files.size(), 2u);
    ASSERT_EQ(w.app.ws.review->files[1].path, "src/b.txt");
    w.ui.mouse_move(ImVec2(600, 640));
    w.frames(2);
    const float top = app::kTitleBarHeight + 81 + 10 + 22 + 19;  // the second row
    const ui::Rect name_part{ImVec2(280 + 22, top), ImVec2(280 + 22 + 200, top + 19)};
    const std::vector<ImDrawVert> folder = vertices_in(name_part, {IM_COL32(95, 97, 103, 255), IM_COL32(128, 128, 128, 255)});
    const std::vector<ImDrawVert> name = vertices_in(name_part, {IM_COL32(23, 24, 27, 255), IM_COL32(225, 225, 225, 255)});
    ASSERT_FALSE(folder.empty()) << "the folder is drawn dim";
    ASSERT_FALSE(name.empty());
    const auto extent = [](const std::vector<ImDrawVert>& v) {
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const ImDrawVert& x : v) lo = std::min(lo, x.pos.x), hi = std::max(hi, x.pos.x);
        return std::pair(lo, hi);
    };
    const auto [folder_lo, folder_hi] = extent(folder);
    const auto [name_lo, name_hi] = extent(name);
    EXPECT_LT(folder_hi, name_lo + 2) << "the folder comes first";
    float bold = 0, plain = 0;
    w.ui.frame([&](ui::Frame& f) {
        bold = f.text_extent(ui::FontFamily::Bold, 11, "b.txt").x;
        plain = f.text_extent(ui::FontFamily::Proportional, 11, "src/").x;
    });
    EXPECT_NEAR(name_hi - name_lo, bold, 2.0f) << "the name in bold";
    EXPECT_NEAR(folder_hi - folder_lo, plain, 3.0f);
}

// A comment on the removed line shows its marker there only, not on the
// added line that has the same number.
TEST_F(ReviewWindow, ACommentMarksOnlyItsOwnLine) {
    open_page();
    w.ui.mouse_move(line_centre(1));
    w.frame();
    w.click(marker(1));
    ASSERT_TRUE(w.app.ws.review->comment_target);
    w.type_per_frame("why");
    ASSERT_TRUE(review::add_review_comment(*w.app.ws.review));
    w.ui.mouse_move(ImVec2(600, 640));
    w.frames(2);
    const auto accent_at = [&](int n) {
        const ImVec2 m = marker(n);
        return !vertices_in(ui::Rect{ImVec2(m.x - 9, m.y - 9), ImVec2(m.x + 9, m.y + 9)},
                            {IM_COL32(15, 91, 209, 255), IM_COL32(91, 155, 255, 255)})
                    .empty();
    };
    EXPECT_TRUE(accent_at(1)) << "the removed line 2";
    EXPECT_FALSE(accent_at(2)) << "the added line 2";
}

// Language support switched on stays on for the project when the page is
// opened again in the same run.
TEST_F(ReviewWindow, LanguageSupportStaysOnWhenThePageOpensAgain) {
    open_page();
    w.click(ImVec2(1000 - 12 - 20, 680 - 15));  // the language bar's button
    ASSERT_TRUE(w.app.ws.review->lsp_enabled);
    w.click(centre(header().close));
    ASSERT_FALSE(w.app.ws.review);
    open_page();
    EXPECT_TRUE(w.app.ws.review->lsp_enabled);
    EXPECT_EQ(w.app.ws.review->lsp_error, "No language server is known for this project \xE2\x80\x94 hover docs use grep");
}

// The rows of the change picker's scroll area, as the last frame drew it.
ui::Rect picker_rows() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && std::string_view(window->Name).find("rev_picker_rows") != std::string_view::npos)
            return ui::Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    return ui::Rect{};
}

// With more branches than rows the picker scrolls: the last one is reached
// with the wheel and with the arrows.
TEST_F(ReviewWindow, ThePickerScrollsToItsLastBranch) {
    for (int i = 1; i <= 15; ++i) git(repo, {"branch", "b" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
    open_page();
    ASSERT_EQ(w.app.ws.review->branches.size(), 15u);
    w.click(centre(header().base));
    w.frames(2);
    const ui::Rect rows = picker_rows();
    EXPECT_FLOAT_EQ(rows.height(), 12 * 26.0f) << "twelve rows of 26";
    w.ui.mouse_move(centre(rows));
    w.frame();
    w.ui.mouse_wheel(-20);
    w.frames(3);
    w.click(ImVec2(centre(rows).x, rows.max.y - 13));
    EXPECT_FALSE(w.app.ws.review->picker_open);
    EXPECT_EQ(w.app.ws.review->base, "b15");
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->loading; }));

    w.click(centre(header().base));
    w.frame();
    for (int i = 0; i < 14; ++i) w.press(ui::kNoModifiers, ImGuiKey_DownArrow);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.app.ws.review->base, "b14");
}

// The review's buttons explain themselves after the dwell: Refresh, a card's
// open and discard buttons, the editor's close button.
TEST_F(ReviewWindow, TheFeatureCardsShowOnTheirButtons) {
    // The change is on line 10: the card's first line is line 7.
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + "\n";
    temp.write("proj/a.txt", lines);
    git(repo, {"commit", "-q", "-am", "twelve"});
    lines.replace(lines.find("line 10"), 7, "ten");
    temp.write("proj/a.txt", lines);
    open_page();
    const auto card_above = [&](ImVec2 at) {
        w.ui.mouse_move(at);
        w.frames(2);
        w.ui.clock().advance(std::chrono::milliseconds(500));
        w.frames(2);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (window->Active && std::string_view(window->Name).starts_with("feature_info_card"))
                return std::optional<ui::Rect>(ui::Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)});
        return std::optional<ui::Rect>();
    };
    const std::optional<ui::Rect> refresh = card_above(centre(header().refresh));
    ASSERT_TRUE(refresh) << "review.refresh";
    EXPECT_NEAR(refresh->min.y, header().refresh.max.y + 8, 1) << "no room above: below the button";
    const ImVec2 open(1000 - 12 - 20, app::kTitleBarHeight + 81 + 10 + 16);
    const std::optional<ui::Rect> open_card = card_above(open);
    ASSERT_TRUE(open_card) << "review.open_file";
    EXPECT_NEAR(open_card->max.y, open.y - 9 - 8, 1) << "above the button";
    EXPECT_TRUE(card_above(ImVec2(1000 - 12 - 46, app::kTitleBarHeight + 81 + 10 + 16))) << "review.discard_file";
    EXPECT_FALSE(card_above(ImVec2(600, 600)));

    w.click(open);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }));
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->editor->caret_line; }));
    EXPECT_EQ(caret_line(), 1u) << "the open button opens the file at its top";
    EXPECT_TRUE(card_above(ImVec2(22, app::kTitleBarHeight + 34 + 17))) << "review.editor_back";
}

// However narrow the page beside the panes, the base button keeps its label
// whole or shortened after a word, clear of the summary and of Commit.
TEST_F(ReviewWindow, TheBaseButtonFitsItsLabelOnANarrowPage) {
    open_page();
    w.ui.mouse_move(ImVec2(10, 640));
    for (const float width : {380.0f, 450.0f, 560.0f, 720.0f}) {
        SCOPED_TRACE(width);
        w.app.review_split = width / 1000;
        w.frame();
        float whole = 0, shortened = 0;
        w.ui.frame([&](ui::Frame& f) {
            app::update_frame(w.app, f, w.ctx);
            whole = f.text_extent(ui::FontFamily::Proportional, 12.5f, "Uncommitted changes").x;
            shortened = f.text_extent(ui::FontFamily::Proportional, 12.5f, "Uncommitted\xE2\x80\xA6").x;
        });
        const ui::Rect page{ImVec2(1000 - width, app::kTitleBarHeight), ImVec2(1000, 680)};
        const ReviewHeaderLayout l = review_header_layout(page, *w.app.ws.review);
        const ui::Rect row{ImVec2(page.min.x, l.commit.min.y), ImVec2(l.commit.min.x - 1, l.commit.max.y)};
        const std::vector<ImDrawVert> fill = vertices_in(row, {IM_COL32(228, 229, 232, 255), IM_COL32(62, 62, 62, 255)});
        ASSERT_FALSE(fill.empty());
        float left = FLT_MAX, right = -FLT_MAX;
        for (const ImDrawVert& v : fill) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
        EXPECT_LE(right, l.commit.min.x - 10 + 0.5f);
        EXPECT_GE(right - left, 119.0f) << "the smallest base button";
        const std::vector<ImDrawVert> label =
            vertices_in(ui::Rect{ImVec2(left, row.min.y), ImVec2(right - 20, row.max.y)}, {IM_COL32(95, 97, 103, 255), IM_COL32(128, 128, 128, 255)});
        ASSERT_FALSE(label.empty());
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const ImDrawVert& v : label) lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
        EXPECT_GE(lo, left + 12 - 0.5f);
        EXPECT_LE(hi, right - 24 + 0.5f) << "clear of the chevron";
        const float drawn = hi - lo;
        EXPECT_TRUE(std::abs(drawn - whole) < 2 || std::abs(drawn - shortened) < 2) << drawn;
        if (width >= 720) EXPECT_NEAR(drawn, whole, 2);
        const std::vector<ImDrawVert> summary =
            vertices_in(ui::Rect{ImVec2(page.min.x, row.min.y), ImVec2(left, row.max.y)}, {IM_COL32(23, 24, 27, 255), IM_COL32(225, 225, 225, 255)});
        for (const ImDrawVert& v : summary) EXPECT_LT(v.pos.x, left - 6) << "the summary keeps clear";
    }
}

TEST_F(ReviewWindow, FullWidthTakesTheWholeArea) {
    open_page();
    w.click(centre(header().full_width));
    EXPECT_TRUE(w.app.ws.review->full_width);
    w.frame();
    // Drawn over the whole area, the toggle is at the same place from the right.
    const ui::Rect whole{ImVec2(0, app::kTitleBarHeight), ImVec2(1000, 680)};
    w.click(centre(review_header_layout(whole, *w.app.ws.review).full_width));
    EXPECT_FALSE(w.app.ws.review->full_width);
}

TEST_F(ReviewWindow, AJumpOpensTheTargetFilesOwnTextAndMovesTheCaretWithinOne) {
    platform::ignore_broken_pipe_signal();
    write_greet_project();
    open_page();
    review::ReviewPage& page = *w.app.ws.review;
    // The scripted server names line 3 of util.cpp for every definition.
    page.lsp = lsp::start_language_server(
        {"script", {"python3", kScriptServer.string(), "jump", (temp / "server.log").string(), (repo / "util.cpp").string()}, repo});
    ASSERT_TRUE(page.lsp);
    page.lsp_enabled = true;
    ASSERT_TRUE(w.frames_until([&] { return lsp::lsp_state(*page.lsp) == lsp::ServerState::Ready; }));
    jump_from_main_and_save();
    ASSERT_EQ(page.editor->rel_path, "util.cpp");

    // Within the file the buffer stays and only the caret moves: the click
    // puts it on line 2, the answer on line 3.
    const std::uint64_t serial = page.editor->serial;
    const std::optional<ImVec2> hello = rest_on_editor_word(1, "util.cpp:1:hello");
    ASSERT_TRUE(hello);
    ctrl_click(*hello);
    ASSERT_TRUE(w.frames_until([&] { return caret_line() == 3u; }));
    EXPECT_EQ(page.editor->serial, serial);
    EXPECT_EQ(page.editor->text, file_text(repo / "util.cpp"));
}

// The same with the real clangd, switched on from the language bar. Its
// index goes to a folder of ours, never into the repository.
TEST_F(ReviewWindow, AClangdJumpOpensTheTargetFilesOwnText) {
    if (!project::find_login_program("clangd")) GTEST_SKIP() << "clangd is not installed";
    write_greet_project();
    open_page();
    w.click(ImVec2(1000 - 12 - 20, 680 - 15));  // the language bar's button
    ASSERT_TRUE(w.app.ws.review->lsp) << w.app.ws.review->lsp_error.value_or("");
    ASSERT_TRUE(w.frames_until([&] { return lsp::lsp_state(*w.app.ws.review->lsp) == lsp::ServerState::Ready; }));
    jump_from_main_and_save();
    const fs::path indexes = core::data_dir() / "clangd";
    ASSERT_TRUE(w.frames_until([&] {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(indexes, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->path().extension() == ".idx") return true;
        return false;
    }, std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(repo / ".cache"));
}

// clangd switched on from the language bar: a resting pointer shows the
// server's card over a diff line, Ctrl+Click opens the definition, and the
// editor marks the error the server published.
TEST_F(ReviewWindow, ClangdHoversJumpsAndMarksErrors) {
    if (!project::find_login_program("clangd")) GTEST_SKIP() << "clangd is not installed";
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

    w.ui.key(ui::kCtrl, ImGuiKey_LeftCtrl, ui::Press::Down);
    w.click(ImVec2(x, y));
    w.ui.key(ui::kCtrl, ImGuiKey_LeftCtrl, ui::Press::Up);
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review->editor.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(w.app.ws.review->editor->rel_path, "a.cpp");

    // In the editor too: resting on "add" of line 2, an occurrence of its own.
    bool on_word = false;
    for (float ey = app::kTitleBarHeight + 34 + 35 + 4 + 16; ey < app::kTitleBarHeight + 34 + 35 + 4 + 32 && !on_word; ey += 3)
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
    w.click(ImVec2(700, app::kTitleBarHeight + 34 + 35 + 8));
    w.press(ui::kCtrl, ImGuiKey_End);
    w.type_per_frame("int bad = \"x\";");
    clock.advance(std::chrono::milliseconds(251));
    ASSERT_TRUE(w.frames_until([&] { return !w.app.ws.review->editor->errors.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(w.app.ws.review->editor->errors[0].first, 6u);
}

} // namespace
} // namespace qov::review::view
