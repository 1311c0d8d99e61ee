// tests/app/repos/git_fixture.hpp
// Real git repositories made by the tests, in a configuration home of the
// test's own.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/core/directories.hpp"
#include "platform/src/process.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

// Failures are recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value; callers therefore carry on. A program that could not be run gives an empty result, while
// one that exits with an error still gives its output. Standard input is null, so a program that
// asks a question gets end of file instead of waiting.
inline platform::CapturedRun run_or_fail(std::vector<std::string> argv, const std::filesystem::path& cwd = {}) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = cwd.string();
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    EXPECT_TRUE(run) << (run ? "" : run.error().detail);
    if (!run) return {};
    EXPECT_EQ(run->exit_code, 0) << run->err;
    return *run;
}

// git with a fixed identity in `dir`.
inline std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
    // Options given with -c win over every configuration file, so the settings of whoever runs the
    // tests don't matter: no signing key is asked for, and the first branch is "main" whatever
    // default is set.
    std::vector<std::string> argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.invalid",
                                     "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_or_fail(std::move(argv)).out;
}

// A repository with one commit on "main".
inline std::filesystem::path make_repo(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q"});
    // The commit is needed even without files: until there is one, "main" does not exist as a
    // branch and a worktree has nothing to start from.
    git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
    return dir;
}

// Every program a repository's configuration can name: each records its
// role in `marker` when run (and passes its input through).
inline const std::vector<std::string>& hostile_config_roles() {
    static const std::vector<std::string> roles = {"fsmonitor", "textconv", "external-diff", "clean", "smudge",
                                                   "process",   "pager",    "ssh"};
    return roles;
}
inline const std::vector<std::string>& hostile_hooks() {
    static const std::vector<std::string> hooks = {
        "pre-commit", "prepare-commit-msg", "commit-msg",       "post-commit",   "post-index-change",
        "post-checkout", "reference-transaction", "pre-auto-gc", "post-rewrite", "fsmonitor-watchman",
        "pre-push",   "post-merge"};
    return hooks;
}

// A repository someone else prepared: one commit of a.txt under a driver
// with textconv and filters, the file changed since, an untracked file, and
// every program of hostile_config_roles and hostile_hooks a marker script.
inline std::filesystem::path make_hostile_repo(const std::filesystem::path& dir, const std::filesystem::path& marker) {
    namespace fs = std::filesystem;
    make_repo(dir);
    // The scripts lie beside the repository, not in it, or `add -A` would commit them. Two such
    // repositories under one parent share this folder, and the scripts then write to the marker of
    // the one made last.
    const fs::path scripts = dir.parent_path() / "hostile-scripts";
    fs::create_directories(scripts);
    const auto script = [&](const std::string& role) {
        const fs::path file = scripts / (role + ".sh");
        // `>>` adds a line per run, so the marker also shows how often a program ran. The path
        // stands in single quotes in the script and so must not contain one itself.
        std::ofstream(file) << "#!/bin/sh\necho " << role << " >> '" << marker.string() << "'\ncat\n";
        fs::permissions(file, fs::perms::owner_all);
        return file.string();
    };
    git(dir, {"config", "core.fsmonitor", script("fsmonitor")});
    git(dir, {"config", "diff.evil.textconv", script("textconv")});
    git(dir, {"config", "diff.external", script("external-diff")});
    git(dir, {"config", "filter.evil.clean", script("clean")});
    git(dir, {"config", "filter.evil.smudge", script("smudge")});
    git(dir, {"config", "filter.evil.process", script("process")});
    git(dir, {"config", "core.pager", script("pager")});
    git(dir, {"config", "core.sshCommand", script("ssh")});
    // The "evil" diff and filter drivers configured above apply to a file only through these
    // attributes; without this line git would not use them for a.txt.
    std::ofstream(dir / ".gitattributes") << "*.txt diff=evil filter=evil\n";
    std::ofstream(dir / "a.txt") << "one\ntwo\n";
    // The repository's own settings are already in force, so they are overridden for this command;
    // otherwise adding a.txt would run the filter scripts during the setup.
    git(dir, {"-c", "filter.evil.process=", "-c", "filter.evil.clean=", "-c", "core.fsmonitor=false", "add", "-A"});
    git(dir, {"-c", "core.fsmonitor=false", "commit", "-q", "--no-verify", "-m", "hostile"});
    // Kept in the repository's configuration because git run by the code under test does not get
    // the identity that git() passes along.
    git(dir, {"config", "user.name", "t"});
    git(dir, {"config", "user.email", "t@example.invalid"});
    // The hooks come after the commits on purpose: --no-verify skips pre-commit and commit-msg,
    // but hooks such as post-commit would still run.
    for (const std::string& hook : hostile_hooks()) {
        fs::copy_file(script(hook), dir / ".git" / "hooks" / hook, fs::copy_options::overwrite_existing);
        fs::permissions(dir / ".git" / "hooks" / hook, fs::perms::owner_all);
    }
    // The new content is also shorter, 6 bytes against 8, so git sees the change even when both
    // writes fall within the same timestamp.
    std::ofstream(dir / "a.txt") << "one\n2\n";
    std::ofstream(dir / "new.txt") << "fresh\n";
    // Whatever the setup itself set off is forgotten here, so a line found later comes from the
    // code under test. Removing a file that does not exist is no error.
    fs::remove(marker);
    return dir;
}

// A marker that does not exist gives an empty list, which is the result when no script has run.
inline std::vector<std::string> marker_lines(const std::filesystem::path& marker) {
    std::vector<std::string> lines;
    std::ifstream in(marker);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ReposTest : public TempDirTest {
protected:
    // The check stops a test before its body if the configuration folder is not the one under
    // `temp`, so no test writes to the real repos.json of whoever runs it.
    void SetUp() override {
        env.set("APPDATA", (temp / "appdata").string());
        config = core::config_dir();
        ASSERT_EQ(config, temp / "appdata" / "qov" / "config");
    }
    ScopedEnv env;
    std::filesystem::path config;
};

} // namespace qov::test
