// tests/app/frame/frame_test.cpp
// Whole frames of the window without a display: the real App, the real
// frame update and the toolkit's headless context.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "imgui_internal.h"

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/overlays.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/signed_release.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/src/headless.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

// Drives the real App through update_frame with one lasting App and FrameContext, so state carries
// over from frame to frame. The context is declared first: it exists before the App is created and
// goes last. Nothing here puts the settings back, so a case that saves some must restore them
// itself.
struct FrameWindow {
    explicit FrameWindow(ImVec2 screen = ImVec2(1000, 680)) : ui(screen) {}
    ui::HeadlessContext ui;
    App app = create_app(AppEnv{});
    pane::FrameContext ctx;

    // Runs one update over the headless context. Input queued through `ui` beforehand is seen by
    // this frame, and what a test pushes into the app shows only after it.
    void frame() { ui.frame([&](ui::Frame& f) { update_frame(app, f, ctx); }); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    std::size_t tabs() const { return app.ws.tabs.size(); }
    // The first leaf of the tab's pane tree, which after a split need not be the focused pane. The
    // tab must exist: the index is not checked.
    pane::Pane& pane(std::size_t tab = 0) { return first_leaf(app.ws.tabs[tab].root); }
};

// Time here is the headless clock, moved by hand, so the three seconds cost no waiting: 2900 ms is
// still inside them, 2900 + 200 = 3100 ms is past them.
TEST(FrameToasts, StatusToastLivesThreeSeconds) {
    FrameWindow w;
    w.frame();
    core::push_notice("first");
    core::push_notice("second");
    w.frame();
    ASSERT_EQ(w.app.status.toast_text, std::optional<std::string>("second")) << "only the last notice of a frame shows";
    w.ui.clock().advance(2900ms);
    w.frame();
    EXPECT_TRUE(w.app.status.toast_text.has_value()) << "gone before 3 s";
    ASSERT_TRUE(w.ui.repaint_wait().has_value()) << "a shown toast must wake the window to expire";
    // 100 ms of the toast's life are left at this point. The window must ask to be woken about
    // then, since without input no other frame would come to take the toast away; 250 ms leaves
    // some slack.
    EXPECT_LE(*w.ui.repaint_wait(), std::chrono::nanoseconds(250ms));
    w.ui.clock().advance(200ms);
    w.frame();
    EXPECT_FALSE(w.app.status.toast_text.has_value()) << "still shown after 3 s";
}

// A start-up warning (the .env's ignored names) outlives its toast: it is
// kept in the inbox.
TEST(FrameToasts, AKeptNoticeStaysInTheInbox) {
    FrameWindow w;
    w.frame();
    core::push_kept_notice("Ignored PATH from /p/.env");
    w.frame();
    EXPECT_EQ(w.app.status.toast_text, std::optional<std::string>("Ignored PATH from /p/.env"));
    ASSERT_EQ(w.app.notifications.items.size(), 1u);
    EXPECT_EQ(w.app.notifications.items[0].text, "Ignored PATH from /p/.env");
    // Well past a toast's three seconds, so the toast must be gone while the inbox entry is still
    // there.
    w.ui.clock().advance(5s);
    w.frame();
    EXPECT_FALSE(w.app.status.toast_text.has_value());
    EXPECT_EQ(w.app.notifications.items.size(), 1u) << "the inbox keeps it";
}

TEST(FrameToasts, NotificationToastOpensItsPaneAndExpires) {
    FrameWindow w;
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    // Opens a second tab and makes it active. The notification below belongs to the pane in tab 0,
    // so bringing that tab forward is a visible change.
    w.ui.press_key(ui::kCtrl, ImGuiKey_T, draw);
    ASSERT_EQ(w.app.ws.active_tab, 1u);
    core::Notification n;
    n.title = "~/project";
    n.text = "Task completed.";
    n.kind = core::NotificationKind::Finished;
    n.pane_id = w.pane(0).id;
    n.toast = true;
    // A notification is stamped with the real steady clock, not the headless one. That is why the
    // expiry further down is tested with a backdated stamp instead of by advancing the window's
    // clock.
    n.time = std::chrono::steady_clock::now();
    core::push_notification(w.app.notifications, n);
    w.frames(2);
    // The card sits at (1000 − 336, 60); its button "Open conversation" is
    // its last row.
    std::optional<ImVec2> button;
    // The card's rectangle is asked for inside a frame, after the update has drawn it. An empty
    // one means no card, which leaves `button` unset, so the assertion stops the test before it
    // clicks on nothing.
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        const ui::Rect card = f.area_rect("notif_flash");
        if (!card.is_empty()) button = ImVec2(card.min.x + 60, card.max.y - 22);
    });
    ASSERT_TRUE(button) << "no notification toast drawn";
    w.ui.click(*button, draw);
    EXPECT_FALSE(w.app.notifications.toast) << "the click did not reach the toast";
    EXPECT_EQ(w.app.ws.active_tab, 0u) << "the notification's tab did not come forward";

    // The same notification again, still marked as a toast but 60 s old: a single frame must drop
    // it.
    n.time = std::chrono::steady_clock::now() - std::chrono::seconds(60);
    push_notification(w.app.notifications, n);
    w.frame();
    EXPECT_FALSE(w.app.notifications.toast) << "older than notif_toast_secs";
}

