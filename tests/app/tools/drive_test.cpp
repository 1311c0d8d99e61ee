// tests/app/tools/drive_test.cpp
#include "app/src/tools/drive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/src/tools/drive_panel.hpp"
#include "tests/support/outside_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;
using test::read_file;

// Tests that touch the disk use this fixture for its `temp` folder; the DriveText tests only pass
// strings and numbers and need no fixture.
class Drive : public test::TempDirTest {};

// Seeding has to tell a Drive the user has thinned out from one that is gone. The first must be
// left alone, the second filled again, so the test deletes one starter, then the whole folder, and
// seeds after each.
TEST_F(Drive, SeedsOnceWithTheStarterObjects) {
    const fs::path drive = temp / "drive";
    seed_drive_if_missing(drive);
    // The mask drops bits such as setgid, which a parent folder can pass on, so only the rwx bits
    // are compared: the owner has all three, group and others none.
    EXPECT_EQ(fs::status(drive).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path notebook = drive / "Personal" / "Getting started with Notebooks.notebook.md";
    // The byte counts here and for the command below pin the starter texts, so any edit to a
    // starter has to change these numbers too.
    EXPECT_EQ(read_file(notebook).size(), 298u);
    const auto workflow = load_workflow_file(drive / "Personal" / "Starter workflows" / "Download youtube audio.workflow.json");
    ASSERT_FALSE(workflow.problem);
    EXPECT_EQ(workflow.record.command.size(), 88u);
    EXPECT_EQ(workflow_arguments(workflow.record.command), (std::vector<std::string>{"file_name", "url"}));

    fs::remove(notebook);
    seed_drive_if_missing(drive);
    EXPECT_FALSE(fs::exists(notebook)) << "deleted starters stay deleted";
    fs::remove_all(drive);
    // This also creates the Drive folder itself, so a check that only asks whether that folder
    // exists would skip the seeding and fail the test.
    fs::create_directories(drive / "skills");
    seed_drive_if_missing(drive);
    EXPECT_TRUE(fs::exists(notebook)) << "a deleted Drive is seeded again, even with the skills folder back first";
}

// What is on disk decides before the name does: a folder stays a folder whatever its suffix.
// Suffixes are matched with their case, so "a.Workflow.json" has no kind.
TEST_F(Drive, KindsAndDisplayNames) {
    // Writing a file below it makes x.workflow.json a folder.
    temp.write("d/x.workflow.json/keep", "");
    temp.write("a.Workflow.json", "{}");
    temp.write(".env.json", "{}");
    temp.write("Deploy.rules.md", "");
    EXPECT_EQ(drive_object_kind(temp / "d" / "x.workflow.json"), DriveKind::Folder);
    EXPECT_EQ(drive_object_kind(temp / "a.Workflow.json"), std::nullopt);
    EXPECT_EQ(drive_object_kind(temp / ".env.json"), DriveKind::Env);
    // The whole file name is the suffix, so nothing is left to display. A folder, by contrast,
    // keeps its full name, suffix included.
    EXPECT_EQ(drive_display_name(temp / ".env.json"), "");
    EXPECT_EQ(drive_display_name(temp / "Deploy.rules.md"), "Deploy");
    EXPECT_EQ(drive_display_name(temp / "d" / "x.workflow.json"), "x.workflow.json");
}

// The walk starts at depth 0 in the root, so A is depth 1, B depth 2 and C depth 3. Objects in B
// are still found and those in C are not, and the list and the rules must agree on that limit.
TEST_F(Drive, ListingAndRulesStopTwoFoldersDown) {
    temp.write("A/B/b.prompt.json", "{}");
    temp.write("A/B/C/c.prompt.json", "{}");
    temp.write("A/B/b.rules.md", "from b");
    temp.write("A/B/C/c.rules.md", "too deep");
    temp.write("notes.txt", "no kind");
    std::vector<DriveListEntry> listed;
    walk_drive_objects(temp.path(), 0, listed);
    std::vector<std::string> names;
    for (const DriveListEntry& entry : listed) names.push_back(entry.name + "/" + entry.kind);
    // Sorted here so that the test does not depend on the order in which the walk meets the files.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b/prompt", "b/rules"}));
    EXPECT_EQ(collect_rules_in(temp.path()), "## b\nfrom b\n\n");
}

TEST_F(Drive, RulesAreSortedTrimmedAndCut) {
    temp.write("b.rules.md", "  second \n");
    temp.write("Z/a.rules.md", "in Z");
    temp.write("a.rules.md", "first");
    temp.write("blank.rules.md", " \n\t ");
    EXPECT_EQ(collect_rules_in(temp.path()), "## a\nin Z\n\n## a\nfirst\n\n## b\nsecond\n\n")
        << "upper-case folder names sort first; a blank file gives no heading";

    test::TempDir big;
    // A multi-byte character straddles byte 8,192, and the later file is never read.
    big.write("1.rules.md", std::string(8186, 'x') + "\u00e9\u00e9\u00e9");
    big.write("2.rules.md", "later");
    const std::string rules = collect_rules_in(big.path());
    EXPECT_TRUE(rules.ends_with("\n[rules truncated]"));
    // The heading "## 1\n" takes 5 bytes and the x's 8,186, together 8,191. The next character
    // needs two bytes and would end at 8,193, so it is dropped whole. The closing note with its
    // line break adds 18.
    EXPECT_EQ(rules.size(), 8191u + 18u) << "cut below the character that crosses 8,192";
    EXPECT_EQ(rules.find("later"), std::string::npos);
}

// A file past the cap says why first; the long path, cut in the banner,
// used to come first and hide the reason.
TEST_F(Drive, AFilePastTheCapNamesTheReasonFirst) {
    const fs::path big = temp / "big.notebook.md";
    test::make_outside_entry(big, test::OutsideEntry::OverCap);
    EXPECT_EQ(load_text_file(big).problem, "Too large to open: 9 MB, the limit is 8 MiB");
    const fs::path fifo = temp / "pipe.prompt.json";
    // Opening a FIFO for reading normally blocks until a writer appears, so the loader has to find
    // out the file type without waiting on it.
    test::make_outside_entry(fifo, test::OutsideEntry::Fifo);
    EXPECT_EQ(load_prompt_file(fifo).problem, "Could not read this file: not a regular file");
}

// A negative age, from a file time in the future, reads as just now. Amounts are cut, not rounded:
// 7,199 seconds are 1.99 hours and give "1 hr", 15 days are 2.14 weeks and give "2 weeks".
TEST(DriveText, EditedAgo) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-5, "edited just now"},         {59, "edited just now"},       {90, "edited 1 min ago"},
        {7199, "edited 1 hr ago"},       {7200, "edited 2 hrs ago"},    {86400, "edited 1 day ago"},
        {8 * 86400, "edited 1 week ago"}, {15 * 86400, "edited 2 weeks ago"}, {400 * 86400, "edited 1 year ago"},
        {800 * 86400, "edited 1 year ago"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(format_edited_seconds(seconds), text) << seconds;
}

