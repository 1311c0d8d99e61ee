// tests/app/app/account_view/adoption_dialog_test.cpp
#include "app/src/app/account_view/adoption_dialog.hpp"

#include <future>

#include <gtest/gtest.h>

#include "app/src/agent/convo/save_queue.hpp"

#include "app/src/agent/convo/store.hpp"
#include "app/src/app/frame/commands.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/scoped_env.hpp"

namespace qov::app {
namespace {

namespace fs = std::filesystem;
using agent::convo::AdoptionOffer;

// A window signed in as ada with two conversations saved while signed out.
class AdoptionDialog : public ::testing::Test {
protected:
    // The members are built before this body runs, so the window already exists; the hook, sign-in
    // files and conversations only have to be there before a test draws its frames.
    AdoptionDialog() {
        env.set("XDG_DATA_HOME", (temp / "xdg").string());
        // The hook keeps this fixture's address, so the destructor has to remove it before the
        // fixture goes away.
        agent::convo::set_store_hooks({.data_dir = [this] { return data(); }});
        temp.write("xdg/qov/auth_token", "tok");
        temp.write("xdg/qov/auth_email", "ada@example.org");
        // The id is derived from the same address as auth_email, so the store and the signed-in
        // window mean one account.
        agent::convo::set_current_account(agent::convo::account_id_from_email("ada@example.org"));
        for (const char* name : {"1-a.json", "2-b.json"}) {
            records::SavedConversation c;
            c.title = name;
            fs::create_directories(local());
            EXPECT_TRUE(agent::convo::write_saved_conversation(local() / name, c));
        }
        // The files were written directly into the folder, so a count cached before that would be
        // stale.
        agent::convo::invalidate_conversation_counts();
    }
    // The account and the hooks are global to the process and would otherwise leak into the next
    // test.
    ~AdoptionDialog() override {
        agent::convo::set_current_account(std::nullopt);
        agent::convo::set_store_hooks({});
    }
    fs::path data() const { return temp.path() / "xdg" / "qov"; }
    fs::path local() const { return data() / "accounts" / "local" / "conversations"; }
    // Follows the current account at the time of the call, unlike local(), which is a fixed
    // folder.
    fs::path mine() const { return agent::convo::conversations_dir(); }
    std::size_t files_in(const fs::path& folder) const { return agent::convo::count_conversation_files(folder); }

    ImVec2 button(std::size_t n, const std::vector<std::string>& labels) {
        return test::adoption_card_button(w, n, labels);
    }

    qov::test::TempDir temp;
    qov::test::ScopedEnv env;
    // Declared last and so destroyed first, while the environment and the temporary folder are
    // still in place.
    test::Window w;
};

// Holds the saver's thread shut until opened (or the test ends).
class SaverGate {
public:
    // The hook takes its own copy of the shared future, so the saver's thread does not reach into
    // this object while it waits.
    SaverGate() {
        agent::convo::set_before_conversation_write([opened = opened_] { opened.wait(); });
    }
    // The order matters: opening first releases a blocked saver, since the final wait would
    // otherwise run its full 30 seconds. The wait then keeps saves from running on into the
    // removal of the temporary folder.
    ~SaverGate() {
        open();
        agent::convo::set_before_conversation_write({});
        EXPECT_TRUE(agent::convo::wait_for_conversation_saves(std::chrono::seconds(30)));
    }
    // A promise can be fulfilled once and throws on a second set_value; the flag lets the
    // destructor call this after a test already has.
    void open() {
        if (!is_open_) gate_.set_value();
        is_open_ = true;
    }

private:
    std::promise<void> gate_;
    // Initialised from gate_, which therefore has to be declared before it.
    std::shared_future<void> opened_ = gate_.get_future().share();
    bool is_open_ = false;
};

// A status line wins over a toast; with neither the result is empty.
std::string last_line(test::Window& w) { return w.app.status.status.value_or(w.app.status.toast_text.value_or("")); }

TEST_F(AdoptionDialog, OffersItselfOnceThenMovesInAndBackWhileFramesGoOn) {
    ASSERT_TRUE(w.frames_until([&] { return w.app.adoption.has_value(); })) << "the count runs on a worker";
    ASSERT_EQ(w.app.adoption, (agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveIn, 2})) << "the auto-offer";
    EXPECT_GT(w.area("adoption_dialog").width(), 0);

    // In place before the click, or the move could finish before the frames that should show it in
    // progress.
    SaverGate gate;
    const ImVec2 move_in = button(0, {"Move 2 into this account", "Keep them separate"});
    w.click(move_in);
    w.frames(3);
    EXPECT_TRUE(w.app.adoption_move) << "the move waits on the saver's thread while frames are drawn";
    EXPECT_TRUE(test::Window::shows("Moving")) << test::Window::drawn_glyphs();
    // Escape, a second press of the button and a click on the backdrop each arrive during the
    // move; none may close the dialog or start another move.
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.click(move_in);
    w.click(ImVec2(5, 400));
    ASSERT_EQ(w.app.adoption, (agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveIn, 2})) << "Escape and clicks keep the move";
    EXPECT_EQ(files_in(local()), 2u) << "nothing moved on the window's thread";

