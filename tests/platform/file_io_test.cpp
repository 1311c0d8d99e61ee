// tests/platform/file_io_test.cpp
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <csignal>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/src/file_io.hpp"
#include "tests/support/outside_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::platform {
namespace {

namespace fs = std::filesystem;
using FileIo = test::TempDirTest;

// The mask drops the file type and keeps the permission, set-id and sticky bits. Since stat
// follows links, a link yields its target's mode. A failed stat records a test failure and gives
// 0, because info starts zeroed.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Counts direct entries only, hidden names included, so a leftover temporary file raises the
// number whatever it is called.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(FileIo, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    const fs::path target = temp / "settings.json";
    // The long text goes first so that a save which overwrote in place without truncating would
    // leave a tail of x after "short".
    ASSERT_TRUE(write_file_atomic(target, std::string(100000, 'x')).ok());
    ASSERT_TRUE(write_file_atomic(target, "short").ok());
    EXPECT_EQ(test::read_file(target), "short");
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

// A full disk, played by a file-size limit in a child process: the write
// fails, the old contents stay and no temporary file is left behind.
TEST_F(FileIo, FailedWriteKeepsTheOldContents) {
    const fs::path target = temp / "conv.json";
    ASSERT_TRUE(write_file_atomic(target, "old").ok());
    // The limit set below applies to a whole process, so it is confined to a child and cannot
    // disturb later tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child. The 4096 bytes below cannot fit into the 16 allowed.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const Result<void> written = write_file_atomic(target, std::string(4096, 'n'), {.temp_suffix = ".tmp-abc"});
        // A failed expectation in the child would not reach the parent's test results, so the
        // verdict travels as the exit status. Leaving by _exit also skips destructors and exit
        // handlers, which belong to the parent's copy of the test.
        const bool says_where = !written.ok() && written.error().detail.find("conv.json.tmp-abc") != std::string::npos;
        ::_exit(says_where ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write fails and names its temporary file";
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST_F(FileIo, FailedRenameRemovesTheTemporaryFile) {
    const fs::path target = temp / "busy";
    fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
    // Here the bytes can be written in full and only the last step, the rename onto the folder,
    // fails; the cleanup must cover that step as well.
    const Result<void> written = write_file_atomic(target, "bytes");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::Io);
    EXPECT_EQ(entries_in(temp.path()), 1u) << "only the folder";
}

TEST_F(FileIo, ModesForSecretsAndForExistingFiles) {
    const fs::path secret = temp / "auth_token";
    ASSERT_TRUE(write_file_atomic(secret, "token", {.access = FileAccess::OwnerOnly}).ok());
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_EQ(test::read_file(secret), "token");

    // No access is asked for in the second save, so the new file has to take over the 0640 of the
    // one it replaces, a mode that differs from both 0600 and the common 0644.
    const fs::path shared = temp / "notes";
    temp.write("notes", "v1");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(write_file_atomic(shared, "v2").ok());
    EXPECT_EQ(mode_of(shared), 0640u) << "replacing a file keeps its mode";
}

// Under the program's own folders every file is 0600 and every folder 0700,
// whatever the caller asked; a link out of them keeps its target's mode, and
// what an older version left open is closed at start.
TEST_F(FileIo, TheProgramsOwnFoldersAreTheUsersAlone) {
    // The outside folder stands beside the private root, not under it, so that a link can lead
    // from one to the other.
    const fs::path config = temp / "home/.qov", outside = temp / "dotfiles";
    fs::create_directories(config / "tab_configs");
    fs::create_directories(outside);
    ::chmod(config.c_str(), 0755);
    ::chmod((config / "tab_configs").c_str(), 0755);
    temp.write("home/.qov/old.json", "{}");
    ::chmod((config / "old.json").c_str(), 0644);
    temp.write("home/.qov/tool.sh", "#!/bin/sh\n");
    ::chmod((config / "tool.sh").c_str(), 0755);
    temp.write("dotfiles/linked.json", "{}");
    ::chmod((outside / "linked.json").c_str(), 0644);
    fs::create_symlink(outside / "linked.json", config / "linked.json");
    // The roots stay in force for the calls that follow, which do not name them; the test empties
    // the list at its end so that other tests see the usual modes.
    set_private_roots({config});

    // One save must narrow three things: the new file, its folder and the root above it, the last
    // two having been set to 0755.
    ASSERT_TRUE(write_file_atomic(config / "tab_configs/a.toml", "x").ok());
    EXPECT_EQ(mode_of(config / "tab_configs/a.toml"), 0600u);
    EXPECT_EQ(mode_of(config / "tab_configs"), 0700u);
    EXPECT_EQ(mode_of(config), 0700u);
    // The folders created on the way are private as well, not only the file at the end.
    ASSERT_TRUE(write_file_atomic(config / "new/deeper/b.json", "x", {.parents = ParentFolders::Create}).ok());
    EXPECT_EQ(mode_of(config / "new"), 0700u);
    EXPECT_EQ(mode_of(config / "new/deeper/b.json"), 0600u);
    // Appending creates the file here and asks for the default access, yet the root's rule still
    // decides the mode.
    ASSERT_TRUE(append_to_file(config / "history", "line\n", FileAccess::Default).ok());
    EXPECT_EQ(mode_of(config / "history"), 0600u);
    // The path lies under the root but the file does not, so it is the resolved target that
    // decides whether the private rule applies.
    ASSERT_TRUE(write_file_atomic(config / "linked.json", "{\"a\":1}").ok());
    EXPECT_EQ(mode_of(outside / "linked.json"), 0644u) << "the user's own file, reached by a link";
    ASSERT_TRUE(write_file_atomic(temp / "elsewhere.txt", "x").ok());
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0666 & ~022, which is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of(temp / "elsewhere.txt"), 0666u & ~mask) << "outside the roots: the usual mode";

    // The saves above touched only their own files and folders; an existing file beside them stays
    // open until the whole tree is walked.
    EXPECT_EQ(mode_of(config / "old.json"), 0644u);
    make_tree_private(config);
    EXPECT_EQ(mode_of(config / "old.json"), 0600u);
    // The group and other bits are dropped and the owner's are kept: 0755 becomes 0700, where a
    // flat 0600 would stop the script from running.
    EXPECT_EQ(mode_of(config / "tool.sh"), 0700u) << "what could run still can, for its owner";
    EXPECT_EQ(mode_of(outside / "linked.json"), 0644u) << "links are not followed";
    set_private_roots({});
}

TEST_F(FileIo, ParentFoldersOnRequestOnly) {
    const fs::path target = temp / "a" / "b" / "c.json";
    // Without the option, a missing parent is reported as NotFound and not quietly created; the
    // same save then succeeds once creation is asked for.
    const Result<void> missing = write_file_atomic(target, "{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    ASSERT_TRUE(write_file_atomic(target, "{}", {.parents = ParentFolders::Create}).ok());
    EXPECT_EQ(test::read_file(target), "{}");
}

TEST_F(FileIo, ReadsWholeFilesOrSaysWhy) {
    std::string bytes(200000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values, zero and newline among them, so a
    // read that stops at a NUL or translates line ends would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    temp.write("blob", bytes);
    const Result<std::string> read = read_file_text(temp / "blob");
    ASSERT_TRUE(read.ok()) << read.error().detail;
    EXPECT_EQ(*read, bytes);

    const Result<std::string> missing = read_file_text(temp / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    // The message has to carry the path, so that whoever sees the error knows which file was
    // meant.
    EXPECT_NE(missing.error().detail.find("absent"), std::string::npos);
    EXPECT_FALSE(read_file_text(temp.path()).ok()) << "a folder is no file";
}

// Outside entries are refused at once, without being opened or read.
TEST_F(FileIo, RefusesWhatIsNoRegularFileAndWhatIsPastTheCap) {
    for (const test::OutsideCase& c : test::kOutsideCases) {
        SCOPED_TRACE(c.name);
        const fs::path path = temp / ("entry" + std::to_string(static_cast<int>(c.entry)));
        test::make_outside_entry(path, c.entry);
        // The result lives in a shared slot that the lambda holds by value, along with the path.
        // Should the read outlast the wait, it would still write to live memory and not to a stack
        // frame that has gone.
        auto read = std::make_shared<std::optional<Result<std::string>>>();
        ASSERT_TRUE(test::returns_within([path, read] { read->emplace(read_file_text(path)); }));
        ASSERT_FALSE((*read)->ok());
        EXPECT_EQ((*read)->error().kind, ErrorKind::InvalidInput);
        // An oversized file and an entry of the wrong type share one error kind, so only the
        // wording tells them apart.
        EXPECT_NE((*read)->error().detail.find(c.entry == test::OutsideEntry::OverCap ? "larger than 8 MiB"
                                                                                       : "not a regular file"),
                  std::string::npos)
            << (*read)->error().detail;
    }
    temp.write("small", "12345");
    // Five bytes pass a cap of 5 and fail a cap of 4: the comparison is strictly greater, and an
    // oversized file is refused, not cut short.
    EXPECT_EQ(*read_file_text(temp / "small", 5), "12345") << "the cap itself is allowed";
    EXPECT_FALSE(read_file_text(temp / "small", 4).ok());
    // Files under /proc report a size of 0 while having contents, so a reader that trusted the
    // reported size would return an empty string here.
    const Result<std::string> status = read_file_text("/proc/self/status");
    ASSERT_TRUE(status.ok()) << "a file that reports no size is read to its end";
    EXPECT_NE(status->find("Name:"), std::string::npos);
}

// Saving through a link replaces the file it points at, through every hop and
// relative to each link's own folder; the links stay links.
TEST_F(FileIo, SavesThroughSymbolicLinks) {
    fs::create_directories(temp / "dotfiles" / "qov");
    temp.write("dotfiles/qov/settings.json", "v1");
    ::chmod((temp / "dotfiles/qov/settings.json").c_str(), 0640);
    fs::create_directories(temp / "config");
    // Two hops are set up: settings.json leads to real.json, which leads out to the dotfiles
    // folder. The relative target counts from config, not from the current directory of the
    // process.
    fs::create_symlink("../dotfiles/qov/settings.json", temp / "config" / "real.json");
    fs::create_symlink("real.json", temp / "config" / "settings.json");

    ASSERT_TRUE(write_file_atomic(temp / "config" / "settings.json", "v2").ok());
    EXPECT_TRUE(fs::is_symlink(temp / "config" / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(temp / "config" / "real.json"));
    EXPECT_EQ(test::read_file(temp / "dotfiles/qov/settings.json"), "v2");
    EXPECT_EQ(mode_of(temp / "dotfiles/qov/settings.json"), 0640u);
    // The temporary file has to be in the target's folder because a rename works only within one
    // file system, and a link may lead to another.
    EXPECT_EQ(entries_in(temp / "dotfiles" / "qov"), 1u) << "the temporary file went beside the target";
    // Just the two links remain, so nothing was written beside them.
    EXPECT_EQ(entries_in(temp / "config"), 2u);

    fs::create_symlink("missing.json", temp / "dangling");
    ASSERT_TRUE(write_file_atomic(temp / "dangling", "new").ok());
    EXPECT_TRUE(fs::is_symlink(temp / "dangling"));
    EXPECT_EQ(test::read_file(temp / "missing.json"), "new") << "a dangling link's target is created";

    // Two links that point at each other never reach a file, so following them must end in an
    // error and not go on forever.
    fs::create_symlink("loop-b", temp / "loop-a");
    fs::create_symlink("loop-a", temp / "loop-b");
    EXPECT_FALSE(write_file_atomic(temp / "loop-a", "x").ok());
}

// The program's own files: a link in their place is replaced, and the file it
// pointed at stays as it was.
TEST_F(FileIo, ReplacingALinkLeavesWhatItPointedAt) {
    temp.write("elsewhere.txt", "theirs");
    ::chmod((temp / "elsewhere.txt").c_str(), 0644);
    fs::create_symlink("elsewhere.txt", temp / "own.bin");
    // The mode comes from the access asked for, not from the 0644 of the file behind the link,
    // since that file is not the one being replaced.
    ASSERT_TRUE(write_file_atomic(temp / "own.bin", "ours",
                                  {.access = FileAccess::OwnerOnly, .link = LinkAtTarget::Replace})
                    .ok());
    EXPECT_FALSE(fs::is_symlink(temp / "own.bin"));
    EXPECT_EQ(test::read_file(temp / "own.bin"), "ours");
    EXPECT_EQ(mode_of(temp / "own.bin"), 0600u);
    EXPECT_EQ(test::read_file(temp / "elsewhere.txt"), "theirs");
    EXPECT_EQ(mode_of(temp / "elsewhere.txt"), 0644u);
}

// A folder an older version left open is narrowed to the owner; one that is
// already private is not written again (its inode's change time stays).
TEST_F(FileIo, KeepingAFolderPrivateWritesOnlyWhatIsOpen) {
    // The three folders stand for the three cases: too open, already private, and absent together
    // with its parent.
    const fs::path open = temp / "open", kept = temp / "kept", made = temp / "new" / "deeper";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0755);
    fs::create_directory(kept);
    ::chmod(kept.c_str(), 0700);
    // The change time moves on even a chmod to the same mode, so comparing it before and after
    // reveals a write that the mode alone would hide.
    struct stat before {};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    // Change times come from a coarse clock: wait until it has moved on, so
    // that a needless write would show.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each round rewrites a scratch file and reads its change time, until that differs from the
    // one recorded for the kept folder. The deadline keeps a clock that never moves from hanging
    // the test.
    struct stat tick {};
    do {
        temp.write("tick", "x");
        ASSERT_EQ(::stat((temp / "tick").c_str(), &tick), 0);
    } while (tick.st_ctim.tv_sec == before.st_ctim.tv_sec && tick.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
             std::chrono::steady_clock::now() < deadline);

    for (const fs::path& folder : {open, kept, made}) ASSERT_TRUE(keep_folder_private(folder).ok()) << folder;
    // The parent of the created folder is checked too, since making "deeper" also had to make
    // "new".
    for (const fs::path& folder : {open, kept, made, made.parent_path()}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
    struct stat after {};
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);

    // A regular file in the folder's place is an error; it is neither replaced nor accepted.
    temp.write("file", "x");
    EXPECT_FALSE(keep_folder_private(temp / "file").ok());
}

// Two processes save one file as fast as they can while this one reads it:
// every read is one writer's whole text, never an empty or torn file.
TEST_F(FileIo, ConcurrentSavesNeverTearTheFile) {
    const fs::path target = temp / "settings.json";
    // The texts differ in both letter and length, so an empty, shortened or mixed read equals
    // neither of them.
    const std::string texts[] = {std::string(3000, 'a'), std::string(70000, 'b')};
    ASSERT_TRUE(write_file_atomic(target, texts[0]).ok());
    // The end is fixed before the forks, so both writers and the reader stop at the same moment;
    // the steady clock reads alike in all three processes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // The save stands on the left of && so that it still runs after an earlier failure,
            // while one failure is enough to keep the flag false.
            bool all_ok = true;
            while (std::chrono::steady_clock::now() < until) all_ok = write_file_atomic(target, texts[w]).ok() && all_ok;
            ::_exit(all_ok ? 0 : 1);
        }
    }
    std::size_t reads = 0, torn = 0;
    std::set<std::size_t> sizes_seen;
    while (std::chrono::steady_clock::now() < until) {
        const Result<std::string> read = read_file_text(target);
        ++reads;
        // A failed read counts as torn as well: at no moment may the name be missing while a new
        // file takes its place.
        if (!read.ok() || (*read != texts[0] && *read != texts[1])) ++torn;
        else sizes_seen.insert(read->size());
    }
    // The writers must have ended before the folder is counted below, or a temporary file still in
    // use would look like a leftover.
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every save succeeded";
    }
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
    // Without this the test could pass with one writer never having had its text read, and so
    // prove nothing about the two competing.
    EXPECT_EQ(sizes_seen.size(), 2u) << "both writers were seen";
    EXPECT_EQ(entries_in(temp.path()), 1u) << "no temporary file left";
}

TEST_F(FileIo, BackupsNeverOverwriteEarlierOnes) {
    const fs::path file = temp.write("settings.json", "first");
    // The copy goes to the first free name: .bak, then .bak.1 once .bak is taken. The path is
    // returned so that the caller can say where the copy went.
    const Result<fs::path> first = keep_backup_copy(file);
    ASSERT_TRUE(first.ok()) << first.error().detail;
    EXPECT_EQ(*first, temp / "settings.json.bak");
    temp.write("settings.json", "second");
    const Result<fs::path> second = keep_backup_copy(file);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, temp / "settings.json.bak.1");
    EXPECT_EQ(test::read_file(temp / "settings.json.bak"), "first");
    EXPECT_EQ(test::read_file(temp / "settings.json.bak.1"), "second");
    EXPECT_EQ(test::read_file(file), "second") << "the file itself stays";
    // With nothing to copy the call fails and does not leave an empty backup.
    EXPECT_FALSE(keep_backup_copy(temp / "absent").ok());
}

} // namespace
} // namespace qov::platform
