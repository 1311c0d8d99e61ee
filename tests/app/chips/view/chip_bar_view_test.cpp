// tests/app/chips/view/chip_bar_view_test.cpp
// The terminal pane's chip bar in whole headless frames: chips from a
// detection, their menus, and what a choice runs in the pane.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/src/chips/view/chip_bar_view.hpp"
#include "platform/src/process.hpp"
#include "shell/src/path_text.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

namespace fs = std::filesystem;
using chips::ChipMenu;

struct ChipWindow : test::Window {
    // The chip row lies above the prompt's field.
    float chip_middle() { return pane().prompt_rect.min_y - 9 - 22 - 2 + 13; }
    float first_chip_x() { return pane().pane_rect.min_x + 20; }
    float chip_width(float icon, const std::string& label) {
        float width = 0;
        ui.frame([&](ui::Frame& f) {
            update_frame(app, f, ctx);
            width = 10 + icon + 6 + f.text_extent(ui::FontFamily::Proportional, 12.5f, label).x + 10;
        });
        return width;
    }
    bool settled(const review::ProjectLanguages& wanted) {
        return frames_until([&] { return pane().project && pane().project->directory == wanted.directory; });
    }
};

review::ProjectLanguages sample_project(const fs::path& dir) {
    review::ProjectLanguages p;
    p.directory = dir;
    p.node = review::NodeInfo{"v20.11.1", {"v22.1.0", "v20.11.1", "v18.0.0"}};
    p.python = review::PythonInfo{"3.12.1", "/usr/bin/python3", std::nullopt};
    p.git = review::GitInfo{"main", {"main", "feature"}, 2};
    return p;
}

TEST(ChipBarView, ChipsOpenTheirMenusAndTheNodePickerSwitchesVersions) {
    qov::test::TempDir dir;
    ChipWindow w;
    w.pane().cwd = dir.path();
    review::ProjectLanguages project = sample_project(dir.path());
    w.ctx.detector = [&](const fs::path&, const std::optional<std::string>&, const std::optional<review::ProjectLanguages>&) {
        return project;
    };
    ASSERT_TRUE(w.settled(project));
    const float y = w.chip_middle();
    const float node_x = w.first_chip_x(), node_w = w.chip_width(15, "v20.11.1");
    const float python_x = node_x + node_w + 8;

    w.click(ImVec2(python_x + 10, y));
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::PythonCard);
    w.click(ImVec2(python_x + 10, y));
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None) << "a second click closes the card";

    w.click(ImVec2(node_x + 10, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::NodeVersions);
    w.frame();
    w.press(ui::kNoModifiers, ImGuiKey_DownArrow);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);  // the ticked row: nothing happens
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::NodeVersions);
    EXPECT_TRUE(w.pane().blocks.empty());
    w.press(ui::kNoModifiers, ImGuiKey_UpArrow);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None);
    EXPECT_EQ(w.pane().node_version, std::optional<std::string>("v22.1.0"));
    ASSERT_EQ(w.pane().blocks.size(), 1u);
    EXPECT_EQ(w.pane().blocks[0].command, "nvm use v22.1.0");
    EXPECT_TRUE(w.pane().detect_project || w.pane().project_rx) << "a new detection is asked for";

    // A detection without the Node toolchain closes its open picker.
    w.click(ImVec2(node_x + 10, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::NodeVersions);
    project.node.reset();
    w.pane().detect_project = true;
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && !w.pane().project->node; }));
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None);
}

