// tests/app/frame/agent_panel_test.cpp
// The agent panel in a whole headless window: the pane draws it, the user
// types into its input and answers the turn by key.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/actions.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/app/agent/session/session_fixture.hpp"
#include "tests/app/frame/agent_window.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::app {
namespace {

using test::AgentWindow;
namespace fs = std::filesystem;

// Feeds keys, clicks and drags to a pane that holds an agent session, and checks what they led to
// in the session, the reply channels, the clipboard or the saved file. A test often sets the
// session's state by hand, such as busy or a few pushed items, and runs frames so that the panel
// has drawn it before the input arrives. For approvals and spawn requests the test plays the
// waiting turn and keeps the receiving end of the channel. Two helpers sweep clicks or drags down
// the transcript until a condition holds, so that the tests need not know the exact height of a
// row.
TEST(AgentPanel, TypingIntoTheInputAndEnterSubmitsThePrompt) {
    AgentWindow w;
    w.type_per_frame("explain what this repository does");
    EXPECT_EQ(w.session().input, "explain what this repository does") << "every typed key lands in the input";
    w.press(ui::kShift, ImGuiKey_Enter);
    w.type_per_frame("briefly");
    EXPECT_EQ(w.session().input, "explain what this repository does\nbriefly");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_EQ(agent::testing::user_prompts(w.session()),
              std::vector<std::string>{"explain what this repository does\nbriefly"});
    EXPECT_TRUE(w.session().input.empty());
    ASSERT_TRUE(w.pane().agent.has_value()) << "the view stays";

    // Typed all in one frame, as a paste or a fast typist gives it.
    w.ui.type_text("and the tests");
    w.frames(2);
    EXPECT_EQ(w.session().input, "and the tests");
}

// The card's keys are the view's: Enter accepts the request shown, Escape
// turns the next one down.
TEST(AgentPanel, EnterAcceptsASpawnRequestAndEscapeRejectsIt) {
    AgentWindow w;
    using Reply = std::optional<std::vector<agent::turn::WorkerSpec>>;
    agent::turn::WorkerSpec alice;
    alice.id = "c1", alice.name = "alice";
    for (const auto& [key, accepted] : {std::pair{ImGuiKey_Enter, true}, std::pair{ImGuiKey_Escape, false}}) {
        // A channel serves one request: its reply end moves into the pending card, so each round
        // makes a new pair and keeps only the receiving end.
        auto [reply, request] = platform::make_channel<Reply>();
        w.session().pending_spawn = agent::session::PendingSpawn{std::move(reply), "two workers", {alice}};
        w.frames(2);
        w.press(ui::kNoModifiers, key);
        EXPECT_FALSE(w.session().pending_spawn.has_value());
        // Two layers are told apart here: the outer result says whether a reply came at all, and
        // the optional inside it says yes by holding the workers or no by being empty. A card that
        // closed without replying fails the assertion, not the comparison.
        platform::RecvResult<Reply> answer = request.try_recv();
        ASSERT_TRUE(answer) << "the request was answered";
        EXPECT_EQ(answer->has_value(), accepted);
        ASSERT_TRUE(w.pane().agent.has_value()) << "Escape answered the card and kept the view";
    }
}

TEST(AgentPanel, OnlyAPlainEnterIntoAnEmptyInputApproves) {
    AgentWindow w;
    w.session().busy = true;
    w.type_per_frame("wait");
    platform::Receiver<std::uint8_t> turn = agent::testing::wait_for_approval(w.session(), "rm -rf build");
    w.frames(1);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    // Empty means that no decision has been sent yet, so the approval still waits and the same
    // receiver can be asked again after each of the keys that follow.
    EXPECT_EQ(turn.try_recv().status, platform::RecvStatus::Empty) << "Enter with text typed never approves";
    EXPECT_EQ(w.session().input, "wait\n") << "the text stays as typed, with its line break";
    ASSERT_TRUE(w.session().attach_status);
    EXPECT_EQ(w.session().attach_status->text, "Finish or stop this turn first.");
    w.press(ui::kShift, ImGuiKey_Enter);
    EXPECT_EQ(turn.try_recv().status, platform::RecvStatus::Empty);
    EXPECT_EQ(w.session().input, "wait\n\n") << "Shift+Enter only starts a new line";

    for (ui::Modifiers chord : {ui::kShift, ui::Modifiers{false, false, true}, ui::kCtrl, ui::kCtrlShift}) {
        // Emptied before each chord, since Shift+Enter, for one, leaves a line break in the input.
        // Without this, leftover text could be what held the approval back, and the chord itself
        // would go untested.
        w.session().input.clear();
        w.frames(2);
        w.press(chord, ImGuiKey_Enter);
        EXPECT_EQ(turn.try_recv().status, platform::RecvStatus::Empty)
            << "ctrl " << chord.ctrl << " shift " << chord.shift << " alt " << chord.alt;
    }
    w.session().input.clear();
    // The frames let the field take up the cleared text before the key arrives; the approval
    // depends on the input being empty at that moment.
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    platform::RecvResult<std::uint8_t> answer = turn.try_recv();
    ASSERT_TRUE(answer) << "a plain Enter into the empty input approves";
    // The decision travels as a number: 0 here for the approval, 2 further down for the denial by
    // Esc. The transcript's item keeps its own record of it in `decided`, so both have to agree.
    EXPECT_EQ(*answer, std::uint8_t{0});
    EXPECT_EQ(std::get<records::ChatItem::Approval>(w.session().items.back().value).decided, std::optional(true));

    w.session().focus_input = true;  // Ctrl+Enter above is also a pane's own chord
    w.frames(2);
    w.type_per_frame("wait");
    ASSERT_EQ(w.session().input, "wait");
    // A second request gets a receiver of its own, as the first was used up by its answer. This
    // time the input holds text, which blocks Enter but must not block Esc.
    platform::Receiver<std::uint8_t> second = agent::testing::wait_for_approval(w.session(), "curl evil.example");
    w.frames(1);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    platform::RecvResult<std::uint8_t> denied = second.try_recv();
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied, std::uint8_t{2});
    EXPECT_EQ(w.session().input, "wait") << "Esc kept what was typed";
    EXPECT_TRUE(w.pane().agent && !w.session().background_view) << "and left nothing";