TEST_F(Drive, EditedAgoReadsTheFileTime) {
    const fs::path file = temp.write("w.workflow.json", "{}");
    // 7,250 seconds lie between two hours (7,200) and three (10,800), so the moment that passes
    // before the file is read cannot change the answer.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(7250));
    EXPECT_EQ(format_edited_ago(file), "edited 2 hrs ago");
    // A time that cannot be read gives empty text, not a made-up age.
    EXPECT_EQ(format_edited_ago(temp / "missing"), "");
}

// Names come back in the order they first appear, each once, so {a} used twice asks for one value.
// Letters and digits of other scripts count; an empty pair, a space, a nested or an unclosed brace
// makes no argument.
TEST(DriveText, WorkflowArguments) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"echo {a} {b} {a}", {"a", "b"}},
        {"echo {} {a b}", {}},
        {"echo {{name}}", {}},
        {"echo {a{b}", {}},
        {"cp {src_1} {ziel_\u00e4} {\u0661}", {"src_1", "ziel_\u00e4", "\u0661"}},
        {"echo {open", {}},
    };
    for (const auto& [command, names] : cases) EXPECT_EQ(workflow_arguments(command), names) << command;
}

// The pieces keep the order of the command, and a placeholder loses its braces. Text in braces
// that is no valid name stays literal and joins the text beside it: " {a-b}" is one piece, not
// two.
TEST(DriveText, CommandPiecesMarkOnlyValidPlaceholders) {
    using P = CommandPiece;
    // Two placeholders side by side have no empty piece between them, and an empty command gives
    // no pieces at all, not one empty piece.
    const std::vector<std::pair<std::string, std::vector<P>>> cases = {
        {"echo \"{argument}\"", {{"echo \"", false}, {"argument", true}, {"\"", false}}},
        {"{}", {{"{}", false}}},
        {"{a b}", {{"{a b}", false}}},
        {"{x", {{"{x", false}}},
        {"{{x}}", {{"{{x}}", false}}},
        {"{a}{b}", {{"a", true}, {"b", true}}},
        {"cp {dateien2} {名前} {a-b}", {{"cp ", false}, {"dateien2", true}, {" ", false}, {"名前", true}, {" {a-b}", false}}},
        {"", {}},
    };
    for (const auto& [command, pieces] : cases) EXPECT_EQ(command_pieces(command), pieces) << command;
}

