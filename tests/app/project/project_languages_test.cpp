// tests/app/project/project_languages_test.cpp
#include "app/src/project/project_languages.hpp"

#include <gtest/gtest.h>

#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {
namespace fs = std::filesystem;
using test::git;

// Checks version parsing and the detection of languages, installed toolchains and git state in a
// project folder. The tests build marker files and version folders under a temporary directory
// that also serves as HOME, then compare the detected result with them or with the output of the
// real programs. A result can be passed back into the next detection, which reuses parts of it. In
// the parsing cases a number ends at its first non-digit, so "1rc2" gives 1, while a missing,
// non-numeric or overflowing part becomes 0 without disturbing the parts after it.
TEST(ParseVersion, Forms) {
    EXPECT_EQ(project::parse_version("v20.11.1"), (std::array<std::uint64_t, 3>{20, 11, 1}));
    EXPECT_EQ(project::parse_version("3.12.1rc2"), (std::array<std::uint64_t, 3>{3, 12, 1}));
    EXPECT_EQ(project::parse_version("1.x"), (std::array<std::uint64_t, 3>{1, 0, 0}));
    EXPECT_EQ(project::parse_version("99999999999999999999999.2"), (std::array<std::uint64_t, 3>{0, 2, 0}));
}

class Detection : public test::ReposTest {
protected:
    // The toolchain installers live under the real home; the fake one only
    // holds the version folders the test makes.
    void SetUp() override {
        test::ReposTest::SetUp();
        // With HOME replaced, rustup would look for its toolchains in the empty fake home and the
        // Rust probe would fail. A RUSTUP_HOME that is already set is kept.
        if (!std::getenv("RUSTUP_HOME") && fs::exists("/root/.rustup")) env.set("RUSTUP_HOME", "/root/.rustup");
        env.set("HOME", (temp / "home").string());
        fs::create_directories(temp / "home");
    }
    // Trims the trailing newline and spaces, so the output can be compared directly with a
    // detected value.
    static std::string probe_out(std::vector<std::string> argv) {
        std::string out = test::run_or_fail(std::move(argv)).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
};

TEST_F(Detection, NodeFromNvmFoldersAndTheRealProgram) {
    // "notes" is no version and must be left out. v9.0.0 tells numeric order from text order,
    // which would put it before v20.11.1.
    for (const char* v : {"v18.19.0", "v20.11.1", "v9.0.0", "notes"}) fs::create_directories(temp / "home/.nvm/versions/node" / v);
    temp.write("pkg/package.json", "{}");
    temp.write("Cargo.toml", "");  // a marker above the package does not count
    project::ProjectLanguages found = project::detect_project_languages(temp / "pkg", std::string("v21.0.0"), std::nullopt);
    ASSERT_TRUE(found.node);
    EXPECT_FALSE(found.rust);
    EXPECT_EQ(found.node->current, "v21.0.0");
    // The version handed in has no folder of its own, yet it joins the list, which runs from
    // newest to oldest.
    EXPECT_EQ(found.node->installed, (std::vector<std::string>{"v21.0.0", "v20.11.1", "v18.19.0", "v9.0.0"}));

    // Without a version handed in, the installed node program is asked, so this half needs node 12
    // or later on the machine.
    found = project::detect_project_languages(temp / "pkg", std::nullopt, std::nullopt);
    ASSERT_TRUE(found.node);
    EXPECT_EQ(found.node->current.front(), 'v');
    EXPECT_GE(project::parse_version(found.node->current)[0], 12u);
    // The current version must lead the list even if it is older than a folder, such as a v18
    // before v20.11.1.
    EXPECT_EQ(found.node->installed.front(), found.node->current);

    EXPECT_FALSE(found.git);
}

TEST_F(Detection, PythonRustAndGitTogether) {
    test::make_repo(temp / "proj");
    temp.write("proj/Cargo.toml", "[package]\n");
    temp.write("proj/pyproject.toml", "");
    temp.write("proj/dirty.txt", "x\n");
    // Created in the opposite order to the one expected below, so the list has to come back sorted
    // by name.
    for (const char* t : {"stable-x86_64", "nightly-x86_64"}) fs::create_directories(temp / "home/.rustup/toolchains" / t);
    const project::ProjectLanguages found = project::detect_project_languages(temp / "proj", std::nullopt, std::nullopt);
    ASSERT_TRUE(found.python);
    // The interpreter found is the one whose version is reported.
    EXPECT_EQ(probe_out({found.python->path, "--version"}), "Python " + found.python->version);
    ASSERT_TRUE(found.rust);
    EXPECT_GE(project::parse_version(found.rust->version)[0], 1u);
    // Only the bare number is kept from a line such as "rustc 1.70.0 (...)".
    EXPECT_EQ(found.rust->version.find(' '), std::string::npos);
    EXPECT_EQ(found.rust->toolchains, (std::vector<std::string>{"nightly-x86_64", "stable-x86_64"}));
    ASSERT_TRUE(found.git);
    EXPECT_EQ(found.git->branch, "main");
    EXPECT_EQ(found.git->branches, std::vector<std::string>{"main"});
    EXPECT_EQ(found.git->changes, 3u);  // Cargo.toml, pyproject.toml, dirty.txt

    // A repeated detection copies the toolchains but reads git again.
    project::ProjectLanguages previous = found;
    // No real interpreter reports this text, so seeing it again shows that the value was taken
    // from the previous result and not probed anew.
    previous.python->version = "copied";
    // Changes only the git state: with no branch checked out, the short commit hash stands in for
    // the branch name.
    git(temp / "proj", {"checkout", "-q", "--detach"});
    const project::ProjectLanguages again = detect_project_languages(temp / "proj", std::nullopt, previous);
    EXPECT_EQ(again.python->version, "copied");
    EXPECT_EQ(again.git->branch, probe_out({"git", "-C", (temp / "proj").string(), "rev-parse", "--short", "HEAD"}));
}

TEST_F(Detection, NoMarkersAndNoRepository) {
    fs::create_directories(temp / "empty");
    const project::ProjectLanguages found = project::detect_project_languages(temp / "empty", std::nullopt, std::nullopt);
    EXPECT_FALSE(found.node || found.python || found.rust || found.go || found.git);
    // A program that cannot be started gives an empty result, not an exception.
    EXPECT_FALSE(project::run_probe("no-such-program-here", "--version"));
}

} // namespace
} // namespace qov::review