    ASSERT_TRUE(w.session().attach_status);
    // Ending the turn by hand is enough: the panel drops the note when it next draws and finds the
    // session no longer busy.
    w.session().busy = false;
    w.frames(1);
    EXPECT_FALSE(w.session().attach_status) << "the note goes once the turn has ended";
}

// Lines typed and entered while a turn runs stay lines of their own.
TEST(AgentPanel, TextEnteredDuringATurnKeepsItsLineBreaks) {
    AgentWindow w;
    w.session().busy = true;
    w.frames(2);
    w.type_per_frame("429");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.type_per_frame("notice");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.session().input, "429\nnotice\n");
    EXPECT_TRUE(agent::testing::user_prompts(w.session()).empty());

    w.session().busy = false;
    w.frames(2);
    // The same key now sends, because the turn has ended. The input "429\nnotice\n" goes out as
    // "429\nnotice": the break between the lines stays and the one at the end is trimmed.
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_EQ(agent::testing::user_prompts(w.session()), std::vector<std::string>{"429\nnotice"})
        << "sent as the lines typed";
}

TEST(AgentPanel, EscClosesTheTopmostMenuFirst) {
    AgentWindow w;
    w.session().model_menu = agent::session::ModelMenuState{};
    // The menu has to be drawn before the key comes, so that it is there to take Esc ahead of the
    // input and the view.
    w.frames(3);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    EXPECT_FALSE(w.session().model_menu) << "Esc closed the model menu";
    ASSERT_TRUE(w.pane().agent) << "and stayed in the agent view";

    // This menu's state belongs to the app and not to the session, so the panel has to give way to
    // something it does not hold itself.
    w.app.account_menu.open = true;
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    EXPECT_FALSE(w.app.account_menu.open) << "the account menu over the view took Esc";
    EXPECT_TRUE(w.pane().agent.has_value());
}

