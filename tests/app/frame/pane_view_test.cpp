// tests/app/frame/pane_view_test.cpp
// The pane tree and its panes in whole headless frames: splitting,
// focusing, closing and dragging dividers as a user does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/src/pane/view/conversation_cards.hpp"
#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/app/frame/pane_view.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/records/conversation.hpp"
#include "app/src/agent/convo/store.hpp"
#include "platform/src/clock.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/draw_signature.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/pane/pane_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

struct PaneWindow : test::Window {
    pane::Tab& tab() { return app.ws.tabs[app.ws.active_tab]; }
    pane::Pane& pane_by_id(std::uint64_t id) { return *find_pane(tab().root, id); }
    pane::Split& root_split() { return std::get<pane::Split>(tab().root.node); }
};

ImVec2 centre(const pane::Rect& r) { return ImVec2((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2); }
ImVec2 close_centre(const pane::Pane& pane) { return centre(pane::view::pane_close_rect(pane.pane_rect)); }

TEST(PaneTreeView, SplitFocusAndCloseWithKeysAndMouse) {
    PaneWindow w;
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    ASSERT_EQ(count_panes(w.tab().root), 2u);
    ASSERT_EQ(w.tab().focused_pane, 1u) << "the new pane takes the focus";
    const pane::Rect left = w.pane_by_id(0).pane_rect, right = w.pane_by_id(1).pane_rect;
    EXPECT_LT(left.max_x, right.min_x) << "side by side";
    EXPECT_FLOAT_EQ(right.min_x - left.max_x, 1) << "a one-point gap for the divider";

    w.type_per_frame("r1");
    EXPECT_EQ(w.pane_by_id(1).prompt, "r1");
    // A click anywhere in the unfocused pane, here high in its block list.
    w.click(ImVec2(centre(left).x, left.min_y + 40));
    w.frames(2);
    EXPECT_EQ(w.tab().focused_pane, 0u);
    w.type_per_frame("l0");
    EXPECT_EQ(w.pane_by_id(0).prompt, "l0") << "the clicked pane's prompt did not take the keys";
    EXPECT_EQ(w.pane_by_id(1).prompt, "r1");

    w.press(ui::kCtrlShift, ImGuiKey_D);
    w.frames(2);
    ASSERT_EQ(count_panes(w.tab().root), 3u);
    const std::uint64_t lower = w.tab().focused_pane;
    EXPECT_GT(w.pane_by_id(lower).pane_rect.min_y, w.pane_by_id(0).pane_rect.max_y) << "stacked below";

    // The close button of the unfocused right pane.
    w.click(close_centre(w.pane_by_id(1)));
    w.frames(2);
    EXPECT_EQ(count_panes(w.tab().root), 2u);
    EXPECT_FALSE(tree_contains_pane(w.tab().root, 1));
    EXPECT_EQ(w.tab().focused_pane, lower) << "closing an unfocused pane keeps the focus";

    w.press(ui::kCtrl, ImGuiKey_W);
    w.frames(2);
    ASSERT_EQ(count_panes(w.tab().root), 1u);
    EXPECT_EQ(w.tab().focused_pane, 0u);
    // With one pane there is no close button where it was.
    w.click(close_centre(w.pane_by_id(0)));
    w.frames(2);
    EXPECT_EQ(w.app.ws.tabs.size(), 1u);
    EXPECT_TRUE(tree_contains_pane(w.tab().root, 0)) << "the lone pane was closed";
}

// The ratio follows the pointer across the split's own rectangle, not the
// window, and stops at 12 % and 88 %.
TEST(PaneTreeView, DividersDragWithinTheirSplit) {
    PaneWindow w;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.press(ui::kCtrlShift, ImGuiKey_D);  // the right pane, stacked
    w.frames(2);
    const pane::Rect whole{w.pane_by_id(0).pane_rect.min_x, w.pane_by_id(0).pane_rect.min_y,
                     w.pane_by_id(2).pane_rect.max_x, w.pane_by_id(2).pane_rect.max_y};
    const float width = whole.max_x - whole.min_x;
    struct Drag { const char* name; float to_fraction; float ratio; };
    const Drag kDrags[] = {
        {"to a third", 1.0f / 3, 1.0f / 3},
        {"far right", 1.2f, 0.88f},
        {"to the very left edge", 0.0f, 0.12f},
        {"back to the middle", 0.5f, 0.5f},
    };
    for (const Drag& d : kDrags) {
        SCOPED_TRACE(d.name);
        const float from = w.pane_by_id(0).pane_rect.max_x + 0.5f + 2;  // inside the strip, over the left pane
        w.drag(ImVec2(from, whole.min_y + 100), ImVec2(whole.min_x + width * d.to_fraction, whole.min_y + 120));
        w.frames(2);
        EXPECT_NEAR(w.root_split().ratio, d.ratio, 0.002f);
        EXPECT_NEAR(w.pane_by_id(0).pane_rect.max_x, whole.min_x + width * d.ratio - 0.5f, 0.5f);
    }
    pane::Split& nested = std::get<pane::Split>(w.root_split().second->node);
    const pane::Rect top = w.pane_by_id(1).pane_rect, bottom = w.pane_by_id(2).pane_rect;
    const float height = bottom.max_y - top.min_y;
    w.drag(ImVec2(centre(top).x, top.max_y + 0.5f - 2), ImVec2(centre(top).x, top.min_y + height * 0.25f));
    w.frames(2);
    EXPECT_NEAR(nested.ratio, 0.25f, 0.002f) << "measured over the nested split only";
    EXPECT_FLOAT_EQ(w.root_split().ratio, 0.5f) << "dragging the inner divider moved the outer one";
}

TEST(PaneTreeView, AFullScreenProgramsPaneHasNoCloseButton) {
    PaneWindow w;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    ASSERT_EQ(pane::submit_prompt_command(w.pane_by_id(1), "less /etc/hostname", w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.pane_by_id(1).interactive.has_value());
    w.frames(3);
    w.click(close_centre(w.pane_by_id(1)));
    w.frames(2);
    EXPECT_EQ(count_panes(w.tab().root), 2u);
    w.pane_by_id(1).interactive.reset();
}

std::string program_screen(pane::Pane& pane) {
    if (!pane.interactive) return {};
    std::lock_guard lock(pane.interactive->session.terminal->mutex);
    return shell::screen_text(pane.interactive->session.terminal->terminal.grid);
}

bool program_screen_shows(pane::Pane& pane, std::string_view text) {
    return program_screen(pane).find(text) != std::string::npos;
}

// A program at rest draws nothing new: its view asks for no frame on a clock
// of its own (its output wakes the window), and a key still reaches it.
TEST(PaneView, AnIdleFullScreenProgramAsksForNoFrame) {
    qov::test::TempDir dir;
    const std::filesystem::path page = dir.write("page.txt", "first line\nsecond line\n");
    PaneWindow w;
    // The folder's chips are looked at again every few seconds, a frame the
    // program does not ask for: their clock stands still here.
    platform::ManualClock clock;
    w.ctx.clock = &clock;
    // The window's own start (the folder's look, a listing, glyphs still
    // loading behind earlier cases' work) settles first.
    const auto at_rest = [&] {
        const auto wait = w.ui.repaint_wait();
        return !wait || *wait >= std::chrono::nanoseconds(1s);
    };
    ASSERT_TRUE(w.frames_until([&] { return w.pane().project && !w.pane().project_rx && at_rest(); }));
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), "less " + page.string(), w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return program_screen_shows(w.pane(), "second line"); }));
    // less draws again when the view sizes its terminal: let it finish, as
    // its output rightly asks for frames.
    std::string screen;
    auto still_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(w.frames_until([&] {
        std::string now = program_screen(w.pane());
        if (now != screen) screen = now, still_since = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - still_since > 500ms;
    }));
    w.idle_frames();
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(50ms);
        w.frame();
        EXPECT_TRUE(at_rest()) << "asked again after " << w.ui.repaint_wait()->count() << " ns";
    }
    w.type_per_frame("q");
    EXPECT_TRUE(w.frames_until([&] { return !w.pane().interactive; })) << "the key reached the program";
}

