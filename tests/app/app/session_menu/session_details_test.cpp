// tests/app/app/session_menu/session_details_test.cpp
#include "app/src/app/session_menu/session_details.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/src/app/frame/session_overlays.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/tab_colours.hpp"
#include "app/src/app/tab_ops.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

// Formats the second count with the system's own date program, as a reference that shares no code
// with the function under test. If the pipe can't be opened the result is an empty string, so the
// comparison fails instead of crashing.
std::string gnu_date(std::uint64_t t) {
    const std::string command = "date -u -d @" + std::to_string(t) + " '+%I:%M %p on %-m/%-d/%Y UTC'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[128];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(SessionDetailsFormats, WallClockAgreesWithGnuDate) {
    // The times sit on edges: 0 and 86400 are midnights, 43200 is noon, 1800 is 12:30 AM, and the
    // sum is 13:05:59 on a leap day. 4107456000 falls on 2/28/2100, the last day of February in a
    // century year without a leap day.
    for (std::uint64_t t : {0ull, 43200ull, 86400ull, 1800ull, 951782400ull + 13 * 3600 + 5 * 60 + 59, 1765717559ull,
                            4102444800ull, 4107456000ull})
        EXPECT_EQ(format_wall_clock(t), gnu_date(t)) << t;
    // Two fixed strings pin the format itself, without the date program. 951829559 is 59 seconds
    // past 1:05 PM, so the seconds are dropped, not rounded up.
    EXPECT_EQ(format_wall_clock(0), "12:00 AM on 1/1/1970 UTC");
    EXPECT_EQ(format_wall_clock(951829559), "01:05 PM on 2/29/2000 UTC");
}

TEST(SessionDetailsFormats, RunTime) {
    // The unit changes exactly at 60 and 3600, and only the two largest units are kept. 90061 is
    // 25 * 3600 + 60 + 1: hours run on past 24 and the last second is dropped.
    for (auto [secs, text] : std::initializer_list<std::pair<std::uint64_t, const char*>>{
             {0, "0.00 sec"}, {59, "59.00 sec"}, {60, "1 min 0 sec"}, {3599, "59 min 59 sec"}, {3600, "1 hr 0 min"},
             {90061, "25 hr 1 min"}})
        EXPECT_EQ(format_run_time(secs), text);
}

TEST(SessionDetails, AgentTranscriptSumsAndStatus) {
    pane::Pane pane;
    pane.id = 12;
    pane.agent.emplace();
    // A reference into the pane's own agent, so every change made through it below is seen by the
    // next collect_session_details call on the pane.
    agent::session::AgentSession& a = *pane.agent;
    a.title = "Fix the build";
    a.created_epoch = 1000;
    // The second argument is the current time: 1010 less the start at 1000 gives the 10 seconds
    // checked below. Without an account name the starter reads "Local user".
    SessionDetails d = collect_session_details(pane, 1010, std::nullopt);
    EXPECT_EQ(d.run_id, "pane-12") << "no prompt submitted yet";
    EXPECT_FALSE(d.first_input);
    EXPECT_EQ(d.turns, 0u);
    EXPECT_EQ(d.started_by, "Local user");
    EXPECT_EQ(d.run_secs, 10u);
    EXPECT_EQ(session_status_text(d), "Idle · ready") << "as the tab row of a conversation not started";

    // Once a conversation id is set it takes the place of the "pane-12" fallback as the run id.
    a.conversation_id = "conv-7";
    a.routed_model = "fast-model";
    a.items.push_back(records::ChatItem{records::ChatItem::User{"make it green"}});
    records::UsageView usage;
    usage.prompt_tokens = 1200;
    usage.completion_tokens = 300;
    usage.cached_tokens = 1000;
    // Two of the three assistant items carry this usage, so the sums are 2 * 1200 in, 2 * 300 out
    // and 2 * 1000 cached. The item without usage adds nothing, and the turns count the two user
    // items.
    a.items.push_back(records::ChatItem{records::ChatItem::Assistant{.text = "done", .usage = usage}});
    a.items.push_back(records::ChatItem{records::ChatItem::User{"and again"}});
    a.items.push_back(records::ChatItem{records::ChatItem::Assistant{.text = "no usage"}});
    a.items.push_back(records::ChatItem{records::ChatItem::Assistant{.text = "again", .usage = usage}});
    EXPECT_EQ(session_status_text(collect_session_details(pane, 900, std::nullopt)), "Done");
    a.busy = true;
    // 900 lies 100 seconds before the start at 1000. The times are unsigned, so a plain
    // subtraction would wrap to a huge run time.
    d = collect_session_details(pane, 900, std::string("me@example.com"));
    EXPECT_EQ(d.run_id, "conv-7");
    EXPECT_EQ(d.first_input, std::optional<std::string>("make it green"));
    EXPECT_EQ(d.model, std::optional<std::string>("fast-model"));
    EXPECT_EQ(d.tokens_in, 2400u);
    EXPECT_EQ(d.tokens_out, 600u);
    EXPECT_EQ(d.tokens_cached, 2000u);
    EXPECT_EQ(d.turns, 2u);
    EXPECT_EQ(d.run_secs, 0u) << "a clock before the start saturates";
    EXPECT_EQ(d.started_by, "me@example.com");
    EXPECT_EQ(session_status_text(d), "In progress");
    // Holding a sender is what marks an approval as pending. The busy flag stays set from above,
    // so this also checks which of the two states is shown.
    auto [sender, receiver] = platform::make_channel<std::uint8_t>();
    a.approval_reply = std::move(sender);
    EXPECT_EQ(session_status_text(collect_session_details(pane, 900, std::nullopt)), "Needs your approval")
        << "approval wins over work in progress";
}

