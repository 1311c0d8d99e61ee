// tests/app/agent/ui/panel/spawn_card_test.cpp
#include "app/src/agent/ui/panel/spawn_card.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/turn/orchestrate.hpp"
#include "tests/app/frame/drawn_text.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent::ui::panel {
namespace {

using Reply = std::optional<std::vector<agent::turn::WorkerSpec>>;

// The waiting side of a spawn request. request_spawn moves the sender into the session and hands
// back this receiver, so a test can tell by try_recv whether the card answered. Reply is itself
// optional: a message can arrive and still carry no worker list.
struct WaitingTurn {
    platform::Receiver<Reply> replies;
};

// A session with a spawn request whose turn waits on the returned receiver.
WaitingTurn request_spawn(session::AgentSession& session, std::vector<agent::turn::WorkerSpec> workers, std::string summary = "Split the work") {
    auto [sender, receiver] = platform::make_channel<Reply>();
    session.pending_spawn = session::PendingSpawn{std::move(sender), std::move(summary), std::move(workers)};
    return {std::move(receiver)};
}

agent::turn::WorkerSpec worker(std::string id, std::string name, session::HarnessChoice harness = session::HarnessChoice::QovAgent,
                  std::string model = "auto") {
    agent::turn::WorkerSpec spec;
    spec.id = std::move(id), spec.name = std::move(name), spec.harness = harness, spec.model = std::move(model);
    return spec;
}

TEST(SpawnCard, ChipTextsAndBoxes) {
    EXPECT_EQ(worker_initial("alice"), "A");
    // An empty name falls back to "W". The initial is a whole character rather than a byte, and
    // "é" keeps its lower case while "a" becomes "A".
    EXPECT_EQ(worker_initial(""), "W");
    EXPECT_EQ(worker_initial("édith"), "é");
    // Names are cut to 20 characters: 25 letters end at "t". The accented name shows that the
    // limit counts characters, as 20 of them take 40 bytes.
    EXPECT_EQ(worker_chip_name("abcdefghijklmnopqrstuvwxy"), "abcdefghijklmnopqrst");
    EXPECT_EQ(worker_chip_name("ééééééééééééééééééééé"), "éééééééééééééééééééé");
    EXPECT_EQ(spawn_harness_text({}), "qov-agent");
    EXPECT_EQ(spawn_harness_text({worker("1", "a", session::HarnessChoice::Shell)}), "shell");
    EXPECT_EQ(spawn_model_text("auto"), "auto (genius)");
    EXPECT_EQ(spawn_model_text("o3"), "o3");

    std::vector<agent::turn::WorkerSpec> workers = {worker("1", "a"), worker("2", "b", session::HarnessChoice::Claude)};
    set_workers_harness(workers, session::HarnessChoice::Codex);
    set_workers_model(workers, "o3");
    for (const agent::turn::WorkerSpec& w : workers) {
        EXPECT_EQ(w.harness, session::HarnessChoice::Codex);
        EXPECT_EQ(w.model, "o3");
    }

    // An open_pane worker of the same batch keeps its program.
    std::vector<agent::turn::WorkerSpec> batch = agent::turn::plan_spawn_batch(
        {{"1", "open_pane", R"({"command":"htop"})"}, {"2", "spawn_agent", R"({"task":"fix the tests"})"}});
    // The pane worker comes first in the batch and runs as Shell, yet the label names the harness
    // of the spawn_agent worker. A lone Shell worker, as checked above, does read "shell".
    EXPECT_EQ(spawn_harness_text(batch), "qov-agent");
    set_workers_harness(batch, session::HarnessChoice::Claude);
    EXPECT_EQ(batch[0].harness, session::HarnessChoice::Shell);
    EXPECT_EQ(batch[0].command, "htop");
    EXPECT_EQ(batch[1].harness, session::HarnessChoice::Claude);
}

TEST(SpawnCard, AnswerGoesOnlyToTheRequestTheCardWasDrawnFor) {
    session::AgentSession session;
    WaitingTurn first = request_spawn(session, {worker("call_1", "alice")});
    // The key is copied out as a string before the first request is rejected and replaced, so it
    // can outlive the request it names.
    const std::string stale = spawn_request_key(*session.pending_spawn);
    session::reject_spawn_request(session);
    WaitingTurn second = request_spawn(session, {worker("call_2", "bob")});

    EXPECT_FALSE(answer_spawn_card(session, stale, SpawnAnswer::Accept));
    EXPECT_TRUE(session.pending_spawn);
    // An empty try_recv means that the stale answer sent nothing: the second turn is still waiting
    // and its request is still pending.
    EXPECT_FALSE(second.replies.try_recv());

    EXPECT_TRUE(answer_spawn_card(session, spawn_request_key(*session.pending_spawn), SpawnAnswer::Accept));
    EXPECT_FALSE(session.pending_spawn);
    auto reply = second.replies.try_recv();
    ASSERT_TRUE(reply);
    // Two layers are checked before reading: the outer optional says that a message arrived, the
    // inner one that it holds workers. Only then is the double dereference valid.
    ASSERT_TRUE(reply->has_value());
    EXPECT_EQ((**reply)[0].name, "bob");
}

// Draws the card into a strip 186 high across the full 900 width. Click points in the tests are
// worked out from this region, so changing it moves them too.
struct CardWindow {
    qov::ui::HeadlessContext ui{ImVec2(900, 600)};
    session::AgentSession session;
    qov::ui::Rect region{ImVec2(0, 400), ImVec2(900, 586)};