// Output streaming into one of two panes: the frames it brings paint that
// pane again and nothing of the other.
TEST(PaneView, OutputInOnePaneDamagesNoOther) {
    PaneWindow w;
    // Both panes' chips settle before the count: a folder look arriving late
    // (or again on the clock) rightly paints the quiet pane.
    platform::ManualClock clock;
    w.ctx.clock = &clock;
    w.frames(3);
    w.press(ui::kCtrl, ImGuiKey_D);
    ASSERT_TRUE(w.frames_until([&] {
        return w.pane_by_id(0).project && w.pane_by_id(1).project && !w.pane_by_id(0).project_rx &&
               !w.pane_by_id(1).project_rx;
    }));
    w.idle_frames();
    const pane::Rect quiet = w.pane_by_id(0).pane_rect, busy = w.pane_by_id(1).pane_rect;
    ui::DrawSignature shown;
    const auto damage = [&] { return shown.update(*ImGui::GetDrawData(), {0, 0, 0, 1}); };
    damage();
    const auto meets = [](const ImVec4& r, const pane::Rect& pane) {
        return r.x < pane.max_x && r.z > pane.min_x && r.y < pane.max_y && r.w > pane.min_y;
    };
    ASSERT_EQ(pane::submit_prompt_command(w.pane_by_id(1), "i=0; while [ $i -lt 40 ]; do echo line $i; i=$((i+1)); "
                                                           "sleep 0.02; done", w.ctx),
              pane::RunOutcome::Started);
    int busy_frames = 0, whole_frames = 0;
    ASSERT_TRUE(w.frames_until([&] {
        const ui::Damage d = damage();
        whole_frames += d.everything;
        busy_frames += std::any_of(d.rects.begin(), d.rects.end(), [&](const ImVec4& r) { return meets(r, busy); });
        for (const ImVec4& r : d.rects)
            EXPECT_FALSE(meets(r, quiet)) << "the quiet pane painted at " << r.x << "," << r.y << " " << r.z << ","
                                          << r.w;
        const pane::Pane& pane = w.pane_by_id(1);
        return !pane.session && !pane.blocks.empty() &&
               pane.blocks.back().status != shell::BlockStatus::Running;
    }));
    EXPECT_GE(busy_frames, 5) << "the streaming output was not painted as it came";
    EXPECT_LE(whole_frames, 1);
}

