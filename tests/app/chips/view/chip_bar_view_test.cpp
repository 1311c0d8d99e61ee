// tests/app/chips/view/chip_bar_view_test.cpp
// The terminal pane's chip bar in whole headless frames: chips from a
// detection, their menus, and what a choice runs in the pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/src/chips/view/chip_bar_view.hpp"
#include "app/src/block_view/menus.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::chips::view {
namespace {

namespace fs = std::filesystem;
using chips::ChipMenu;

// The tests click at computed points, so these helpers repeat the chip row's layout numbers; a
// change to the row's paddings, gaps or height has to be carried over here or the clicks land
// beside the chips. chip_middle() comes out 20 points above the top of the prompt's rectangle (9 +
// 22 + 2 - 13).
struct ChipWindow : app::test::Window {
    // The chip row lies above the prompt's field.
    float chip_middle() { return pane().prompt_rect.min_y - 9 - 22 - 2 + 13; }
    float first_chip_x() { return pane().pane_rect.min_x + 20; }
    // Width of a chip: 10 points of padding, the icon, a gap of 6, the label, 10 points of
    // padding. An icon of 15 thus gives 41 points plus the text.
    float chip_width(float icon, const std::string& label) {
        float width = 0;
        // The label is measured through a Frame, so each call also runs one whole app frame; call
        // it where an extra frame does no harm.
        ui.frame([&](ui::Frame& f) {
            app::update_frame(app, f, ctx);
            width = 10 + icon + 6 + f.text_extent(ui::FontFamily::Proportional, 12.5f, label).x + 10;
        });
        return width;
    }
    // Compares the directory and nothing else. Once a project for that directory is in, this
    // returns true at once, so a later detection of the same directory needs its own condition.
    bool settled(const project::ProjectLanguages& wanted) {
        return frames_until([&] { return pane().project && pane().project->directory == wanted.directory; });
    }
};

project::ProjectLanguages sample_project(const fs::path& dir) {
    project::ProjectLanguages p;
    p.directory = dir;
    // The version in use is the second of three, which leaves a row above it and one below. The
    // arrow keys in the picker test count on this order.
    p.node = project::NodeInfo{"v20.11.1", {"v22.1.0", "v20.11.1", "v18.0.0"}};
    p.python = project::PythonInfo{"3.12.1", "/usr/bin/python3", std::nullopt};
    p.git = project::GitInfo{"main", {"main", "feature"}, 2};
    return p;
}

TEST(ChipBarView, ChipsOpenTheirMenusAndTheNodePickerSwitchesVersions) {
    qov::test::TempDir dir;
    ChipWindow w;
    w.pane().cwd = dir.path();
    project::ProjectLanguages project = sample_project(dir.path());
    // Captures the project by reference, so a change made to it later in the test is what the next
    // detection returns.
    w.ctx.detector = [&](const fs::path&, const std::optional<std::string>&, const std::optional<project::ProjectLanguages>&) {
        return project;
    };
    // The chips come from the detection, so nothing can be clicked before it has arrived.
    ASSERT_TRUE(w.settled(project));
    const float y = w.chip_middle();
    const float node_x = w.first_chip_x(), node_w = w.chip_width(15, "v20.11.1");
    // Chips stand 8 points apart, so each chip's left edge is the previous one's edge plus its
    // width plus 8.
    const float python_x = node_x + node_w + 8;

    w.click(ImVec2(python_x + 10, y));
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::PythonCard);
    w.click(ImVec2(python_x + 10, y));
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None) << "a second click closes the card";

    w.click(ImVec2(node_x + 10, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::NodeVersions);
    // The picker gets one more frame on screen before the first key.
    w.frame();
    w.press(ui::kNoModifiers, ImGuiKey_DownArrow);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);  // the ticked row: nothing happens
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::NodeVersions);
    EXPECT_TRUE(w.pane().blocks.empty());
    // Up goes from the ticked v20.11.1 to v22.1.0, the first row, and Enter there makes a real
    // choice.
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None);
    EXPECT_EQ(w.pane().node_version, std::optional<std::string>("v22.1.0"));
    // Exactly one block: the Enter on the ticked row added none, and this choice added one.
    ASSERT_EQ(w.pane().blocks.size(), 1u);
    EXPECT_EQ(w.pane().blocks[0].command, chips::nvm_use_command("v22.1.0"));
    // Either the request flag is still set or a receiver for the result already exists, depending
    // on how far the request has got.
    EXPECT_TRUE(w.pane().detect_project || w.pane().project_rx) << "a new detection is asked for";

    // A detection without the Node toolchain closes its open picker.
    w.click(ImVec2(node_x + 10, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::NodeVersions);
    project.node.reset();
    w.pane().detect_project = true;
    // Waits for the missing Node entry itself; settled() would pass at once on the old result,
    // which has the same directory.
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && !w.pane().project->node; }));
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None);
}

