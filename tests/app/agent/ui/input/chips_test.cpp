// tests/app/agent/ui/input/chips_test.cpp
#include "app/src/agent/ui/input/chips.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "imgui_internal.h"
#include "tests/app/scoped_env.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent::ui::input {
namespace {

// Checks the chips under the agent's input: their labels, the conditions that refuse an action,
// the context gauge's arc and the layout of the row. The first tests call plain functions on a
// session; the later ones draw the row in a headless window, move or click the pointer and read
// the session or the window list afterwards. Click positions are counted from the row's edges, so
// they must change together with the layout. Where a test needs the rectangles themselves, it
// calls chip_row_layout with label widths measured in a frame.
TEST(Chips, WorkingDirectoryRefusalsInOrder) {
    session::AgentSession session;
    EXPECT_FALSE(cwd_chip_refusal(session, false));
    session.busy = true;
    EXPECT_EQ(cwd_chip_refusal(session, false), "Finish or stop this turn first.");
    // The session is still busy here, so a running command-line tool takes precedence over an
    // unfinished turn. The remote host set below outranks both.
    EXPECT_EQ(cwd_chip_refusal(session, true), "A command-line tool is running \xE2\x80\x94 exit it first.");
    session.ssh = agent::turn::SshTarget{};
    EXPECT_EQ(cwd_chip_refusal(session, true), "Tools here run on the remote host over SSH.");
}

TEST(Chips, ModelChipLabelAndSendState) {
    session::AgentSession session;
    EXPECT_EQ(model_chip_label(session), "auto");
    session.routed_model = "claude-sonnet-4-6";
    EXPECT_EQ(model_chip_label(session), "auto \xE2\x86\x92 claude-sonnet-4-6");
    // The routed model is still set, but an explicitly chosen model hides it.
    session.model = "o3";
    session.reasoning = "high";
    EXPECT_EQ(model_chip_label(session), "o3 (high reasoning)");
    // A model that is not known is shown by its id as it stands.
    session.model = "not-a-model";
    session.reasoning.reset();
    EXPECT_EQ(model_chip_label(session), "not-a-model");

    EXPECT_FALSE(can_send(session));
    session.input = "  \n ";
    EXPECT_FALSE(can_send(session));
    // One attachment is enough to send even though the text is blank, but a busy session still
    // refuses.
    session.attachments.push_back({});
    EXPECT_TRUE(can_send(session));
    session.busy = true;
    EXPECT_FALSE(can_send(session));
}

TEST(Chips, TasksLabelAndAttachCap) {
    session::AgentSession session;
    EXPECT_FALSE(tasks_chip_label(session));
    records::chat::Tasks tasks;
    for (int i = 0; i < 5; ++i)
        tasks.items.push_back({i < 3 ? records::TaskState::Done : records::TaskState::Pending, "t"});
    session.items.push_back(records::ChatItem{tasks});
    // The value is an index into the session's items, and the task list is item 0. Index 4 further
    // down lies past the single item and gives no label.
    session.tasks_card = 0;
    EXPECT_EQ(tasks_chip_label(session), "3/5");
    session.tasks_card = 4;
    EXPECT_FALSE(tasks_chip_label(session));

    EXPECT_EQ(attach_click(session), AttachClick::Dialog);
    // Ten attachments are the cap, so with ten present a click no longer leads to the dialog.
    session.attachments.resize(10);
    EXPECT_EQ(attach_click(session), AttachClick::AtCap);
    EXPECT_TRUE(documents_allowed("auto"));
    EXPECT_TRUE(documents_allowed("claude-sonnet-4-6"));
    EXPECT_FALSE(documents_allowed("o3"));
    // A model that is not known counts as unable to take documents, while "auto" is accepted.
    EXPECT_FALSE(documents_allowed("no-such-model"));
}

TEST(Chips, GaugeArc) {
    // A share this close to zero draws nothing at all.
    EXPECT_TRUE(gauge_arc({0, 0}, 6.5f, 0.0005f).empty());
    // A share above 1 is treated as a full circle: 24 segments need 25 points, with the last back
    // at the first.
    const auto full = gauge_arc({0, 0}, 6.5f, 1.7f);
    ASSERT_EQ(full.size(), 25u);
    // Screen y grows downwards, so the top of the circle is at minus the radius.
    EXPECT_NEAR(full.front().y, -6.5f, 1e-4);
    EXPECT_NEAR(full.back().x, full.front().x, 1e-4);
    const auto most = gauge_arc({0, 0}, 6.5f, 0.86f);
    // 24 · 0.86 is 20.64, which rounds up to 21 segments and so 22 points.
    EXPECT_EQ(most.size(), 22u);  // ceil(24 · 0.86) segments
    EXPECT_LT(most.back().x, 0);  // clockwise from the top: past the bottom, on the left
    // 0.24 of a segment still rounds up to one, which has two points.
    EXPECT_EQ(gauge_arc({0, 0}, 6.5f, 0.01f).size(), 2u);
}

struct ChipWindow {
    qov::ui::HeadlessContext ui{ImVec2(900, 200)};
    session::AgentSession session;
    // The row spans y from 100 to 132, so clicks at 116 hit its middle. It starts without a
    // branch.
    ChipRow chips{qov::ui::Rect{ImVec2(0, 100), ImVec2(900, 132)}, "~/src/qov", std::nullopt};
    void draw(qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("panel").at(ImVec2(0, 0)).sized(ImVec2(900, 200)))) draw_agent_chip_row(f, session, chips);
        f.end_area();
    }
    void click(ImVec2 at) { ui.click(at, [&](qov::ui::Frame& f) { draw(f); }); }
};

