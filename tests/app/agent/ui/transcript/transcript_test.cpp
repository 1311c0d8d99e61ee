// tests/app/agent/ui/transcript/transcript_test.cpp
#include "app/src/agent/ui/transcript/transcript.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"

namespace qov::agent::ui::transcript {
namespace {

using records::ChatItem;
using records::ToolStatus;
using test::TranscriptHost;
using Kind = TranscriptRow::Kind;

ChatItem tool(ToolStatus status = ToolStatus::Ok) { return {ChatItem::Tool{"Read", "a.txt", status, ""}}; }
ChatItem notice(std::string text) { return {ChatItem::Notice{std::move(text)}}; }

TEST(TranscriptRows, ToolRunsApprovalOrdinalsAndEnds) {
    const std::vector<ChatItem> items = {
        tool(), tool(), notice("n"), tool(), tool(), tool(),
        {ChatItem::Approval{"a", "command", true}}, {ChatItem::Approval{"b", "edit", std::nullopt}},
        {ChatItem::Approval{"c", "whatever", std::nullopt}},
    };
    const std::vector<TranscriptRow> rows = transcript_rows(items);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().kind, Kind::Head);
    EXPECT_EQ(rows.back().kind, Kind::Tail);
    EXPECT_EQ(rows[1].kind, Kind::ToolRun);
    EXPECT_EQ(rows[1].end - rows[1].first, 2u) << "two calls: one run of two single rows";
    EXPECT_EQ(rows[2].kind, Kind::Item);
    EXPECT_EQ(rows[3].first, 3u);
    EXPECT_EQ(rows[3].end, 6u) << "three calls after the notice: one group";
    EXPECT_EQ(rows[4].approval_ordinal, 1u);
    EXPECT_EQ(rows[5].approval_ordinal, 2u) << "decided approvals count too";
    EXPECT_EQ(rows[6].approval_ordinal, 3u);
}

// Rows kept from frame to frame come out as rows made afresh while items
// arrive one by one (a run of tool calls growing, approvals counted) or the
// open answer is taken off again.
TEST(TranscriptRows, KeptRowsFollowAppendsAndTheLastItemTakenOff) {
    const std::vector<ChatItem> arriving = {
        {ChatItem::User{"go"}}, tool(), tool(), {ChatItem::Approval{"a", "command", true}}, tool(),
        {ChatItem::Assistant{}}, notice("n"), tool(), tool(), tool(), {ChatItem::Approval{"b", "edit", std::nullopt}},
    };
    std::vector<ChatItem> items;
    std::vector<TranscriptRow> kept;
    for (const ChatItem& item : arriving) {
        items.push_back(item);
        update_transcript_rows(kept, items);
        ASSERT_EQ(kept, transcript_rows(items)) << "after " << items.size() << " items";
        if (std::holds_alternative<ChatItem::Assistant>(item.value)) {
            items.pop_back();
            update_transcript_rows(kept, items);
            ASSERT_EQ(kept, transcript_rows(items)) << "the empty answer taken off";
            items.push_back(tool());
            update_transcript_rows(kept, items);
            ASSERT_EQ(kept, transcript_rows(items)) << "and a call in its place";
        }
    }
}

TEST(TranscriptRows, VersionsChangeWithContentThatMovesHeights) {
    std::vector<ChatItem> items = {{ChatItem::User{"hi"}}, {ChatItem::Assistant{}}};
    const auto version = [&](std::size_t row) { return row_version(items, transcript_rows(items)[row]); };
    const std::uint64_t before = version(2);
    EXPECT_EQ(version(2), before) << "stable while nothing changes";
    std::get<ChatItem::Assistant>(items[1].value).text += std::string(5000, 'x');
    const std::uint64_t long_text = version(2);
    EXPECT_NE(long_text, before);
    std::get<ChatItem::Assistant>(items[1].value).text += "y";
    EXPECT_NE(version(2), long_text) << "a streamed token past the hashed prefix still counts";
    const std::uint64_t user = version(1);
    std::get<ChatItem::Assistant>(items[1].value).is_usage_open = true;
    EXPECT_EQ(version(1), user) << "an item's change leaves other rows measured";
    const std::uint64_t tail = version(3);
    std::get<ChatItem::Assistant>(items[1].value).done = true;
    EXPECT_NE(version(3), tail) << "the memory line appears under a finished answer";
}

// Every variant draws, in both themes, with every row given a height.
TEST(TranscriptFrames, EveryVariantDrawsItsCard) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        qov::ui::HeadlessContext ui(ImVec2(1000, 4000));
        TranscriptHost host;
        host.items = test::every_variant();
        host.look.is_light = light;
        host.size = ImVec2(900, 3900);
        host.frames(ui, 4);
        std::set<std::size_t> drawn_items;
        for (const DrawnRow& d : host.last.drawn) {
            EXPECT_GT(d.rect.height(), 0.0f) << "row at item " << d.row.first;
            for (std::size_t i = d.row.first; i < d.row.end; ++i) drawn_items.insert(i);
        }
        for (std::size_t i = 0; i < host.items.size(); ++i) EXPECT_TRUE(drawn_items.contains(i)) << "item " << i;
        EXPECT_FALSE(host.last.shows_jump) << "everything fits: no jump button";
        const auto& images = std::get<ChatItem::Images>(host.items[1].value);
        ASSERT_EQ(images.textures.size(), 1u);
        EXPECT_NE(images.textures[0], 0u) << "the thumbnail became a texture";
    }
}

