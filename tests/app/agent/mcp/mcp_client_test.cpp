// tests/app/agent/mcp/mcp_client_test.cpp
// The MCP client against a scripted python3 server.
#include <nlohmann/json.hpp>

#include "app/src/agent/mcp/mcp_client.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/process_tree.hpp"
#include "platform/src/version.hpp"
#include "tests/app/agent/mcp/mcp_fixture.hpp"

namespace qov::agent::mcp {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Built from __FILE__, so the script is looked up beside this source file and not in the working
// directory.
const fs::path kFakeServer = fs::path(__FILE__).parent_path() / "fixtures/fake_mcp_server.py";

// Only the name matters to the lookup tests; nothing here starts the command.
McpServer named(std::string name) { return McpServer{std::move(name), "true", {}, {}}; }

TEST(FindMcpServer, CaseAndBlanks) {
    const std::vector<McpServer> servers{named("notes"), named("Über"), named("notes")};
    // Comparing addresses shows that the lookup returns a pointer into the caller's vector, and
    // that the first of two servers with the same name wins.
    EXPECT_EQ(find_mcp_server(servers, "notes"), &servers[0]);
    EXPECT_EQ(find_mcp_server(servers, "  Notes "), &servers[0]);
    // U+3000 is the ideographic space, so trimming has to go beyond ASCII blanks just as case
    // folding does.
    EXPECT_EQ(find_mcp_server(servers, "\u3000NOTES\t"), &servers[0]);
    EXPECT_EQ(find_mcp_server(servers, "ÜBER"), &servers[1]);  // beyond ASCII
    EXPECT_EQ(find_mcp_server(servers, "über"), &servers[1]);
    // Blanks are dropped at the ends only; one inside the name still counts.
    EXPECT_EQ(find_mcp_server(servers, "not es"), nullptr);
    EXPECT_EQ(find_mcp_server(servers, ""), nullptr);
    // The message quotes the name untrimmed as the caller typed it, and lists the configured names
    // in order with duplicates kept.
    EXPECT_EQ(no_mcp_server_text(servers, " Docs "), "<no MCP server named \" Docs \". Configured: notes, Über, notes.>");
    EXPECT_EQ(no_mcp_server_text({}, "x"), "<no MCP server named \"x\". No MCP servers are configured.>");
}

TEST(ClipMcpText, CountsCharacters) {
    // Exactly 24000 characters pass unchanged. One more cuts the text to 24000 and adds the marker
    // on top, so a clipped text is longer than the limit.
    EXPECT_EQ(clip_mcp_text(std::string(24000, 'a')), std::string(24000, 'a'));
    EXPECT_EQ(clip_mcp_text(std::string(24001, 'a')), std::string(24000, 'a') + "\n…[truncated]");
    // "é" takes two bytes in UTF-8, so this is 24001 characters in 48002 bytes. The first 48000
    // bytes, or 24000 characters, must stay; a limit counted in bytes would cut at half of that.
    std::string wide;
    for (int i = 0; i < 24001; ++i) wide += "é";
    EXPECT_EQ(clip_mcp_text(wide), wide.substr(0, 48000) + "\n…[truncated]");
    EXPECT_EQ(clip_mcp_text(""), "");
}

// Each exec_ call made with one of these setups runs the script afresh for a single exchange, so a
// test may reuse its setup and change fields between calls.
class FakeServer : public test::McpTest {
protected:
    // One server "fake" that runs the script in `mode`.
    McpSetup fake(const std::string& mode, const std::string& arg = "") {
        // The script gets its mode first and then the optional argument; an empty argument is left
        // out and not passed as an empty string.
        Json args = Json::array({kFakeServer.string(), mode});
        if (!arg.empty()) args.push_back(arg);
        McpSetup setup = setup_for({{"fake", {{"command", "python3"}, {"args", args}}}});
        setup.reply_wait = 10s;
        return setup;
    }
    // The result travels to the script as JSON text on its command line and comes back as the
    // reply's result. Only the text is returned, so tests that need is_error make the call
    // themselves.
    std::string call_with_result(const Json& result) {
        return exec_call_mcp_tool("fake", "t", Json::object(), fake("result", result.dump())).text;
    }
    // Runs after each test, so every exchange, failed or not, must have cleaned up its processes
    // by then. Comparing with an empty vector prints the leftover pids on failure.
    void TearDown() override { EXPECT_EQ(processes_left(), std::vector<int>{}) << "a server process is left"; }
};

TEST_F(FakeServer, WireLinesPathAndEnvironment) {
    const fs::path record = temp / "record.json";
    McpSetup setup = fake("record", record.string());
    setup.servers[0].env.emplace_back("QOV_FAKE_EXTRA", "from mcp.json");
    // The command is the bare name python3, so a lookup through this PATH would not find it.
    setup.servers[0].env.emplace_back("PATH", "/nowhere");
    setup.path = "/usr/local/bin:/usr/bin:/bin";
    // The server name is matched loosely, while the tool name is only checked for being blank and
    // is sent with its spaces.
    EXPECT_EQ(exec_call_mcp_tool(" FAKE ", " echo ", Json(), setup).text, "{}");
    const Json seen = Json::parse(qov::test::read_file(record));
    // nlohmann::json keeps object keys sorted, which makes it possible to compare whole lines byte
    // for byte. Each message is one line ending in a newline.
    EXPECT_EQ(seen["lines"][0],
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{\"capabilities\":{},\"clientInfo\":"
              "{\"name\":\"qov\",\"version\":\"" +
                  std::string(platform::program_version()) + "\"},\"protocolVersion\":\"2024-11-05\"}}\n");
    // A notification carries no id, so the request after it takes id 2.
    EXPECT_EQ(seen["lines"][1], "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    // Null arguments go out as an empty object; the tool name as given.
    EXPECT_EQ(seen["lines"][2],
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"arguments\":{},\"name\":\" echo \"}}\n");
    EXPECT_EQ(seen["path"], "/usr/local/bin:/usr/bin:/bin");  // the login shell's PATH wins over mcp.json's
    EXPECT_EQ(seen["extra"], "from mcp.json");

    // A blank URI counts as none and lists the resources. The request is again the third line with
    // id 2, because each call starts over with its own handshake.
    exec_mcp_resources("fake", " ", setup);
    EXPECT_EQ(Json::parse(qov::test::read_file(record))["lines"][2],
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"resources/list\",\"params\":{}}\n");
    exec_mcp_resources("fake", "mem://b a", setup);
    EXPECT_EQ(Json::parse(qov::test::read_file(record))["lines"][2],
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"resources/read\",\"params\":{\"uri\":\"mem://b a\"}}\n");
    exec_call_mcp_tool("fake", "t", Json{{"z", 1}, {"a", "ü"}}, setup);
    EXPECT_EQ(Json::parse(qov::test::read_file(record))["lines"][2],
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"arguments\":{\"a\":\"ü\",\"z\":1},"
              "\"name\":\"t\"}}\n");
}

TEST_F(FakeServer, ToolCallContent) {
    struct Case {
        const char* name;
        const char* result;
        const char* text;
    };
    // Text items are joined with newlines, an image leaves a placeholder, and malformed items are
    // dropped. When that yields no text at all, as with an empty list or a single empty text, the
    // whole result is printed as indented JSON instead.
    const Case kCases[] = {
        {"texts", R"({"content": [{"type": "text", "text": "one"}, {"type": "text", "text": "two"}]})", "one\ntwo"},
        {"image only", R"({"content": [{"type": "image", "data": "AAAA", "mimeType": "image/png"}]})",
         "<image content omitted>"},
        {"image then text", R"({"content": [{"type": "image"}, {"type": "text", "text": "caption"}]})",
         "<image content omitted>\ncaption"},
        {"odd items skipped", R"({"content": [{"type": 3}, 7, {"type": "text"}, {"type": "text", "text": "kept"}]})",
         "kept"},
        {"empty content", R"({"content": [], "isError": false})", "{\n  \"content\": [],\n  \"isError\": false\n}"},
        {"empty texts", R"({"content": [{"type": "text", "text": ""}]})",
         "{\n  \"content\": [\n    {\n      \"text\": \"\",\n      \"type\": \"text\"\n    }\n  ]\n}"},
        {"no content", R"({"z": 1, "a": [true]})", "{\n  \"a\": [\n    true\n  ],\n  \"z\": 1\n}"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call_with_result(Json::parse(c.result)), c.text);
    }
}

// A tool's own error result fails the call, its text kept for the model.
TEST_F(FakeServer, AnErrorResultFailsTheCall) {
    // The extra pair of braces makes "content" an array holding one object.
    const Json failing = {{"content", {{{"type", "text"}, {"text", "no such file"}}}}, {"isError", true}};
    const McpAnswer failed = exec_call_mcp_tool("fake", "t", Json::object(), fake("result", failing.dump()));
    EXPECT_EQ(failed.text, "no such file");
    EXPECT_TRUE(failed.is_error);
    const Json fine = {{"content", {{{"type", "text"}, {"text", "ok"}}}}, {"isError", false}};
    EXPECT_FALSE(exec_call_mcp_tool("fake", "t", Json::object(), fake("result", fine.dump())).is_error);
    // Failures outside the tool count as errors too: a server that exits without a reply, and an
    // error reply from the protocol.
    EXPECT_TRUE(exec_call_mcp_tool("fake", "t", Json::object(), fake("exit")).is_error);
    EXPECT_TRUE(exec_mcp_list_tools("fake", fake("error", R"({"code": 1})")).is_error);
}

TEST_F(FakeServer, ToolListsAndResources) {
    EXPECT_EQ(exec_mcp_list_tools(" Fake ", fake("result", R"({"tools": [{"name": "b", "description": "B"}]})")).text,
              "Tools on ' Fake ' — call one with call_mcp_tool(server=\" Fake \", tool=…, arguments={…}):\n\n"
              "[\n  {\n    \"description\": \"B\",\n    \"name\": \"b\"\n  }\n]");
    // A "tools" value that is not an array gets its own message, distinct from an empty list.
    EXPECT_EQ(exec_mcp_list_tools("fake", fake("result", R"({"tools": {}})")).text, "<mcp: 'fake' returned no tool list>");
    EXPECT_EQ(exec_mcp_list_tools("FAKE", fake("result", R"({"tools": []})")).text, "<mcp: 'FAKE' exposes no tools>");
    EXPECT_EQ(exec_mcp_resources("fake", std::nullopt, fake("result", R"({"resources": [{"uri": "a://1"}]})")).text,
              "[\n  {\n    \"uri\": \"a://1\"\n  }\n]");
    EXPECT_EQ(exec_mcp_resources("fake", "", fake("result", R"({"resources": []})")).text, "<mcp: 'fake' exposes no resources>");
    // A result without "resources" reads the same as an empty list.
    EXPECT_EQ(exec_mcp_resources("fake", std::nullopt, fake("result", "{}")).text, "<mcp: 'fake' exposes no resources>");
    EXPECT_EQ(exec_mcp_resources("fake", "a://1",
                                 fake("result", R"({"contents": [{"text": "x"}, {"blob": "AA"}, {"text": "y"}]})")).text,
              "x\ny");
    // With blobs only, the text stays empty; unlike a tool call, a read does not fall back to
    // printing the JSON. It does so when "contents" is not an array, as in the next check.
    EXPECT_EQ(exec_mcp_resources("fake", "a://1", fake("result", R"({"contents": [{"blob": "AA"}]})")).text, "");
    EXPECT_EQ(exec_mcp_resources("fake", "a://1", fake("result", R"({"contents": 5})")).text, "{\n  \"contents\": 5\n}");
}

TEST_F(FakeServer, UnknownServerAndEmptyToolStartNothing) {
    // In this mode the script writes the named file, so its absence at the end shows that no
    // server ran.
    const McpSetup setup = fake("record", (temp / "never.json").string());
    EXPECT_EQ(exec_mcp_list_tools("other", setup).text, "<no MCP server named \"other\". Configured: fake.>");
    // Both the server and the tool are bad here; the server is checked first.
    EXPECT_EQ(exec_call_mcp_tool("other", "", Json(), setup).text, "<no MCP server named \"other\". Configured: fake.>");
    EXPECT_EQ(exec_call_mcp_tool("fake", "  ", Json(), setup).text,
              "<mcp: tool name must not be empty — use mcp_list_tools first>");
    EXPECT_FALSE(fs::exists(temp / "never.json"));
}

TEST_F(FakeServer, ErrorReplies) {
    EXPECT_EQ(exec_mcp_list_tools("fake", fake("error", R"({"code": -32601, "message": "Method not found"})")).text,
              "<mcp: Method not found>");
    // An error without a message, or one that is not an object, gets the generic text.
    EXPECT_EQ(exec_mcp_list_tools("fake", fake("error", R"({"code": 1})")).text, "<mcp: server returned an error>");
    EXPECT_EQ(exec_mcp_list_tools("fake", fake("error", R"("text")")).text, "<mcp: server returned an error>");
    // "error": null next to a result is a success.
    EXPECT_TRUE(exec_mcp_list_tools("fake", fake("error", "null")).text.starts_with("Tools on 'fake'"));
}

// A reply nested past any use is refused before it is built, never copied.
TEST_F(FakeServer, DeeplyNestedRepliesAreRefused) {
    EXPECT_EQ(exec_call_mcp_tool("fake", "t", Json::object(), fake("deep", "100000")).text,
              "<mcp: the server's reply nests deeper than 256 levels>");
    // 200 levels are under the limit, so only the refusal is ruled out here.
    EXPECT_NE(exec_call_mcp_tool("fake", "t", Json::object(), fake("deep", "200")).text,
              "<mcp: the server's reply nests deeper than 256 levels>");
}

TEST_F(FakeServer, OtherLinesBeforeTheReplyAreSkipped) {
    // Log text, a notification, id 1, id "2", id 2.0, a non-UTF-8 line and a
    // server request come first.
    const std::string text = exec_mcp_list_tools("fake", fake("noisy")).text;
    EXPECT_NE(text.find("\"name\": \"real\""), std::string::npos) << text;
}

TEST_F(FakeServer, ServerEndsOrNeverAnswers) {
    EXPECT_EQ(exec_mcp_list_tools("fake", fake("exit")).text, "<mcp: server exited without answering>");
    // More than a pipe holds, so the write is still going when the input closes.
    EXPECT_EQ(exec_call_mcp_tool("fake", "t", Json{{"big", std::string(1 << 20, 'x')}}, fake("closed")).text,
              "<mcp: 'fake' closed its input: Broken pipe>");
    McpSetup silent = fake("silent");
    // Shorter than the fixture's 10s to keep the test quick. The lower bound below shows that the
    // full wait was used, the upper one leaves room for starting python3.
    silent.reply_wait = 1500ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_mcp_list_tools("fake", silent).text, "<mcp: 'fake' timed out>");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 10s);
}

// Stop during a call ends it and its server at once, not at the reply limit
// (TearDown: no server process is left).
TEST_F(FakeServer, StopEndsTheCallAndItsServer) {
    McpSetup silent = fake("silent");
    // Far above the 60s bound below, so an early return can only come from the stop flag.
    silent.reply_wait = 120s;
    // Shared between the setup and the thread, so the flag lives as long as either needs it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    silent.stop = stop;
    std::thread stopper([stop] {
        // Gives the call time to get under way before the stop arrives.
        std::this_thread::sleep_for(300ms);
        stop->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_call_mcp_tool("fake", "t", Json::object(), silent).text, "<stopped>");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "it waited for the reply limit";
    // Destroying a joinable thread ends the program, so the checks above are EXPECTs, which let
    // the test reach this join.
    stopper.join();
}

// What the server left running holds its output open; the server's own end
// ends the wait all the same, and what it left is stopped (TearDown).
TEST_F(FakeServer, ServerEndingWhileItsLeftoverHoldsTheOutputEndsTheWait) {
    // On Linux a subreaper becomes the parent of its descendants' orphans, so what the server
    // leaves behind stays below this process and can be found.
    platform::become_child_subreaper();
    McpSetup setup = fake("orphan");
    // Twice the 30s bound below, so running into the reply limit would fail the test.
    setup.reply_wait = 60s;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_mcp_list_tools("fake", setup).text, "<mcp: server exited without answering>");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(FakeServer, ArgumentsTheServerNeverReadsTimeOut) {
    // More than a pipe holds: the write must give up at the limit too.
    McpSetup silent = fake("silent");
    // One limit covers writing and reading: 1 MiB fills the pipe, the script never drains it, and
    // the write ends as a timeout, not as a broken pipe.
    silent.reply_wait = 1500ms;
    EXPECT_EQ(exec_call_mcp_tool("fake", "t", Json{{"big", std::string(1 << 20, 'x')}}, silent).text, "<mcp: 'fake' timed out>");
}

TEST_F(FakeServer, ReplyLineOverTheLimit) {
    // The script is asked for 2097152, twice the first limit of 1048576 and half the second of
    // 4194304.
    McpSetup setup = fake("huge", std::to_string(2 << 20));
    setup.max_reply_line = 1 << 20;
    EXPECT_EQ(exec_mcp_list_tools("fake", setup).text, "<mcp: read failed: reply too large>");
    // Now the line is accepted, and the separate 24000-character clip shortens the text.
    setup.max_reply_line = 4 << 20;
    EXPECT_TRUE(exec_mcp_list_tools("fake", setup).text.ends_with("\n…[truncated]"));
}

TEST_F(FakeServer, CannotStart) {
    McpSetup setup = setup_for({{"gone", {{"command", (temp / "no-such-server").string()}}}});
    const std::string text = exec_mcp_list_tools("gone", setup).text;
    // Only the prefix is compared, as the reason after it depends on the system.
    EXPECT_TRUE(text.starts_with("<mcp: could not start server 'gone': ")) << text;
}

TEST_F(FakeServer, WholeTreeStoppedAfterTheExchange) {
    // The file proves that a child did exist, without which finding no process in TearDown would
    // show nothing.
    const fs::path pid_file = temp / "child.pid";
    McpSetup setup = fake("child", pid_file.string());
    setup.reply_wait = 30s;  // the answer comes once the child's pid is written
    const std::string text = exec_mcp_list_tools("fake", setup).text;
    EXPECT_NE(text.find("\"name\": \"spawned\""), std::string::npos) << text;
    // TearDown finds no process of the test: the server's child left its
    // group, and is stopped all the same.
    ASSERT_TRUE(fs::exists(pid_file));
}

} // namespace
} // namespace qov::agent::mcp