// The feature card shown in the last frame, if any.
std::optional<ui::Rect> shown_feature_card() {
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
    const review::ProjectLanguages project = sample_project(dir.path());
    w.ctx.detector = [&](const fs::path&, const std::optional<std::string>&, const std::optional<review::ProjectLanguages>&) {
        return project;
    };
    ASSERT_TRUE(w.settled(project));
    const float y = w.chip_middle();
    const float node_x = w.first_chip_x(), node_w = w.chip_width(15, "v20.11.1");
    const float python_x = node_x + node_w + 8, python_w = w.chip_width(14, "3.12.1");
    const float git_x = python_x + python_w + 8 + w.chip_width(14, shell::tilde_path(dir.path().string())) + 8;

    w.ui.mouse_move(ImVec2(python_x + python_w / 2, y));
    w.frames(10);
    EXPECT_FALSE(shown_feature_card()) << "before the dwell";
    w.frames(30);
    std::optional<ui::Rect> card = shown_feature_card();
    ASSERT_TRUE(card) << "no card over the Python chip";
    EXPECT_NEAR((card->min.x + card->max.x) / 2, python_x + python_w / 2, 1.0);
    EXPECT_LT(card->max.y, y - 13) << "above the chip";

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
    options.argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.invalid",
                    "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    auto run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().detail);
}

TEST(ChipBarView, TheChangeCountOpensReviewAndEscapeClosesAMenu) {
    qov::test::TempDir dir;
    git(dir.path(), {"init", "-q"});
    ChipWindow w;
    w.pane().cwd = dir.path();
    review::ProjectLanguages project;
    project.directory = dir.path();
    project.git = review::GitInfo{"main", {"main"}, 0};
    w.ctx.detector = [&](const fs::path&, const std::optional<std::string>&, const std::optional<review::ProjectLanguages>&) {
        return project;
    };
    ASSERT_TRUE(w.settled(project));
    const float y = w.chip_middle();
    const float git_x = w.first_chip_x() + w.chip_width(14, shell::tilde_path(dir.path().string())) + 8;
    w.click(ImVec2(git_x + 12, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::Branches);
    EXPECT_FALSE(w.pane().chip_bar.branch_search_focus) << "the search field took the focus";
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_EQ(w.pane().chip_bar.menu, ChipMenu::None);

    // The branch part is 38 points and the name wide; the count follows.
    const float name_width = w.chip_width(0, "main") - 26;
    const float count_x = git_x + 38 + name_width + 10;
    w.click(ImVec2(count_x, y));
    EXPECT_FALSE(w.pane().review_request) << "the request is taken by the same frame";
    // The page opens once a worker has found the repository.
    EXPECT_TRUE(w.frames_until([&] { return w.app.ws.review.has_value(); })) << "a click on ± 0 opens the review page";
}

TEST(ChipBarView, ABranchNamedWithShellSyntaxIsCheckedOutAndRunsNothing) {
    qov::test::TempDir repo;
    git(repo.path(), {"init", "-q"});
    git(repo.path(), {"commit", "-q", "--allow-empty", "-m", "first"});
    const std::string branch = "x;touch${IFS}pwned";
    git(repo.path(), {"branch", branch});
    ChipWindow w;
    w.pane().cwd = repo.path();
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && w.pane().project->git; }));
    ASSERT_EQ(w.pane().project->git->branches.size(), 2u);
    const float y = w.chip_middle();
    float git_x = w.first_chip_x();
    const review::ProjectLanguages& p = *w.pane().project;
    ASSERT_FALSE(p.node || p.python || p.rust || p.go) << "an empty repository shows no toolchain";
    git_x += w.chip_width(14, shell::tilde_path(repo.path().string())) + 8;
    w.click(ImVec2(git_x + 12, y));
    ASSERT_EQ(w.pane().chip_bar.menu, ChipMenu::Branches);
    w.frames(2);
    w.ui.type_text("TOUCH");
    w.frames(2);
    EXPECT_EQ(w.pane().chip_bar.branch_search, "TOUCH") << "the search field has the keys";
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    ASSERT_EQ(w.pane().blocks.size(), 1u);
    EXPECT_EQ(w.pane().blocks[0].command, "git checkout " + branch);
    ASSERT_TRUE(w.frames_until([&] { return w.pane().blocks[0].status != shell::BlockStatus::Running; }));
    EXPECT_EQ(w.pane().blocks[0].status, shell::BlockStatus::Succeeded) << w.pane().blocks[0].output;
    EXPECT_FALSE(fs::exists(repo / "pwned"));
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && w.pane().project->git && w.pane().project->git->branch == branch; }))
        << "the chip shows the new branch after the next detection";
}

} // namespace
} // namespace qov::app