std::vector<ChatItem> long_conversation(std::size_t turns) {
    std::vector<ChatItem> items;
    for (std::size_t t = 0; t < turns; ++t) {
        items.push_back({ChatItem::User{"question " + std::to_string(t)}});
        ChatItem::Assistant a;
        a.text = "answer " + std::to_string(t) + "\nwith a second line";
        a.done = true;
        items.push_back({a});
    }
    items.push_back({ChatItem::Assistant{}});
    return items;
}

bool last_row_in_view(const TranscriptHost& host) {
    return !host.last.drawn.empty() && host.last.drawn.back().row.kind == Kind::Tail;
}

// Tokens streaming into the last answer keep the view at the end; scrolling
// up shows "↓ Jump to latest" while they keep coming, and the button brings
// the view back to the end, where it follows again.
TEST(TranscriptFrames, StreamingFollowsTheEndUntilScrolledUp) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = long_conversation(60);
    host.size = ImVec2(800, 400);
    host.frames(ui);
    auto& streaming = std::get<ChatItem::Assistant>(host.items.back().value);
    for (int token = 0; token < 30; ++token) {
        streaming.text += "token " + std::to_string(token) + (token % 5 == 4 ? "\n" : " ");
        host.scroll.scroll_to_end = true;
        ui.frame(host.drawer());
        ASSERT_TRUE(last_row_in_view(host)) << "fell behind the stream at token " << token;
        EXPECT_FALSE(host.last.shows_jump);
    }

    ui.mouse_move(ImVec2(400, 200));
    ui.mouse_wheel(5);
    ui.frame(host.drawer());
    ui.mouse_wheel(0);
    for (int token = 0; token < 10; ++token) {
        streaming.text += " more";
        host.scroll.scroll_to_end = true;
        ui.frame(host.drawer());
        EXPECT_FALSE(last_row_in_view(host)) << "the stream pulled the view down at token " << token;
        EXPECT_TRUE(host.last.shows_jump);
    }
    EXPECT_FALSE(host.scroll.follow_latest);

    // The pill sits centred 10 points above the region's bottom.
    ui.click(ImVec2(20 + 400, 20 + 400 - 10 - 13), host.drawer());
    host.frames(ui, 3);
    EXPECT_TRUE(last_row_in_view(host));
    EXPECT_FALSE(host.last.shows_jump);
    EXPECT_TRUE(host.scroll.follow_latest);
    EXPECT_FALSE(host.scroll.jump_pending);
}

