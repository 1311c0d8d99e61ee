// tests/app/frame/runs_dashboard_test.cpp
#include "app/src/app/frame/runs_dashboard.hpp"

#include <gtest/gtest.h>

#include "app/src/app/tab_ops.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

using test::Window;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new qov::test::IsolatedHome);

TEST(RunsDashboard, RowTextsAndSearch) {
    AgentPaneRow row;
    EXPECT_EQ(agent_run_subtitle(row), "idle");
    row.busy = true;
    row.model = "fast";
    EXPECT_EQ(agent_run_subtitle(row), "running · fast");
    row.needs_attention = true;
    EXPECT_EQ(agent_run_subtitle(row), "blocked — waiting for approval · fast") << "blocked wins over running";
    EXPECT_TRUE(run_title_matches("  ", "anything"));
    EXPECT_TRUE(run_title_matches(" Fix ", "fix the BUILD"));
    EXPECT_FALSE(run_title_matches("deploy", "fix the build"));
}

// The page takes the panes' place and keeps the session details card away
// only while it is open; a click on a live agent goes to its pane.
TEST(RunsDashboard, OpensInPlaceOfThePanesAndGoesToAnAgent) {
    Window w;
    w.frames(2);
    new_agent_tab(w.app.ws);
    const std::uint64_t agent_pane = w.pane(1).id;
    w.app.ws.active_tab = 0;
    w.app.ws.details_pane = w.pane(0).id;
    w.frames(2);
    ASSERT_TRUE(w.app.ws.details_pane);

    w.press(ui::kCtrlShift, ImGuiKey_M);
    ASSERT_TRUE(w.app.agent_runs_open);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.agent_runs_open) << "Escape leaves the page";
    EXPECT_TRUE(w.app.ws.details_pane) << "the details card is gone for good";

    w.press(ui::kCtrlShift, ImGuiKey_M);
    ASSERT_TRUE(w.app.agent_runs_open);
    w.frames(2);
    // Down the left part of the page, past the header and the search field,
    // until the live agent's row takes the click.
    float y = 60;
    for (; y < 400 && w.app.agent_runs_open; y += 8) w.click(ImVec2(200, y));
    EXPECT_FALSE(w.app.agent_runs_open) << "no row took a click";
    EXPECT_LT(y, 300) << "the row is not near the top of the page";
    EXPECT_EQ(w.app.ws.active_tab, 1u);
    EXPECT_EQ(w.app.ws.tabs[1].focused_pane, agent_pane);
}

} // namespace
} // namespace qov::app