TEST(FrameKeys, ConsumedCtrlTNeverReachesTheFocusedPrompt) {
    FrameWindow w;
    w.frames(3);
    // Typing first proves that the prompt holds the keyboard. Otherwise the checks below could
    // pass only because no widget was listening.
    w.ui.type_text("ls");
    w.frames(2);
    ASSERT_EQ(w.pane().prompt, "ls") << "the prompt never took the keyboard focus";
    bool listed_after_update = false;
    // Down and Up are queued separately rather than through press_key, so that the one frame which
    // handles the press can be run by hand and its event list looked at.
    w.ui.key(ui::kCtrl, ImGuiKey_T, ui::Press::Down);
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        // Read after update_frame: an event that the window's shortcuts consumed is no longer in
        // the list, so finding T here means a widget could still have taken it.
        for (const ui::InputEvent& e : f.events()) listed_after_update |= e.key == ImGuiKey_T;
    });
    w.ui.key(ui::kCtrl, ImGuiKey_T, ui::Press::Up);
    w.frames(2);
    EXPECT_EQ(w.tabs(), 2u);
    EXPECT_EQ(w.app.ws.active_tab, 1u);
    EXPECT_FALSE(listed_after_update) << "Ctrl+T was left for the widgets";
    EXPECT_EQ(w.pane(0).prompt, "ls");
}

TEST(FramePanes, PromptRunsACommandIntoABlock) {
    FrameWindow w;
    w.frames(3);
    w.ui.type_text("echo from-the-prompt");
    // No frame is run between the typing and Enter, so the text and the key that submits it are
    // queued back to back, and the whole text must still end up in the command.
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Enter, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    ASSERT_EQ(w.pane().blocks.size(), 1u);
    EXPECT_EQ(w.pane().blocks[0].command, "echo from-the-prompt");
    // The command is a real child process and needs real time: up to 500 rounds of 10 ms, about 5
    // s. Frames go on meanwhile, and the loop ends as soon as the block is no longer running.
    for (int i = 0; i < 500 && w.pane().blocks[0].status == shell::BlockStatus::Running; ++i) {
        w.frame();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(w.pane().blocks[0].exit_code, std::optional<std::int32_t>(0));
    EXPECT_NE(w.pane().blocks[0].output.find("from-the-prompt"), std::string::npos);
    // Submitting empties the prompt, so the same command is not left there to be run again.
    EXPECT_EQ(w.pane().prompt, "");
}

TEST(FrameKeys, GlobalShortcutsChangeTheWindow) {
    FrameWindow w;
    w.frames(2);
    auto press = [&](ui::Modifiers m, ImGuiKey k) { w.ui.press_key(m, k, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); }); };
    // The split adds a pane and moves the focus to it. The first pane of a fresh window has id 0,
    // so the new one is 1.
    press(ui::kCtrl, ImGuiKey_D);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    EXPECT_EQ(w.app.ws.tabs[0].focused_pane, 1u);
    press(ui::kCtrlShift, ImGuiKey_D);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 3u) << "Ctrl+Shift+D splits once, downwards";
    // Closes one pane only, 3 to 2; the tab itself stays because other panes are left in it.
    press(ui::kCtrl, ImGuiKey_W);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 2u);
    press(ui::kCtrl, ImGuiKey_T);
    press(ui::kCtrl, ImGuiKey_T);
    ASSERT_EQ(w.tabs(), 3u);
    // Three tabs with the last one active. With tab 1 in the background, cycling has only 0 and 2
    // to choose from.
    w.app.ws.tabs[1].background = true;
    press(ui::kCtrl, ImGuiKey_Tab);
    EXPECT_EQ(w.app.ws.active_tab, 0u) << "from the last tab Ctrl+Tab wraps, skipping the background tab";
    // Forward from 0 passes over 1 to 2; the Shift form then goes back from 2 over 1 to 0.
    press(ui::kCtrl, ImGuiKey_Tab);
    EXPECT_EQ(w.app.ws.active_tab, 2u);
    press(ui::kCtrlShift, ImGuiKey_Tab);
    EXPECT_EQ(w.app.ws.active_tab, 0u);
    press(ui::kCtrl, ImGuiKey_Slash);
    EXPECT_TRUE(w.app.shortcuts_pane_open);
    press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.shortcuts_pane_open);
}