TEST(PaneView, PendingCommandRunsOnItsFirstFrameOnly) {
    PaneWindow w;
    w.pane().pending_command = "echo from-config";
    w.frame();
    EXPECT_FALSE(w.pane().pending_command.has_value());
    ASSERT_EQ(w.pane().blocks.size(), 1u);
    ASSERT_TRUE(w.frames_until([&] { return !w.pane().session; }));
    w.frames(3);
    EXPECT_EQ(w.pane().blocks.size(), 1u);
    EXPECT_NE(w.pane().blocks[0].output.find("from-config"), std::string::npos);
}

// The first quick action's row, found by clicking down the key-cap column
// of the focused empty pane until something happens.
std::optional<float> first_quick_row(PaneWindow& w, const pane::Pane& pane) {
    const float x = pane.pane_rect.min_x + 28 + 6;
    for (float y = pane.pane_rect.min_y; y < pane.prompt_rect.min_y - 140; y += 4) {
        w.click(ImVec2(x, y));
        if (w.pane().agent) return y;
    }
    return std::nullopt;
}

TEST(EmptyPaneCard, QuickActionsActOnlyInTheFocusedPane) {
    PaneWindow w;
    w.frames(3);
    w.type_per_frame("explain ls");
    const std::optional<float> row = first_quick_row(w, w.pane());
    ASSERT_TRUE(row) << "no quick action row answered a click";
    ASSERT_TRUE(w.pane().agent.has_value());
    EXPECT_EQ(agent::testing::user_prompts(*w.pane().agent), std::vector<std::string>{"explain ls"})
        << "the prompt's text is the agent's first prompt";
    EXPECT_EQ(w.pane().prompt, "");

    PaneWindow fresh;
    fresh.frames(3);
    fresh.click(ImVec2(fresh.pane().pane_rect.min_x + 34, *row + 22 + 6));  // rows are 22 apart
    EXPECT_TRUE(fresh.pane().picker_open) << "the second row reopens a past conversation";

    // The open picker holds the keys: the split is made by hand.
    split_focused_pane(fresh.app.ws, pane::SplitDir::Right);
    fresh.frames(2);
    ASSERT_EQ(fresh.tab().focused_pane, 1u);
    pane::Pane& left = fresh.pane_by_id(0);
    left.picker_open = false;
    fresh.click(ImVec2(left.pane_rect.min_x + 34, *row));
    EXPECT_EQ(fresh.tab().focused_pane, 0u) << "a click on an unfocused pane focuses it";
    EXPECT_FALSE(left.agent.has_value()) << "and starts nothing";
}