TEST(Chips, ClicksChangeTheSession) {
    ChipWindow window;
    const float m = 116;
    window.session.ssh = agent::turn::SshTarget{};
    window.click(ImVec2(20, m));  // the working-directory chip
    ASSERT_TRUE(window.session.chip_refusal);
    EXPECT_EQ(window.session.chip_refusal->text, "Tools here run on the remote host over SSH.");
    // A refused click leaves its reason in the session and opens no popup.
    EXPECT_EQ(window.session.input_popup, 0);

    // The model chip sits left of attach, voice and send: 16 + 26 + 30 + 30 + 6 from the right edge.
    window.click(ImVec2(900 - 16 - 26 - 30 - 30 - 6 - 10, m));
    ASSERT_TRUE(window.session.model_menu);
    EXPECT_EQ(window.session.model_menu->slot, 0);
    // The same spot, x = 782, is clicked again, so an open menu is closed by its own chip.
    window.click(ImVec2(900 - 16 - 26 - 30 - 30 - 6 - 10, m));
    EXPECT_FALSE(window.session.model_menu);

    window.session.attachments.resize(10);
    // Attach is the rightmost button: a margin of 16 and half of its width of 26 put the click at
    // x = 871.
    window.click(ImVec2(900 - 16 - 13, m));
    ASSERT_TRUE(window.session.attach_status);
    EXPECT_EQ(window.session.attach_status->kind, session::NoteKind::Warning);
    // At the cap the click leaves a warning and nothing pending from a dialog.
    EXPECT_FALSE(window.session.attach_results);
}

