// tests/app/frame/orchestration_strip_test.cpp
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/orchestration_strip.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::app {
namespace {

// Checks the short texts of a worker's card, then the strip that ties a lead agent's tab to its
// worker's tab. The second test builds the link by hand, entering the second tab's pane in the
// lead's worker list. It reads the rows computed from that link, then draws whole headless frames
// and clicks the lead chip to return.
TEST(WorkerCard, CountsAndDetailLine) {
    struct Case { std::uint64_t count; const char* text; };
    // The unit is chosen before rounding: 999999 is still under a million, so it is divided by
    // 1000 and 999.999 rounds to 1000.0k.
    for (const Case& c : {Case{0, "0"}, Case{999, "999"}, Case{1500, "1.5k"}, Case{999999, "1000.0k"},
                          Case{2500000, "2.5M"}})
        EXPECT_EQ(compact_count(c.count), c.text) << c.count;
    WorkerRow row;
    row.harness = "claude";
    row.model = "auto";
    EXPECT_EQ(worker_detail_line(row), "harness claude");
    // Only the lowercase "auto" is left out of the line; the match is case-sensitive, so "Auto" is
    // shown.
    row.model = "Auto";
    row.tokens = 1500;
    EXPECT_EQ(worker_detail_line(row), "harness claude · Auto · 1.5k tokens");
    EXPECT_EQ(worker_status_text(WorkerRowStatus::Blocked), "Blocked");
}

// A lead agent in tab 0 whose worker runs in tab 1: focusing the worker
// shows the strip there, and its lead chip leads back.
TEST(OrchestrationStrip, WorkerTabLeadsBackToItsLead) {
    test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("APPDATA");
    ui::HeadlessContext ui(ImVec2(1000, 680));
    App app = create_app(AppEnv{});
    app.tab_settings.use_vertical_tabs = false;
    pane::FrameContext ctx;
    Pane& lead = first_leaf(app.ws.tabs[0].root);
    lead.agent = agent::new_agent_orchestrator_session(lead.cwd, std::nullopt, lead.id);
    new_terminal_tab(app.ws);
    const std::uint64_t worker_pane = app.ws.tabs[1].focused_pane;
    agent::WorkerEntry worker;
    worker.name = "tests";
    worker.pane = worker_pane;
    worker.status = agent::WorkerStatus::Running;
    // Looked up afresh, because adding a tab may have moved the panes and left the earlier
    // reference dangling.
    first_leaf(app.ws.tabs[0].root).agent->workers.push_back(worker);

    std::optional<std::vector<WorkerRow>> rows = orchestration_rows(app, worker_pane);
    ASSERT_TRUE(rows);
    // The lead comes first, then its one worker, even when asked from the worker's pane.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].tab_index, 0u);
    EXPECT_EQ((*rows)[1].tab_index, 1u);
    EXPECT_FALSE(orchestration_rows(app, 999)) << "a pane nobody leads has no strip";

    auto draw = [&](ui::Frame& f) { update_frame(app, f, ctx); };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    ASSERT_EQ(app.ws.active_tab, 1u);
    ui.click(ImVec2(20, kTitleBarHeight + kStripHeight / 2), draw);  // the lead chip, first in the strip
    EXPECT_EQ(app.ws.active_tab, 0u);
    EXPECT_EQ(app.ws.tabs[0].focused_pane, 0u);
}

} // namespace
} // namespace qov::app