// A real shell in a pseudo-terminal: the card counts what ran there.
TEST(SessionDetails, TerminalPaneThatRanCommands) {
    test::Window w;
    w.frames(3);
    // Before anything has run the card must still have contents: no commands, no first input and a
    // stock title.
    SessionDetails d = collect_session_details(w.pane(), 0, std::nullopt);
    EXPECT_EQ(d.commands_run, 0u);
    EXPECT_FALSE(d.first_input);
    EXPECT_EQ(d.title, "Terminal session");
    for (const char* command : {"echo first", "echo second"}) {
        w.ui.type_text(command);
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        ASSERT_TRUE(w.frames_until([&] { return !w.pane().blocks.empty() && !w.pane().session; }, 30s));
    }
    // After the second command the wait in the loop can already be met by the first command's
    // block, so the count of two is waited for here before the details are collected.
    ASSERT_TRUE(w.frames_until([&] { return w.pane().blocks.size() == 2 && !w.pane().session; }, 30s));
    d = collect_session_details(w.pane(), 0, std::nullopt);
    EXPECT_EQ(d.commands_run, 2u);
    EXPECT_EQ(d.first_input, std::optional<std::string>("echo first")) << "the oldest block's command";
    EXPECT_EQ(session_status_text(d), "Idle");
    EXPECT_EQ(d.run_id, "pane-" + std::to_string(w.pane().id));
}

// The card in a window without the tab bar, as wide as its one pane.
struct CardWindow : test::Window {
    // With the vertical tab bar off nothing takes width from the pane, so the window's width is
    // the pane's width, which lets tests probe the limit to the point.
    explicit CardWindow(float pane_width, float height = 680) : test::Window(ImVec2(pane_width, height)) {
        app.tab_settings.use_vertical_tabs = false;
    }
    // The first frames lay out the pane, whose size decides whether the card fits. The later ones
    // either place the card or clear details_pane again, so callers must check which happened.
    void open_card() {
        frames(3);
        app.ws.details_pane = pane().id;
        frames(2);
    }
};

TEST(SessionDetailsCard, PlacedOnPanesThatHoldIt) {
    {
        CardWindow w(310);
        w.open_card();
        // The limit is tested on the pane, so its width is confirmed first; the card then fills
        // all 310 points.
        ASSERT_NEAR(w.pane().pane_rect.max_x - w.pane().pane_rect.min_x, 310, 0.5f);
        EXPECT_TRUE(w.app.ws.details_pane);
        EXPECT_NEAR(w.area("session_details").width(), 310, 0.5f);
    }
    {
        // One point less is refused: the request is cleared and a toast tells why.
        CardWindow w(309);
        w.open_card();
        EXPECT_FALSE(w.app.ws.details_pane);
        EXPECT_EQ(w.app.status.toast_text.value_or(""), "Pane too narrow for session details");
    }
}

// Either pane of a split tab in a 1,380-point window holds the card.
TEST(SessionDetailsCard, EachPaneOfASplitTab) {
    test::Window w(ImVec2(1380, 800));
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    ASSERT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    std::vector<std::uint64_t> panes;
    // Ids are gathered first because the card is requested by pane id, and each pane in turn is
    // tried in the same window.
    for_each_pane(w.app.ws.tabs[0].root, [&](const pane::Pane& pane) { panes.push_back(pane.id); });
    for (std::uint64_t id : panes) {
        SCOPED_TRACE(id);
        w.app.ws.details_pane = id;
        w.frames(2);
        EXPECT_EQ(w.app.ws.details_pane, id);
        EXPECT_NEAR(w.area("session_details").width(), 310, 0.5f);
        EXPECT_NE(w.app.status.toast_text.value_or(""), "Pane too narrow for session details");
    }
}

