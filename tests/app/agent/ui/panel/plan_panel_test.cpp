// tests/app/agent/ui/panel/plan_panel_test.cpp
#include "app/src/agent/ui/panel/plan_panel.hpp"

#include <gtest/gtest.h>

#include "ui/src/headless.hpp"

namespace qov::agent::ui::panel {
namespace {

// Covers the plan panel's status and summary texts, then its header controls in a headless window.
// PlanWindow holds the session the panel reads and changes, so the click test works out points
// from the region's edges and reads the outcome back from that session.
TEST(PlanPanel, StatusAndForLines) {
    EXPECT_EQ(plan_status_line(records::PlanStatus::AwaitingApproval), "\xE2\x80\xA2 Awaiting your approval");
    EXPECT_EQ(plan_status_line(records::PlanStatus::InProgress), "In progress");
    EXPECT_EQ(plan_status_line(records::PlanStatus::Completed), "\xE2\x9C\x93 Completed");
    EXPECT_EQ(plan_status_line(records::PlanStatus::Abandoned), "Abandoned");
    EXPECT_FALSE(plan_for_line(""));
    EXPECT_FALSE(plan_for_line(" \n\t "));
    EXPECT_EQ(plan_for_line("  fix\n\nthe   build "), "for: fix the build");
    // The limit of 160 counts the plan text alone: 200 letters keep 160, and "for: " and the
    // ellipsis come on top.
    const auto long_line = plan_for_line(std::string(200, 'p'));
    EXPECT_EQ(*long_line, "for: " + std::string(160, 'p') + "\xE2\x80\xA6");
}

struct PlanWindow {
    qov::ui::HeadlessContext ui{ImVec2(800, 600)};
    session::AgentSession session;
    markdown_view::MarkdownCache markdown;
    qov::ui::Rect region{ImVec2(400, 40), ImVec2(800, 560)};
    void draw(qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("panel").at(ImVec2(0, 0)).sized(ImVec2(800, 600))))
            draw_plan_panel(f, session, markdown, region, false);
        f.end_area();
    }
    void click(ImVec2 at) { ui.click(at, [&](qov::ui::Frame& f) { draw(f); }); }
};

TEST(PlanPanel, ExitLeavesPlanModeAndCloseDropsThePlan) {
    PlanWindow window;
    window.session.plan = session::SessionPlan{"Refactor", "1. Split the file\n2. Test", "tidy up"};
    window.session.plan_mode->store(true);
    window.ui.frame([&](qov::ui::Frame& f) { window.draw(f); });
    // The button is its label's width plus 16, and text can only be measured through a Frame, so
    // the width is taken inside a drawn frame.
    float exit_width = 0;
    window.ui.frame([&](qov::ui::Frame& f) {
        exit_width = f.text_extent(qov::ui::FontFamily::Proportional, 10.5f, "Exit plan mode").x + 16;
        window.draw(f);
    });
    window.click(ImVec2(800 - 12 - exit_width / 2, 40 + 30 + 14));
    EXPECT_FALSE(window.session.plan_mode->load());
    EXPECT_TRUE(window.session.plan);

    // Closing aims at (784, 55), above the exit button's row at y = 84.
    window.click(ImVec2(800 - 16, 40 + 15));
    EXPECT_FALSE(window.session.plan);
    EXPECT_FALSE(window.session.plan_mode->load());
}

} // namespace
} // namespace qov::agent::ui::panel