// While a full-screen program runs in the focused pane its keys are its own:
// nano's Ctrl+W searches, it must not close the pane.
TEST(FrameKeys, FullScreenProgramKeepsItsKeys) {
    FrameWindow w;
    w.frames(2);
    // Submitted by a direct call rather than by typing, so that the outcome can be checked: the
    // rest of the test means nothing unless less really runs and the pane is interactive.
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), "less /etc/hostname", w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.pane().interactive.has_value());
    w.frames(2);
    auto press = [&](ui::Modifiers m, ImGuiKey k) { w.ui.press_key(m, k, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); }); };
    // Each of these would close, add or split something if the window took it. One tab with one
    // pane afterwards shows that they were left to the program.
    press(ui::kCtrl, ImGuiKey_W);
    press(ui::kCtrl, ImGuiKey_T);
    press(ui::kCtrl, ImGuiKey_D);
    press(ui::kCtrlShift, ImGuiKey_D);
    press(ui::kCtrl, ImGuiKey_Backslash);
    EXPECT_EQ(w.tabs(), 1u);
    EXPECT_EQ(count_panes(w.app.ws.tabs[0].root), 1u);
    press(ui::kCtrlShift, ImGuiKey_M);
    EXPECT_TRUE(w.app.agent_runs_open) << "window keys that programs do not use still work";
    press(ui::kCtrlShift, ImGuiKey_M);
    ASSERT_FALSE(w.app.agent_runs_open) << "the runs page hides the program until it closes";
    w.frames(2);
    w.ui.type_text("q");
    // At most 200 rounds of 20 ms, about 4 s, for less to get the key and exit and for a frame to
    // notice that it has ended.
    for (int i = 0; i < 200 && w.pane().interactive; ++i) {
        w.frame();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(w.pane().interactive.has_value()) << "the typed q never reached less";
}