    gate.open();
    ASSERT_TRUE(w.frames_until([&] { return !w.app.adoption_move; }));
    EXPECT_EQ(last_line(w), "Moved 2 conversations into ada@example.org.");
    // The offer turns round in place: the dialog that moved two in now offers to move those two
    // back.
    ASSERT_EQ(w.app.adoption, (agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveBack, 2})) << "stays open, moved";
    EXPECT_EQ(files_in(local()), 0u);
    EXPECT_EQ(files_in(mine()), 2u);
    // A move rewrites the owner stored inside the file as well as its folder, and moving back has
    // to undo both.
    EXPECT_EQ(agent::convo::load_saved_conversation(mine() / "1-a.json").value().owner_uid, agent::convo::current_owner_uid());

    w.click(button(0, {"Move them back", "Done"}));
    ASSERT_TRUE(w.frames_until([&] { return !w.app.adoption_move; }));
    EXPECT_EQ(last_line(w), "Moved 2 conversations back to the signed-out history.");
    EXPECT_FALSE(w.app.adoption);
    EXPECT_EQ(files_in(local()), 2u);
    EXPECT_EQ(agent::convo::load_saved_conversation(local() / "1-a.json").value().owner_uid, "");
    // Two signed-out files exist again, the same state that led to the first offer, so these
    // frames would show a repeated one.
    w.frames(3);
    EXPECT_FALSE(w.app.adoption) << "offered once a run";
}

TEST_F(AdoptionDialog, EscapeBackdropAndKeepSeparateMoveNothing) {
    ASSERT_TRUE(w.frames_until([&] { return w.app.adoption.has_value(); }));
    w.type_per_frame("ls");
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    EXPECT_EQ(w.pane().prompt, "") << "the dialog holds the keys";
    EXPECT_TRUE(w.pane().blocks.empty()) << "nothing typed under the dialog may run: " << (w.pane().blocks.empty() ? "" : w.pane().blocks[0].command);
    ASSERT_TRUE(w.app.adoption);
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.adoption);

    // The command opens the dialog on request, past the once-a-run limit on the automatic offer.
    run_command(w.app, palette::CommandCode::SignedOutConversations);
    ASSERT_EQ(w.app.adoption, (agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveIn, 2})) << "the palette reopens it";
    w.frames(2);
    w.click(ImVec2(5, 400));
    EXPECT_FALSE(w.app.adoption) << "a click on the backdrop closes it";

    run_command(w.app, palette::CommandCode::SignedOutConversations);
    w.frames(2);
    w.click(button(1, {"Move 2 into this account", "Keep them separate"}));
    EXPECT_FALSE(w.app.adoption);
    // Lets queued saves finish before the stored refusal is read.
    ASSERT_TRUE(agent::convo::wait_for_conversation_saves(std::chrono::seconds(30)));
    EXPECT_TRUE(agent::convo::adoption_declined());
    EXPECT_EQ(w.app.status.status.value_or(w.app.status.toast_text.value_or("")),
              "Kept separate. Reopen this from the command palette if you change your mind.");
    EXPECT_EQ(files_in(local()), 2u);

    // Without an account there is nowhere to move the files, so the command explains itself in the
    // status line and opens nothing.
    agent::convo::set_current_account(std::nullopt);
    run_command(w.app, palette::CommandCode::SignedOutConversations);
    EXPECT_FALSE(w.app.adoption);
    EXPECT_EQ(w.app.status.status, "Sign in first — signed-out conversations are already your active history.");
}

TEST(AdoptionOutcomes, Lines) {
    using Moved = Result<agent::convo::MovedFiles, std::string>;
    struct Case {
        AdoptionButton button;
        Moved moved;
        std::string line;
        bool close;
    };
    // MovedFiles lists the files moved, then those that could not be: {2, 1} gives both sentences.
    // The dialog stays open only after a move in that moved something, because only then is there
    // something to move back. The counts also switch between "stays" and "stay".
    const Case cases[] = {
        {AdoptionButton::MoveIn, agent::convo::MovedFiles{0, 0}, "Nothing was moved — those files already belong to another account.", true},
        {AdoptionButton::MoveIn, agent::convo::MovedFiles{1, 0}, "Moved 1 conversation into ada.", false},
        {AdoptionButton::MoveIn, agent::convo::MovedFiles{2, 1},
         "Moved 2 conversations into ada. 1 conversation couldn't be moved and stays signed out.", false},
        {AdoptionButton::MoveIn, agent::convo::MovedFiles{0, 2}, "Nothing was moved. 2 conversations couldn't be moved and stay signed out.", true},
        {AdoptionButton::MoveIn, Moved(std::string("Sign in first")), "Couldn't move them: Sign in first", true},
        {AdoptionButton::MoveBack, agent::convo::MovedFiles{1, 0}, "Moved 1 conversation back to the signed-out history.", true},
        {AdoptionButton::MoveBack, agent::convo::MovedFiles{0, 1},
         "Nothing was moved back. 1 conversation couldn't be moved and stays in this account.", true},
    };
    for (const Case& c : cases) {
        // Made afresh for each case because the call may change it. Its count of 3 matches no
        // case, so a correct offer afterwards must take its number from the files moved.
        agent::convo::AdoptionOffer offer{agent::convo::AdoptionOffer::Kind::MoveIn, 3};
        const AdoptionOutcome outcome = adoption_move_outcome(c.button, c.moved, offer, "ada");
        EXPECT_EQ(outcome.result, c.line);
        EXPECT_EQ(outcome.close, c.close) << c.line;
        // The failed move has close set, so the moved count is read only from results that hold a
        // value.
        if (!c.close) EXPECT_EQ(offer, (agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveBack, c.moved->moved}));
    }
}

} // namespace
} // namespace qov::app