// Keys typed at once after a click into another pane go to that pane, in
// whichever frame after the press or the release they arrive.
TEST(PaneTreeView, KeysTypedRightAfterAClickGoToTheClickedPane) {
    struct Case {
        float down;  // how far below the pane's top the click lands
        int gap;     // frames between the release and the keys
    };
    for (const Case c : {Case{60, 0}, Case{200, 0}, Case{380, 0}, Case{200, 1}}) {
        SCOPED_TRACE("click " + std::to_string(c.down) + " down, " + std::to_string(c.gap) + " frames before the keys");
        PaneWindow w;
        w.frames(3);
        w.press(ui::kCtrl, ImGuiKey_D);
        w.frames(2);
        ASSERT_EQ(w.tab().focused_pane, 1u);
        w.type_per_frame("true");
        w.press(ui::kNoModifiers, ImGuiKey_Enter);
        const pane::Pane& left = w.pane_by_id(0);
        w.ui.mouse_move(ImVec2(left.pane_rect.min_x + 60, left.pane_rect.min_y + c.down));
        w.frame();
        w.ui.mouse_button(ui::Press::Down);
        w.frame();
        w.ui.mouse_button(ui::Press::Up);
        for (int i = 0; i < c.gap; ++i) w.frame();
        // Keys as a fast typist's arrive: several in one frame, each a press
        // and its character.
        for (const auto& [key, text] : {std::pair{ImGuiKey_L, "l"}, {ImGuiKey_E, "e"}, {ImGuiKey_F, "f"}, {ImGuiKey_T, "t"}}) {
            w.ui.key(ui::kNoModifiers, key, ui::Press::Down);
            w.ui.type_text(text);
            w.ui.key(ui::kNoModifiers, key, ui::Press::Up);
        }
        w.frames(8);
        EXPECT_EQ(w.tab().focused_pane, 0u);
        EXPECT_EQ(w.pane_by_id(0).prompt, "left");
        EXPECT_EQ(w.pane_by_id(1).prompt, "");
    }
}

