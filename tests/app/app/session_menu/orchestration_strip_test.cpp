// tests/app/app/session_menu/orchestration_strip_test.cpp
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/session_menu/orchestration_strip.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::app {
namespace {

TEST(WorkerCard, CountsAndDetailLine) {
    struct Case { std::uint64_t count; const char* text; };
    // Below 1000 the count is printed whole, then in thousands or millions with one decimal. The
    // unit is picked before rounding, so 999999 stays in thousands: 999.999 rounds to "1000.0k",
    // not "1.0M".
    for (const Case& c : {Case{0, "0"}, Case{999, "999"}, Case{1500, "1.5k"}, Case{999999, "1000.0k"},
                          Case{2500000, "2.5M"}})
        EXPECT_EQ(compact_count(c.count), c.text) << c.count;
    // Pieces with nothing to say are left out: a token count of zero, and the model when it is
    // exactly "auto". The match is case-sensitive, so "Auto" is shown.
    WorkerRow row;
    row.harness = "claude";
    row.model = "auto";
    EXPECT_EQ(worker_detail_line(row), "harness claude");
    row.model = "Auto";
    row.tokens = 1500;
    EXPECT_EQ(worker_detail_line(row), "harness claude · Auto · 1.5k tokens");
    EXPECT_EQ(worker_status_text(WorkerRowStatus::Blocked), "Blocked");
}

// A lead agent in tab 0 whose worker runs in tab 1: focusing the worker
// shows the strip there, and its lead chip leads back.
TEST(OrchestrationStrip, WorkerTabLeadsBackToItsLead) {
    // Declared before the app so that it is destroyed after it. HOME points here before create_app
    // runs, which keeps the test away from the user's own home directory.
    test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("APPDATA");
    ui::HeadlessContext ui(ImVec2(1000, 680));
    App app = create_app(AppEnv{});
    // With the tabs in a horizontal bar the strip starts at the left edge of the window, where the
    // click at x = 20 expects it.
    app.tab_settings.use_vertical_tabs = false;
    pane::FrameContext ctx;
    // Used only until the next tab is added. Adding one can move the tabs in memory, so the lead
    // is looked up again below when its worker is attached.
    pane::Pane& lead = first_leaf(app.ws.tabs[0].root);
    lead.agent = agent::session::new_agent_orchestrator_session(lead.cwd, std::nullopt, lead.id);
    new_terminal_tab(app.ws);
    const std::uint64_t worker_pane = app.ws.tabs[1].focused_pane;
    agent::session::WorkerEntry worker;
    worker.name = "tests";
    // This id is the link between the two tabs: the rows for the worker's pane are found through
    // the lead whose worker list names it.
    worker.pane = worker_pane;
    worker.status = agent::session::WorkerStatus::Running;
    first_leaf(app.ws.tabs[0].root).agent->workers.push_back(worker);

    // Asked for from the worker's side, the list still starts with the lead in tab 0, followed by
    // the worker in tab 1.
    std::optional<std::vector<WorkerRow>> rows = orchestration_rows(app.ws, worker_pane);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].tab_index, 0u);
    EXPECT_EQ((*rows)[1].tab_index, 1u);
    EXPECT_FALSE(orchestration_rows(app.ws, 999)) << "a pane nobody leads has no strip";

    auto draw = [&](ui::Frame& f) { update_frame(app, f, ctx); };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    // The tab added last is the active one, so the strip on screen is the one in the worker's tab.
    ASSERT_EQ(app.ws.active_tab, 1u);
    ui.click(ImVec2(20, kTitleBarHeight + kStripHeight / 2), draw);  // the lead chip, first in the strip
    EXPECT_EQ(app.ws.active_tab, 0u);
    EXPECT_EQ(app.ws.tabs[0].focused_pane, 0u);
}