// The feature card shown in the last frame, if any.
std::optional<ui::Rect> shown_feature_card() {
    // ImGui keeps a window in its list after it is no longer drawn, so the name alone would also
    // find an old card; Active limits the search to windows submitted in the latest frame. The
    // name is matched by its beginning, whatever follows it.
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && std::string_view(window->Name).starts_with("feature_info_card"))
            return ui::Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    return std::nullopt;
}

// A chip the pointer rests on shows its feature card above it; the git
// chip's waits while a chip menu is open.
TEST(ChipBarView, ChipsShowTheirFeatureCards) {
    qov::test::TempDir dir;
    ChipWindow w;
    w.pane().cwd = dir.path();
    const project::ProjectLanguages project = sample_project(dir.path());
    w.ctx.detector = [&](const fs::path&, const std::optional<std::string>&, const std::optional<project::ProjectLanguages>&) {
        return project;
    };
    ASSERT_TRUE(w.settled(project));
    const float y = w.chip_middle();
    const float node_x = w.first_chip_x(), node_w = w.chip_width(15, "v20.11.1");
    const float python_x = node_x + node_w + 8, python_w = w.chip_width(14, "3.12.1");
    // The row runs Node, Python, directory, git, so the git chip's edge is the sum of three chip
    // widths and three gaps. The directory chip's label is the path in its tilde form, and
    // measuring the plain path could give another width.
    const float git_x = python_x + python_w + 8 + w.chip_width(14, shell::tilde_path(dir.path().string())) + 8;

    w.ui.mouse_move(ImVec2(python_x + python_w / 2, y));
    // No card after 10 resting frames, but one after 40 in all: the delay has to fall between the
    // two counts.
    w.frames(10);
    EXPECT_FALSE(shown_feature_card()) << "before the dwell";
    w.frames(30);
    std::optional<ui::Rect> card = shown_feature_card();
    ASSERT_TRUE(card) << "no card over the Python chip";
    // The card is centred on the chip, not on the pointer; the pointer only happens to rest in the
    // chip's middle here.
    EXPECT_NEAR((card->min.x + card->max.x) / 2, python_x + python_w / 2, 1.0);
    EXPECT_LT(card->max.y, y - 13) << "above the chip";

    // With no menu open the git chip does show its card. Without this check the absence at the end
    // of the test could have another cause than the open menu.
    w.ui.mouse_move(ImVec2(git_x + 12, y));
    w.frames(40);
    EXPECT_TRUE(shown_feature_card()) << "no card over the git chip";
    w.click(ImVec2(python_x + 10, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::PythonCard);
    w.ui.mouse_move(ImVec2(git_x + 12, y));
    w.frames(40);
    EXPECT_FALSE(shown_feature_card()) << "the git chip's card over an open menu";
}

// git in `dir` with a fixed identity; the arguments never pass a shell.
void git(const fs::path& dir, std::vector<std::string> args) {
    platform::SpawnOptions options;
    // The -c settings override the machine's own git configuration: commits work without a
    // configured identity or signing key, and the first branch is named main, which later
    // checkouts rely on.
    options.argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.invalid",
                    "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    auto run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    // A failed ASSERT leaves only this helper, so the calling test records the failure and goes
    // on.
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().detail);
}

TEST(ChipBarView, TheChangeCountOpensReviewAndEscapeClosesAMenu) {
    qov::test::TempDir dir;
    // The detector is replaced, but the repository must be real, because the review page opens
    // only after a worker has found one on disk.
    git(dir.path(), {"init", "-q"});
    ChipWindow w;
    w.pane().cwd = dir.path();
    project::ProjectLanguages project;
    project.directory = dir.path();
    project.git = project::GitInfo{"main", {"main"}, 0};
    w.ctx.detector = [&](const fs::path&, const std::optional<std::string>&, const std::optional<project::ProjectLanguages>&) {
        return project;
    };
    ASSERT_TRUE(w.settled(project));
    const float y = w.chip_middle();
    // The project has no Node or Python entry, so the directory chip comes first and the git chip
    // second.
    const float git_x = w.first_chip_x() + w.chip_width(14, shell::tilde_path(dir.path().string())) + 8;
    w.click(ImVec2(git_x + 12, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::Branches);
    // The flag asks for the focus and is cleared once the field has it.
    EXPECT_FALSE(w.pane().chip_bar.branch_search_focus) << "the search field took the focus";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None);

    // The branch part is 38 points and the name wide; the count follows.
    const float name_width = w.chip_width(0, "main") - 26;
    // chip_width() with no icon adds 10 + 6 + 10 = 26 points around the text, which name_width
    // takes off again. Ten points past the branch part is inside the count.
    const float count_x = git_x + 38 + name_width + 10;
    w.click(ImVec2(count_x, y));
    EXPECT_FALSE(w.pane().review_request) << "the request is taken by the same frame";
    // The page opens once a worker has found the repository.
    EXPECT_TRUE(w.frames_until([&] { return w.app.ws.review.has_value(); })) << "a click on ± 0 opens the review page";
}

