// tests/app/agent/ui/transcript/card_text_test.cpp
#include "app/src/agent/ui/transcript/card_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qov::agent::ui::transcript {
namespace {

using records::ChatItem;
using records::ToolStatus;

// One point per character, so widths are character counts.
float char_count(std::string_view text) {
    // In UTF-8 the second and later bytes of a character have 10 as their top two bits. Counting
    // only the other bytes gives characters: "é" is two bytes and counts as 1.
    float n = 0;
    for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
    return n;
}

// The ellipsis takes one character of the width and the rest is split between both ends. Width 9
// leaves 8, so 4 and 4; width 6 leaves 5, so 2 at the start and 3 at the end. A width of 0 still
// returns the ellipsis, so a caller can get a text wider than it asked for.
TEST(Elide, MiddleKeepsBothEndsWithTheExtraCharacterAtTheEnd) {
    struct Case { const char* name; std::string_view text; float width; std::string_view shown; };
    const Case kCases[] = {
        {"fits", "src/main.rs", 11, "src/main.rs"},
        {"one short", "abcdefghij", 9, "abcd…ghij"},
        {"even keep", "abcdefghij", 5, "ab…ij"},
        {"odd keep: end gets the extra", "abcdefghij", 6, "ab…hij"},
        {"only the ellipsis", "abcdefghij", 1, "…"},
        {"nothing fits", "abcdefghij", 0, "…"},
        {"characters, not bytes", "ääääääää", 5, "ää…ää"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elide_middle(c.text, char_count, c.width), c.shown);
    }
}

// Width 8 keeps the ellipsis and the last 7 characters, "ect/src". As in the middle cut, the
// ellipsis stays even where it does not fit.
TEST(Elide, StartKeepsTheEnd) {
    struct Case { const char* name; std::string_view text; float width; std::string_view shown; };
    const Case kCases[] = {
        {"fits", "/home/me", 8, "/home/me"},
        {"cut", "/home/me/project/src", 8, "…ect/src"},
        {"only the ellipsis", "/home/me", 1, "…"},
        {"too narrow even for it", "/home/me", 0, "…"},
        {"characters, not bytes", "/tmp/ünïcödé", 4, "…ödé"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elide_start(c.text, char_count, c.width), c.shown);
    }
}

// Leading folders are dropped whole until the rest fits behind the ellipsis: "…/agent-trial/projc"
// is 19 characters and fits in 20. At width 4 not even "…/projc" fits, with its 7 characters, so
// the cut falls back to single characters and gives "…ojc".
TEST(Elide, APathIsCutAtAFolderBoundary) {
    struct Case { const char* name; std::string_view text; float width; std::string_view shown; };
    const Case kCases[] = {
        {"fits", "~/agent-trial/projc", 19, "~/agent-trial/projc"},
        {"whole folders", "~/work/agent-trial/projc", 20, "…/agent-trial/projc"},
        {"the last one", "~/agent-trial/projc", 10, "…/projc"},
        {"not even the last name", "~/agent-trial/projc", 4, "…ojc"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elide_path_start(c.text, char_count, c.width), c.shown);
    }
}

TEST(Formats, TokenCounts) {
    struct Case { std::uint64_t count; std::string_view shown; };
    // The unit depends on the rounded value: 999,949 is 999.949k and rounds down to 999.9k, while
    // 999,999 would round up to 1000.0k and so moves on to M.
    const Case kCases[] = {
        {0, "0"}, {999, "999"}, {1000, "1.0k"}, {12345, "12.3k"}, {999'949, "999.9k"},
        // "1000.0k" would be a million in the wrong unit.
        {999'999, "1.0M"}, {1'000'000, "1.0M"}, {2'345'678, "2.3M"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(agent::text::format_token_count(c.count), c.shown);
    }
    // The argument is in milliseconds: 1234 is 1.234 s, shown with one decimal.
    EXPECT_EQ(format_seconds(1234), "1.2 seconds");
    EXPECT_EQ(format_seconds(0), "0.0 seconds");
}

TEST(CardText, UsageToggleNamesTheModelAndTheTokens) {
    records::UsageView usage;
    usage.model = "m-large";
    usage.prompt_tokens = 4'000'000'000u;  // the sum does not fit in 32 bits
    usage.completion_tokens = 1'000'000'000u;
    // Each count fits in 32 bits, but their sum of 5,000,000,000 does not. It reads 5000.0M, as M
    // is still the unit at that size.
    EXPECT_EQ(usage_toggle_label(usage, false), "m-large · 5000.0M tokens  ›");
    usage.model.clear();
    usage.prompt_tokens = 1200, usage.completion_tokens = 34;
    // Without a model name the label starts with "details". The count is the sum of both
    // directions, 1200 + 34 = 1234, and the arrow follows the open flag.
    EXPECT_EQ(usage_toggle_label(usage, true), "details · 1.2k tokens  ⌄");
    // A picked model is kept by its id, a routed one by its name: both read as the name.
    for (const char* kept : {"claude-haiku-4-5", "claude haiku 4.5"}) {
        usage.model = kept;
        EXPECT_EQ(usage_toggle_label(usage, false), "claude haiku 4.5 · 1.2k tokens  ›") << kept;
        EXPECT_EQ(usage_sections(usage).front().rows.front().value, "claude haiku 4.5") << kept;
    }
}

TEST(CardText, AVerdictGivenTwiceIsWithdrawn) {
    struct Case {
        std::optional<bool> before;
        bool thumbs_up;
        std::optional<bool> after;
    };
    const Case kCases[] = {
        {std::nullopt, true, true}, {true, true, std::nullopt}, {true, false, false},
        {false, false, std::nullopt}, {false, true, true}, {std::nullopt, false, false},
    };
    // Only a repeat of the same verdict clears it. The opposite verdict replaces the old one in a
    // single step, without passing through the empty state.
    for (const Case& c : kCases) EXPECT_EQ(toggled_feedback(c.before, c.thumbs_up), c.after);
}

// Joins the rows of all sections in order, so the row checks do not depend on which section a row
// is in.
std::vector<UsageRow> all_rows(const records::UsageView& usage) {
    std::vector<UsageRow> rows;
    for (const UsageSection& s : usage_sections(usage)) rows.insert(rows.end(), s.rows.begin(), s.rows.end());
    return rows;
}
// Returns the first row with this label. The "<absent>" marker keeps a row that was left out apart
// from a row whose value is empty.
std::string value_of(const std::vector<UsageRow>& rows, std::string_view label) {
    for (const UsageRow& r : rows)
        if (r.label == label) return r.value;
    return "<absent>";
}

TEST(UsageCard, RowsAndTheirFormats) {
    records::UsageView usage;
    usage.prompt_tokens = 1'000'000;
    usage.completion_tokens = 999;
    usage.cached_tokens = 250'000;
    usage.legs = 2;
    usage.route_reason = "long context";
    usage.model = "m-large";
    usage.tool_calls = 7;
    // Percentages are shown as whole numbers, rounded: 41.6 becomes 42%.
    usage.context_used_pct = 41.6f;
    usage.time_to_first_token_ms = 1234;
    usage.total_ms = 60'000;
    std::vector<UsageRow> rows = all_rows(usage);
    EXPECT_EQ(value_of(rows, "Model"), "m-large");
    EXPECT_EQ(value_of(rows, "Why this model"), "long context");
    EXPECT_EQ(value_of(rows, "Tokens (in / out, whole turn)"), "1.0M / 999");
    EXPECT_EQ(value_of(rows, "Cache hit"), "25% (250.0k of 1.0M input)");
    EXPECT_EQ(value_of(rows, "Relay legs"), "2 legs");
    EXPECT_EQ(value_of(rows, "Tool calls"), "7 calls");
    EXPECT_EQ(value_of(rows, "Context window used"), "42%");
    // Counts of zero still get their rows here, unlike the reason, cache and leg rows, which are
    // left out when they have nothing to tell.
    EXPECT_EQ(value_of(rows, "Files changed"), "0 files");
    EXPECT_EQ(value_of(rows, "Diffs applied"), "+ 0 · - 0");
    EXPECT_EQ(value_of(rows, "Commands executed"), "0 commands");
    EXPECT_EQ(value_of(rows, "Time to first token"), "1.2 seconds");
    EXPECT_EQ(value_of(rows, "Total agent response time"), "60.0 seconds");

    records::UsageView bare;  // no model, reason, legs or cache
    // A single leg gives no "Relay legs" row; the two legs above did.
    bare.legs = 1;
    bare.cached_tokens = 10;  // with no input: no division by zero
    rows = all_rows(bare);
    EXPECT_EQ(value_of(rows, "Model"), "—");
    EXPECT_EQ(value_of(rows, "Why this model"), "<absent>");
    EXPECT_EQ(value_of(rows, "Cache hit"), "<absent>");
    EXPECT_EQ(value_of(rows, "Relay legs"), "<absent>");
    ASSERT_EQ(usage_sections(bare).size(), 3u);
    EXPECT_EQ(usage_sections(bare)[1].heading, "TOOL CALL SUMMARY");
}

ChatItem tool(std::string title, ToolStatus status, std::string output = {}) {
    return ChatItem{ChatItem::Tool{std::move(title), "detail", status, std::move(output)}};
}

TEST(ToolRuns, GlyphsTitlesAndRunEnds) {
    const std::vector<ChatItem> items = {tool("Read", ToolStatus::Ok), tool("Read", ToolStatus::Ok),
                                         ChatItem{ChatItem::Notice{"n"}}, tool("Read", ToolStatus::Ok),
                                         tool("Read", ToolStatus::Running), tool("Read", ToolStatus::Denied)};
    // The result is the index just past the run, so it can be passed on as the end of a range.
    // From 0 the run covers items 0 and 1 and stops at the notice. An item that is no tool returns
    // its own index, which makes an empty run.
    EXPECT_EQ(tool_run_end(items, 0), 2u);
    EXPECT_EQ(tool_run_end(items, 2), 2u) << "a notice starts no run";
    EXPECT_EQ(tool_run_end(items, 3), 6u);

    // Row numbers drift from item numbers after the notice: row 3 is item 4, the running tool, and
    // row 4 is item 5, the denied one.
    std::vector<ToolRow> rows = collect_tool_rows(items, 0, 6);
    ASSERT_EQ(rows.size(), 5u) << "the notice has no row";
    EXPECT_EQ(rows[0].glyph, "✓");
    EXPECT_EQ(rows[3].glyph, "✻");
    EXPECT_TRUE(rows[3].is_running);
    EXPECT_EQ(rows[4].glyph, "✗");
    EXPECT_EQ(rows[4].tone, ToolTone::Error);

    const std::vector<ToolRow> group = collect_tool_rows(items, 3, 6);
    EXPECT_EQ(tool_group_title(group), "Read (3)");
    EXPECT_EQ(tool_group_glyph(group).glyph, "✻") << "running wins over denied";
    // Leaves out the running row, group[1], so that the denied one decides the glyph even with
    // finished calls on both sides of it.
    const std::vector<ToolRow> finished = {group[0], group[2], group[0]};
    EXPECT_EQ(tool_group_glyph(finished).glyph, "✗");
    const std::vector<ToolRow> ok = {group[0], group[0], group[0]};
    EXPECT_EQ(tool_group_glyph(ok).glyph, "✓");
    std::vector<ToolRow> mixed = ok;
    // One differing title is enough to drop the shared name: the heading then gives only the
    // number of calls.
    mixed[1].title = "Write";
    EXPECT_EQ(tool_group_title(mixed), "3 tool calls");
    EXPECT_FALSE(tool_row_of(ChatItem{ChatItem::User{"x"}}));
}

TEST(ToolRuns, OutputTails) {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(tool_output_tail(ten, kSingleTailLines), "line 7\nline 8\nline 9\nline 10");
    EXPECT_EQ(tool_output_tail(ten, kGroupedTailLines), "line 8\nline 9\nline 10");
    EXPECT_EQ(tool_output_tail(ten, kRunningTailLines).substr(0, 6), "line 3");
    EXPECT_EQ(tool_output_tail("a\nb\n\n  \n\n", 2), "a\nb") << "trailing blank lines are not output";
    EXPECT_EQ(tool_output_tail("\x1b[31mred\x1b[0m\r\n", 4), "red");
    // Escapes have to go before blank lines are trimmed: without its escape the text is only
    // blanks and leaves nothing, while with it the first line would count as output.
    EXPECT_EQ(tool_output_tail("\x1b[0m \n\t", 4), "") << "only escapes and blanks: no box";
    EXPECT_EQ(tool_output_tail("one", 4), "one");
}

TEST(CardTexts, ShellOutputCut) {
    std::string forty, forty_one;
    for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + "\n";
    // The 41st line has no line feed and still counts. The first 40 lines are kept and the
    // ellipsis gets a line of its own, so the cut text has 41 lines.
    forty_one = forty + "41";
    EXPECT_EQ(shell_output_cut(forty), forty.substr(0, forty.size() - 1)) << "40 lines with a final line feed";
    const std::string cut = shell_output_cut(forty_one);
    EXPECT_TRUE(cut.ends_with("\n40\n…")) << cut;
    EXPECT_EQ(shell_output_cut("a\r\nb"), "a\nb");
    EXPECT_EQ(shell_output_cut(""), "");
}

TEST(CardTexts, Notices) {
    struct Case { std::string_view text; NoticeKind kind; std::string_view title, body; };
    // A mark counts only with a blank and text after it, so "✓Saved" and a lone "✓" stay plain. A
    // step is split into title and body at the dash, and without a dash it is all body. Success
    // and step notices lose their mark; a failure keeps it in the body.
    const Case kCases[] = {
        {"✓ Saved", NoticeKind::Success, "", "Saved"},
        {"✓Saved", NoticeKind::Plain, "", "✓Saved"},
        {"▸ Plan — step two", NoticeKind::Step, "Plan", "step two"},
        {"▸ just a step", NoticeKind::Step, "", "just a step"},
        {"✓", NoticeKind::Plain, "", "✓"},
        {"⚠ The relay is slow", NoticeKind::Plain, "", "⚠ The relay is slow"},
        {"✗ relay error: 500 upstream", NoticeKind::Failure, "", "✗ relay error: 500 upstream"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const NoticeParts parts = classify_notice(c.text);
        EXPECT_EQ(parts.kind, c.kind);
        EXPECT_EQ(parts.title, c.title);
        EXPECT_EQ(parts.body, c.body);
    }
}

TEST(CardTexts, ApprovalsAndAnswers) {
    EXPECT_EQ(approval_kind("edit"), ApprovalKind::Edit);
    EXPECT_EQ(approval_kind("background"), ApprovalKind::Background);
    // A kind that is neither edit nor background is treated as a command, so unknown words still
    // get an approval card of that sort.
    EXPECT_EQ(approval_kind("rm -rf"), ApprovalKind::Command);
    EXPECT_EQ(approval_primary_label(ApprovalKind::Background), "Run command");
    EXPECT_EQ(approval_primary_label(ApprovalKind::Edit), "Allow edit");
    EXPECT_FALSE(shows_handsoff_hint(2));
    EXPECT_TRUE(shows_handsoff_hint(3));
    EXPECT_EQ(typed_answer("  yes \n"), "yes");
    // An answer of blanks alone is no answer, which keeps it apart from an empty string that was
    // sent.
    EXPECT_EQ(typed_answer(" \t "), std::nullopt);
}

TEST(CardTexts, WorkerNotes) {
    using records::WorkerNoteKind;
    EXPECT_EQ(worker_note_status(WorkerNoteKind::Failed, ""), "FAILED");
    EXPECT_EQ(worker_note_status(WorkerNoteKind::Blocked, "needs a key"), "Blocked: needs a key");
    EXPECT_EQ(worker_avatar_letter("docs"), "D");
    // The letter is a whole character. Only "d" is raised to upper case here; "é" and digits stay
    // as they are, and an empty name gives "W".
    EXPECT_EQ(worker_avatar_letter("élan"), "é");
    EXPECT_EQ(worker_avatar_letter("9lives"), "9");
    EXPECT_EQ(worker_avatar_letter(""), "W");
    EXPECT_EQ(worker_avatar_index(""), 0u);
    // h = 'a' = 97; 97 mod 5 = 2.  "ab": 97 × 31 + 98 = 3105; mod 5 = 0.
    EXPECT_EQ(worker_avatar_index("a"), 2u);
    EXPECT_EQ(worker_avatar_index("ab"), 0u);
}

TEST(CardTexts, FilesDiffsRowsAndThumbnails) {
    EXPECT_EQ(renderer_text("builtin"), "via built-in renderer");
    EXPECT_EQ(renderer_text("pandoc"), "via pandoc");
    EXPECT_EQ(renderer_text(""), "");
    EXPECT_EQ(file_name_of("/tmp/out/report.pdf"), "report.pdf");
    EXPECT_EQ(parent_folder_of("/tmp/out/report.pdf"), "/tmp/out");
    EXPECT_EQ(parent_folder_of("report.pdf"), "") << "a bare name has no folder row";

    EXPECT_EQ(diff_line_text({1, "add"}), "+ add");
    EXPECT_EQ(diff_line_text({-1, "del"}), "- del");
    EXPECT_EQ(diff_line_text({7, "ctx"}), "  ctx") << "other kinds are context";
    // The cut applies to the line's own text; the sign and the blank before it add the 2.
    EXPECT_EQ(diff_line_text({1, std::string(400, 'x')}).size(), 2u + kDiffLineChars);

    EXPECT_FLOAT_EQ(user_row_sizes(15).marker, 14);
    EXPECT_FLOAT_EQ(user_row_sizes(15).text, 14.5f);
    EXPECT_FLOAT_EQ(user_row_sizes(25).marker, 19);
    EXPECT_FLOAT_EQ(user_row_sizes(8).text, 11.5f);

    // The result is a factor for both sides: 200 wide becomes 144 at 0.72, which takes the height
    // from 100 to 72.
    EXPECT_FLOAT_EQ(200 * thumbnail_scale(200, 100, 600), 144);
    EXPECT_FLOAT_EQ(thumbnail_scale(40, 20, 600), 1) << "never enlarged";
    EXPECT_FLOAT_EQ(100 * thumbnail_scale(100, 10, 60), 48) << "at least 48 wide";
}

} // namespace
} // namespace qov::agent::ui::transcript