// Clicks at every height of a card until one gives an answer.
template <class Done> bool click_down(qov::ui::HeadlessContext& ui, TranscriptHost& host, const qov::ui::Rect& card, float x,
                                      Done done) {
    for (float y = card.min.y + 2; y < card.max.y; y += 3) {
        ui.mouse_move(ImVec2(x, y));
        ui.frame(host.drawer());
        ui.mouse_button(qov::ui::Press::Down);
        ui.frame(host.drawer());
        ui.mouse_button(qov::ui::Press::Up);
        ui.frame(host.drawer());
        if (done()) return true;
    }
    return false;
}

const DrawnRow* row_of(const TranscriptHost& host, std::size_t item) {
    for (const DrawnRow& d : host.last.drawn)
        if (d.row.first == item && d.row.kind != Kind::Head && d.row.kind != Kind::Tail) return &d;
    return nullptr;
}

// An approval card left undecided by an earlier turn answers with its own
// item, never with the card the turn now waits on, so the session drops it;
// and drawing changes no item.
TEST(TranscriptFrames, AnAnswerCarriesItsOwnCard) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = {{ChatItem::User{"go"}},
                  {ChatItem::Approval{"rm -rf /tmp/old", "command", std::nullopt}},  // stale
                  {ChatItem::Notice{"⏹ Stopped."}},
                  {ChatItem::Approval{"make", "command", std::nullopt}}};  // the one waiting
    host.frames(ui);
    const std::vector<ChatItem> before = host.items;
    const DrawnRow* stale = row_of(host, 1);
    ASSERT_TRUE(stale);
    std::optional<ApprovalAnswer> answer;
    // The primary button stands at the card's left, after its margins.
    ASSERT_TRUE(click_down(ui, host, stale->rect, stale->rect.min.x + 16 + 14 + 20, [&] {
        answer = host.last.answers.approval;
        return answer.has_value();
    }));
    EXPECT_EQ(answer->item_index, 1u);
    EXPECT_NE(answer->decision, agent::turn::ApprovalDecision::Deny);
    EXPECT_EQ(host.items, before) << "the card changed the transcript itself";
    host.frames(ui, 1);
    EXPECT_FALSE(host.last.answers.approval) << "an answer lasts one frame";
}

TEST(TranscriptFrames, QuestionOptionsAndTypedAnswers) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = {{ChatItem::Question{"Which branch?", {" main "}, std::nullopt, std::nullopt}}};
    host.frames(ui);
    const DrawnRow* card = row_of(host, 0);
    ASSERT_TRUE(card);
    std::optional<QuestionAnswer> answer;
    ASSERT_TRUE(click_down(ui, host, card->rect, card->rect.min.x + 16 + 14 + 12, [&] {
        answer = host.last.answers.question;
        return answer.has_value();
    }));
    EXPECT_EQ(answer->item_index, 0u);
    EXPECT_EQ(answer->text, " main ") << "an option is sent as it stands";
}

std::vector<ChatItem> finished_answer(std::uint32_t files_changed = 0) {
    ChatItem::Assistant answer;
    answer.text = "Done.";
    answer.done = true;
    records::UsageView usage;
    usage.model = "m-large";
    usage.prompt_tokens = 900, usage.completion_tokens = 300;
    usage.files_changed = files_changed;
    answer.usage = usage;
    return {{ChatItem::User{"go"}}, {answer}};
}

const ChatItem::Assistant& answer_of(const TranscriptHost& host, std::size_t i = 1) {
    return std::get<ChatItem::Assistant>(host.items[i].value);
}

bool requested(const TranscriptHost& host, TranscriptRequest::Kind kind) {
    for (const TranscriptRequest& r : host.last.requests)
        if (r.kind == kind) return true;
    return false;
}

