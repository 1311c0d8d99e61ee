// tests/app/app/session_menu/runs_dashboard_test.cpp
#include "app/src/app/session_menu/runs_dashboard.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "imgui_internal.h"

#include "app/src/app/tab_ops.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

using test::Window;

TEST(RunsDashboard, RowTextsAndSearch) {
    AgentPaneRow row;
    EXPECT_EQ(agent_run_subtitle(row), "idle");
    row.busy = true;
    row.model = "fast";
    EXPECT_EQ(agent_run_subtitle(row), "running · fast");
    row.needs_attention = true;
    EXPECT_EQ(agent_run_subtitle(row), "blocked — waiting for approval · fast") << "blocked wins over running";
    EXPECT_TRUE(run_title_matches(run_needle("  "), "anything")) << "only spaces match everything";
    EXPECT_TRUE(run_title_matches(run_needle(" Fix "), "fix the BUILD")) << "trimmed, either case";
    EXPECT_FALSE(run_title_matches(run_needle("deploy"), "fix the build"));
    EXPECT_TRUE(run_title_matches(run_needle("İzmir"), "TRIP TO İZMIR")) << "İ lower-cased in full on both sides";
    EXPECT_TRUE(run_title_matches(run_needle("STRAßE"), "Hauptstraße"));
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
    for (; y < 400 && w.app.agent_runs_open; y += 8) w.click(ImVec2(500, y));
    EXPECT_FALSE(w.app.agent_runs_open) << "no row took a click";
    EXPECT_LT(y, 300) << "the row is not near the top of the page";
    EXPECT_EQ(w.app.ws.active_tab, 1u);
    EXPECT_EQ(w.app.ws.tabs[1].focused_pane, agent_pane);
}

// The page covers the whole central area: the tab bar and the tools column
// give way to it (it used to be drawn between them).
TEST(RunsDashboard, FillsTheWholeCentralArea) {
    Window w(ImVec2(1400, 800));
    w.app.tab_settings.use_vertical_tabs = true;
    w.app.tools_panel.open = true;
    w.frames(2);
    w.press(ui::kCtrlShift, ImGuiKey_M);
    ASSERT_TRUE(w.app.agent_runs_open);
    const ui::Rect central = w.area("central_panel");
    const ImGuiWindow* page = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name = window->Name;
        const std::size_t at = name.find("/runs_page_");
        if (at != std::string_view::npos && name.find('/', at + 1) == std::string_view::npos && window->WasActive) page = window;
    }
    ASSERT_NE(page, nullptr);
    EXPECT_NEAR(page->Pos.x, central.min.x + 24, 1);
    EXPECT_NEAR(page->Pos.x + page->Size.x, central.max.x - 24, 1);
}

// "No runs match" only when nothing at all is listed.
TEST(RunsDashboard, NoRunsMatchOnlyForAnEmptyPage) {
    Window w;
    w.frames(2);
    w.press(ui::kCtrlShift, ImGuiKey_M);
    ASSERT_TRUE(w.app.agent_runs_open);
    w.frame();
    EXPECT_TRUE(Window::shows("No runs match")) << "no agents, no saved conversations";
    new_agent_tab(w.app.ws);
    new_agent_tab(w.app.ws);
    w.frames(2);
    EXPECT_TRUE(Window::shows("ACTIVE"));
    EXPECT_FALSE(Window::shows("No runs match")) << "below two live agents";
}

TEST(RunsDashboard, SavedRowSubtitles) {
    agent::convo::ConversationEntry e;
    e.source = records::ConversationSource::Worker;
    EXPECT_EQ(saved_run_subtitle(e), "Source: Worker");
    e.cwd = "/srv/app";
    e.model = "fast";
    EXPECT_EQ(saved_run_subtitle(e), "Source: Worker · /srv/app · fast") << "no turn pieces without a turn";
    e.turns = 1;
    e.tokens = 9999;
    e.total_ms = 1234;
    EXPECT_EQ(saved_run_subtitle(e), "Source: Worker · /srv/app · fast · 1 turn · 9999 tokens · 1.2s");
    e.turns = 3;
    e.tokens = 10000;
    EXPECT_EQ(saved_run_subtitle(e), "Source: Worker · /srv/app · fast · 3 turns · 10.0k tokens · 1.2s");
}

// A chosen source is a saved conversation's: the live agents' section goes,
// even when they match the search.
TEST(RunsDashboard, ASourceHidesTheActiveSection) {
    Window w;
    w.frames(2);
    new_agent_tab(w.app.ws);
    w.app.ws.active_tab = 0;
    w.frames(2);
    w.press(ui::kCtrlShift, ImGuiKey_M);
    ASSERT_TRUE(w.app.agent_runs_open);
    w.app.runs_dashboard.source_filter = records::ConversationSource::App;
    w.frames(2);
    for (float y = 60; y < 400 && w.app.agent_runs_open; y += 8) w.click(ImVec2(500, y));
    EXPECT_TRUE(w.app.agent_runs_open) << "a live agent's row took a click";
    EXPECT_EQ(w.app.ws.active_tab, 0u);
}

} // namespace
} // namespace qov::app
