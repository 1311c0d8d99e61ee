// tests/app/frame/text_overlap_test.cpp
// The landing page, the history picker, the review page and the prompt's
// chips at narrow to wide windows: no text drawn over another or cut at the
// edge of what holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/src/app/tab_ops.hpp"
#include "app/src/review/review_page.hpp"
#include "tests/app/frame/agent_window.hpp"
#include "tests/app/frame/drawn_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

enum class View : std::uint8_t { Landing, HistoryPicker, Review, Chips };
constexpr View kViews[] = {View::Landing, View::HistoryPicker, View::Review, View::Chips};
constexpr float kWidths[] = {240, 400, 700, 1000};

const char* view_name(View view) {
    switch (view) {
    case View::Landing: return "landing page";
    case View::HistoryPicker: return "history picker";
    case View::Review: return "review page";
    case View::Chips: return "chips";
    }
    return "";
}

// A repository with a change to review, under a long folder name.
struct ChangedRepo {
    qov::test::TempDir dir;
    std::filesystem::path path = dir.path() / "agent-trial" / "a-project-folder-with-a-long-name";
    ChangedRepo() {
        std::filesystem::create_directories(path);
        const std::string git = "git -C '" + path.string() + "' ";
        EXPECT_EQ(std::system(("git init -q '" + path.string() + "' && " + git + "config user.email t@example.com && " +
                               git + "config user.name T && " + git + "commit -q --allow-empty -m start")
                                  .c_str()),
                  0);
        std::ofstream(path / "a_source_file_with_a_long_name.cpp") << "int main() { return 0; }\n";
    }
};

// Opens the view in the window and returns the prefix of the windows that draw it.
std::string show(test::Window& w, View view, const ChangedRepo& repo) {
    pane::Pane& pane = w.pane();
    switch (view) {
    case View::Landing:
        pane.agent = agent::session::new_agent_session(repo.path, std::nullopt, pane.id);
        w.frames(4);
        return "";
    case View::HistoryPicker: {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        history::open_history_picker(pane.history_picker,
                                     {{"cargo build --release --workspace --all-features --target x86_64-unknown-linux-gnu", now - 3600 * 30, false},
                                      {"git log --oneline --graph --decorate --all --since='two weeks ago' -- src/", now, false},
                                      {"echo short", now, false}});
        w.frames(4);
        return "history_picker" + std::to_string(pane.id);
    }
    case View::Review:
        open_code_review(w.app.ws, repo.path);
        EXPECT_TRUE(w.frames_until([&] { return w.app.ws.review && !w.app.ws.review->loading && !w.app.ws.review->files.empty(); }));
        w.frames(4);
        return "";
    case View::Chips:
        pane.cwd = repo.path;
        // Until the new folder is looked at, the chips are the start folder's.
        EXPECT_TRUE(w.frames_until([&] { return pane.project && pane.project->directory == repo.path; }));
        w.frames(4);
        return "";
    }
    return "";
}

// The texts of the views under test: the title bar and a terminal pane's
// empty card stand beside them and are not theirs, and a tooltip stands over
// them by design.
std::vector<test::DrawnText> own_texts(std::vector<test::DrawnText> texts) {
    std::erase_if(texts, [](const test::DrawnText& t) {
        return t.owner.starts_with("titlebar") || t.owner.starts_with("##Tooltip") ||
               t.owner.find("block_area") != std::string::npos;
    });
    return texts;
}

TEST(TextOverlap, ViewsAtEveryWidthKeepTheirTextsApartAndInside) {
    const ChangedRepo repo;
    for (View view : kViews)
        for (float width : kWidths) {
            SCOPED_TRACE(std::string(view_name(view)) + " at " + std::to_string(static_cast<int>(width)));
            test::Window w(ImVec2(width, 680));
            w.app.tab_settings.use_vertical_tabs = false;  // the view takes the window's width
            w.app.tools_panel.open = false;
            w.frames(3);
            const std::string owner = show(w, view, repo);
            const std::vector<test::DrawnText> texts = own_texts(test::drawn_texts(owner));
            EXPECT_FALSE(texts.empty());
            EXPECT_EQ(test::joined(test::text_faults(texts)), "");
            if (view == View::Chips && width == 400)
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const test::DrawnText& t) {
                    return t.text.starts_with("…/");
                })) << "the folder chip gives way at a folder boundary\n" << test::listed(texts);
        }
}

} // namespace
} // namespace qov::app
