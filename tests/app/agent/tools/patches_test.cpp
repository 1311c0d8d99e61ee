/*
 * Checks the path of a file edit: reading the edits from JSON, applying them in order to a text,
 * listing the changed lines, and writing the file to disk. The patch and diff checks work on
 * strings alone, while the file checks use a temporary folder and real permission bits. A last
 * test covers the two fixed refusals of desktop control.
 */
#include <nlohmann/json.hpp>

#include "app/src/agent/tools/patches.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools {
namespace {

// Folds both outcomes into one string, so that the table can hold results and refusals in the same
// column.
std::string outcome_text(const std::variant<std::string, PatchRefusal>& outcome) {
    if (auto* text = std::get_if<std::string>(&outcome)) return *text;
    return "REFUSED " + std::get<PatchRefusal>(outcome).text;
}

TEST(ApplyPatch, Table) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<turn::PatchEdit> edits;
        std::string result;
    };
    // Each edit works on the result of the one before: "foo" becomes "bar", which the second edit
    // then finds. Matches are counted without overlap from the left, so "aa" occurs once in "aaa"
    // and leaves "ba".
    const Case cases[] = {
        {"chained", "foo", {{"foo", "bar"}, {"bar", "baz"}}, "baz"},
        {"empty list", "x", {}, "REFUSED <error: edits must not be empty>"},
        {"empty old", "x", {{"x", "y"}, {"", "z"}}, "REFUSED <error: edit 2 has an empty old_string>"},
        {"second missing", "x", {{"x", "y"}, {"missing", "z"}},
         "REFUSED <error: edit 2 not found. Nothing was written — the whole patch was rejected. Re-read the file; "
         "old_string must match exactly, including whitespace. Note that earlier edits in this same call may have "
         "changed the text you are targeting.>"},
        {"twice", "ab ab", {{"ab", "c"}},
         "REFUSED <error: edit 1 matches 2 places. Nothing was written. Include more surrounding context so "
         "old_string is unique.>"},
        {"no overlap", "aaa", {{"aa", "b"}}, "ba"},
        {"same text and deletion", "a-b", {{"a", "a"}, {"-", ""}}, "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_text(exec_apply_patch(c.text, c.edits)), c.result) << c.name;
}

TEST(ApplyPatch, EditsArgument) {
    // An object instead of an array gives no edits, which exec_apply_patch refuses as an empty
    // list.
    EXPECT_TRUE(turn::patch_edits_arg(nlohmann::json::parse(R"({"edits": {"old_string": "a"}})")).empty());
    // Malformed entries keep their place with empty strings, so the edit numbers in refusals still
    // fit the caller's list.
    const auto edits = turn::patch_edits_arg(nlohmann::json::parse(R"({"edits": [{"old_string": "a", "new_string": 2}, 7]})"));
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].old_string, "a");
    EXPECT_EQ(edits[0].new_string, "");
    EXPECT_EQ(edits[1].old_string, "");
}

TEST(DiffLines, Table) {
    struct Case {
        const char* before;
        const char* after;
        std::vector<records::DiffLine> lines;
        std::uint32_t adds, dels;
    };
    // One unchanged line before the change is kept as context: with "a" and "b" both equal, only
    // "b" is shown. A final newline adds no empty line, and CRLF equals LF.
    const Case cases[] = {
        {"a\nb\nc", "a\nx\nc", {{0, "a"}, {-1, "b"}, {1, "x"}, {0, "c"}}, 1, 1},
        {"a\nb\n", "a\nb\nc\n", {{0, "b"}, {1, "c"}}, 1, 0},
        {"", "1\n2\n3\n", {{1, "1"}, {1, "2"}, {1, "3"}}, 3, 0},
        {"same\nend", "same\nend", {{0, "end"}}, 0, 0},
        {"", "", {}, 0, 0},
        {"a\r\nb", "a\nb", {{0, "b"}}, 0, 0},
        {"x\ny", "", {{-1, "x"}, {-1, "y"}}, 0, 2},
    };
    for (const Case& c : cases) {
        const turn::LineDiff diff = diff_lines(c.before, c.after);
        EXPECT_EQ(diff.lines, c.lines) << c.before << " → " << c.after;
        EXPECT_EQ(diff.adds, c.adds);
        EXPECT_EQ(diff.dels, c.dels);
    }
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += std::to_string(i) + "\n";
    const turn::LineDiff big = diff_lines("", hundred);
    // The list stops after 60 lines and a "…" line, while the counts still cover all 100.
    ASSERT_EQ(big.lines.size(), 61u);
    EXPECT_EQ(big.lines.back(), (records::DiffLine{0, "…"}));
    EXPECT_EQ(big.adds, 100u);
}

TEST(PatchFile, ModeKeptFailedWriteLeavesTheOldFileUserEditsSurvive) {
    test::TempDir temp;
    const auto script = temp.write("run.sh", "echo one\necho two\n");
    ::chmod(script.c_str(), 0755);
    ASSERT_TRUE(write_tool_file(script, "echo 1\n"));
    struct stat info {};
    ::stat(script.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    // A folder that cannot be written: the write fails and the file stays.
    const auto locked = temp.write("ro/file.txt", "old\n");
    ::chmod((temp / "ro").c_str(), 0555);
    // Root may write despite the permission bits, so the check would not hold there.
    if (::geteuid() != 0) {
        EXPECT_FALSE(write_tool_file(locked, "new\n"));
        EXPECT_EQ(test::read_file(locked), "old\n");
    }
    ::chmod((temp / "ro").c_str(), 0755);
    EXPECT_FALSE(write_tool_file(temp / "missing/dir/f", "x"));
    EXPECT_TRUE(write_tool_file(temp / "made/dir/f", "x", platform::ParentFolders::Create));

    EXPECT_EQ(read_tool_text(temp / "nothing").ok(), false);
    // Neither byte can occur in UTF-8, so reading fails instead of returning altered text.
    temp.write("bad.bin", "\xff\xfe");
    EXPECT_EQ(read_tool_text(temp / "bad.bin").error().detail, "stream did not contain valid UTF-8");
}

TEST(DesktopControl, AlwaysARefusalWordedByTheSetting) {
    EXPECT_EQ(exec_desktop_control(false).text,
              "<desktop control is switched off. The user can enable it in Settings ▸ AI; you cannot enable it yourself.>");
    EXPECT_EQ(exec_desktop_control(true).text, "<desktop control is not implemented on this operating system yet.>");
}

} // namespace
} // namespace qov::agent::tools