std::string git_output(const fs::path& dir, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.argv = {"git", "-C", dir.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    auto run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    // Trimming drops git's final newline so the result compares with a bare name. A run that could
    // not be made gives an empty string; the exit code isn't looked at.
    return run ? std::string(platform::trim_unicode(run->out)) : "";
}

// Files a name's shell syntax would have made, anywhere under `root`.
std::vector<std::string> pwned_files(const fs::path& root) {
    // The branch and folder names in the tests hold "pwned" but don't begin with it, so neither
    // the folders nor git's own ref files match. A match means that part of a name ran as a
    // command.
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().starts_with("pwned")) found.push_back(entry.path().string());
    return found;
}

// The newest block ran, the same text again once Rerun asked for it in the
// next frame, and once more from the prompt's history (Up, Enter to pick,
// Enter to run): three blocks, one command.
void rerun_and_recall(ChipWindow& w, const std::string& command, const std::function<void()>& before_each) {
    // A pane without a session has finished its command. The caller has to make sure a block
    // exists, as the index below is the size less one.
    ASSERT_TRUE(w.frames_until([&] { return !w.pane().session; }));
    const std::size_t first = w.pane().blocks.size() - 1;
    EXPECT_EQ(w.pane().blocks[first].status, shell::BlockStatus::Succeeded) << w.pane().blocks[first].output;
    // Puts the starting state back, so that the same command has real work to do again.
    before_each();
    block_filter::BlockFilters filters;
    // std::get throws if the Rerun entry gives anything other than a block action.
    const auto rerun = std::get<block_view::BlockAction>(
        block_view::choose_block_menu_entry(w.pane().blocks[first], block_view::BlockMenuEntry::Rerun));
    block_view::apply_block_action(w.pane(), filters, rerun, [](std::string_view) -> Result<void> { return {}; },
                                   std::chrono::steady_clock::now());
    // The block count is part of the condition because the session is still empty until a later
    // frame starts the command; waiting for that alone would pass before anything ran.
    ASSERT_TRUE(w.frames_until([&] { return w.pane().blocks.size() == first + 2 && !w.pane().session; }));
    before_each();
    // The history opens from the prompt, so the prompt needs the keyboard before Up is pressed.
    w.pane().focus_prompt = true;
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    ASSERT_TRUE(w.pane().history_picker.open) << "Up opened no history";
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // The first Enter only puts the text into the prompt, where it must equal the command
    // character for character, with its quoting neither lost nor doubled.
    EXPECT_EQ(w.pane().prompt, command) << "history holds what ran";
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_TRUE(w.frames_until([&] { return w.pane().blocks.size() == first + 3 && !w.pane().session; }));
    for (std::size_t i = first; i < first + 3; ++i) {
        EXPECT_EQ(w.pane().blocks[i].command, command);
        EXPECT_EQ(w.pane().blocks[i].status, shell::BlockStatus::Succeeded) << w.pane().blocks[i].output;
    }
}