TEST(FrameOverlays, BackdropClickClosesThePaletteWithoutReachingTheTitleBar) {
    FrameWindow w;
    w.frames(2);
    // Taken before any click, because the sidebar button flips this value. The checks compare with
    // it instead of assuming which way it starts.
    const bool vertical_tabs = w.app.tab_settings.use_vertical_tabs;
    w.ui.press_key(ui::kCtrl, ImGuiKey_P, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    ASSERT_TRUE(w.app.palette.open);
    w.frames(2);
    // The title bar's sidebar toggle sits at (12, 7)–(38, 33).
    w.ui.click(ImVec2(25, 20), [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    EXPECT_FALSE(w.app.palette.open);
    EXPECT_EQ(w.app.tab_settings.use_vertical_tabs, vertical_tabs) << "the click went through to the title bar";
    w.frames(2);
    // The same point once more as a control: it does hit the button, so the first click had no
    // effect there only because the open palette took it.
    w.ui.click(ImVec2(25, 20), [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    EXPECT_NE(w.app.tab_settings.use_vertical_tabs, vertical_tabs) << "without the palette the button works";
}

// What a user sees on opening the palette: only the rows listed when empty.
TEST(FrameOverlays, PaletteOpensOnItsShortList) {
    // A copy made before the window exists. The settings outlive this case, and opening the tools
    // panel can change them, so the last line saves the copy back. Only EXPECT checks stand in
    // between, so a failed one does not skip that.
    const records::QovSettings before = *core::current_settings();
    FrameWindow w;
    w.frames(2);
    w.ui.press_key(ui::kCtrl, ImGuiKey_P, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    w.frames(2);
    // The first row is selected when the palette opens, so one step down reaches the second.
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_DownArrow, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Enter, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    EXPECT_FALSE(w.app.palette.open);
    EXPECT_TRUE(w.app.tools_panel.open) << "the second row, Global Search, did not run";
    EXPECT_EQ(w.app.tools_panel.view, tools::ToolsView::Search);
    core::save_settings(before);
}

TEST(FrameTabs, ClickingATabRowMakesItActive) {
    FrameWindow w;
    w.app.tab_settings.use_vertical_tabs = true;
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    // The new tab becomes the active one, so a click on the first row has something to change.
    w.ui.press_key(ui::kCtrl, ImGuiKey_T, draw);
    ASSERT_EQ(w.app.ws.active_tab, 1u);
    // The first row is 52 points high below the bar's header row.
    w.ui.click(ImVec2(60, kTitleBarHeight + 85), draw);
    EXPECT_EQ(w.app.ws.active_tab, 0u);
}

TEST(FrameReview, ReviewKeyOpensTheColumnAndItsDividerSetsTheShare) {
    qov::test::TempDir repo;
    // The review needs a real repository; an empty one is enough to have a root that can be found.
    ASSERT_EQ(std::system(("git init -q " + repo.path().string()).c_str()), 0);
    FrameWindow w;
    // Without the side bar of tabs the panes have the full 1000 points, which the position of the
    // divider worked out below relies on.
    w.app.tab_settings.use_vertical_tabs = false;
    w.pane().cwd = repo.path();
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    w.ui.press_key(ui::kCtrlShift, ImGuiKey_Equal, draw);
    // The repository root is found on a worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!w.app.ws.review && std::chrono::steady_clock::now() < deadline) w.frame();
    ASSERT_TRUE(w.app.ws.review) << "Ctrl+Shift+= did not open the review page";
    w.frames(2);
    // 1000 points: the review column is min(880, clamp(720, 380, 780)) wide.
    const float left = 1000 - 720;
    // The pointer rests on the divider, at x = 280, for a frame before the button goes down, so
    // that the press finds it already hovered.
    w.ui.mouse_move(ImVec2(left, 300));
    w.frame();
    w.ui.mouse_button(ui::Press::Down);
    w.frame();
    // Dragging to x = 20 asks for (1000 − 20) / 1000 = 0.98 of the width, but the share stops at
    // 0.85, which keeps room for the panes.
    w.ui.mouse_move(ImVec2(20, 300));
    w.frame();
    w.ui.mouse_button(ui::Press::Up);
    w.frame();
    EXPECT_FLOAT_EQ(w.app.review_split, 0.85f);
    // The same key closes the page again.
    w.ui.press_key(ui::kCtrlShift, ImGuiKey_Equal, draw);
    EXPECT_FALSE(w.app.ws.review);
}

TEST(FrameOverlays, PaletteRunsTheChosenCommand) {
    FrameWindow w;
    w.frames(2);
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    w.ui.press_key(ui::kCtrl, ImGuiKey_P, draw);
    w.frames(2);
    // The typed words narrow the list, and Enter then runs the selected match. Frames in between
    // let the palette take the focus first and the filter take effect after.
    w.ui.type_text("new tab");
    w.frames(2);
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Enter, draw);
    EXPECT_FALSE(w.app.palette.open);
    EXPECT_EQ(w.tabs(), 2u);
}

TEST(FrameTitleBar, ButtonsActOnTheWindow) {
    FrameWindow w;
    w.frames(2);
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    // The buttons are placed from the right edge, so their points are written as distances from
    // 1000; this one is x = 975. The headless window only counts close requests, so the test can
    // go on after it.
    w.ui.click(ImVec2(1000 - 38 + 13, 20), draw);
    EXPECT_EQ(w.ui.window().closes, 1);
    // A user's clicks are frames apart; the prompt takes the keys back between them.
    w.frames(2);
    w.ui.click(ImVec2(1000 - 94 + 13, 20), draw);
    EXPECT_EQ(w.ui.window().minimized, 1);
    w.frames(2);
    w.ui.click(ImVec2(1000 - 196 + 13, 20), draw);
    EXPECT_TRUE(w.app.new_session_menu.open);
    // The menu hangs from the button and not from the pointer: its anchor is 744, although the
    // click was at 817.
    EXPECT_FLOAT_EQ(w.app.new_session_menu.anchor.x, 1000 - 196 - 60);
}

// Draws the bar alone, without an App. draw_title_bar changes nothing itself but returns what was
// clicked, and `draw` gathers that over all the frames a click takes.
TEST(TitleBar, UpdatePillAndEmptyFrames) {
    ui::HeadlessContext ui(ImVec2(1000, 680));
    TitleBarInputs in;
    in.update_available = true;
    in.update_version = "0.2.0";
    std::vector<TitleBarAction> seen;
    float label_width = 0;
    auto draw = [&](ui::Frame& f) {
        for (const TitleBarAction& a : draw_title_bar(f, in)) seen.push_back(a);
        // Measured inside the frame with the pill's own font size, because the pill's left end
        // depends on how wide the label comes out.
        label_width = f.text_extent(ui::FontFamily::Proportional, 11.5f, "Update Qov to v0.2.0").x;
    };
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    EXPECT_TRUE(seen.empty()) << "a frame without a click returns no action";
    // The pill ends at 1000 − 196 − 10 = 794, so this click lands at 788.
    ui.click(ImVec2(1000 - 196 - 10 - 6, 20), draw);  // inside the pill's right end
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, TitleBarAction::Kind::InstallUpdate);
    seen.clear();
    // The pill is as wide as its label naming the release, plus 22.
    const float left = 1000 - 196 - 10 - (label_width + 22);
    ui.click(ImVec2(left + 2, 20), draw);
    ASSERT_EQ(seen.size(), 1u) << "inside the pill's left end";
    EXPECT_EQ(seen[0].kind, TitleBarAction::Kind::InstallUpdate);
    seen.clear();
    ui.click(ImVec2(left - 3, 20), draw);
    // Just outside the pill something else may react to the click, so any action but the install
    // is accepted.
    EXPECT_TRUE(seen.empty() || seen[0].kind != TitleBarAction::Kind::InstallUpdate) << "left of the pill";
    seen.clear();
    ui.click(ImVec2(1000 - 115, 20), draw);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, TitleBarAction::Kind::ToggleAccountMenu);
    // The click is at 885, and the menu's anchor is 885 + 11 − 200 = 696.
    EXPECT_FLOAT_EQ(seen[0].anchor.x, 1000 - 115 + 11 - 200);
}

TEST(TitleBar, SearchFieldSpan) {
    // Wide: 0.3 of the bar, centred.
    std::optional<SearchSpan> wide = title_search_span(0, 1000, 1000 - 196 - 12);
    // The right limit is 792. The centred field runs from 350 to 650 and does not touch it.
    ASSERT_TRUE(wide);
    EXPECT_FLOAT_EQ(wide->right - wide->left, 300);
    EXPECT_FLOAT_EQ((wide->left + wide->right) / 2, 500);
    // Narrow: squeezed between the left buttons and the right limit.
    std::optional<SearchSpan> squeezed = title_search_span(0, 500, 280);
    ASSERT_TRUE(squeezed);
    EXPECT_FLOAT_EQ(squeezed->left, 114);
    EXPECT_FLOAT_EQ(squeezed->right, 280);
    // This limit leaves the room from 114 to 173, which is 59 points, one too few; the result is
    // then empty rather than a tiny field.
    EXPECT_FALSE(title_search_span(0, 560, 114 + 59)) << "a field under 60 points is not drawn";
}

TEST(FrameSettings, ZoomAndTextSizesAreClampedWhenApplied) {
    const records::QovSettings before = *core::current_settings();
    // The first two numbers are what gets saved, the others what a frame must use. The rows go
    // above both ranges, below both, and inside them: a font size of 30 becomes 20, 8 becomes 12,
    // and 15 stays.
    struct Case { float zoom, font_size, want_zoom, want_body, want_small, want_heading; };
    const Case kCases[] = {
        {5.0f, 30, 3.0f, 20, 16, 29},
        {0.1f, 8, 0.5f, 12, 9, 17},
        {1.25f, 15, 1.25f, 15, 11, 22},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.zoom);
        records::QovSettings s = before;
        s.zoom = c.zoom;
        s.font_size = c.font_size;
        core::save_settings(s);
        // A new window for each row, made after the save, so that no size is carried over from the
        // row before.
        FrameWindow w;
        float zoom = 0;
        ui::TextSizes sizes;
        w.frames(2);
        // Zoom and text sizes are those of a running frame, so they are copied out from inside
        // one, after the update has applied the settings.
        w.ui.frame([&](ui::Frame& f) {
            update_frame(w.app, f, w.ctx);
            zoom = f.zoom();
            sizes = f.text_sizes();
        });
        EXPECT_FLOAT_EQ(zoom, c.want_zoom);
        EXPECT_FLOAT_EQ(sizes.body, c.want_body);
        EXPECT_FLOAT_EQ(sizes.small, c.want_small);
        EXPECT_FLOAT_EQ(sizes.heading, c.want_heading);
        EXPECT_FLOAT_EQ(sizes.monospace, c.want_body - 1);
        // The limits apply only on use. A saved zoom of 5 is drawn as 3 but stays 5 in the
        // settings.
        EXPECT_FLOAT_EQ(core::current_settings()->zoom, c.zoom) << "the stored value is kept";
    }
    core::save_settings(before);
}

TEST(FrameToasts, NarrowWindowClosesTheToolsPanelWithAStatus) {
    const records::QovSettings before = *core::current_settings();
    records::QovSettings s = before;
    // Saved before the window is made, so that the app starts with the panel asked for. The frames
    // then close it for lack of room without writing that back to the settings.
    s.tools_open = true;
    core::save_settings(s);
    FrameWindow w(ImVec2(700, 500));
    w.app.tab_settings.use_vertical_tabs = true;  // 700 − 340 for the tab bar leaves under 520
    w.frames(2);
    EXPECT_FALSE(w.app.tools_panel.open);
    EXPECT_TRUE(core::current_settings()->tools_open) << "the next start in a wider window keeps the panel";
    EXPECT_EQ(w.app.status.toast_text, std::optional<std::string>("Window too narrow for the tools panel"));
    core::save_settings(before);
}

TEST(FrameOverlays, DetailsCardRefusedBesideANarrowPane) {
    FrameWindow w(ImVec2(600, 600));
    w.app.tab_settings.use_vertical_tabs = false;
    w.frames(2);
    // Set directly, as an open card would have it. The room is judged in the frame's update, which
    // clears this field again when the pane is too narrow.
    w.app.ws.details_pane = w.pane().id;
    w.frames(2);
    EXPECT_TRUE(w.app.ws.details_pane) << "a 600-point pane has room for the card";
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    EXPECT_FALSE(w.app.ws.details_pane) << "Escape closes the card";
    // The split leaves each pane about 300 of the 600 points and gives the new one the focus.
    w.ui.press_key(ui::kCtrl, ImGuiKey_D, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); });
    w.frames(2);
    w.app.ws.details_pane = w.app.ws.tabs[0].focused_pane;  // half of 600
    w.frames(2);
    EXPECT_FALSE(w.app.ws.details_pane);
    EXPECT_EQ(w.app.status.toast_text, std::optional<std::string>("Pane too narrow for session details"));
}