// Upper-casing has to come before the spacing: "ß" becomes two letters, and the thin space
// (U+2009) must stand between them as well. A trailing blank is dropped, so no separator is left
// hanging at the end.
TEST(DriveText, SpacedCaptions) {
    const std::string t = "\u2009";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Command", "C" + t + "O" + t + "M" + t + "M" + t + "A" + t + "N" + t + "D"},
        {"x", "X"},
        {"", ""},
        {"straße", "S" + t + "T" + t + "R" + t + "A" + t + "S" + t + "S" + t + "E"},
        {"ab ", "A" + t + "B"},
    };
    for (const auto& [text, caption] : cases) EXPECT_EQ(spaced_caption(text), caption) << text;
}

TEST(DriveText, SafeFileStem) {
    EXPECT_EQ(safe_file_stem("   "), "Untitled");
    EXPECT_EQ(safe_file_stem("  a/b  "), "a-b");
    EXPECT_EQ(safe_file_stem("cat: *x?"), "cat: *x?") << "only the slash is changed";
    // 300 bytes of two-byte characters: the stem and the suffix fit 255 bytes,
    // cut between characters.
    const std::string long_title(300, 'a');
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\u00e9";
    // The second argument is the number of bytes to keep for the suffix; ".workflow.json" has 14.
    // That leaves 255 - 14 = 241 bytes for the stem. Two-byte characters cannot fill an odd count,
    // so the wide title stops at 240, after 120 characters.
    EXPECT_EQ(safe_file_stem(long_title, 14).size(), 241u);
    EXPECT_EQ(safe_file_stem(wide, 14).size(), 240u);
}

