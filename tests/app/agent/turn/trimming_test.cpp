// tests/app/agent/turn/trimming_test.cpp
#include "app/src/agent/turn/trimming.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::agent::turn {
namespace {

// Builds chat histories around a 48,000-token budget and checks what trim_context_in does to them.
// Once the estimate passes the budget, long tool results move to files under an "evicted" folder
// and leave a head, a tail and a marker with the file's path, while older write calls lose their
// content. Most tests begin with one system message that fills the budget alone, so whatever is
// added pushes the history over. The fixture gives each test its own temporary folder, and the
// spilled files are read back from there. The last test covers truncate_tool_output, which
// shortens a single output without any file.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

relay::WireMessage tool(std::string content, std::optional<std::string> id) {
    return {.role = "tool", .content = std::move(content), .tool_call_id = std::move(id)};
}

// A history whose estimate is exactly `tokens`, held by one system message.
std::vector<relay::WireMessage> sized_history(std::size_t tokens) {
    // Four bytes count as one token, so 48,000 tokens need 192,000 bytes.
    return {{.role = "system", .content = std::string(tokens * 4, 's')}};
}

std::string spilled_path(const std::string& content) {
    const std::string open = "[full output spilled to disk: ";
    auto at = content.find(open);
    // Content without a marker gives an empty path, so a comparison with an expected file fails
    // instead of reading a wrong range.
    if (at == std::string::npos) return {};
    auto end = content.find(" — use read_file", at);
    return content.substr(at + open.size(), end - at - open.size());
}

class Trimming : public ::testing::Test {
protected:
    test::TempDir temp;
    // Nothing creates this folder beforehand except the test for an unwritable folder, so a
    // successful spill has to create the whole path.
    std::filesystem::path conversations() const { return temp.path() / "conversations"; }
};

TEST_F(Trimming, BudgetBoundary) {
    auto at_budget = sized_history(48'000);
    at_budget.push_back(tool(std::string(3'000, 'a'), "t1"));
    // Taking away as many bytes as the tool result added brings the total back to 192,000 bytes,
    // which is the budget itself and not above it.
    at_budget[0].content.resize(at_budget[0].content.size() - 3'000);
    EXPECT_EQ(estimate_tokens(at_budget), 48'000u);
    auto before = at_budget;
    trim_context_in(at_budget, "c", conversations());
    EXPECT_EQ(at_budget, before);

    at_budget[0].content += "ssss";  // one token more
    trim_context_in(at_budget, "c", conversations());
    EXPECT_NE(at_budget[1].content.find("[full output spilled to disk"), std::string::npos);
}

TEST_F(Trimming, TheNewestEightToolResultsKeepTheirText) {
    auto history = sized_history(48'000);
    // Each result has its own letter and id, so a file or head that belongs to another message
    // shows up as a mismatch.
    for (int i = 0; i < 20; ++i) history.push_back(tool(std::string(3'000, char('a' + i)), "t" + std::to_string(i)));
    trim_context_in(history, "conv 1", conversations());
    for (int i = 0; i < 20; ++i) {
        const std::string& content = history[1 + i].content;
        SCOPED_TRACE(i);
        // Of 20 results the newest 8 stay, which leaves indexes 0 to 11 to be spilled.
        if (i < 12) {
            const std::string file = spilled_path(content);
            // The space in the conversation id becomes an underscore in the folder name.
            EXPECT_EQ(std::filesystem::path(file), conversations() / "evicted" / "conv_1" / ("t" + std::to_string(i) + ".txt"));
            EXPECT_EQ(read_all(file), std::string(3'000, char('a' + i)));
            EXPECT_TRUE(content.starts_with(std::string(500, char('a' + i)) + "\n…\n"));
        } else {
            EXPECT_EQ(content.size(), 3'000u);
        }
    }
    // A second pass finds the markers and spills nothing again.
    auto once = history;
    // The system message alone fills the budget, so the history is still over it here and the
    // second pass does not stop early.
    trim_context_in(history, "conv 1", conversations());
    EXPECT_EQ(history, once);
}

TEST_F(Trimming, FewToolResultsAreAllSpillableAndNamesAreFileSafe) {
    auto history = sized_history(48'000);
    history.push_back(tool(std::string(2'000, 'x'), "exact"));  // at the limit: kept
    // One byte over the limit is enough to spill, and a result without an id is filed as "anon".
    history.push_back(tool(std::string(2'001, 'y'), std::nullopt));
    history.push_back(tool(std::string(2'001, 'z'), "a.b/c"));
    // An empty conversation id uses the folder name "session".
    trim_context_in(history, "", conversations());
    const auto folder = conversations() / "evicted" / "session";
    EXPECT_EQ(history[1].content.size(), 2'000u);
    EXPECT_EQ(spilled_path(history[2].content), (folder / "anon.txt").string());
    EXPECT_EQ(spilled_path(history[3].content), (folder / "a_b_c.txt").string());
}

TEST_F(Trimming, CutsFallOnCharacterBoundaries) {
    auto history = sized_history(48'000);
    // "é" is two bytes; byte 500 falls inside one, as does the tail's start.
    std::string content = "a";
    // With the first letter at byte 0, each two-byte character starts at an odd offset, and the
    // whole text has 3,002 bytes.
    for (int i = 0; i < 1'500; ++i) content += "é";
    content += "b";
    history.push_back(tool(content, "t"));
    trim_context_in(history, "c", conversations());
    const std::string& marker = history[1].content;
    auto head_end = marker.find("\n…\n");
    EXPECT_EQ(head_end, 499u);  // "a" and 249 whole characters
    auto tail_start = head_end + std::string("\n…\n").size();
    auto tail_end = marker.find("\n[full output");
    // The last 500 bytes would start at 2,502, the second byte of a character. The cut moves
    // forward to 2,503, which leaves 249 whole characters and the "b".
    EXPECT_EQ(tail_end - tail_start, 499u);
    EXPECT_EQ(marker.substr(tail_start, 2), "é");
}

TEST_F(Trimming, ACollidingSpillFileIsKept) {
    // Ids repeat across rounds ("leaked-1") and across ids that map alike
    // ("a.b" and "a_b"); an older marker must keep pointing at its own text.
    auto history = sized_history(48'000);
    history.push_back(tool(std::string(3'000, '1'), "a.b"));
    // Both ids map to a_b.txt, but the text differs, so this one needs a second name.
    history.push_back(tool(std::string(3'000, '2'), "a_b"));
    history.push_back(tool(std::string(3'000, '1'), "a.b"));
    trim_context_in(history, "c", conversations());
    const std::string first = spilled_path(history[1].content);
    const std::string second = spilled_path(history[2].content);
    EXPECT_EQ(std::filesystem::path(second).filename(), "a_b-2.txt");
    EXPECT_EQ(spilled_path(history[3].content), first);  // the same text shares its file
    // Read after all three spills, so it also shows that the later ones did not overwrite the
    // first file.
    EXPECT_EQ(read_all(first), std::string(3'000, '1'));
    EXPECT_EQ(read_all(second), std::string(3'000, '2'));
}

TEST_F(Trimming, UnwritableFolderLeavesTheHistory) {
    std::filesystem::create_directories(conversations());
    // A plain file with the folder's name makes creating the folder fail. The temporary stream
    // closes at the end of the statement, so the file is in place before trimming starts.
    std::ofstream(conversations() / "evicted") << "a file where the folder should be";
    auto history = sized_history(48'000);
    history.push_back(tool(std::string(3'000, 'x'), "t"));
    auto before = history;
    trim_context_in(history, "c", conversations());
    // A result that cannot be saved keeps its text even though the history stays over budget, so
    // no output is lost. Having no folder at all, as below, ends the same way.
    EXPECT_EQ(history, before);
    trim_context_in(history, "c", std::nullopt);
    EXPECT_EQ(history, before);
}

TEST_F(Trimming, OldWriteCallsShrinkToANote) {
    const std::string big = R"({"path":"src/x.txt","content":")" + std::string(5'000, 'c') + "\"}";
    auto history = sized_history(48'000);
    // The four calls land at indexes 1 to 4, after the system message. The newest three keep their
    // arguments, so just index 1 shrinks.
    for (int i = 0; i < 4; ++i)
        history.push_back({.role = "assistant", .tool_calls = {{"w" + std::to_string(i), "write_file", big}}});
    trim_context_in(history, "c", conversations());
    // The path survives so that the file can still be found, and the note takes the place of the
    // content.
    EXPECT_EQ(history[1].tool_calls[0].arguments,
              R"({"note":"content already applied; read_file to view the current file","path":"src/x.txt"})");
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(history[i].tool_calls[0].arguments, big);
}

TEST(TruncateToolOutput, HeadAndTail) {
    EXPECT_EQ(truncate_tool_output(std::string(16'000, 'a')), std::string(16'000, 'a'));
    // At 16,001 bytes the output is one over the limit, and the "m" in the middle is the byte that
    // goes.
    std::string cut = truncate_tool_output(std::string(8'000, 'h') + "m" + std::string(8'000, 't'));
    EXPECT_EQ(cut, std::string(8'000, 'h') + "\n…[output truncated to fit context]\n" + std::string(8'000, 't'));
    // Two halves of 8,000 bytes plus a 38-byte marker, in which the ellipsis takes three bytes.
    EXPECT_EQ(cut.size(), 16'038u);
    // A cut inside a three-byte character keeps only whole characters.
    std::string wide;
    while (wide.size() < 16'002) wide += "€";
    std::string shorter = truncate_tool_output(wide);
    EXPECT_LT(shorter.size(), 16'038u);
    EXPECT_TRUE(shorter.starts_with("€"));
    EXPECT_TRUE(shorter.ends_with("€"));
}

} // namespace
} // namespace qov::agent::turn