TEST(FrameKeys, EscapeEndsARenameAndNoShortcutFiresMeanwhile) {
    FrameWindow w;
    w.frames(2);
    auto press = [&](ui::Modifiers m, ImGuiKey k) { w.ui.press_key(m, k, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); }); };
    // The rename is started by setting its state. While `renaming` is set, the window must not act
    // on its own shortcuts.
    w.app.ws.renaming = w.pane().id;
    w.app.ws.rename_text = "draft";
    press(ui::kCtrl, ImGuiKey_T);
    EXPECT_EQ(w.tabs(), 1u) << "a shortcut fired during a rename";
    press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.ws.renaming);
    // Escape throws the draft away too, so the next rename does not begin with old text.
    EXPECT_EQ(w.app.ws.rename_text, "");
    // The same key works again, which shows that it was the rename that held it back.
    press(ui::kCtrl, ImGuiKey_T);
    EXPECT_EQ(w.tabs(), 2u);
}

TEST(FrameKeys, OpenSessionMenuHoldsShortcutsUntilEscape) {
    FrameWindow w;
    w.frames(2);
    auto press = [&](ui::Modifiers m, ImGuiKey k) { w.ui.press_key(m, k, [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); }); };
    // An open menu on the window's only pane, placed at a fixed point. As during a rename, Ctrl+T
    // must wait until Escape has closed it.
    w.app.pane_menu = PaneMenu{true, w.pane().id, Position{100, 100}};
    press(ui::kCtrl, ImGuiKey_T);
    EXPECT_EQ(w.tabs(), 1u);
    press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.pane_menu.open);
    press(ui::kCtrl, ImGuiKey_T);
    EXPECT_EQ(w.tabs(), 2u);
}