    void draw(qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("panel").at(ImVec2(0, 0)).sized(ImVec2(900, 600)))) {
            draw_spawn_card(f, session, region, false);
        }
        f.end_area();
    }
    void frame() {
        ui.frame([&](qov::ui::Frame& f) { draw(f); });
    }
};

TEST(SpawnCard, ClickOnAcceptAnswersWithTheEditedWorkers) {
    CardWindow window;
    WaitingTurn turn = request_spawn(window.session, {worker("c1", "alice"), worker("c2", "", session::HarnessChoice::Claude)});
    window.frame();
    // The edit comes after a frame has been drawn, so the reply has to be built from the session's
    // workers at the click, not from what the first frame saw.
    window.session.pending_spawn->workers[0].model = "o3";  // as the model box leaves it
    // Accept is the rightmost button of the header, 12 px inside the box.
    window.ui.click(ImVec2(900 - 14 - 12 - 10, 400 + 2 + 8 + 12), [&](qov::ui::Frame& f) { window.draw(f); });
    EXPECT_FALSE(window.session.pending_spawn);
    auto reply = turn.replies.try_recv();
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ((**reply)[0].model, "o3");
}

// The centre of the first drawn text equal to `text` (blanks are not drawn).
std::optional<ImVec2> centre_of(std::string_view text) {
    // The shown rectangle holds its left, top, right and bottom edges in x, y, z and w: (10, 20,
    // 50, 40) has its centre at (30, 30).
    for (const app::test::DrawnText& t : app::test::drawn_texts())
        if (t.text == text) return ImVec2((t.shown.x + t.shown.z) / 2, (t.shown.y + t.shown.w) / 2);
    return std::nullopt;
}

// The boxes' lists offer option chips: a click on one opens the list, a
// click on a chip sets every worker to it and closes the list.
TEST(SpawnCard, ChoosingAChipInEachBoxSetsEveryWorker) {
    CardWindow window;
    WaitingTurn turn = request_spawn(window.session, {worker("c1", "alice"), worker("c2", "bob", session::HarnessChoice::Claude)});
    auto draw = [&](qov::ui::Frame& f) { window.draw(f); };
    // ASSERT_TRUE returns only from this lambda. If a text is missing, the click is skipped, the
    // failure is recorded and the test body goes on.
    auto click_text = [&](std::string_view text) {
        const std::optional<ImVec2> at = centre_of(text);
        ASSERT_TRUE(at) << text << " is not drawn";
        window.ui.click(*at, draw);
    };
    window.frame();
    window.frame();

    click_text("qov-agent");
    window.frame();  // the list shows from the frame after the click
    EXPECT_TRUE(centre_of("CLI")) << "the harness chips show their kind";
    click_text("codex");
    for (const agent::turn::WorkerSpec& w : window.session.pending_spawn->workers)
        EXPECT_EQ(w.harness, session::HarnessChoice::Codex) << w.name;
    window.frame();
    // Both workers are on Codex by now, so a drawn "claude" could only come from a list that is
    // still open.
    EXPECT_FALSE(centre_of("claude")) << "the list closed";

    // This is "auto (genius)" as drawn_texts gives it, without its blank.
    click_text("auto(genius)");
    window.frame();
    // The id is read from the model table so that the test follows changes to it. centre_of
    // compares text without blanks, so the first id must not contain one.
    const std::string first_model(agent::turn::kModelTable.front().id);
    click_text(first_model);
    for (const agent::turn::WorkerSpec& w : window.session.pending_spawn->workers) EXPECT_EQ(w.model, first_model);
    EXPECT_FALSE(turn.replies.try_recv()) << "choosing answers nothing";
}

} // namespace
} // namespace qov::agent::ui::panel
