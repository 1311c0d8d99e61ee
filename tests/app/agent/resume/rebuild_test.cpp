// tests/app/agent/resume/rebuild_test.cpp
#include "app/src/agent/resume/rebuild.hpp"

#include <gtest/gtest.h>

#include "app/src/records/conversation.hpp"

namespace qov::agent::resume {
namespace {

using relay::WireMessage;
using records::ChatItem;

// Expected values repeat this header in full, so a change of its wording, down to the closing
// newline, must be made here as well. The recap lines follow straight after it.
const std::string kHeader =
    "[EARLIER IN THIS CONVERSATION — a factual record of what happened between the messages above and below, "
    "reconstructed from the saved transcript when this conversation was reopened. Outputs are summarized, not "
    "verbatim: re-read a file or re-run a command if you need its exact contents.]\n";

ChatItem user(std::string text) { return ChatItem{ChatItem::User{std::move(text)}}; }
ChatItem answer(std::string text) {
    ChatItem::Assistant a;
    a.text = std::move(text);
    return ChatItem{a};
}
ChatItem notice(std::string text) { return ChatItem{ChatItem::Notice{std::move(text)}}; }
relay::WireMessage msg(std::string role, std::string content) { return relay::WireMessage{.role = role, .content = content}; }
// A recap travels as a system message, which keeps it apart from what the user and the assistant
// really said.
relay::WireMessage recap(const std::string& lines) { return msg("system", kHeader + lines); }

// Each item follows one user message, so the rebuilt history must be exactly that message and one
// recap holding the item's line. Comparing the whole vector also catches an extra or a missing
// message.
TEST(Rebuild, SummaryLinesByItem) {
    struct Case { const char* name; ChatItem item; std::string line; };
    ChatItem::Images images;
    // The second thumbnail has no data, yet it still counts: the expected line says 2 images.
    images.thumbs = {{"image/png", "AAAA"}, {"image/png", ""}};
    // LF and CRLF both turn into one space and the trailing break disappears, which gives "one two
    // three".
    const std::string three_lines = "one\ntwo\r\nthree\n";
    // 503 characters, to pass both cuts. The tail keeps the last 400 (397 x and END) behind an
    // ellipsis, which makes 401. Cutting that to 400 again loses the D, so the line ends in "EN"
    // and a second ellipsis.
    const std::string long_output = std::string(500, 'x') + "END";
    // Blank text counts as absent: a tool output or PDF backend of two spaces adds nothing to its
    // line. Task titles are cut at 120 characters, so 130 c's become 120 and an ellipsis. A notice
    // is skipped only if it equals the resume note exactly; with one space added it is listed like
    // any other, cut at 300.
    const Case cases[] = {
        {"images", ChatItem{images},
         "- the user attached 2 image(s) here. Only low-resolution thumbnails were saved with this conversation, so "
         "the originals are NOT part of this resumed context — ask for them again if you need to look at them."},
        {"tasks", ChatItem{ChatItem::Tasks{{{records::TaskState::Pending, "a"}, {records::TaskState::InProgress, "b"},
                                            {records::TaskState::Done, std::string(130, 'c')}}}},
         "- task list at this point:\n      [ ] a\n      [~] b\n      [x] " + std::string(120, 'c') + "…"},
        {"tool running", ChatItem{ChatItem::Tool{"Run command", "`make`", records::ToolStatus::Running, three_lines}},
         "- tool Run command: `make` — did not finish\n    output: one two three"},
        {"tool denied", ChatItem{ChatItem::Tool{"Edit", "a.c", records::ToolStatus::Denied, "  "}},
         "- tool Edit: a.c — DENIED"},
        {"tool long output", ChatItem{ChatItem::Tool{"Read", "f", records::ToolStatus::Ok, long_output}},
         "- tool Read: f\n    output: …" + std::string(397, 'x') + "EN…"},
        {"shell", ChatItem{ChatItem::Shell{"ls\n-la", "a\nb", 2}}, "- ran in the terminal: $ ls -la → exit 2\n    output: a b"},
        {"shell no exit", ChatItem{ChatItem::Shell{"top", "", std::nullopt}},
         "- ran in the terminal: $ top → (no exit status recorded)"},
        {"answered", ChatItem{ChatItem::Question{"Which?", {"a", "b"}, "b", std::nullopt}},
         "- asked the user: \"Which?\" (options: a, b) → they answered: \"b\""},
        {"abandoned on resume", ChatItem{ChatItem::Question{"Proceed?", {}, std::nullopt, std::string(kUnansweredOnResume)}},
         "- asked the user: \"Proceed?\" → unanswered — the conversation was closed"},
        {"no answer", ChatItem{ChatItem::Question{"Q", {}, std::nullopt, std::nullopt}},
         "- asked the user: \"Q\" → no answer was recorded"},
        {"approved", ChatItem{ChatItem::Approval{"rm -rf build", "command", true}},
         "- the user approved a command request: rm -rf build"},
        {"denied", ChatItem{ChatItem::Approval{"src/a.c", "edit", false}}, "- the user DENIED a edit request: src/a.c"},
        {"undecided", ChatItem{ChatItem::Approval{"x", "background", std::nullopt}},
         "- the user never decided a background request: x"},
        {"diff", ChatItem{ChatItem::Diff{"src/a.c", 3, 1, {{1, "x"}}}},
         "- changed src/a.c (+3 \u22121) — the file on disk already has this change"},
        {"pdf", ChatItem{ChatItem::Pdf{"out.pdf", "builtin"}}, "- created a PDF: out.pdf (rendered by builtin)"},
        {"pdf no backend", ChatItem{ChatItem::Pdf{"out.pdf", "  "}}, "- created a PDF: out.pdf"},
        {"notice", notice("✓ Done"), "- note shown to the user: ✓ Done"},
        {"like the resume note", notice(std::string(RESUME_NOTE) + " "),
         "- note shown to the user: " + truncate_chars(std::string(RESUME_NOTE), 300)},
        {"worker", ChatItem{ChatItem::WorkerNote{"w1", records::WorkerNoteKind::Failed, "boom"}},
         "- worker w1 — FAILED: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rebuild_context_from_transcript({user("u"), c.item}),
                  (std::vector<relay::WireMessage>{msg("user", "u"), recap(c.line)}));
    }
    // With no line to tell there is no recap message either, not even a bare header.
    EXPECT_EQ(rebuild_context_from_transcript({user("u"), notice(std::string(RESUME_NOTE))}),
              (std::vector<relay::WireMessage>{msg("user", "u")}))
        << "the resume note gives no line";
}

// Lines gather until the next user or assistant message, then go in front of it as one recap;
// whatever is left at the end becomes a last recap. This keeps events in the order in which they
// happened.
TEST(Rebuild, RecapsSitWhereTheirItemsHappened) {
    EXPECT_EQ(rebuild_context_from_transcript({user("hi"), answer("hello")}),
              (std::vector<relay::WireMessage>{msg("user", "hi"), msg("assistant", "hello")}));
    EXPECT_TRUE(rebuild_context_from_transcript({}).empty());
    // Notices a and b share one recap because no message stands between them. The empty answer
    // still splits the stretch, so c lands in a recap of its own.
    const std::vector<ChatItem> transcript = {user("fix it"), notice("a"), notice("b"), answer(""), notice("c")};
    std::vector<relay::WireMessage> history = rebuild_context_from_transcript(transcript);
    EXPECT_EQ(history, (std::vector<relay::WireMessage>{msg("user", "fix it"),
                                                 recap("- note shown to the user: a\n- note shown to the user: b"),
                                                 msg("assistant", ""), recap("- note shown to the user: c")}));
    // The empty assistant message goes and the count reports it: four messages become three. The
    // recaps have content and stay.
    EXPECT_EQ(drop_empty_messages(history), 1u);
    EXPECT_EQ(history.size(), 3u);
    history.push_back(msg("tool", ""));
    EXPECT_EQ(drop_empty_messages(history), 0u) << "tool messages stay";
    EXPECT_EQ(healed_messages_line(1), "qov: healed 1 empty wire message(s) while resuming a conversation");
}

// The budget counts each line with its newline, here 40 + 1 = 41 characters. 292 lines make 11,972
// and fit, 293 make 12,013 and do not, so 500 lines lose their oldest 208.
TEST(Rebuild, RecapBudgetDropsTheOldestLines) {
    const auto lines = [](std::size_t count) {
        std::vector<std::string> pending;
        for (std::size_t i = 0; i < count; ++i) {
            std::string line = "- line " + std::to_string(i);
            // Padding to a fixed width keeps the sums independent of how many digits the index
            // has.
            line.resize(40, '.');
            pending.push_back(line);
        }
        return pending;
    };
    std::vector<std::string> pending = lines(500);
    std::vector<relay::WireMessage> history;
    earlier_entries_recap(pending, history);
    // The recap takes the pending lines with it, so the next stretch starts empty and no line is
    // told twice.
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(history.size(), 1u);
    const std::string prefix = kHeader + "(208 earlier entries from this stretch omitted to keep the recap short.)\n";
    // Has to hold before the prefix is cut off below, since substr would otherwise return the
    // wrong part or throw.
    ASSERT_TRUE(history[0].content.starts_with(prefix));
    const std::string kept = history[0].content.substr(prefix.size());
    // Lines are joined without a final newline, hence the + 1 here and in the size check below.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n') + 1, 292);
    EXPECT_TRUE(kept.starts_with("- line 208")) << kept.substr(0, 40);
    EXPECT_EQ(kept.size() + 1, 11'972u) << "the kept budget";

    pending = lines(293);  // 12,013: one line over
    history.clear();
    earlier_entries_recap(pending, history);
    // A single dropped line is worded in the singular.
    EXPECT_NE(history[0].content.find("(1 earlier entry from this stretch omitted to keep the recap short.)\n"),
              std::string::npos);

    // One line far above the budget comes through whole and without an omission note; otherwise
    // the recap would be only a header.
    pending = {std::string(20'000, 'z')};
    history.clear();
    earlier_entries_recap(pending, history);
    EXPECT_EQ(history[0].content, kHeader + std::string(20'000, 'z')) << "one line is always kept";
}

// Both helpers count characters, not bytes, so a multi-byte letter is never cut in half.
// truncate_chars also folds each run of white space into one space and trims the ends before it
// measures.
TEST(Rebuild, TruncateAndTail) {
    EXPECT_EQ(truncate_chars("  a   \n\n b  ", 10), "a b");
    EXPECT_EQ(truncate_chars(std::string(250, 'w'), 200), std::string(200, 'w') + "…");
    EXPECT_EQ(truncate_chars("ééééé", 3), "ééé…");
    EXPECT_EQ(truncate_chars("a\u2003\u00A0b", 5), "a b") << "Unicode spaces";
    std::string accents;
    for (int i = 0; i < 400; ++i) accents += "é";
    // Exactly at the limit nothing is cut. One more character in front makes 401, so the next
    // check expects that first one replaced by an ellipsis.
    EXPECT_EQ(tail_chars(accents), accents) << "400 characters, 800 bytes";
    EXPECT_EQ(tail_chars("a" + accents), "…" + accents);
}

// Follows a save through the whole resume: parse, drop the old resume notes, rebuild the context,
// close what is open, then save and rebuild again.
TEST(Resume, AMidTurnFileIsLeftWithNothingRunning) {
    // A save taken while a turn ran, as stored on disk.
    records::SavedConversation saved;
    ChatItem::Assistant open_answer;
    open_answer.text = "Let me run the tests";
    // Four items are still open here: the answer, the running tool, the undecided approval and the
    // unanswered question.
    saved.items = {user("run the tests"), ChatItem{open_answer},
                   ChatItem{ChatItem::Tool{"Run command", "`make test`", records::ToolStatus::Running, "building"}},
                   ChatItem{ChatItem::Approval{"rm -rf /tmp/x", "command", std::nullopt}},
                   ChatItem{ChatItem::Question{"Continue?", {"yes", "no"}, std::nullopt, std::nullopt}},
                   notice(std::string(RESUME_NOTE))};
    // Going through the stored text proves that the open states survive saving, which items built
    // in memory would not show.
    Result<records::SavedConversation> read = records::parse_saved_conversation(records::serialize_saved_conversation(saved));
    ASSERT_TRUE(read);
    std::vector<ChatItem> transcript = std::move(read->items);

    // Removes the note left by an earlier resume, so six items become five and the indexes below
    // line up.
    drop_resume_notes(transcript);
    ASSERT_EQ(transcript.size(), 5u);
    // Rebuilt before anything is closed, so the recap still says "did not finish" and "never
    // decided". The tool, approval and question lines share one recap, which makes three messages.
    const std::vector<relay::WireMessage> history = rebuild_context_from_transcript(transcript);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_NE(history[2].content.find("`make test` — did not finish"), std::string::npos);
    EXPECT_NE(history[2].content.find("the user never decided a command request"), std::string::npos);

    // Counts the items it changed. The second call returns 0, so closing twice does no harm.
    EXPECT_EQ(close_open_items(transcript), 4u);
    EXPECT_EQ(close_open_items(transcript), 0u) << "nothing left open";
    EXPECT_TRUE(std::get<ChatItem::Assistant>(transcript[1].value).done);
    EXPECT_EQ(std::get<ChatItem::Tool>(transcript[2].value).status, records::ToolStatus::Failed);
    EXPECT_EQ(std::get<ChatItem::Approval>(transcript[3].value).decided, false) << "never approved unseen";
    EXPECT_EQ(std::get<ChatItem::Question>(transcript[4].value).abandoned, std::string(kUnansweredOnResume));

    // Saved and resumed once more: what was cut off is told as interrupted,
    // never as something the user denied.
    saved.items = transcript;
    Result<records::SavedConversation> again =
        records::parse_saved_conversation(records::serialize_saved_conversation(saved));
    ASSERT_TRUE(again);
    // A plain decided == false reads as DENIED in the line table above, yet here it must read as
    // interrupted. The closed items therefore have to carry that difference through the save.
    const std::string recap = rebuild_context_from_transcript(again->items)[2].content;
    EXPECT_NE(recap.find("`make test` — interrupted"), std::string::npos) << recap;
    EXPECT_NE(recap.find("a command request was interrupted before the user decided: rm -rf /tmp/x"), std::string::npos) << recap;
    EXPECT_EQ(recap.find("DENIED"), std::string::npos) << recap;
}

} // namespace
} // namespace qov::agent::resume
