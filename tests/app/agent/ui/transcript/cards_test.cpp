// tests/app/agent/ui/transcript/cards_test.cpp
#include "app/src/agent/ui/transcript/cards.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"
#include "tests/app/frame/drawn_text.hpp"

namespace qov::agent::ui::transcript {
namespace {

using records::ChatItem;
using test::TranscriptHost;
using Kind = TranscriptRow::Kind;

const DrawnRow* item_row(const TranscriptHost& host, std::size_t item) {
    for (const DrawnRow& d : host.last.drawn)
        if (d.row.first == item && d.row.kind != Kind::Head && d.row.kind != Kind::Tail) return &d;
    return nullptr;
}

// Clicks along a line of the screen, left to right, until `done` holds.
template <class Done>
bool click_across(qov::ui::HeadlessContext& ui, TranscriptHost& host, float y, float from, float to, Done done) {
    for (float x = from; x < to; x += 5) {
        ui.click(ImVec2(x, y), host.drawer());
        if (done()) return true;
    }
    return false;
}

// The file-created card: the title opens the file, "Reveal in folder" its
// folder, and "Copy path" puts the path on the clipboard with a toast.
TEST(Cards, FileCreatedCardLinks) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    host.items = {{ChatItem::Pdf{"/tmp/out/report.pdf", "builtin"}}};
    host.frames(ui);
    const DrawnRow* card = item_row(host, 0);
    ASSERT_TRUE(card);
    std::vector<TranscriptRequest> seen;
    const auto saw = [&](TranscriptRequest::Kind kind) {
        for (const TranscriptRequest& r : host.last.requests) seen.push_back(r);
        return std::any_of(seen.begin(), seen.end(), [&](const TranscriptRequest& r) { return r.kind == kind; });
    };
    const float title_y = card->rect.min.y + 4 + 8 + 8;
    ASSERT_TRUE(click_across(ui, host, title_y, card->rect.min.x + 18, card->rect.max.x,
                             [&] { return saw(TranscriptRequest::Kind::OpenPath); }));
    EXPECT_EQ(seen.back().text, "/tmp/out/report.pdf");

    seen.clear();
    const float folder_y = card->rect.max.y - 4 - 8 - 6;
    ASSERT_TRUE(click_across(ui, host, folder_y, card->rect.min.x + 18, card->rect.max.x,
                             [&] { return saw(TranscriptRequest::Kind::OpenPath); }));
    EXPECT_EQ(seen.back().text, "/tmp/out") << "Reveal in folder opens the folder";
    seen.clear();
    ASSERT_TRUE(click_across(ui, host, folder_y, card->rect.min.x + 18, card->rect.max.x,
                             [&] { return saw(TranscriptRequest::Kind::Toast); }));
    EXPECT_EQ(seen.back().text, "Copied the file path");
    EXPECT_EQ(ui.clipboard(), "/tmp/out/report.pdf");
}

// A diff card opens into its lines on a click and closes again; a bare
// file name has no folder row, so its file card is shorter.
TEST(Cards, DiffCardTogglesItsLines) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    ChatItem::Diff diff{"src/a.cpp", 30, 0, {}};
    for (int i = 0; i < 30; ++i) diff.lines.push_back({1, "line " + std::to_string(i)});
    host.items = {{diff}, {ChatItem::Pdf{"/tmp/out/report.pdf", ""}}, {ChatItem::Pdf{"report.pdf", ""}}};
    host.frames(ui);
    const DrawnRow* card = item_row(host, 0);
    ASSERT_TRUE(card);
    const float closed = card->rect.height();
    EXPECT_FLOAT_EQ(closed, 4 + 38 + 4);
    ui.click(ImVec2(card->rect.min.x + 100, card->rect.min.y + 4 + 19), host.drawer());
    host.frames(ui, 2);
    card = item_row(host, 0);
    ASSERT_TRUE(card);
    // 24 lines of 16, the more-lines row, the spacing around them.
    EXPECT_GT(card->rect.height(), closed + 24 * 16);
    EXPECT_LT(card->rect.height(), closed + 26 * 16 + 10) << "more than 24 lines were laid out";
    ui.click(ImVec2(card->rect.min.x + 100, card->rect.min.y + 4 + 19), host.drawer());
    host.frames(ui, 2);
    EXPECT_FLOAT_EQ(item_row(host, 0)->rect.height(), closed);
    EXPECT_LT(item_row(host, 2)->rect.height(), item_row(host, 1)->rect.height());
}

// "Review changes" under a finished answer that changed files asks for the
// review page; an answer without changed files has no link, nor one whose
// files are on an SSH host (the page shows this machine's repository).
TEST(Cards, ReviewLinkOnlyUnderChangedFiles) {
    qov::ui::HeadlessContext ui;
    TranscriptHost host;
    ChatItem::Assistant answer;
    answer.text = "Done.";
    answer.done = true;
    records::UsageView usage;
    usage.files_changed = 2;
    answer.usage = usage;
    host.items = {{answer}};
    host.frames(ui);
    const DrawnRow* row = item_row(host, 0);
    ASSERT_TRUE(row);
    bool asked = false;
    for (float y = row->rect.min.y; y < row->rect.max.y && !asked; y += 4)
        asked = click_across(ui, host, y, row->rect.min.x + 60, row->rect.min.x + 200, [&] {
            for (const TranscriptRequest& r : host.last.requests)
                if (r.kind == TranscriptRequest::Kind::OpenReview) return true;
            return false;
        });
    EXPECT_TRUE(asked);

    for (const bool on_host : {false, true}) {
        SCOPED_TRACE(on_host ? "files on an SSH host" : "no files changed");
        host.offers_review = !on_host;
        std::get<ChatItem::Assistant>(host.items[0].value).usage->files_changed = on_host ? 2 : 0;
        host.frames(ui);
        row = item_row(host, 0);
        ASSERT_TRUE(row);
        for (float y = row->rect.min.y; y < row->rect.max.y; y += 4)
            EXPECT_FALSE(click_across(ui, host, y, row->rect.min.x + 60, row->rect.min.x + 200, [&] {
                for (const TranscriptRequest& r : host.last.requests)
                    if (r.kind == TranscriptRequest::Kind::OpenReview) return true;
                return false;
            }));
    }
}

