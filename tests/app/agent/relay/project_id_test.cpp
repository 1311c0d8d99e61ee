// tests/app/agent/relay/project_id_test.cpp
#include "app/src/agent/relay/relay.hpp"

#include <regex>

#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

// Checks that a project id is the first twelve hex digits of a SHA-256 over a key: the normalised
// origin remote, else the repository's top folder, else the folder's own path. The expected value
// comes from the sha256sum tool, and printf %s adds no newline that would change the hash.
std::string sha256_prefix(const std::string& key) {
    return test::command_output("printf %s '" + key + "' | sha256sum").substr(0, 12);
}

void make_repo(const std::filesystem::path& folder, const std::string& remote) {
    std::filesystem::create_directories(folder);
    std::string command = "git init -q '" + folder.string() + "'";
    if (!remote.empty()) command += " && git -C '" + folder.string() + "' remote add origin '" + remote + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

using ProjectId = test::TempDirTest;

TEST_F(ProjectId, FromRemoteTopLevelOrPath) {
    // The ssh and https forms both reduce to github.com/team/app, with even a doubled .git
    // removed. The other host keeps its scheme, user and port.
    make_repo(temp / "ssh", "git@github.com:Team/App.git.git");
    make_repo(temp / "https", "HTTPS://GITHUB.COM/Team/App.git");
    make_repo(temp / "other", "ssh://git@git.example:22/Team/App.git");
    make_repo(temp / "bare", "");
    std::filesystem::create_directories(temp / "bare" / "sub");
    std::filesystem::create_directories(temp / "plain-a");
    std::filesystem::create_directories(temp / "plain-b");
    const std::string top = std::filesystem::canonical(temp / "bare").string();

    EXPECT_EQ(resolve_project_id(temp / "ssh"), sha256_prefix("github.com/team/app"));
    EXPECT_EQ(resolve_project_id(temp / "https"), resolve_project_id(temp / "ssh"));
    EXPECT_EQ(resolve_project_id(temp / "other"), sha256_prefix("ssh://git@git.example:22/team/app"));
    // A subfolder shares the id of its repository's top folder.
    EXPECT_EQ(resolve_project_id(temp / "bare" / "sub"), sha256_prefix(top));
    EXPECT_EQ(resolve_project_id(temp / "plain-a"), sha256_prefix((temp / "plain-a").string()));
    EXPECT_NE(resolve_project_id(temp / "plain-a"), resolve_project_id(temp / "plain-b"));
    EXPECT_TRUE(std::regex_match(resolve_project_id(temp / "missing"), std::regex("[0-9a-f]{12}")));
}

} // namespace
} // namespace qov::agent::relay