// "Session details" on the row of another tab: that tab is shown, its pane
// under the card.
TEST(SessionDetailsCard, FromAnotherTabsRowSwitchesToIt) {
    test::Window w;
    w.frames(2);
    new_agent_tab(w.app.ws);
    const std::uint64_t agent_pane = w.pane(1).id;
    // The agent tab was added as index 1. Going back to 0 puts it in the background, so the switch
    // checked below must come from the menu row.
    w.app.ws.active_tab = 0;
    w.frames(2);
    // Opens the menu directly for the background tab's pane. The click lands at y 288, the middle
    // of the third row.
    w.app.pane_menu = PaneMenu{true, agent_pane, Position{400, 200}};
    w.frame();
    // Rows of 30 from 6, then a separator of 7: "Session details".
    w.click(ImVec2(450, 200 + 6 + 30 + 30 + 7 + 15));
    w.frames(2);
    EXPECT_EQ(w.app.ws.active_tab, 1u);
    EXPECT_EQ(w.app.ws.details_pane, agent_pane);
    const ui::Rect card = w.area("session_details");
    EXPECT_NEAR(card.max.x, w.pane(1).pane_rect.max_x, 0.5f) << "over the agent's pane";
    EXPECT_NE(w.app.status.toast_text.value_or(""), "Pane too narrow for session details");
}

TEST(SessionDetailsCard, AgentPaneTooLowCloses) {
    // Leaves 35 points under the title bar. The width of 700 is ample, so height alone causes the
    // refusal, which shows the same toast as a narrow pane.
    CardWindow w(700, kTitleBarHeight + 35);
    new_agent_tab(w.app.ws);
    w.frames(3);
    w.app.ws.details_pane = w.pane(w.app.ws.active_tab).id;
    w.frames(2);
    EXPECT_FALSE(w.app.ws.details_pane);
    EXPECT_EQ(w.app.status.toast_text.value_or(""), "Pane too narrow for session details");
}

TEST(SessionDetailsCard, RunIdCopiedExactly) {
    CardWindow w(700);
    w.open_card();
    const ui::Rect card = w.area("session_details");
    ASSERT_GT(card.width(), 0);
    // Scan the copy buttons' column for the one that copies the run id.
    const std::string run_id = "pane-" + std::to_string(w.pane().id);
    // Steps in from the pane's right edge past the margin and the scrollbar to the middle of the
    // button column.
    const float x = w.pane().pane_rect.max_x - 14 - ImGui::GetStyle().ScrollbarSize - 9;
    // Other buttons passed on the way may fill the clipboard with their own text, so the scan goes
    // on until the text is the run id or the card ends.
    for (float y = card.min.y + 40; y < card.max.y && w.ui.clipboard() != run_id; y += 3) w.click(ImVec2(x, y));
    EXPECT_EQ(w.ui.clipboard(), run_id);
    EXPECT_TRUE(w.app.ws.details_pane) << "copying leaves the card open";
}

// The menu's two separators are menu separators, in the theme's separator
// colour.
TEST(SessionMenu, SeparatorsAreMenuSeparators) {
    test::Window w;
    w.frames(2);
    // The colour counted below belongs to the dark theme, so the theme is confirmed first.
    ASSERT_FALSE(widgets::light_theme());
    w.app.pane_menu = PaneMenu{true, w.pane().id, Position{400, 200}};
    w.frames(2);
    const ImGuiWindow* menu = ImGui::FindWindowByName("pane_menu");
    ASSERT_TRUE(menu);
    int separator_ink = 0;
    // Counts the vertices drawn in exactly this opaque colour; each match adds one. Two lines need
    // at least two vertices each, hence the minimum of 4.
    for (const ImDrawVert& v : menu->DrawList->VtxBuffer) separator_ink += v.col == IM_COL32(36, 36, 36, 255);
    EXPECT_GE(separator_ink, 4) << "two lines";
}

TEST(SessionMenuSwatch, StoresTheDarkRowAndClosesTheMenu) {
    test::Window w;
    w.frames(2);
    ASSERT_FALSE(widgets::light_theme());
    // The click below aims at the swatch with index 3: 3 * 27 across, then 10 into it. The 116
    // down is 6 + 3 * 30 + 2 * 7 + 6.
    w.app.pane_menu = PaneMenu{true, w.pane().id, Position{400, 200}};
    w.frame();
    // Rows of 30 from 6, two separators of 7 and 6 of space above the swatches.
    w.click(ImVec2(400 + 10 + 3 * 27 + 10, 200 + 116 + 10));
    EXPECT_FALSE(w.app.pane_menu.open);
    // The stored value is the colour from the dark row, the one for which tab_colours takes false.
    EXPECT_EQ(w.app.ws.tabs[0].colour, std::optional<pane::Rgba>(tab_colours(false)[3]));
}

} // namespace
} // namespace qov::app