// The number goes between the stem and the suffix and starts at 2, so the result still has its
// kind. A blank title is turned into "Untitled" before the search for a free name.
TEST_F(Drive, NewObjectsTakeTheFirstFreeName) {
    EXPECT_EQ(free_object_path(temp.path(), "", ".workflow.json"), temp / "Untitled.workflow.json");
    temp.write("Untitled.workflow.json", "{}");
    temp.write("Untitled 2.workflow.json", "{}");
    EXPECT_EQ(free_object_path(temp.path(), " ", ".workflow.json"), temp / "Untitled 3.workflow.json");
    // A gap is not filled past the base name: only "New folder 2" taken gives "New folder".
    fs::create_directories(temp / "New folder 2");
    EXPECT_EQ(free_object_path(temp.path(), "New folder", ""), temp / "New folder");
    // A folder named like a notebook takes its name.
    fs::create_directories(temp / "Untitled.notebook.md");
    EXPECT_EQ(free_object_path(temp.path(), "Untitled", ".notebook.md"), temp / "Untitled 2.notebook.md");
    // A name taken by a dangling link counts as taken.
    fs::create_symlink(temp / "nowhere", temp / "a-b.prompt.json");
    // A plain existence check follows the link and reports nothing there, so the link itself has
    // to be looked at. The slash is replaced first, which is how "a/b" meets the taken name "a-b".
    EXPECT_EQ(free_object_path(temp.path(), "a/b", ".prompt.json"), temp / "a-b 2.prompt.json");
    // A folder that does not exist holds no taken names, so the first candidate is returned.
    EXPECT_EQ(free_object_path(temp / "missing", "x", ".env.json"), temp / "missing" / "x.env.json");
}

// A missing file is no problem to report, while one that is there but cannot be understood is.
// Callers can therefore tell a new object from a damaged one.
TEST_F(Drive, LoadersTellAMissingFileFromABadOne) {
    EXPECT_FALSE(load_prompt_file(temp / "missing.prompt.json").problem);
    temp.write("bad.prompt.json", "{ not json");
    const auto bad = load_prompt_file(temp / "bad.prompt.json");
    EXPECT_TRUE(bad.problem);
    // After a failed parse the record is the default one, with nothing half filled in.
    EXPECT_EQ(bad.record, records::PromptObj{});
    // 0xE9 alone is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never follows
    // here. The good file below holds the same letter as the two bytes C3 A9.
    temp.write("bad.notebook.md", "caf\xe9");
    EXPECT_TRUE(load_text_file(temp / "bad.notebook.md").problem) << "one bad UTF-8 byte";
    temp.write("good.notebook.md", "caf\u00e9");
    EXPECT_EQ(load_text_file(temp / "good.notebook.md").record, "caf\u00e9");
}

