// tests/app/agent/ui/panel/footer_test.cpp
#include "app/src/agent/ui/panel/footer.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui::panel {
namespace {

using records::ToolStatus;

// Running is the default because a finished tool gives no status word, so most cases need a tool
// still at work.
records::ChatItem tool(std::string title, std::string detail, ToolStatus status = ToolStatus::Running) {
    return records::ChatItem{records::ChatItem::Tool{std::move(title), std::move(detail), status, ""}};
}

records::ChatItem answer(std::string text, std::string thinking, bool done) {
    return records::ChatItem{records::ChatItem::Assistant{.text = std::move(text), .thinking = std::move(thinking), .done = done}};
}

// The word comes from the latest item that says something: diffs, PDFs and finished tools are
// passed over, as "Edit · a.txt" with two items after it shows. With nothing to tell, it falls
// back to "Qovling…".
TEST(FooterStatusWord, FromTheLastTellingItem) {
    struct Case {
        const char* name;
        std::vector<records::ChatItem> items;
        std::string want;
    };
    // These two lengths sit on either side of the limit: 46 characters are shown whole, 47 become
    // the first 46 plus an ellipsis.
    const std::string d46(46, 'x'), d47(47, 'y');
    // The limit counts characters, not bytes. The multi-byte case has 45 x, a two-byte é and one
    // more x: 47 characters in 48 bytes. Cutting after 46 bytes would split the é, so the cut has
    // to fall behind it.
    const std::vector<Case> cases = {
        {"empty", {}, "Qovling…"},
        {"running tool, detail trimmed", {tool("Read", "  src/main.cpp \n")}, "Read · src/main.cpp"},
        {"no detail", {tool("Search", "  ")}, "Search"},
        {"46 characters whole", {tool("Run", d46)}, "Run · " + d46},
        {"47 characters cut", {tool("Run", d47)}, "Run · " + std::string(46, 'y') + "…"},
        {"multi-byte cut on a character", {tool("Run", std::string(47, 'x').replace(45, 1, "é"))},
         "Run · " + std::string(45, 'x') + "é…"},
        {"diff and pdf are skipped",
         {tool("Edit", "a.txt"), records::ChatItem{records::ChatItem::Diff{}}, records::ChatItem{records::ChatItem::Pdf{}}},
         "Edit · a.txt"},
        {"finished tools are skipped", {answer("", "", false), tool("Read", "x", ToolStatus::Ok)}, "Qovling…"},
        {"waiting approval", {records::ChatItem{records::ChatItem::Approval{"rm -rf build", "command", std::nullopt}}},
         "waiting for your approval"},
        {"decided approval", {records::ChatItem{records::ChatItem::Approval{"ls", "command", true}}}, "Qovling…"},
        {"writing", {answer("Hello", "hmm", false)}, "writing response"},
        {"thinking", {answer("", "hmm", false)}, "thinking"},
        {"done", {answer("Hello", "", true)}, "Qovling…"},
        {"user", {records::ChatItem{records::ChatItem::User{"hi"}}}, "Qovling…"},
    };
    for (const Case& c : cases) {
        // A fresh session per case keeps flags and items of one case out of the next.
        session::AgentSession session;
        session.items = c.items;
        EXPECT_EQ(footer_status_word(session), c.want) << c.name;
    }
}

TEST(FooterStatusWord, OrchestratorConfiguresUntilAWorkerExists) {
    session::AgentSession session;
    session.orchestrator_agent = true;
    session.items.push_back(answer("", "plan", false));
    EXPECT_EQ(footer_status_word(session), "Configuring agents…");
    // The item list is unchanged, so the one worker entry alone switches the word from configuring
    // to the usual "thinking".
    session.workers.push_back(session::WorkerEntry{.name = "w1"});
    EXPECT_EQ(footer_status_word(session), "thinking");
}

// The choice between the two forms is made before rounding: 59.6 is below 60, so it rounds within
// the seconds form to "60s". Seconds after a minute are padded to two digits, and a negative time
// counts as zero.
TEST(FooterElapsed, SecondsThenMinutes) {
    EXPECT_EQ(format_elapsed(-3), "0s");
    EXPECT_EQ(format_elapsed(12.2), "12s");
    EXPECT_EQ(format_elapsed(59.6), "60s");
    EXPECT_EQ(format_elapsed(60), "1m 00s");
    EXPECT_EQ(format_elapsed(125), "2m 05s");
}

// The running face at narrow widths: the chips go from the left (Fast-forward,
// then Run in background; Stop stays), the tip only where it clears them.
TEST(FooterRunningLayout, ChipsAndTipGiveWayToTheStatusWord) {
    // Widths are listed from the right edge inwards: index 0 is the chip that stays longest, so a
    // layout with n chips uses the first n entries.
    const std::array<float, 3> chips{66, 101, 111};
    const float tip = 385;
    struct Case {
        float width;
        std::size_t chips;
        bool tip;
    };
    // All three chips take 66 + 101 + 111 plus 3 gaps of 6, or 296. At 1000 px they begin at 1000
    // - 14 - 296 = 690, right of the tip's end at 26 + 385 = 411. At 700 px they begin at 390, so
    // the tip goes. At 320 px they would begin at 10, and chips must go too.
    for (const Case c : {Case{1000, 3, true}, Case{700, 3, false}, Case{480, 3, false}, Case{320, 1, false},
                         Case{240, 1, false}}) {
        SCOPED_TRACE(c.width);
        const RunningFooterLayout layout = running_footer_layout(c.width, tip, chips);
        EXPECT_EQ(layout.chips, c.chips);
        EXPECT_EQ(layout.tip, c.tip);
        // Rebuilds the left edge of the kept chips from the 14 px right margin and a 6 px gap for
        // each chip; the word starts at 26.
        float chips_left = c.width - 14;
        for (std::size_t i = 0; i < layout.chips; ++i) chips_left -= chips[i] + 6;
        EXPECT_LE(26 + layout.word_room, chips_left) << "the word's room runs under the chips";
        if (layout.tip) EXPECT_LE(26 + tip, chips_left);
    }
}

} // namespace
} // namespace qov::agent::ui::panel