TEST(EmptyPaneCard, AClickOnTheCardLeavesTheKeysWithThePrompt) {
    PaneWindow w;
    w.frames(3);
    const pane::Pane& pane = w.pane();
    // The card's empty lower part, below its switches and above the prompt's zone.
    w.click(ImVec2(pane.pane_rect.min_x + 200, pane.prompt_rect.min_y - 70));
    w.frames(2);
    EXPECT_TRUE(w.pane().prompt_focused) << "the click left the prompt without the keys";
    w.press(ui::kCtrl, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_TRUE(w.pane().agent.has_value()) << "Ctrl+Enter after a click on the card started no agent";
}

// Whether a rule-coloured line runs across the pane at height y: the top
// edge of the empty-pane card.
bool rule_at(const pane::Pane& pane, float y) {
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if ((v.col == IM_COL32(216, 217, 220, 255) || v.col == IM_COL32(36, 36, 36, 255)) &&
                v.pos.x >= pane.pane_rect.min_x && v.pos.x <= pane.pane_rect.max_x && std::abs(v.pos.y - y) < 0.75f)
                return true;
    return false;
}

TEST(EmptyPaneCard, TellsOfConversationsSavedOutsideTheAccount) {
    PaneWindow w;
    const std::filesystem::path other = agent::convo::store_data_dir() / "accounts" / "0123456789abcdef";
    std::filesystem::create_directories(other / "conversations");
    {
        std::ofstream(other / "conversations" / "a.json") << records::serialize_saved_conversation({.title = "Elsewhere"});
    }
    agent::convo::invalidate_conversation_counts();
    w.frames(2);
    const float list = pane::view::block_list_height(w.pane().pane_rect, 15);
    const float with_sentence = w.pane().pane_rect.min_y + pane::view::empty_card_top_space(list, true);
    const float without = w.pane().pane_rect.min_y + pane::view::empty_card_top_space(list, false);
    EXPECT_TRUE(w.frames_until([&] { return rule_at(w.pane(), with_sentence); }))
        << "the card never made room for the sentence";
    EXPECT_FALSE(rule_at(w.pane(), without)) << "a second card top where the one without the sentence sits";
    std::filesystem::remove_all(other);
    agent::convo::invalidate_conversation_counts();
}

// A row's tooltip that appears under the resting pointer is no window that
// takes the keyboard.
TEST(EmptyPaneCard, KeysAfterThePointerRestsOnTheCardReachThePrompt) {
    PaneWindow w;
    w.frames(3);
    const pane::Pane& pane = w.pane();
    for (float y = pane.pane_rect.min_y; y < pane.prompt_rect.min_y - 140; y += 4) {
        w.ui.mouse_move(ImVec2(pane.pane_rect.min_x + 34, y));
        w.frame();
    }
    w.type_per_frame("ls");
    EXPECT_EQ(w.pane().prompt, "ls");
}

// Twenty saved conversations, the newest last, and no other (an earlier
// test's agent may have saved one).
void save_conversations(std::size_t count) {
    std::filesystem::remove_all(agent::convo::conversations_dir());
    std::filesystem::create_directories(agent::convo::conversations_dir());
    for (std::size_t i = 0; i < count; ++i) {
        records::SavedConversation c;
        c.title = "Chat " + std::to_string(i);
        c.updated_at = 1'700'000'000'000 + i * 1000;
        ASSERT_TRUE(agent::convo::write_saved_conversation(agent::convo::conversations_dir() / ("c" + std::to_string(i) + ".json"), c));
    }
    agent::convo::mark_conversations_changed();
}

// The picker shows the row its selection is on, takes the keyboard only as
// it opens, and a click outside it closes it.
TEST(ConversationPicker, ScrollsToTheSelectionFocusesOnceAndClosesOnAClickOutside) {
    PaneWindow w;
    save_conversations(20);
    w.frames(3);
    w.pane().picker_open = true;
    ASSERT_TRUE(w.frames_until([] { return agent::convo::list_conversations().size() == 20; }, std::chrono::seconds(30)));
    w.frames(2);
    for (int i = 0; i < 19; ++i) w.press(ui::kNoModifiers, ImGuiKey_DownArrow);
    ASSERT_EQ(w.pane().picker_selection, 19u);
    // The picker is the shared modal popup: its area is the one named "modal_…".
    ui::Rect picker;
    w.frame();
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(window->Name).starts_with("modal_") && !std::string_view(window->Name).ends_with("_backdrop") &&
            window->Active)
            picker = ui::Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    // Rows start 37 points below the top, 26 apart; 61 points are not rows.
    const float rows_shown = std::floor((picker.height() - 61) / 26);
    ASSERT_GT(rows_shown, 1);
    ASSERT_LT(rows_shown, 20) << "the window shows every row: nothing to scroll";
    w.click(ImVec2(picker.min.x + 100, picker.min.y + 37 + 26 * (rows_shown - 1) + 13));
    ASSERT_TRUE(w.pane().open_conversation.has_value()) << "no row under the click";
    EXPECT_EQ(w.pane().open_conversation->first.filename(), "c0.json") << "the selected row is not the last one shown";

    w.pane().open_conversation.reset();
    w.pane().picker_open = true;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_D);
    w.frames(2);
    ASSERT_EQ(count_panes(w.tab().root), 1u) << "the open picker holds the keys";
    split_focused_pane(w.app.ws, pane::SplitDir::Right);
    w.frames(2);
    ASSERT_EQ(count_panes(w.tab().root), 2u);
    pane::Pane& left = w.pane_by_id(0);
    ASSERT_TRUE(left.picker_open);
    w.type_per_frame("ls");
    EXPECT_EQ(w.pane_by_id(1).prompt, "ls") << "the open picker took the new pane's keys";
    EXPECT_EQ(left.picker_query, "");

    w.tab().focused_pane = 0;
    w.frames(2);
    ASSERT_TRUE(left.picker_open);
    w.click(centre(w.pane_by_id(1).pane_rect));
    EXPECT_FALSE(left.picker_open) << "a click outside the picker left it open";
    EXPECT_EQ(w.tab().focused_pane, 0u) << "the click that closed the picker also moved the focus";
}