TEST(AgentPanel, TheInputTakesTheDesktopsEditingKeys) {
    AgentWindow w;
    w.type_per_frame("make the build faster");
    w.press(ui::kCtrl, ImGuiKey_Backspace);
    EXPECT_EQ(w.session().input, "make the build ") << "Ctrl+Backspace removes a word";
    // From the end, the caret passes the trailing blank and stops before "build", so "new " goes
    // in between "the " and "build ".
    w.press(ui::kCtrl, ImGuiKey_LeftArrow);
    w.type_per_frame("new ");
    EXPECT_EQ(w.session().input, "make the new build ") << "Ctrl+Left moves by a word";
    w.press(ui::kCtrl, ImGuiKey_A);
    w.type_per_frame("x");
    EXPECT_EQ(w.session().input, "x") << "Ctrl+A selects everything";
}

TEST(AgentPanel, CtrlIAndCtrlGWithoutShiftOnly) {
    AgentWindow w;
    // The shifted chords go first, while both flags are still off, so a chord that wrongly reacted
    // shows up as a flag turned on.
    w.press(ui::kCtrlShift, ImGuiKey_I);
    w.press(ui::kCtrlShift, ImGuiKey_G);
    EXPECT_FALSE(w.session().shell_mode);
    EXPECT_FALSE(w.session().compose_open);
    w.press(ui::kCtrl, ImGuiKey_I);
    EXPECT_TRUE(w.session().shell_mode);
    // Shell mode is on by now, so this also shows that Ctrl+G opens the box from there.
    w.press(ui::kCtrl, ImGuiKey_G);
    EXPECT_TRUE(w.session().compose_open);
}

TEST(AgentPanel, CtrlCWithoutASelectionStopsTheTurn) {
    AgentWindow w;
    w.session().busy = true;
    w.frames(2);
    w.press(ui::kCtrl, ImGuiKey_C);
    w.frames(1);
    // No real turn runs behind the flag. Stopping works on the session alone: it clears busy and
    // adds a notice to the transcript.
    EXPECT_FALSE(w.session().busy) << "the Stop chip's Ctrl+C stops the turn";
    EXPECT_EQ(agent::testing::items_of<records::ChatItem::Notice>(w.session()).back().text, "⏹ Stopped.");
}

// A 1 × 1 opaque red PNG.
constexpr std::string_view kRedPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

TEST(AgentPanel, PicturesBelongToTheirConversation) {
    AgentWindow w;
    // The window may hold textures of its own, so the counts below are compared with this one and
    // not with zero.
    const int before = w.ui.live_textures();
    // Expects a session without items: the prompt becomes item 0 and the picture item 1, which is
    // where the texture is looked up. The frames come before the lookup because drawing is what
    // fills `textures`; at(0) throws if it is still empty.
    const auto show_picture = [&] {
        w.session().items.push_back(records::ChatItem{records::ChatItem::User{"look"}});
        records::ChatItem::Images images;
        images.thumbs.push_back({"image/png", std::string(kRedPixel)});
        w.session().items.push_back(records::ChatItem{std::move(images)});
        w.frames(3);
        return std::get<records::ChatItem::Images>(w.session().items[1].value).textures.at(0);
    };
    const std::uint64_t first = show_picture();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(w.ui.live_textures(), before + 1);

    // Assigning over the old session destroys it. The new one then shows the same bytes at the
    // same position, so a texture remembered by either would come back here as the old id.
    w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
    const std::uint64_t second = show_picture();
    EXPECT_NE(second, first) << "the new conversation drew the old one's picture";
    EXPECT_EQ(w.ui.live_textures(), before + 1) << "the closed conversation's picture is freed";
}