// Branch names from a repository are outside input: each is checked out by
// the command the block shows, and Rerun and the history run only that.
TEST(ChipBarView, BranchesWithShellSyntaxRunOnlyTheirCheckoutAgainAndFromHistory) {
    qov::test::TempDir repo;
    git(repo.path(), {"init", "-q"});
    // A branch needs a commit to point at, and an empty one is enough.
    git(repo.path(), {"commit", "-q", "--allow-empty", "-m", "first"});
    struct Case { const char* branch; const char* search; const char* command; };
    // Git allows no spaces in branch names, so ${IFS} stands in for one once a shell expands it.
    // Single quotes keep $( ), backquotes and semicolons literal. A quote inside a name closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Quoting can't help
    // a leading dash, which git would read as an option, hence the form with --.
    const Case cases[] = {
        {"ok-$(touch${IFS}pwned1)", "pwned1", "git checkout 'ok-$(touch${IFS}pwned1)'"},
        {"bq-`touch${IFS}pwned2`", "pwned2", "git checkout 'bq-`touch${IFS}pwned2`'"},
        {"semi;touch${IFS}pwned3", "pwned3", "git checkout 'semi;touch${IFS}pwned3'"},
        {"it's-\"q\"-pwned4", "pwned4", "git checkout 'it'\\''s-\"q\"-pwned4'"},
        {"-pwned5", "-pwned5", "git switch -- -pwned5"},
    };
    for (const Case& c : cases) {
        if (c.branch[0] == '-') git(repo.path(), {"update-ref", std::string("refs/heads/") + c.branch, "HEAD"});  // git branch refuses it
        else git(repo.path(), {"branch", c.branch});
    }
    ChipWindow w;
    w.pane().cwd = repo.path();
    // No detector is set here, so the branches come from the repository itself.
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && w.pane().project->git; }));
    const float y = w.chip_middle();
    const float git_x = w.first_chip_x() + w.chip_width(14, shell::tilde_path(repo.path().string())) + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        // Each case starts on main, so that its checkout really moves HEAD.
        git(repo.path(), {"checkout", "-q", "main"});
        // Six branches: the five cases and main.
        ASSERT_TRUE(w.frames_until([&] { return w.pane().project && w.pane().project->git &&
                                                w.pane().project->git->branches.size() == 6; }));
        w.click(ImVec2(git_x + 12, y));
        ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::Branches);
        w.frames(2);
        // Each search text fits a single branch, so Enter has one row to choose.
        w.ui.type_text(c.search);
        w.frames(2);
        EXPECT_EQ(w.pane().chip_bar.branch_search, c.search) << "the search field has the keys";
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_FALSE(w.pane().blocks.empty());
        EXPECT_EQ(w.pane().blocks.back().command, c.command);
        rerun_and_recall(w, c.command, [&] { git(repo.path(), {"checkout", "-q", "main"}); });
        // Asks git itself, after the third run, where HEAD ended up.
        EXPECT_EQ(git_output(repo.path(), {"rev-parse", "--abbrev-ref", "HEAD"}), c.branch);
    }
    EXPECT_EQ(pwned_files(repo.path()), std::vector<std::string>{});
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && w.pane().project->git && w.pane().project->git->branch == "-pwned5"; }))
        << "the chip shows the new branch after the next detection";
}

// The same for folder names through the directory chip: the pane lands in
// the folder each time, and nothing in a name runs.
TEST(ChipBarView, FoldersWithShellSyntaxRunOnlyTheirCdAgainAndFromHistory) {
    qov::test::TempDir root;
    struct Case { const char* folder; const char* filter; const char* command; };
    // Folder names may hold spaces, so the embedded commands are written plainly. A leading dash
    // is handled by ./ in front, which makes the name a path and not an option.
    const Case cases[] = {
        {"d$(touch pwned1)", "pwned1", "cd 'd$(touch pwned1)'"},
        {"bq`touch pwned2`", "pwned2", "cd 'bq`touch pwned2`'"},
        {"semi;touch pwned3", "pwned3", "cd 'semi;touch pwned3'"},
        {"it's \"q\" pwned4", "pwned4", "cd 'it'\\''s \"q\" pwned4'"},
        {"-pwned5", "-pwned5", "cd ./-pwned5"},
        {"two words", "two", "cd 'two words'"},
    };
    for (const Case& c : cases) fs::create_directory(root / c.folder);
    ChipWindow w;
    // A temporary folder can lie behind a symlink; the canonical path keeps the cwd comparisons
    // below from failing on spelling alone.
    const fs::path parent = fs::canonical(root.path());
    w.pane().cwd = parent;
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project.has_value(); }));
    const float y = w.chip_middle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The previous case left the pane inside its folder, and the commands are relative to the
        // parent.
        w.pane().cwd = parent;
        w.frame();
        w.click(ImVec2(w.first_chip_x() + 12, y));
        ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::Directories);
        w.frames(2);
        w.ui.type_text(c.filter);
        w.frames(2);
        EXPECT_EQ(w.pane().chip_bar.dir_picker.filter, c.filter);
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_FALSE(w.pane().blocks.empty());
        EXPECT_EQ(w.pane().blocks.back().command, c.command);
        // Called after the first run and after the rerun: it checks that the cd landed, then goes
        // back to the parent, without which the same relative cd would find no such folder. The
        // third run is checked after the helper returns.
        rerun_and_recall(w, c.command, [&] {
            EXPECT_EQ(w.pane().cwd, parent / c.folder);
            w.pane().cwd = parent;
        });
        EXPECT_EQ(w.pane().cwd, parent / c.folder);
    }
    EXPECT_EQ(pwned_files(root.path()), std::vector<std::string>{});
}

} // namespace
} // namespace qov::chips::view