// A prompt and then `card`, drawn `width` wide; the card's row.
const DrawnRow* draw_card(qov::ui::HeadlessContext& ui, TranscriptHost& host, float width, ChatItem card) {
    host.size = ImVec2(width, 600);
    host.items = {{ChatItem::User{"go"}}, std::move(card)};
    host.frames(ui, 4);
    return item_row(host, 1);
}

// Calls `visit` with each vertex of the last frame that lies within the row's height.
template <class Visit>
void for_each_vertex_beside(const DrawnRow& row, Visit visit) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.pos.y >= row.rect.min.y && v.pos.y <= row.rect.max.y) visit(v);
}

const ChatItem kApproval{ChatItem::Approval{"echo demo > a.txt", "command", std::nullopt}};

// A diff card names where the file was written after its path, as the
// approval card did; in a narrow view the path keeps the room.
TEST(Cards, ADiffCardNamesWhereTheFileWasWritten) {
    for (const float width : {900.0f, 230.0f}) {
        SCOPED_TRACE(width);
        qov::ui::HeadlessContext ui;
        TranscriptHost host;
        ASSERT_NE(draw_card(ui, host, width, {ChatItem::Diff{"src/a.cpp", 2, 1, {}, "on root@example"}}), nullptr);
        // Blanks are not drawn: the path and the place read as one run.
        bool place_shown = false;
        for (const app::test::DrawnText& t : app::test::drawn_texts()) {
            const bool has_place = t.text.find("onroot@example") != std::string::npos;
            if (has_place) EXPECT_EQ(t.text, "src/a.cpponroot@example") << "the place follows the path";
            place_shown = place_shown || has_place;
        }
        EXPECT_EQ(place_shown, width > 400) << "the narrow card leaves the room to the path";
    }
}

// Beside a review page the agent view is about 240 points wide: the key hint
// after the buttons was wrapped into a column of one letter a line, making
// the card taller than the view.
TEST(Cards, ANarrowApprovalCardKeepsItsLinesWhole) {
    for (const float width : {230.0f, 900.0f}) {
        SCOPED_TRACE(width);
        qov::ui::HeadlessContext ui;
        TranscriptHost host;
        const DrawnRow* card = draw_card(ui, host, width, kApproval);
        ASSERT_NE(card, nullptr);
        EXPECT_LT(card->rect.max.y - card->rect.min.y, 260) << "a few wrapped lines, not a letter a line";
    }
}

// The "Always allow …" label is longer than a card of ~240 points is wide:
// it wraps under itself rather than being cut at the view's edge, so the
// narrow card paints every glyph the wide one does.
TEST(Cards, ANarrowApprovalCardShowsItsWholeAlwaysAllowLabel) {
    const auto card_vertices = [](float width) {
        qov::ui::HeadlessContext ui;
        TranscriptHost host;
        const DrawnRow* card = draw_card(ui, host, width, kApproval);
        if (card == nullptr) return -1;
        int inside = 0;
        for_each_vertex_beside(*card, [&](const ImDrawVert&) { ++inside; });
        return inside;
    };
    const int wide = card_vertices(900);
    ASSERT_GT(wide, 0);
    EXPECT_EQ(card_vertices(230), wide) << "glyphs cut at the narrow card's edge";
}

// Beside the review page the command and the questions wrap inside the
// card's frame, not at the view's edge past it.
TEST(Cards, ANarrowCardKeepsItsTextInsideItsFrame) {
    const ChatItem kCards[] = {
        {ChatItem::Approval{"echo demo-approved > approved.txt && ls", "command", std::nullopt}},
        {ChatItem::Question{"Which of the release branches should the changelog be written against?", {"main"}}},
    };
    for (const ChatItem& card_item : kCards) {
        qov::ui::HeadlessContext ui;
        TranscriptHost host;
        const DrawnRow* card = draw_card(ui, host, 230, card_item);
        ASSERT_NE(card, nullptr);
        const ImU32 fill = ui_menu::colours::kCardFill(host.look.is_light);
        float frame_right = 0, drawn_right = 0;
        for_each_vertex_beside(*card, [&](const ImDrawVert& v) {
            if (v.col == fill) frame_right = std::max(frame_right, v.pos.x);
            drawn_right = std::max(drawn_right, v.pos.x);
        });
        ASSERT_GT(frame_right, 0);
        EXPECT_LE(drawn_right, frame_right + 2) << "text past the card's frame (its border is 1 px)";
    }
}

} // namespace
} // namespace qov::agent::ui::transcript