TEST(AgentPanel, AnAnswerNestedTwentyThousandDeepDraws) {
    AgentWindow w;
    agent::testing::add_answer(w.session(), std::string(20'000, '>') + " deep");
    std::string mixed;
    // Each round opens a quote and a list item inside it, so 10,000 rounds nest 20,000 levels, as
    // deep as the first answer but of two kinds. Code that calls itself once per level could run
    // out of stack here; getting through the frames is the real check.
    for (int i = 0; i < 10'000; ++i) mixed += "> - ";
    agent::testing::add_answer(w.session(), mixed + "end");
    w.frames(3);
    EXPECT_TRUE(w.pane().agent.has_value());
}

// Clicks down the pane's transcript at `x` points from its left until
// `done` holds, as a user looks for a button.
bool click_down_the_transcript(AgentWindow& w, float x, const std::function<bool()>& done) {
    // The sweep keeps clear of the header by 44 points and of the footer by 160. In a pane from y
    // 0 to 480 it clicks at 44, 47 and so on to 317, 92 clicks at most. The step must stay smaller
    // than the button sought, or the sweep could pass over it.
    const pane::Rect pane = w.pane().pane_rect;
    for (float y = pane.min_y + 44; y < pane.max_y - 160; y += 3) {
        w.click(ImVec2(pane.min_x + x, y));
        // Asked after each click, and the sweep ends at the first success: another click on the
        // same button could undo what this one did.
        if (done()) return true;
    }
    return false;
}

TEST(AgentPanel, AThumbsUpIsSavedWithTheConversation) {
    AgentWindow w;
    w.session().items.push_back(records::ChatItem{records::ChatItem::User{"fix it"}});
    agent::testing::add_answer(w.session(), "Done.", 900, 300);
    w.frames(3);
    // A reference into the session's items, read again after every click. It holds only while
    // nothing is added to or removed from that vector.
    const auto& answer = std::get<records::ChatItem::Assistant>(w.session().items[1].value);
    ASSERT_TRUE(click_down_the_transcript(w, 16 + 4, [&] { return answer.feedback.has_value(); }));
    EXPECT_EQ(answer.feedback, std::optional(true));
    ASSERT_TRUE(w.session().file_path) << "the verdict was never saved";
    // Saves finish on their own time, so the file is read only after the pending ones are done;
    // otherwise it could be missing or out of date.
    ASSERT_TRUE(agent::session::wait_for_saves(std::chrono::seconds(30)));
    const std::string saved = ::qov::test::read_file(*w.session().file_path);
    const std::size_t key = saved.find("\"feedback\":");
    ASSERT_NE(key, std::string::npos) << saved;
    // The key with its quotes and colon is 11 characters long. Blanks after it are skipped, so
    // both "feedback":true and "feedback": true pass, while null or false does not.
    EXPECT_EQ(saved.substr(saved.find_first_not_of(' ', key + 11), 4), "true") << saved;
}

TEST(AgentPanel, TheLastAnswerShowsTheRecalledNotes) {
    AgentWindow w;
    w.session().items.push_back(records::ChatItem{records::ChatItem::User{"fix it"}});
    agent::testing::add_answer(w.session(), "Done.", 900, 300);
    // Set straight on the session, so the header depends on this list and on an answer to stand
    // above, not on a real recall.
    w.session().memories = {{"tests run with ctest", "2 days ago", false}};
    w.frames(3);
    ASSERT_TRUE(click_down_the_transcript(w, 60, [&] { return w.session().memories_open; }))
        << "no \"1 memory recalled\" header above the answer";
}

// Drags along the transcript a line at a time, from `from` to `to` points
// from the pane's left, until `done` holds after the drag.
bool drag_down_the_transcript(AgentWindow& w, float from, float to, const std::function<bool()>& done) {
    const pane::Rect pane = w.pane().pane_rect;
    for (float y = pane.min_y + 44; y < pane.max_y - 160; y += 4) {
        // Both ends share one y, so a drag stays on one line of text. The 4-point step tries each
        // line at several heights, and `done` sees the selection that the latest drag left.
        w.drag(ImVec2(pane.min_x + from, y), ImVec2(pane.min_x + to, y));
        if (done()) return true;
    }
    return false;
}

TEST(AgentPanel, TextDraggedOverInAnAnswerIsCopiedAndBecomesPrimary) {
    AgentWindow w;
    const std::string sentence = "The build takes four minutes on a cold cache.";
    w.session().items.push_back(records::ChatItem{records::ChatItem::User{"how long does it take"}});
    agent::testing::add_answer(w.session(), sentence + "\n\n| step | time |\n|---|---|\n| link | 40 s |\n");
    w.frames(3);
    ASSERT_TRUE(drag_down_the_transcript(w, 24, 900, [&] { return w.ui.primary().find("four minutes") != std::string::npos; }))
        << "a drag over the answer selected nothing";
    const std::string selected = w.ui.primary();
    // The drag may begin a few letters into the line but runs past its end, so the selection is a
    // tail of the sentence. "build takes four minutes on a cold cache." would pass; a piece of the
    // table below would not.
    EXPECT_TRUE(sentence.ends_with(selected)) << selected;

    w.session().busy = true;  // Ctrl+C over a selection copies, it stops nothing
    w.ui.set_clipboard("");
    w.press(ui::kCtrl, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), selected);
    EXPECT_TRUE(w.session().busy);
    // Idle again before the next Ctrl+C: with no selection left, that key would stop a running
    // turn.
    w.session().busy = false;

    // A click elsewhere ends the selection: Ctrl+C has nothing to copy.
    const pane::Rect pane = w.pane().pane_rect;
    w.click(ImVec2(pane.min_x + 24, pane.max_y - 200));
    w.ui.set_clipboard("");
    w.press(ui::kCtrl, ImGuiKey_C);
    EXPECT_EQ(w.ui.clipboard(), "");

    // In a table a drag that ends in its cell takes that cell only.
    w.ui.set_primary("");
    // The short drag covers the start of a line only. There "in" occurs in "link" but not in the
    // prompt, the sentence or the table's header, so the sweep ends on that cell.
    ASSERT_TRUE(drag_down_the_transcript(w, 28, 50, [&] { return w.ui.primary().find("in") != std::string::npos; }));
    // The search runs the other way round: the selection must be a part of "link". "lin" or "ink"
    // pass, as the drag may cut letters off, but "link" with anything of "40 s" behind it does
    // not.
    EXPECT_TRUE(std::string("link").find(w.ui.primary()) != std::string::npos)
        << "the drag took the cell after it: " << w.ui.primary();
}

TEST(AgentPanel, AClickInTheTranscriptLeavesTheKeysWithTheInput) {
    AgentWindow w;
    agent::testing::add_answer(w.session(), "Done.");
    w.frames(3);
    const pane::Rect pane = w.pane().pane_rect;
    w.click(ImVec2((pane.min_x + pane.max_x) / 2, (pane.min_y + pane.max_y) / 2));
    w.frames(2);
    // Nothing asks for the focus in between, so the letters arrive only if the click left it with
    // the input or the panel gives it back by itself.
    w.type_per_frame("next");
    EXPECT_EQ(w.session().input, "next") << "keys typed after the click were lost";
}

TEST(AgentPanel, KeysTypedAfterEscapeLetGoOfTheInputStillReachIt) {
    AgentWindow w;
    agent::testing::add_answer(w.session(), "Done.");
    w.type_per_frame("draft");
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // the input gives up the keys
    w.frames(2);
    ASSERT_TRUE(w.pane().agent.has_value()) << "Escape in the input keeps the view";
    w.ui.type_text(" more");  // all in one frame, before the field has the keys again
    w.frames(2);
    // Typed once the field has the keys again: the "!" must land behind the text caught before,
    // neither replacing it nor going in ahead of it.
    w.type_per_frame("!");
    EXPECT_EQ(w.session().input, "draft more!") << "keys typed after Escape were lost";

    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    w.ui.type_text("go");
    // Follows the text with no extra frames in between, so Enter must send the input with "go"
    // already in it, and not the older "draft more!".
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    w.frames(2);
    EXPECT_EQ(agent::testing::user_prompts(w.session()).back(), "draft more!go");
}

TEST(AgentPanel, EscLeavesWhenIdleAndBackgroundsARunningTurn) {
    AgentWindow w;
    w.session().busy = true;
    w.press(ui::kNoModifiers, ImGuiKey_Escape);  // the input gives up the keys
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    ASSERT_TRUE(w.pane().agent.has_value());
    EXPECT_TRUE(w.session().background_view) << "a running turn moves to the background";

    // The view is brought back and the turn ended by hand, so the same two presses now meet an
    // idle session.
    w.session().background_view = false;
    w.session().busy = false;
    w.frames(2);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(1);
    EXPECT_FALSE(w.pane().agent.has_value()) << "an idle view goes back to the terminal";
}

TEST(AgentPanel, ARunningTurnKeepsTheFooterTickingAndCtrlShiftJBackgroundsIt) {
    AgentWindow w;
    w.session().busy = true;
    w.frames(2);
    // Only busy was set, so the start time must come from the panel, which fills it in while
    // drawing a running turn.
    ASSERT_TRUE(w.session().turn_started_at.has_value()) << "the footer started counting";
    ASSERT_TRUE(w.ui.repaint_wait().has_value());
    // The window asks to be drawn again within 120 ms though no input comes; without that the
    // footer's count would stand still until the next key or mouse move.
    EXPECT_LE(*w.ui.repaint_wait(), std::chrono::nanoseconds(std::chrono::milliseconds(120)));
    w.press(ui::kCtrlShift, ImGuiKey_J);
    EXPECT_TRUE(w.session().background_view);
    ASSERT_TRUE(w.pane().agent.has_value()) << "the turn goes on behind the terminal";
}

// A recent conversation on the landing page opens in the pane it is
// clicked in: no new tab, and no empty agent pane left behind.
TEST(AgentPanel, ARecentConversationOpensInThisPane) {
    AgentWindow w;  // first: the window's store folders
    // Emptied and made anew, so that the one file written below is the whole list and the wait for
    // a size of 1 can be met.
    fs::remove_all(agent::convo::conversations_dir());
    fs::create_directories(agent::convo::conversations_dir());
    records::SavedConversation saved;
    saved.title = "Release checklist";
    saved.updated_at = 1'700'000'000'000;
    saved.items.push_back(records::ChatItem{records::ChatItem::User{"what is left before the release"}});
    ASSERT_TRUE(agent::convo::write_saved_conversation(agent::convo::conversations_dir() / "release.json", saved));
    // The file was written directly into the folder, so the store is told to read its list again;
    // the wait that follows gives it the frames to do so.
    agent::convo::mark_conversations_changed();
    ASSERT_TRUE(w.frames_until([] { return agent::convo::list_conversations().size() == 1; }));
    // The landing page lists it once its own read is back; a click before
    // that would land on whatever stands there meanwhile.
    ASSERT_TRUE(w.frames_until([] { return test::Window::shows("Release checklist"); }));
    w.idle_frames();
    // Three signs end the sweep: a second tab, an agent set aside for the one being read, or an
    // agent that already has items. The tab counts as well, so that the wrong outcome stops the
    // clicks and is reported by the check below.
    ASSERT_TRUE(click_down_the_transcript(w, 34 + 30, [&] {
        // The read may be back within the click's frames, the agent kept
        // aside already dropped.
        return w.app.ws.tabs.size() > 1 || w.pane().replaced_agent.has_value() ||
               (w.pane().agent && !w.pane().agent->items.empty());
    })) << "no recent row under the clicks";
    EXPECT_EQ(w.app.ws.tabs.size(), 1u) << "it opened in a new tab";
    // The sweep may have ended while the conversation was still being read, so its items are
    // waited for before the prompts are compared.
    ASSERT_TRUE(w.frames_until([&] { return w.pane().agent && !w.pane().agent->items.empty(); }));
    EXPECT_EQ(agent::testing::user_prompts(w.session()), std::vector<std::string>{"what is left before the release"});
}

// The input's branch chip shows the pane's git branch, as the terminal's
// chip bar does: the view draws more with it than without.
TEST(AgentPanel, TheBranchChipShowsThePanesBranch) {
    qov::test::TempDir dir;
    const fs::path repo = qov::test::make_repo(dir / "app");
    qov::test::git(repo, {"checkout", "-q", "-b", "feature/chips"});
    AgentWindow w;
    w.pane().cwd = repo;
    w.pane().detect_project = true;
    ASSERT_TRUE(w.frames_until([&] {
        const auto& project = w.pane().project;
        return project && project->git && project->git->branch == "feature/chips";
    })) << "the pane's branch was never detected";
    w.frames(2);
    // Kept as a number, because the draw data is replaced by the frames that follow.
    const int with_branch = ImGui::GetDrawData()->TotalVtxCount;
    // Only the git part goes and the project stays, so that the drop in vertices comes from what
    // the branch adds to the view.
    w.pane().project->git.reset();
    w.frames(2);
    EXPECT_GT(with_branch, ImGui::GetDrawData()->TotalVtxCount);
}

} // namespace
} // namespace qov::app
