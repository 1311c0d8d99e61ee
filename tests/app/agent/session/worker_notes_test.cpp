// tests/app/agent/session/worker_notes_test.cpp
#include "app/src/agent/session/worker_notes.hpp"

#include <gtest/gtest.h>

#include "tests/app/agent/session/session_fixture.hpp"

namespace qov::agent::session {
namespace {

using testing::add_answer;
using testing::items_of;

TEST(WorkerStatus, StateWordAndTheLatestAnswer) {
    // With no answer yet, the text after the state line is a fixed placeholder. The state word
    // follows the busy flag alone, so setting it changes IDLE (done) to RUNNING and leaves the
    // rest as it was.
    AgentSession worker = new_worker_session("/", 3, "auto", "");
    EXPECT_EQ(worker_status_text(worker), "status: IDLE (done)\n<no response yet>");
    worker.busy = true;
    EXPECT_EQ(worker_status_text(worker), "status: RUNNING\n<no response yet>");

    add_answer(worker, "first answer");
    add_answer(worker, " \n\t ");  // blank: skipped for the earlier answer
    EXPECT_EQ(worker_status_text(worker), "status: RUNNING\nfirst answer");

    worker.busy = false;
    // The é takes two bytes in UTF-8, so this text is 4,000 characters but 4,001 bytes. A limit
    // counted in bytes would cut it, and the next check would fail.
    const std::string whole = std::string(3999, 'a') + "é";  // 4,000 characters
    add_answer(worker, whole);
    EXPECT_EQ(worker_status_text(worker), "status: IDLE (done)\n" + whole);
    // 5,000 characters now: the 1,000 in front are dropped and the tail is kept, with no mark to
    // show the cut.
    add_answer(worker, std::string(1000, 'x') + whole);
    EXPECT_EQ(worker_status_text(worker), "status: IDLE (done)\n" + whole) << "the last 4,000 characters";
}

TEST(ReplyExcerpt, OneLineCutAtTheLimit) {
    AgentSession session = new_agent_session("/", std::nullopt, 1);
    EXPECT_EQ(last_reply_excerpt(session, 160), "");
    add_answer(session, "  Done:\n\n  three   files\r\n changed  ");
    EXPECT_EQ(last_reply_excerpt(session, 160), "Done: three files changed");
    // 158 + ü + ! is exactly 160 characters, though 161 bytes, so it must come back whole.
    const std::string exact = std::string(158, 'b') + "ü!";
    add_answer(session, exact);
    EXPECT_EQ(last_reply_excerpt(session, 160), exact);
    // One character over the limit: 160 are kept and the ellipsis is added on top, so an excerpt
    // can be 161 characters long.
    add_answer(session, exact + "?");
    EXPECT_EQ(last_reply_excerpt(session, 160), exact + "…");
    add_answer(session, exact + " ?");
    EXPECT_EQ(last_reply_excerpt(session, 160), exact + "…") << "a blank past the limit is cut too";
    // The cut falls between two ü, so a limit counted in bytes would split one of them.
    add_answer(session, std::string(159, 'b') + "üü");
    EXPECT_EQ(last_reply_excerpt(session, 160), std::string(159, 'b') + "ü…");
    // Asked for every frame while a flood streams: only its start is read.
    add_answer(session, "a" + std::string(1 << 20, ' ') + "b" + std::string(32 << 20, 'x'));
    // The megabyte of blanks shrinks to one space, so a, space, b and x fill the limit of 4.
    EXPECT_EQ(last_reply_excerpt(session, 4), "a bx…");
}

TEST(WorkerNotes, NotesAndPdfCards) {
    AgentSession lead = new_orchestrator_session("/", std::nullopt, 1);
    push_worker_note(lead, "parser", WorkerNoteKind::Started, "");
    EXPECT_TRUE(lead.scroll_to_end);
    // One call adds two items: a Complete note, then the card, which keeps the full path.
    push_pdf_created(lead, "docs", "/tmp/out/report.pdf", "builtin");
    const auto notes = items_of<ChatItem::WorkerNote>(lead);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].kind, WorkerNoteKind::Complete);
    EXPECT_EQ(notes[1].detail, "Created PDF: report.pdf") << "the note names only the file";
    ASSERT_TRUE(std::holds_alternative<ChatItem::Pdf>(lead.items.back().value));
    EXPECT_EQ(std::get<ChatItem::Pdf>(lead.items.back().value), (ChatItem::Pdf{"/tmp/out/report.pdf", "builtin"}));
}

// A note that comes while the lead's answer streams goes above it, never into
// the middle of its sentence; the answer stays the item its deltas extend.
TEST(WorkerNotes, ANoteWaitsAboveAStreamingAnswer) {
    AgentSession lead = new_orchestrator_session("/", std::nullopt, 1);
    // done is left unset, which is what marks this answer as still streaming.
    lead.items.push_back(ChatItem{ChatItem::Assistant{.text = "Let me lo"}});
    push_worker_note(lead, "parser", WorkerNoteKind::Complete, "done");
    push_pdf_created(lead, "docs", "/tmp/out/report.pdf", "builtin");
    // Each new item goes in directly above the open answer, so the three stay in the order they
    // came.
    ASSERT_EQ(lead.items.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<ChatItem::WorkerNote>(lead.items[0].value));
    EXPECT_TRUE(std::holds_alternative<ChatItem::WorkerNote>(lead.items[1].value));
    EXPECT_TRUE(std::holds_alternative<ChatItem::Pdf>(lead.items[2].value));
    ASSERT_TRUE(std::holds_alternative<ChatItem::Assistant>(lead.items.back().value)) << "the stream lost its item";
    std::get<ChatItem::Assistant>(lead.items.back().value).done = true;
    push_worker_note(lead, "lexer", WorkerNoteKind::Started, "");
    EXPECT_TRUE(std::holds_alternative<ChatItem::WorkerNote>(lead.items.back().value)) << "after a finished answer";
}

} // namespace
} // namespace qov::agent::session
