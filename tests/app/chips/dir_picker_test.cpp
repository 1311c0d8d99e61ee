/*
 * Checks the folder picker from reading a directory to the "cd" command for the chosen name.
 * Loading fills a state with sorted entries, the rows are then built from that state and its
 * filter, and the selection moves over those rows. The command is compared as text and also run by
 * real shells, because correct-looking quoting can still land in the wrong folder. The tests use
 * real temporary folders wherever the file system or a shell is involved, and hand-filled states
 * elsewhere.
 */
#include "app/src/chips/dir_picker.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace qov::chips {
namespace {

namespace fs = std::filesystem;
using RowKind = DirRow::Kind;

TEST(CdCommand, QuotesTheNameForTheShell) {
    // Quoting alone is not enough for a leading dash, since "cd '-'" still means the previous
    // folder. The "./" in front turns "-" and "-L" into paths. "~" gets both the prefix and
    // quotes.
    struct Case { const char* name; const char* command; };
    const Case kCases[] = {
        {"src", "cd src"},
        {"~", "cd './~'"},
        {"O'Brien", "cd 'O'\\''Brien'"},
        {"a;touch$(x)", "cd 'a;touch$(x)'"},
        {"two words", "cd 'two words'"},
        {"-", "cd ./-"},
        {"-L", "cd ./-L"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cd_command_for_dir(c.name), c.command);
    }
}

std::string shell_output(const std::string& command) {
    std::string out;
    // Returns what the command writes to standard output, read in blocks until nothing is left. If
    // no pipe can be opened the result is empty, which then fails the caller's comparison.
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Each command, run by sh and by bash from the parent folder, ends in the
// folder of that name: never $OLDPWD, the home folder or an option error.
TEST(CdCommand, EveryNameLandsInItsFolder) {
    test::TempDir dir;
    // The script lives in a folder of its own, so the parent folder holds only the folders whose
    // names are being tried.
    test::TempDir scripts;
    // "pwd -P" prints a path with symbolic links resolved. The expected parent must be resolved
    // too, or a temporary folder reached through a link would never match.
    const std::string parent = fs::weakly_canonical(dir.path()).string();
    for (const char* name : {"-", "-L", "-P", "-x", "--", "-e", "~", "src", "O'Brien", "two words", "a;touch$(x)"}) {
        fs::create_directory(dir / name);
        // The command goes into a script file, so the name is read once by the shell under test.
        // Passing it inside the outer command line would need a second layer of quoting and would
        // hide mistakes in the first.
        const fs::path script = scripts.write("cd.sh", cd_command_for_dir(name) + " && pwd -P\n");
        for (const char* shell : {"/bin/sh", "/bin/bash"}) {
            SCOPED_TRACE(std::string(shell) + " " + name);
            // OLDPWD and HOME point elsewhere, so a cd that used them shows.
            const std::string run = "cd '" + parent + "' && OLDPWD=/ HOME=/ " + shell + " '" + script.string() + "' 2>&1";
            EXPECT_EQ(shell_output(run), parent + "/" + name + "\n");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "x")) << "nothing in a name ran";
}

TEST(DirPicker, ListsSortedDirectoriesOnly) {
    test::TempDir dir;
    // The names mix upper and lower case, a hidden folder and a non-ASCII letter. " padded" is
    // created but is not in the expected list, so a name with a leading blank is left out.
    for (const char* name : {"cache", "Build", "apps", ".git", " padded", "Ünter"}) fs::create_directory(dir / name);
    dir.write("file.txt", "x");
    // A link that leads to a folder counts as a folder and is listed under its own name, while the
    // plain file is not.
    fs::create_directory_symlink(dir / "apps", dir / "linked");
    const auto listed = list_subdirectories(dir.path());
    // The result holds either the names or an error text. This check comes first because std::get
    // throws on the wrong one.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(listed));
    // The order ignores case, so "Build" comes between "apps" and "cache".
    EXPECT_EQ(std::get<std::vector<std::string>>(listed),
              (std::vector<std::string>{".git", "apps", "Build", "cache", "linked", "Ünter"}));
    EXPECT_EQ(std::get<std::string>(list_subdirectories(dir / "missing")), "Can't read this directory");
}

TEST(DirPicker, RowsFollowTheFilter) {
    DirPickerState state;
    // Entries are filled in by hand, so only the building of rows is tested and the paths need not
    // exist. With no filter, ".git" is held back and the parent comes first.
    state.entries = {".git", "apps", "Build", "cache"};
    state.directory = "/work/project";
    EXPECT_EQ(dir_picker_rows(state, "/work/project"),
              (std::vector<DirRow>{{RowKind::Parent, ".."}, {RowKind::Directory, "apps"}, {RowKind::Directory, "Build"},
                                   {RowKind::Directory, "cache"}}));
    // A filter that starts with a dot brings the hidden folder into view. Any filter here also
    // removes the parent row, leaving only matches or the note that there are none.
    state.filter = ".";
    EXPECT_EQ(dir_picker_rows(state, "/work/project"), (std::vector<DirRow>{{RowKind::Directory, ".git"}}));
    state.filter = "BUI";
    EXPECT_EQ(dir_picker_rows(state, "/work/project"), (std::vector<DirRow>{{RowKind::Directory, "Build"}}));
    state.filter = "zzz";
    EXPECT_EQ(dir_picker_rows(state, "/work/project"), (std::vector<DirRow>{{RowKind::Info, "No subdirectories"}}));
    state.filter.clear();
    state.entries.clear();
    EXPECT_EQ(dir_picker_rows(state, "/"), (std::vector<DirRow>{{RowKind::Info, "No subdirectories"}})) << "/ has no parent row";
    // An error takes the place of the folder list, but the parent row stays, so there is still a
    // way out of a folder that cannot be read.
    state.error = "Can't read this directory";
    EXPECT_EQ(dir_picker_rows(state, "/a"),
              (std::vector<DirRow>{{RowKind::Parent, ".."}, {RowKind::Info, "Can't read this directory"}}));
}

TEST(DirPicker, SevenHundredFoldersListFiveHundred) {
    test::TempDir dir;
    // Starting from 1000 gives every name four digits, d1000 to d1699, so sorting by name is also
    // sorting by number.
    for (int i = 0; i < 700; ++i) fs::create_directory(dir / ("d" + std::to_string(1000 + i)));
    DirPickerState state;
    load_dir_picker(state, dir.path());
    EXPECT_TRUE(state.focus_request);
    // The state remembers which folder it was loaded for. It counts as stale once it is asked
    // about another one, here the parent.
    EXPECT_FALSE(dir_picker_stale(state, dir.path()));
    EXPECT_TRUE(dir_picker_stale(state, dir.path().parent_path()));
    std::vector<DirRow> rows = dir_picker_rows(state, dir.path());
    // One parent row, 500 folders and one note. The note counts the rest: 700 - 500 = 200.
    ASSERT_EQ(rows.size(), 1 + 500 + 1u);
    EXPECT_EQ(rows.back(), (DirRow{RowKind::Info, "200 more — type to filter"}));
    state.filter = "d101";  // d1010 … d1019
    rows = dir_picker_rows(state, dir.path());
    // Ten matches are below the limit, so there is no closing note, and the filter has removed the
    // parent row.
    EXPECT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().kind, RowKind::Directory);
}

TEST(DirPicker, KeysWrapOverSelectableRows) {
    // Rows 0 to 2 can be selected; the note at 3 cannot, so moving wraps between 0 and 2.
    const std::vector<DirRow> rows = {{RowKind::Parent, ".."}, {RowKind::Directory, "a"}, {RowKind::Directory, "b"},
                                      {RowKind::Info, "2 more — type to filter"}};
    EXPECT_EQ(dir_picker_selection(rows, 2, false, true), 0u) << "Down on the last directory selects the parent";
    EXPECT_EQ(dir_picker_selection(rows, 0, true, false), 2u);
    EXPECT_EQ(dir_picker_selection(rows, 3, false, false), 0u) << "an info row is never selected";
    // With both keys down, row 1 goes to 0, the row above it. The chip bar's list differs here:
    // there the two keys cancel out.
    EXPECT_EQ(dir_picker_selection(rows, 1, true, true), 0u) << "Up counts from before Down";
    // With nothing to select the result is still 0, so a caller has to look at the row's kind
    // before acting on it.
    EXPECT_EQ(dir_picker_selection({{RowKind::Info, "No subdirectories"}}, 0, false, true), 0u);
}

} // namespace
} // namespace qov::chips