// Vertices in either theme's accent colour inside the focus marker's corner
// when it points `below_top` points under the pane's top.
int accent_vertices_at_marker(const pane::Pane& pane, float below_top) {
    const pane::view::Triangle t = pane::view::focus_marker(pane.pane_rect, below_top);
    const float left = t.xy[2] - 1, top = t.xy[1] - 1, right = t.xy[0] + 1, bottom = t.xy[5] + 1;
    int found = 0;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if ((v.col == IM_COL32(15, 91, 209, 255) || v.col == IM_COL32(91, 155, 255, 255)) && v.pos.x >= left &&
                v.pos.x <= right && v.pos.y >= top && v.pos.y <= bottom)
                ++found;
    return found;
}

// The marker sits at one place in every view: the pane's right edge at the
// top of the bottom zone, over a terminal, an agent and a program alike.
TEST(PaneTreeView, FocusMarkerSitsAtOnePlaceInEveryView) {
    PaneWindow w;
    qov::test::TempDir dir;
    w.frames(3);
    const float place = pane::view::block_list_height(w.pane().pane_rect, 15);
    EXPECT_GT(accent_vertices_at_marker(w.pane(), place), 0) << "the terminal view lost its focus marker";
    ASSERT_EQ(pane::run_command_in_pane(w.pane(), qov::test::fake_program(dir, "vim", "printf 'a screen'; sleep 2"), w.ctx),
              pane::RunOutcome::Started);
    ASSERT_TRUE(w.frames_until([&] { return pane_view_kind(w.pane()) == PaneViewKind::Interactive; }));
    w.frames(2);
    EXPECT_GT(accent_vertices_at_marker(w.pane(), place), 0) << "the program view has no focus marker";
    ASSERT_TRUE(w.frames_until([&] { return pane_view_kind(w.pane()) == PaneViewKind::Terminal; }));
    w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
    w.frames(3);
    ASSERT_EQ(pane_view_kind(w.pane()), PaneViewKind::Agent);
    EXPECT_GT(accent_vertices_at_marker(w.pane(), place), 0) << "the agent view's marker is elsewhere";

    w.pane().notice = std::pair(std::string("Copied"), platform::steady_clock().now());
    w.frames(2);
    const ui::Rect toast = w.area("pane_toast" + std::to_string(w.pane().id));
    ASSERT_FALSE(toast.is_empty()) << "the agent view shows no pane toast";
    EXPECT_LT(toast.max.y, w.pane().pane_rect.max_y);
    EXPECT_GE(toast.min.x, w.pane().pane_rect.min_x);
}