TEST(FleetRows, NamesAndAvatars) {
    struct Case {
        const char* name;
        const char* shown;
        const char* initial;
    };
    // Up to 16 characters a name is shown whole; a longer one keeps 15 and gains "…", 16 in all.
    // Characters are counted, not bytes, as the accented name shows. The initial upper-cases ASCII
    // letters, leaves "ü" and digits as they are, and falls back to "W" for an empty name.
    const Case kCases[] = {
        {"Refactor the authentication layer", "Refactor the au…", "R"},
        {"sixteen-chars-ab", "sixteen-chars-ab", "S"},
        {"seventeen-chars-a", "seventeen-chars…", "S"},
        {"ünïcödé-wörkér-ñame", "ünïcödé-wörkér-…", "ü"},
        {"9-lives", "9-lives", "9"},
        {"", "", "W"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(fleet_name_text(c.name), c.shown) << c.name;
        EXPECT_EQ(avatar_initial(c.name), c.initial) << c.name;
    }
    // h = h * 31 + byte: "a" 97, "ab" 3105, "" 0.
    EXPECT_EQ(avatar_palette_index("a"), 2u);
    // The index is the hash modulo 5: 97 % 5 is 2 for "a", and 97 * 31 + 98 = 3105 gives 0 for
    // "ab".
    EXPECT_EQ(avatar_palette_index("ab"), 0u);
    EXPECT_EQ(avatar_palette_index(""), 0u);
    EXPECT_EQ(avatar_palette_index("Refactor the authentication layer"),
              avatar_palette_index("Refactor the authentication layer"));
}

// The strip alone in a window: each row's click reports its own pane, and the
// painted colours follow the state and the theme.
class FleetStrip : public ::testing::Test {
protected:
    // The rows cover a lead and the three states in progress, done and blocked, so one frame
    // paints the colours of each. Their panes 1 to 4 are the order the click test expects.
    FleetStrip() {
        add("Orchestrator", WorkerRowStatus::InProgress, 1).is_lead = true;
        add("a", WorkerRowStatus::InProgress, 2);
        add("ab", WorkerRowStatus::Done, 3);
        add("Refactor the authentication layer", WorkerRowStatus::Blocked, 4);
    }
    // Pane p in tab p - 1.
    WorkerRow& add(const char* name, WorkerRowStatus status, std::uint64_t pane) {
        // The returned reference is good only until the next add, which may reallocate the rows.
        WorkerRow& row = rows.emplace_back();
        row.name = name;
        row.status = status;
        row.tab_index = pane - 1;
        row.pane_id = pane;
        return row;
    }
    // The theme is shared by the whole process, and the colour test ends on the light one, so dark
    // is put back for whatever runs next.
    ~FleetStrip() override { widgets::apply_theme_style(records::Theme::Dark); }

    std::function<void(ui::Frame&)> drawer() {
        // The colours are those of the latest frame, since the set is emptied each time. The
        // clicks pile up across frames, so a test clears them before the click it wants to judge.
        return [this](ui::Frame& f) {
            f.begin_area(ui::area("fleet").at(ImVec2(0, 0)));
            if (auto hit = draw_orchestration_panel(f, ui::Rect{ImVec2(0, 0), ImVec2(900, kStripHeight)}, rows, 3))
                clicks.push_back(*hit);
            colours.clear();
            // GetWindowDrawList returns the current window's list, so the vertices must be read
            // before end_area.
            for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) colours.insert(v.col);
            f.end_area();
        };
    }

    ui::HeadlessContext ui{ImVec2(900, 200)};
    std::vector<WorkerRow> rows;
    // Tab index first, then pane id.
    std::vector<std::pair<std::size_t, std::uint64_t>> clicks;
    std::set<ImU32> colours;
};