// The footer's 👍 and 👎 do what they show: a verdict, withdrawn by the
// same click again, each change asking for the conversation to be saved.
TEST(TranscriptFrames, TheFootersVerdictButtons) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = finished_answer();
    host.frames(ui);
    const DrawnRow* row = row_of(host, 1);
    ASSERT_TRUE(row);
    // 👍 is the footer's first button, 16 points in.
    const float x = row->rect.min.x + 16 + 4;
    bool saved = false;
    ASSERT_TRUE(click_down(ui, host, row->rect, x, [&] {
        saved = saved || requested(host, TranscriptRequest::Kind::SaveConversation);
        return answer_of(host).feedback.has_value();
    }));
    EXPECT_EQ(answer_of(host).feedback, std::optional(true));
    EXPECT_TRUE(saved) << "the verdict is saved with the conversation";
    const float y = ImGui::GetIO().MousePos.y;
    ui.clock().advance(std::chrono::seconds(1));
    ui.click(ImVec2(x, y), host.drawer());
    EXPECT_EQ(answer_of(host).feedback, std::nullopt) << "a second 👍 withdraws it";
    // 👎 stands right of 👍.
    auto& feedback = std::get<ChatItem::Assistant>(host.items[1].value).feedback;
    for (float right = x + 2; right < x + 40 && feedback != std::optional(false); right += 2) {
        feedback.reset();
        ui.clock().advance(std::chrono::seconds(1));  // not a double click
        ui.click(ImVec2(right, y), host.drawer());
    }
    EXPECT_EQ(feedback, std::optional(false));
}

// The toggle names the model and the tokens; opening the last answer's
// card keeps the end in view, an earlier answer's does not.
TEST(TranscriptFrames, TheUsageToggleOpensTheCard) {
    qov::ui::HeadlessContext ui;
    for (const bool last : {true, false}) {
        SCOPED_TRACE(last ? "last answer" : "earlier answer");
        TranscriptHost host;
        host.items = finished_answer();
        if (!last) host.items.push_back({ChatItem::User{"and then?"}});
        host.frames(ui);
        const DrawnRow* row = row_of(host, 1);
        ASSERT_TRUE(row);
        const float closed_height = row->rect.height();
        bool scroll = false;
        // Past the three glyphs, on the label.
        ASSERT_TRUE(click_down(ui, host, row->rect, row->rect.min.x + 16 + 80, [&] {
            scroll = scroll || requested(host, TranscriptRequest::Kind::ScrollToEnd);
            return answer_of(host).is_usage_open;
        }));
        EXPECT_EQ(scroll, last);
        host.frames(ui);
        EXPECT_GT(row_of(host, 1)->rect.height(), closed_height + 40) << "the card is drawn under the toggle";
    }
}

// The session's recalled notes head the last answer, and only that one.
TEST(TranscriptFrames, RecalledNotesHeadTheLastAnswer) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = finished_answer();
    host.items.push_back({ChatItem::User{"and then?"}});
    host.items.push_back(finished_answer()[1]);
    host.frames(ui);
    const float without = row_of(host, 3)->rect.height();
    const float earlier = row_of(host, 1)->rect.height();
    const std::vector<agent::turn::MemoryPreview> notes{{"tests run with ctest", "2 days ago"}, {"use ninja", ""}};
    bool open = false;
    host.memories = notes;
    host.memories_open = &open;
    host.frames(ui);
    const DrawnRow* last = row_of(host, 3);
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->rect.height(), without + 26, 1) << "a 22-point header and 4 points of space";
    EXPECT_EQ(row_of(host, 1)->rect.height(), earlier);
    ASSERT_TRUE(click_down(ui, host, last->rect, last->rect.min.x + 60, [&] { return open; }));
    host.frames(ui);
    EXPECT_GE(row_of(host, 3)->rect.height(), without + 26 + 2 * 9) << "a line per note once open";
}

// A tool group opens while a call runs, can be closed, and still shows the
// running call; its flag is per pane.
TEST(TranscriptFrames, ToolGroupOpenState) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = {tool(), tool(), tool(ToolStatus::Running)};
    host.frames(ui);
    const DrawnRow* group = row_of(host, 0);
    ASSERT_TRUE(group);
    const float open_height = group->rect.height();
    ui.click(ImVec2(group->rect.min.x + 18 + 12 + 60, group->rect.min.y + 2 + 6 + 10), host.drawer());
    host.frames(ui, 2);
    group = row_of(host, 0);
    ASSERT_TRUE(group);
    EXPECT_LT(group->rect.height(), open_height) << "closing hid the finished calls";
    EXPECT_GT(group->rect.height(), 20 + 12 + 4) << "the running call stays listed";

    TranscriptHost other;
    other.pane_id = host.pane_id + 1;
    other.items = host.items;
    other.frames(ui);
    ASSERT_TRUE(row_of(other, 0));
    EXPECT_FLOAT_EQ(row_of(other, 0)->rect.height(), open_height) << "another pane shares the flag";
}

} // namespace
} // namespace qov::agent::ui::transcript