// In a short window the side pane's list scrolls inside the pane's height
// cap, so its last rows stay reachable.
TEST(FrameOverlays, TheShortcutsSidePaneScrollsInAShortWindow) {
    FrameWindow w(ImVec2(700, 340));
    w.app.shortcuts_pane_open = true;
    w.frames(3);
    ui::Rect pane;
    float scroll_max = 0;
    // The list is a child window, and the toolkit builds a child's full name from its parent's, so
    // it is looked up by a part of the name. Its ScrollMax stays 0 when everything fits.
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        pane = f.area_rect("shortcuts_cheatsheet");
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).find("cheatsheet_scroll") != std::string_view::npos)
                scroll_max = window->ScrollMax.y;
    });
    // 340 − 92 = 248 for the content, 24 for the two margins and 1 for rounding: at most 273.
    EXPECT_LE(pane.height(), 340 - 92 + 2 * 12 + 1) << "content within the window's height less 92, plus margins";
    EXPECT_GT(scroll_max, 0) << "the rows that do not fit are reached by scrolling";
}

TEST(FrameOverlays, ShortcutWindowsOpenAndClose) {
    FrameWindow w;
    w.frames(2);
    auto draw = [&](ui::Frame& f) { update_frame(w.app, f, w.ctx); };
    w.app.shortcuts_editor_open = true;
    w.app.shortcuts_pane_open = true;
    w.frames(2);
    float card_width = 0;
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        card_width = f.area_rect("shortcuts_card").width();
    });
    EXPECT_FLOAT_EQ(card_width, shortcuts_editor_width(1000) + 36) << "content plus the 18-point margins";
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, draw);
    EXPECT_FALSE(w.app.shortcuts_editor_open);
    EXPECT_FALSE(w.app.shortcuts_pane_open) << "one Escape closes both";
    // Only the editor is opened this time, so the click is tested on the backdrop by itself.
    w.app.shortcuts_editor_open = true;
    w.frames(2);
    w.ui.click(ImVec2(20, 600), draw);
    EXPECT_FALSE(w.app.shortcuts_editor_open) << "a click on the backdrop closes the editor";
    // With the 36 points of margins the card is 456 wide, which still fits a window of 500.
    EXPECT_FLOAT_EQ(shortcuts_editor_width(500), 420);
}