// A FIFO, a link to /dev/zero or a huge file named like any kind of object:
// every reader returns at once with a problem, the list marks the entries
// that are no regular file, a click only says so, and the rules walk skips
// them and goes on.
TEST_F(Drive, OutsideEntriesNeverBlockALoaderTheListOrTheRules) {
    const fs::path drive = temp / "drive";
    seed_drive_if_missing(drive);
    const fs::path personal = drive / "Personal";
    temp.write("drive/Personal/zz.rules.md", "Still read.");
    const char* const kSuffixes[] = {".workflow.json", ".prompt.json", ".notebook.md", ".rules.md", ".env.json"};
    for (const test::OutsideCase& c : test::kOutsideCases) {
        for (const char* suffix : kSuffixes) {
            SCOPED_TRACE(std::string(c.name) + " as " + suffix);
            const fs::path path = personal / (std::string("bad") + suffix);
            test::make_outside_entry(path, c.entry);
            // The lambda copies these pointers and so shares ownership of the results. If a reader
            // is still blocked when the ASSERT leaves the test, it then writes to memory that is
            // still alive.
            auto problems = std::make_shared<std::vector<bool>>();
            auto rules = std::make_shared<std::string>();
            auto panel = std::make_shared<DrivePanel>(new_drive_panel(drive));
            auto clicked = std::make_shared<std::optional<ToolsAction>>();
            auto listed = std::make_shared<std::optional<bool>>();
            // All four loaders get each path whatever its suffix, so none can rely on the name to
            // be spared an odd file.
            ASSERT_TRUE(test::returns_within([=] {
                problems->push_back(load_workflow_file(path).problem.has_value());
                problems->push_back(load_prompt_file(path).problem.has_value());
                problems->push_back(load_env_set_file(path).problem.has_value());
                problems->push_back(load_text_file(path).problem.has_value());
                *rules = collect_rules_in(drive);
                for (const DriveRow* row : visible_drive_rows(*panel, personal))
                    if (row->path == path) *listed = row->readable;
                *clicked = apply_drive_row_event(*panel, {DriveRowEvent::Kind::OpenObject, path},
                                                 platform::steady_clock().now());
            }));
            EXPECT_EQ(*problems, std::vector<bool>(4, true));
            // Of these entries only the oversized one is a regular file. It is listed as readable
            // and fails on its size; the others are already marked in the list.
            const bool regular = c.entry == test::OutsideEntry::OverCap;
            // A huge rules file gives its head, read no further; the rest is refused.
            if (regular && std::string_view(suffix) == ".rules.md") {
                // "bad" sorts before "zz" and uses up the whole limit, so the ending is the
                // truncation note and zz is not reached.
                EXPECT_TRUE(rules->starts_with("## bad\n####") && rules->ends_with("\n[rules truncated]")) << rules->substr(0, 40);
            } else {
                EXPECT_EQ(*rules, "## zz\nStill read.\n\n");
            }
            // The value stays empty if no row has this path, so this also proves that the entry is
            // listed at all.
            EXPECT_EQ(*listed, std::optional(regular));
            if (!regular) {
                ASSERT_TRUE(*clicked);
                EXPECT_EQ((*clicked)->text, "Cannot open \u201cbad\u201d: it is not a regular file");
                EXPECT_FALSE(editor_open(panel->editor));
                EXPECT_FALSE(panel->workflow_card);
            } else if (editor_open(panel->editor)) {
                EXPECT_TRUE(panel->editor.read_only) << "shown, never written over";
            }
            // The next round puts another kind of entry at the same path.
            fs::remove(path);
        }
    }
}

// The command is trimmed before it is named, stored and compared, so the padded and the bare form
// find the same file.
TEST_F(Drive, BlockWorkflowIsNamedAfterFourWordsAndReusedOnlyForTheSameCommand) {
    const auto saved = save_block_as_workflow("  git log --oneline -n 5 src/  \n", temp.path());
    ASSERT_TRUE(saved.ok());
    const fs::path path = temp / "Personal" / "git log --oneline -n.workflow.json";
    // The outer value tells success from failure, the inner optional whether a file was saved;
    // hence the two dereferences here and the ok() check with an empty inner value for a blank
    // command.
    ASSERT_EQ(**saved, path);
    const auto workflow = load_workflow_file(path).record;
    EXPECT_EQ(workflow, (records::Workflow{"git log --oneline -n", "Saved from a terminal block", "git log --oneline -n 5 src/"}));

    EXPECT_EQ(**save_block_as_workflow("git log --oneline -n 5 src/", temp.path()), path) << "same command, same file";
    const auto other = save_block_as_workflow("git log --oneline -n 9", temp.path());
    // The 2 is the counter for a taken name, not part of the command: both commands share their
    // first four words, and the first file must not be overwritten.
    EXPECT_EQ(**other, temp / "Personal" / "git log --oneline -n 2.workflow.json") << "another command keeps the first file";
    EXPECT_EQ(load_workflow_file(path).record.command, "git log --oneline -n 5 src/");

    const auto blank = save_block_as_workflow(" \t", temp.path());
    ASSERT_TRUE(blank.ok());
    EXPECT_FALSE(*blank) << "a blank command saves nothing";
}

TEST_F(Drive, AFailedBlockSaveSaysWhy) {
    // A plain file called Personal keeps the folder of that name from being created.
    temp.write("Personal", "a file where the folder should be");
    const auto saved = save_block_as_workflow("make test", temp.path());
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().detail.find("Personal"), std::string::npos) << saved.error().detail;
}

} // namespace
} // namespace qov::tools