// The microphone dictates as the belt does: one click arms, the second runs
// the user's command, and its text joins what was typed.
TEST(Chips, TheMicrophoneDictatesIntoTheInput) {
    test::ScopedEnv env;
    // The command prints no newline, so the text compared below is exactly what it wrote.
    env.set("QOV_VOICE_CMD", "printf 'hello voice'");
    ChipWindow window;
    window.session.input = "say";
    // Left of the attach button and a gap of 4, at x = 841.
    const ImVec2 mic(900 - 16 - 26 - 4 - 13, 116);
    window.click(mic);
    ASSERT_TRUE(window.session.attach_status) << "nothing says the microphone listens";
    EXPECT_EQ(window.session.input, "say") << "the first click only arms";
    window.click(mic);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The command's text does not arrive within the click, so frames are drawn until the input
    // changes. The deadline turns a missing result into a failed check instead of an endless loop.
    while (window.session.input == "say" && std::chrono::steady_clock::now() < deadline) {
        window.ui.frame([&](qov::ui::Frame& f) { window.draw(f); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One space joins the spoken text to what was typed.
    EXPECT_EQ(window.session.input, "say hello voice");
    EXPECT_FALSE(window.session.attach_status) << "the listening note stays after the text came";
}

TEST(Chips, ADeepWorkingDirectoryLeavesTheOtherChipsTheirPlace) {
    ChipWindow window;
    // More than 200 characters, far wider than the share of the row that the label may take.
    window.chips.cwd = "/srv/builds/" + std::string(200, 'x') + "/checkout/work";
    // The label keeps at most 35 % of the row; the autonomy chip follows it.
    window.click(ImVec2(16 + 900 * 0.35f + 32 + 6 + 15, 116));
    EXPECT_TRUE(window.session.autonomous) << "the autonomy chip was pushed out of the row";
}

bool overlap(const qov::ui::Rect& a, const qov::ui::Rect& b) {
    // The comparisons are strict, so pieces that merely touch at an edge do not count as
    // overlapping.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// From the default window with "Review changes" open (about 240 px) to a
// wide pane: every piece shown stays inside the row and clear of the others,
// and the row drops pieces in its order rather than overlapping them.
TEST(Chips, ANarrowRowDropsPiecesAndNothingOverlaps) {
    for (const float width : {240.0f, 320.0f, 480.0f, 700.0f}) {
        SCOPED_TRACE(width);
        ChipWindow window;
        window.chips.row = qov::ui::Rect{ImVec2(0, 100), ImVec2(width, 132)};
        window.chips.cwd = "/home/user/projects/qov/app/src";
        window.chips.branch = "feature/narrow-layout";
        window.session.plan_mode->store(true);
        window.session.model = "auto";
        window.session.routed_model = "claude-sonnet-4-6";
        ChipRowLayout layout;
        // Measuring needs a frame, so the layout is computed in here and checked afterwards. The
        // checks therefore concern the rectangles from chip_row_layout, not drawn pixels.
        window.ui.frame([&](qov::ui::Frame& f) {
            window.draw(f);
            const auto mono = [&](std::string_view t) { return f.text_extent(qov::ui::FontFamily::Monospace, 11, t).x; };
            layout = chip_row_layout(window.chips.row,
                                     ChipRowNeeds{mono(window.chips.cwd), mono(*window.chips.branch),
                                                  f.text_extent(qov::ui::FontFamily::Proportional, 11, "Plan mode").x, 0,
                                                  f.text_extent(qov::ui::FontFamily::Proportional, 11.5f,
                                                                model_chip_label(window.session)).x,
                                                  true});
        });
        // A piece without a rectangle has been dropped from the row and is skipped below.
        const std::pair<const char*, std::optional<qov::ui::Rect>> pieces[] = {
            {"cwd", layout.cwd},     {"branch", layout.branch}, {"autonomy", layout.autonomy},
            {"plan", layout.plan},   {"memory", layout.memory}, {"gauge", layout.gauge},
            {"model", layout.model}, {"send", layout.send},     {"voice", layout.voice},
            {"attach", layout.attach},
        };
        ASSERT_TRUE(layout.send && layout.attach) << "send and attach always stay";
        for (std::size_t i = 0; i < std::size(pieces); ++i) {
            if (!pieces[i].second) continue;
            const qov::ui::Rect& r = *pieces[i].second;
            EXPECT_GE(r.min.x, window.chips.row.min.x) << pieces[i].first;
            EXPECT_LE(r.max.x, window.chips.row.max.x) << pieces[i].first;
            // Starting at i + 1 compares each pair once and keeps a piece from being compared with
            // itself.
            for (std::size_t j = i + 1; j < std::size(pieces); ++j)
                if (pieces[j].second) EXPECT_FALSE(overlap(r, *pieces[j].second)) << pieces[i].first << " and " << pieces[j].first;
        }
        if (width >= 700) EXPECT_TRUE(layout.branch && layout.gauge && layout.voice) << "a wide row drops nothing";
        // Together with the next check this fixes the order in which pieces go: the branch first,
        // then the gauge, then the voice button.
        if (layout.gauge) EXPECT_TRUE(layout.voice) << "the gauge goes before the voice button";
        if (layout.voice) EXPECT_FALSE(layout.branch && !layout.gauge);
    }
}

// Whether a feature card's area was drawn in the last frame.
bool feature_card_shown() {
    // ImGui keeps windows in its list after they stop being drawn, so the Active flag is needed as
    // well as the name. The name is matched by its beginning because more text may follow it.
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && std::string_view(window->Name).starts_with("feature_info_card")) return true;
    return false;
}

// The chips show their cards from the feature table when the pointer rests
// on them, as the title bar's buttons do.
TEST(Chips, RestingOnAChipShowsItsFeatureCard) {
    ChipWindow window;
    ChipRowLayout layout;
    window.ui.frame([&](qov::ui::Frame& f) {
        window.draw(f);
        // Branch and plan mode are not in use in this window, so their widths keep their defaults.
        ChipRowNeeds needs;
        needs.cwd_label = f.text_extent(qov::ui::FontFamily::Monospace, 11, window.chips.cwd).x;
        needs.model_label = f.text_extent(qov::ui::FontFamily::Proportional, 11.5f, model_chip_label(window.session)).x;
        needs.voice = true;
        layout = chip_row_layout(window.chips.row, needs);
    });
    const std::pair<const char*, std::optional<qov::ui::Rect>> pieces[] = {
        {"folder", layout.cwd}, {"autonomy", layout.autonomy}, {"memory", layout.memory},
        {"model", layout.model}, {"send", layout.send},        {"attach", layout.attach},
    };
    for (const auto& [name, rect] : pieces) {
        SCOPED_TRACE(name);
        // The rectangle is read below, so a missing piece has to end the test here.
        ASSERT_TRUE(rect);
        // Moving away and drawing one frame ends the hover on the previous chip, so its card is
        // not mistaken for the next one's.
        window.ui.mouse_move(ImVec2(0, 0));
        window.ui.frame([&](qov::ui::Frame& f) { window.draw(f); });
        window.ui.mouse_move(ImVec2((rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2));
        // A card appears only after the pointer has rested, so forty frames are drawn with the
        // pointer at the chip's centre before looking for it.
        for (int i = 0; i < 40; ++i) window.ui.frame([&](qov::ui::Frame& f) { window.draw(f); });
        EXPECT_TRUE(feature_card_shown()) << "no card after resting on it";
    }
}

} // namespace
} // namespace qov::agent::ui::input