TEST(FrameSettings, LightThemeFromTheSettings) {
    const records::QovSettings before = *core::current_settings();
    records::QovSettings s = before;
    s.theme = records::Theme::Light;
    core::save_settings(s);
    FrameWindow w;
    w.frames(2);
    EXPECT_TRUE(widgets::light_theme());
    const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // The toolkit keeps colours as fractions from 0 to 1. Scaled to 255, the red part must round
    // to 245.
    EXPECT_NEAR(fill.x * 255, 245, 0.5);
    // This restores the settings for later cases and is also the switch back that the last check
    // looks at, so the same window has to live on for two more frames.
    core::save_settings(before);
    w.frames(2);
    EXPECT_FALSE(widgets::light_theme()) << "switching back takes effect in the next frame";
}

TEST(AppState, FakeUpdateShowsFromTheFirstFrame) {
    EXPECT_EQ(create_app(AppEnv{"1.2.3"}).update_status.kind, update::UpdateStatus::Kind::Available);
    EXPECT_EQ(create_app(AppEnv{""}).update_status.kind, update::UpdateStatus::Kind::Checking);
    App app = create_app(AppEnv{});
    ASSERT_EQ(app.ws.tabs.size(), 1u);
    EXPECT_EQ(app.ws.tabs[0].focused_pane, 0u);
    // The first pane has taken id 0, so the next split or tab gets 1.
    EXPECT_EQ(app.ws.next_pane_id, 1u);
    EXPECT_TRUE(app.repos.refresh_repos) << "the first frame refreshes the repositories";
}

