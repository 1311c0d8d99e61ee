// tests/app/agent/mcp/mcp_npm_test.cpp
// The MCP client against npm's reference servers, installed into the build
// folder by scripts/mcp_test_servers on first use.
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/agent/mcp/mcp_client.hpp"
#include "tests/app/agent/mcp/mcp_fixture.hpp"

namespace qov::agent::mcp {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kInstallScript = fs::path(__FILE__).parent_path() / "../../../../scripts/mcp_test_servers";
const fs::path kNpmDir = QOV_TEST_NPM_DIR;
// The servers see this PATH, not the test's: npx and node must be found on it.
constexpr const char* kServerPath = "/usr/local/bin:/usr/bin:/bin:/qov-test/marker";

class NpmServers : public test::McpTest {
protected:
    static void SetUpTestSuite() {
        const std::string command = "'" + kInstallScript.string() + "' '" + kNpmDir.string() + "'";
        is_installed = std::system(command.c_str()) == 0;
    }
    void SetUp() override {
        test::McpTest::SetUp();
        ASSERT_TRUE(is_installed) << "scripts/mcp_test_servers could not install the npm MCP servers";
        fs::create_directories(temp / "files");
        temp.write("files/a.txt", "hello from a file\n");
        // Started through npx as users list it, so that the node process it
        // starts must be stopped with it.
        setup = setup_for({
            {"everything",
             {{"command", "npx"},
              {"args", {"--offline", "--no-install", "--prefix", kNpmDir.string(), "mcp-server-everything"}}}},
            {"files",
             {{"command", "node"},
              {"args", {(kNpmDir / "node_modules/@modelcontextprotocol/server-filesystem/dist/index.js").string(),
                        (temp / "files").string()}}}},
        });
        setup.path = kServerPath;
    }
    void TearDown() override { EXPECT_EQ(processes_left(), std::vector<int>{}) << "a node process is left"; }

    static inline bool is_installed = false;
    McpSetup setup;
};

TEST_F(NpmServers, EverythingListsItsTools) {
    const std::string text = exec_mcp_list_tools("everything", setup).text;
    EXPECT_TRUE(text.starts_with("Tools on 'everything' — call one with call_mcp_tool(server=\"everything\", tool=…, "
                                 "arguments={…}):\n\n["))
        << text.substr(0, 200);
    EXPECT_NE(text.find("\"name\": \"echo\""), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"get-tiny-image\""), std::string::npos);
}

TEST_F(NpmServers, EverythingCallsTools) {
    EXPECT_EQ(exec_call_mcp_tool("everything", "echo", Json{{"message", "hi there"}}, setup).text, "Echo: hi there");
    // A server name in other case and with blanks, as a model may write it.
    const std::string image = exec_call_mcp_tool("  EveryThing ", "get-tiny-image", Json(), setup).text;
    EXPECT_NE(image.find("<image content omitted>"), std::string::npos) << image;
    EXPECT_EQ(image.find("iVBOR"), std::string::npos) << "the image's data reached the text";
    // Without arguments: sent as {}, which the server takes; it runs with the
    // login shell's PATH.
    const std::string env = exec_call_mcp_tool("everything", "get-env", Json(), setup).text;
    EXPECT_NE(env.find("/qov-test/marker"), std::string::npos) << env.substr(0, 300);
    // This server answers a bad call with an error result whose text the
    // model reads.
    const std::string missing = exec_call_mcp_tool("everything", "echo", Json(), setup).text;
    EXPECT_NE(missing.find("Invalid arguments for tool echo"), std::string::npos) << missing;
    const std::string unknown = exec_call_mcp_tool("everything", "no-such-tool", Json::object(), setup).text;
    EXPECT_NE(unknown.find("Tool no-such-tool not found"), std::string::npos) << unknown;
}

TEST_F(NpmServers, EverythingResources) {
    const std::string list = exec_mcp_resources("everything", std::nullopt, setup).text;
    ASSERT_TRUE(list.starts_with("[\n  {\n")) << list.substr(0, 200);
    const Json resources = Json::parse(list, nullptr, false);
    ASSERT_TRUE(resources.is_array() && !resources.empty() && resources[0].contains("uri")) << list.substr(0, 200);
    const std::string uri = resources[0]["uri"];
    const std::string text = exec_mcp_resources("everything", uri, setup).text;
    EXPECT_FALSE(text.empty()) << uri;
    EXPECT_FALSE(text.starts_with("<mcp")) << text;
}

TEST_F(NpmServers, FilesystemServerReadsAndLists) {
    const fs::path file = temp / "files/a.txt";
    EXPECT_EQ(exec_call_mcp_tool("files", "read_text_file", Json{{"path", file.string()}}, setup).text, "hello from a file\n");
    const std::string listing =
        exec_call_mcp_tool("files", "list_directory", Json{{"path", (temp / "files").string()}}, setup).text;
    EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
    // Outside its allowed folder the server refuses; the refusal is its text.
    const std::string outside = exec_call_mcp_tool("files", "read_text_file", Json{{"path", "/etc/hostname"}}, setup).text;
    EXPECT_NE(outside.find("denied"), std::string::npos) << outside;
}

} // namespace
} // namespace qov::agent::mcp