TEST(ConversationCards, ACardOpensItsConversationInThePane) {
    PaneWindow w;
    qov::test::TempDir dir;
    const std::filesystem::path file =
        dir.write("conversation.json", records::serialize_saved_conversation({.title = "Fix the flaky build"}));
    w.pane().conversations.emplace_back(file, "Fix the flaky build");
    w.frames(3);
    const pane::Rect pane = w.pane().pane_rect;
    const float zone_top = pane.min_y + pane::view::block_list_height(pane, 15);
    w.click(ImVec2(pane.min_x + 100, zone_top - 8 - pane::view::kConversationCardHeight / 2));
    w.frames(2);
    ASSERT_TRUE(w.pane().agent.has_value()) << "the card's click opened nothing";
    EXPECT_EQ(w.pane().agent->file_path, std::optional(file));
}

// As a button does: on release over the card, once; a press dragged off it
// opens nothing.
TEST(ConversationCards, ACardOpensOnReleaseOnly) {
    PaneWindow w;
    qov::test::TempDir dir;
    const std::filesystem::path file =
        dir.write("conversation.json", records::serialize_saved_conversation({.title = "Fix the flaky build"}));
    w.pane().conversations.emplace_back(file, "Fix the flaky build");
    w.frames(3);
    const pane::Rect pane = w.pane().pane_rect;
    const ImVec2 card(pane.min_x + 100, pane.min_y + pane::view::block_list_height(pane, 15) - 8 - pane::view::kConversationCardHeight / 2);
    w.drag(card, ImVec2(card.x, pane.min_y + 10));
    EXPECT_FALSE(w.pane().agent.has_value()) << "a press dragged off the card opened it";
    w.ui.mouse_move(card);
    w.frame();
    w.ui.mouse_button(ui::Press::Down);
    w.frame();
    EXPECT_FALSE(w.pane().agent.has_value() || w.pane().open_conversation.has_value()) << "the press opened it";
    w.ui.mouse_button(ui::Press::Up);
    w.frame();
    w.frames(2);
    ASSERT_TRUE(w.pane().agent.has_value()) << "the release opened nothing";
}

TEST(ConversationCards, BackgroundPillBringsTheAgentBack) {
    PaneWindow w;
    w.frames(2);
    w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
    w.pane().agent->background_view = true;
    w.pane().agent->busy = true;
    EXPECT_EQ(pane::view::background_pill_text(*w.pane().agent), "⚡ Working in background — New agent conversation");
    w.frame();
    EXPECT_EQ(pane_view_kind(w.pane()), PaneViewKind::Terminal);
    ASSERT_TRUE(w.ui.repaint_wait().has_value());
    EXPECT_LE(*w.ui.repaint_wait(), std::chrono::nanoseconds(300ms)) << "the pill must follow the working agent";
    const pane::Rect pane = w.pane().pane_rect;
    w.click(ImVec2(pane.min_x + 12 + 20, pane.max_y - 26 + 6));
    EXPECT_FALSE(w.pane().agent->background_view);
    EXPECT_EQ(pane_view_kind(w.pane()), PaneViewKind::Agent);
    w.pane().agent->busy = false;
    w.pane().agent->title = "Refactor";
    EXPECT_EQ(pane::view::background_pill_text(*w.pane().agent), "✓ Finished — Refactor · click to open");
}

} // namespace
} // namespace qov::app