// Linux lists each file mapped into the process, with its path, in /proc/self/maps, so a loaded
// library shows up there by name. If the list cannot be opened, no line is read and the answer is
// false.
bool maps_network_library() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// Loading libcurl and its TLS libraries took the processor and the loader
// from the first frame when the release check started with the state.
TEST(AppState, TheReleaseCheckWaitsForTheFirstFrameOnScreen) {
    // A library once loaded stays: only a program's first check can show this.
    if (maps_network_library()) GTEST_SKIP() << "an earlier case in this program loaded libcurl";
    // The release and the scratch folder are declared before the app that is given hooks to them,
    // so they outlive it.
    qov::test::SignedRelease release;
    qov::test::TempDir scratch;
    ui::HeadlessContext ui(ImVec2(1000, 680));
    // No fake version, so a real check is due, and the hooks make it ask the test's own release.
    App app = create_app(AppEnv{std::nullopt, update::update_hooks_for(release.source(scratch.path()))});
    pane::FrameContext ctx;
    ui.frame([&](ui::Frame& f) { update_frame(app, f, ctx); });
    // Drawing the frame does not start the check; that takes the separate call below, which
    // belongs after the frame has been shown.
    EXPECT_FALSE(app.update_check);
    EXPECT_FALSE(maps_network_library()) << "libcurl is mapped before the first frame is shown";

    start_after_first_frame(app);
    ASSERT_TRUE(app.update_check) << "the release check starts once the first frame is shown";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The check runs beside the frames, and it is a frame's update that takes its answer and
    // clears `update_check`. So frames must go on here, for 30 s at most.
    while (app.update_check && std::chrono::steady_clock::now() < deadline) {
        ui.frame([&](ui::Frame& f) { update_frame(app, f, ctx); });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(app.update_check) << "the check ends with an answer";
    EXPECT_NE(app.update_status.kind, update::UpdateStatus::Kind::Checking);
    // A second call must do nothing, even though the first check is over and its field is empty
    // again.
    start_after_first_frame(app);
    EXPECT_FALSE(app.update_check) << "once per start";
}

// A version given at the start already is the answer. A real check would replace it, so none may
// begin and the status must stay as it was.
TEST(AppState, AFakeUpdateStartsNoCheckAfterTheFirstFrame) {
    App app = create_app(AppEnv{"1.2.3"});
    start_after_first_frame(app);
    EXPECT_FALSE(app.update_check);
    EXPECT_EQ(app.update_status.kind, update::UpdateStatus::Kind::Available);
}

} // namespace
} // namespace qov::app