TEST_F(FleetStrip, ClicksReachEachRowInTurn) {
    auto draw = drawer();
    ui.frame(draw);
    std::vector<std::uint64_t> reached;
    // Clicks every 8 pixels along the strip and notes a pane only when it differs from the one
    // before. A row that answered in two separate places would appear twice and fail the
    // comparison below.
    for (float x = 2; x < 900; x += 8) {
        clicks.clear();
        ui.click(ImVec2(x, kStripHeight / 2), draw);
        ASSERT_LE(clicks.size(), 1u);
        if (!clicks.empty() && (reached.empty() || reached.back() != clicks[0].second)) {
            reached.push_back(clicks[0].second);
            EXPECT_EQ(clicks[0].first, clicks[0].second - 1) << "the row's own tab";
        }
    }
    EXPECT_EQ(reached, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    clicks.clear();
    ui.click(ImVec2(450, kStripHeight - 2), draw);  // the strip's margin below the rows
    EXPECT_TRUE(clicks.empty());
}

// Rows that do not fit stay reachable through the "+N" chip's list.
TEST_F(FleetStrip, RowsBeyondTheStripAreReachable) {
    // Panes 5 to 39 bring the total to 39 rows, far more than a strip 900 wide can show.
    for (std::uint64_t pane = 5; pane < 40; ++pane) add("worker with a long name", WorkerRowStatus::InProgress, pane);
    auto draw = drawer();
    ui.frame(draw);
    // Clicking the chip opens the list and must not itself count as a click on a row.
    ui.click(ImVec2(900 - 10, kStripHeight / 2), draw);  // the chip at the right end
    EXPECT_TRUE(clicks.empty());
    std::set<std::uint64_t> reached;
    // Steps down through the space below the strip to the window's bottom at 200, stopping at the
    // first row that answers, so the test does not depend on the list's exact position.
    for (float y = kStripHeight + 2; y < 200; y += 4) {
        clicks.clear();
        ui.click(ImVec2(900 - 40, y), draw);
        for (const auto& [tab, pane] : clicks) reached.insert(pane);
        if (!reached.empty()) break;
    }
    ASSERT_EQ(reached.size(), 1u) << "no row of the list answered";
    EXPECT_GT(*reached.begin(), 4u) << "a row that did not fit the strip";
}

TEST_F(FleetStrip, ColoursFollowStateAndTheme) {
    // The listed colours must all be among the painted vertices; further colours are allowed.
    struct Case {
        records::Theme theme;
        std::vector<ImU32> present;
    };
    const Case kCases[] = {
        {records::Theme::Dark,
         {widgets::rgb(0x0D, 0x0D, 0x0D), widgets::rgb(0xEA, 0xEA, 0xEA), widgets::rgb(0x86, 0xE3, 0xA7), widgets::rgb(0xC9, 0x8E, 0xF2),
          widgets::rgb(0x5B, 0x9B, 0xFF), widgets::rgb(0x3D, 0xBF, 0x58), widgets::rgb(0xE8, 0xB4, 0x4C), widgets::rgb(0x0C, 0x24, 0x14),
          widgets::rgb(0x2E, 0x2E, 0x2E), widgets::rgb(0x1A, 0x1A, 0x1A), widgets::rgb(0x4A, 0x4A, 0x4A)}},
        {records::Theme::Light,
         {widgets::rgb(0xF0, 0xF0, 0xF2), widgets::rgb(0x17, 0x18, 0x1B), widgets::rgb(0x14, 0x76, 0x2F), widgets::rgb(0x7B, 0x3B, 0xA8),
          widgets::rgb(0x0F, 0x5B, 0xD1), widgets::rgb(0x0F, 0x6E, 0x2A), widgets::rgb(0x7D, 0x58, 0x00), widgets::rgb(0xDF, 0xF5, 0xE6),
          widgets::rgb(0xDF, 0xE1, 0xE6), widgets::rgb(0xED, 0xED, 0xEF), widgets::rgb(0xC9, 0xCB, 0xD0)}},
    };
    for (const Case& c : kCases) {
        widgets::apply_theme_style(c.theme);
        // One frame is enough, because the set is refilled from what this frame painted under the
        // theme just applied.
        ui.frame(drawer());
        for (ImU32 colour : c.present) EXPECT_TRUE(colours.contains(colour)) << std::hex << colour;
    }
}

} // namespace
} // namespace qov::app
