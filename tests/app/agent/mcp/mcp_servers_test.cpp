/*
 * Checks how server entries are read from mcp.json text and how a folder's list is kept after its
 * first load. The parsing test works on strings alone, while the loading test writes into a
 * temporary folder and depends on the order of its writes and reads.
 */
#include "app/src/agent/mcp/mcp_servers.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::agent::mcp {
namespace {

TEST(McpConfig, EntriesTrimmedSortedAndFiltered) {
    const auto servers = read_mcp_config(R"({"servers": {
        "b": {"command": " node ", "args": ["-y", 3, "srv"], "env": {"B": 2, "A": "1"}},
        " a ": {"command": "x"},
        "blank": {"command": "  "},
        "  ": {"command": "y"},
        "nocmd": {"args": []},
        "notobj": 5}, "other": 1})");
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "a");
    EXPECT_EQ(servers[1].name, "b");
    EXPECT_EQ(servers[1].command, "node");
    EXPECT_EQ(servers[1].args, (std::vector<std::string>{"-y", "srv"}));
    EXPECT_EQ(servers[1].env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
    // Empty text, cut-off JSON, a wrong type at the top or under servers, and a byte that is not
    // UTF-8 must each give an empty list and not an exception.
    for (const char* bad : {"", "{", "[]", R"({"servers": []})", "{\"servers\": {\"a\": {\"command\": \"\xff\"}}}"})
        EXPECT_TRUE(read_mcp_config(bad).empty()) << bad;
}

TEST(McpConfig, LoadedOnceFromTheConfigFolder) {
    qov::test::TempDir temp;
    temp.write("mcp.json", R"({"servers": {"one": {"command": "srv"}}})");
    ASSERT_EQ(mcp_servers(temp.path()).size(), 1u);
    temp.write("mcp.json", R"({"servers": {}})");  // an edit counts at the next start only
    EXPECT_EQ(mcp_servers(temp.path()).size(), 1u);
    EXPECT_TRUE(mcp_servers(temp / "elsewhere").empty()) << "each folder its own list";
    EXPECT_TRUE(load_mcp_config_file(temp / "missing.json").empty());
}

} // namespace
} // namespace qov::agent::mcp