namespace qov::agent::ui::transcript {
namespace {

// Every reading of this clock is 2 ms after the one before.
class SteppingClock final : public platform::Clock {
public:
    platform::SteadyTime now() const override { return platform::SteadyTime(std::chrono::milliseconds(2 * ++reads_)); }

private:
    mutable std::int64_t reads_ = 0;
};

// A conversation opened with a screenful of long answers lays out the rows new
// to the view only while the frame's budget lasts (two rows of 2 ms within
// 6 ms here); the others wait as outlines and come in the next frames, until
// the view is the one drawn without a budget.
TEST(TranscriptFrames, RowsNewToTheViewAreLaidOutWithinTheFramesBudget) {
    std::vector<ChatItem> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back({ChatItem::User{"question " + std::to_string(i)}});
        std::string text = "## Answer " + std::to_string(i) + "\n\n";
        for (int p = 0; p < 3; ++p) text += "A paragraph with **bold** words and `code` in it.\n\n";
        items.push_back({ChatItem::Assistant{.text = text + "```cpp\nint x = 1;\n```\n", .done = true}});
    }
    qov::ui::HeadlessContext ui(ImVec2(1000, 2100));
    SteppingClock clock;
    TranscriptHost budgeted;
    budgeted.items = items;
    budgeted.size = ImVec2(900, 2000);
    budgeted.layout_budget = std::chrono::milliseconds(6);
    budgeted.clock = &clock;
    std::set<std::uint64_t> laid_out_before;
    int frames = 0;
    for (; frames < 100; ++frames) {
        ui.frame(budgeted.drawer());
        std::set<std::uint64_t> laid_out;
        for (const DrawnRow& row : budgeted.last.drawn) laid_out.insert(row.row.first * 4 + static_cast<int>(row.row.kind));
        std::size_t fresh = 0;
        for (std::uint64_t key : laid_out) fresh += !laid_out_before.contains(key);
        ASSERT_LE(fresh, 2u) << "frame " << frames;
        laid_out_before = laid_out;
        if (frames == 0) EXPECT_GT(budgeted.last.waiting_rows, 0u) << "a screenful is more than one frame's layout";
        if (budgeted.last.waiting_rows == 0 && frames > 0) break;
    }
    EXPECT_GT(frames, 2);
    ASSERT_LT(frames, 100) << "the view never finished laying out";
    for (int settle = 0; settle < 5; ++settle) ui.frame(budgeted.drawer());

    qov::ui::HeadlessContext plain_ui(ImVec2(1000, 2100));
    TranscriptHost plain;
    plain.items = items;
    plain.size = budgeted.size;
    plain.layout_budget = std::chrono::hours(1);
    plain.frames(plain_ui, 30);  // without a budget too the view takes frames to settle
    EXPECT_EQ(budgeted.last.waiting_rows, 0u);
    ASSERT_EQ(budgeted.last.drawn.size(), plain.last.drawn.size());
    for (std::size_t i = 0; i < plain.last.drawn.size(); ++i) {
        const DrawnRow &a = budgeted.last.drawn[i], &b = plain.last.drawn[i];
        EXPECT_EQ(a.row, b.row) << i;
        EXPECT_FLOAT_EQ(a.rect.max.y - a.rect.min.y, b.rect.max.y - b.rect.min.y) << i;
        EXPECT_FLOAT_EQ(a.rect.max.y, b.rect.max.y) << "the view ends where it would have: " << i;
    }
}

} // namespace
} // namespace qov::agent::ui::transcript
