// tests/app/lsp/lsp_client_test.cpp
// The client against a scripted server in python: framing, the hold until
// "initialize" is answered, server requests, bad frames and crashes.
#include <nlohmann/json.hpp>

#include "app/src/lsp/lsp_client.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::lsp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Three steps up from this source file lead to the tests folder. The path comes from __FILE__, so
// the source tree must still be in place when the test runs.
const fs::path kServer = fs::path(__FILE__).parent_path().parent_path().parent_path() / "support/lsp_script_server.py";

// Messages from the server take effect only inside poll_lsp, so `done` is asked after each poll,
// on the test's own thread. False means the limit ran out.
bool poll_until(LspClient& client, const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        poll_lsp(client);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Reads the whole log anew at each call, one JSON value per line. A log that does not exist yet
// gives an empty list, so callers can poll before the server has written anything.
std::vector<json> log_lines(const fs::path& path) {
    std::vector<json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// Gives each test its own log and project folder. The folder's name has a blank, a letter outside
// ASCII and a "#", which all need escaping in a file URI, so a slip in either direction of the
// conversion shows.
class ScriptedServer : public ::qov::test::TempDirTest {
protected:
    // `mode` picks the server's script and `extra` is a size or count for the scripts that need
    // one. The server gets the log's path as an argument and writes down there what it receives.
    LspClient start(const std::string& mode, const std::string& extra = "") {
        std::vector<std::string> command{"python3", kServer.string(), mode, log.string()};
        if (!extra.empty()) command.push_back(extra);
        std::optional<LspClient> client = start_language_server({"script", command, temp.path() / "proj é #1"});
        EXPECT_TRUE(client);
        return std::move(*client);
    }
    void SetUp() override {
        // Without this, writing to a server that has already gone would end the whole test process
        // by SIGPIPE and not just fail the write.
        platform::ignore_broken_pipe_signal();  // as the program's entry does
        fs::create_directories(temp.path() / "proj é #1");
    }
    fs::path log = temp.path() / "server.log";
};

TEST_F(ScriptedServer, HoldsMessagesUntilInitializeIsAnsweredAndAnswersServerRequests) {
    LspClient client = start("script");
    // Queued at once, while the server is still thinking about "initialize".
    const std::string file = (temp.path() / "proj é #1" / "a b.cpp").string();
    // The text is passed along, so the file need not exist on disk.
    lsp_did_open(client, file, "cpp", 0, std::string("int widget();\n"));
    const std::int64_t hover = lsp_hover(client, file, 0, 4);
    // Request 1 is "initialize"; opening a file is a notification and uses up no number. The
    // number is given out at once although the message itself is still held back.
    EXPECT_EQ(hover, 2);
    EXPECT_EQ(lsp_state(client), ServerState::Starting);

    ASSERT_TRUE(poll_until(client, [&] { return lsp_state(client) == ServerState::Ready; }));
    std::optional<json> answer;
    // Taking an answer removes it, so the lambda has to store it at the moment it arrives.
    ASSERT_TRUE(poll_until(client, [&] { return (answer = take_lsp_response(client, hover)).has_value(); }));
    EXPECT_EQ(lsp_hover_text(*answer), "int widget()\nMakes a widget.") << "read through odd but valid headers";
    EXPECT_FALSE(take_lsp_response(client, hover)) << "taken once";

    // Diagnostics arrive under the path the URI decodes to.
    std::vector<LspDiagnostic> diagnostics;
    // Looked up by plain path although the server names the file by URI: the blank, the "é" and
    // the "#" must decode to exactly this string.
    ASSERT_TRUE(poll_until(client, [&] { return !(diagnostics = lsp_diagnostics_for(client, file).list).empty(); }));
    ASSERT_EQ(diagnostics.size(), 3u);
    EXPECT_EQ(diagnostics[0].message, "bad thing");
    EXPECT_EQ(diagnostics[0].line, 3u);
    EXPECT_EQ(diagnostics[2].severity, 1u);

    // The log is written by another process and may lag behind what the client has already seen,
    // so the test waits for enough entries before it judges them.
    ASSERT_TRUE(poll_until(client, [&] { return log_lines(log).size() >= 8; }));
    std::vector<std::string> methods;
    std::map<std::string, json> replies;
    for (const json& entry : log_lines(log)) {
        if (entry.contains("method")) methods.push_back(entry["method"]);
        // dump() keeps the quotes of a string id, so the number 7 and the text "7" would be
        // different keys.
        if (entry.contains("response")) replies[entry["response"].dump()] = entry["result"];
        EXPECT_FALSE(entry.contains("early")) << "a message went out before the initialize answer";
        if (entry.contains("rootUri")) EXPECT_EQ(entry["rootUri"], path_to_file_uri((temp.path() / "proj é #1").string()));
    }
    // "initialized" has to come ahead of the messages that were queued, and those keep the order
    // in which they were asked for.
    EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen", "textDocument/hover"}));
    EXPECT_EQ(replies["7"], json::parse("[null,null,null]"));
    EXPECT_EQ(replies["8"], json::parse("[null]"));
    EXPECT_EQ(replies["\"tok-1\""], nullptr) << "a string id is answered too";
    ASSERT_EQ(replies.size(), 3u);
}

TEST_F(ScriptedServer, OpensAFileFromDiskOnTheWriterThread) {
    const fs::path file = temp.write("proj é #1/x.py", "print(1)\n");
    LspClient client = start("script");
    // Without a text the client reads the file itself, and the server must receive the content
    // written above.
    lsp_did_open(client, file.string(), "python", 0, std::nullopt);
    ASSERT_TRUE(poll_until(client, [&] {
        for (const json& entry : log_lines(log))
            if (entry.contains("opened")) return true;
        return false;
    }));
    for (const json& entry : log_lines(log))
        if (entry.contains("opened")) {
            EXPECT_EQ(entry["text"], "print(1)\n");
            // Turns the logged URI back into a path, which must give the very name that was
            // opened.
            EXPECT_EQ(file_uri_to_path(entry["opened"].get<std::string>()), file.string());
        }
}

TEST_F(ScriptedServer, EndsOnBadFramesAndCrashes) {
    struct Case {
        const char* mode;
        bool ready_first;
    };
    // "zeros" never ends a header line: its first 8 KiB make a bad frame.
    for (const Case c : {Case{"badframe", true}, Case{"crash", true}, Case{"zeros", true}, Case{"die", false}}) {
        SCOPED_TRACE(c.mode);
        LspClient client = start(c.mode);
        // Asked before the server is ready, so the request is still open when the server ends; it
        // must end without an answer.
        const std::int64_t hover = lsp_hover(client, "/nowhere.cpp", 0, 0);
        ASSERT_TRUE(poll_until(client, [&] { return lsp_state(client) == ServerState::Stopped; }));
        EXPECT_EQ(lsp_failed_to_start(client), !c.ready_first);
        EXPECT_FALSE(take_lsp_response(client, hover));
        lsp_hover(client, "/nowhere.cpp", 0, 0);  // writing to a gone server is harmless
    }
}

// An answer no one waits for any more (timed out, replaced) is not kept
// for the page's life when it comes; later answers are kept as ever.
TEST_F(ScriptedServer, DroppedAnswersAreNotKept) {
    LspClient client = start("script");
    ASSERT_TRUE(poll_until(client, [&] { return lsp_state(client) == ServerState::Ready; }));
    const std::int64_t early = lsp_hover(client, "/a.cpp", 0, 0);
    // Dropped before any further poll, so the answer has not been handed out yet and must be
    // thrown away on arrival.
    lsp_drop_response(client, early);
    const std::int64_t late = lsp_hover(client, "/a.cpp", 0, 0);
    // Once the later answer is here the earlier one has been through the client too, which makes
    // its absence below a real result and not just a delay.
    ASSERT_TRUE(poll_until(client, [&] { return take_lsp_response(client, late).has_value(); }));
    EXPECT_FALSE(take_lsp_response(client, early)) << "answers come in order: the dropped one came first";
}

TEST_F(ScriptedServer, BodiesOver64MiBAreBadFrames) {
    // The limit itself is still allowed and one byte more is not, so the two sizes pin the border
    // exactly.
    for (std::uint64_t size : {kMaxLspBody, kMaxLspBody + 1}) {
        SCOPED_TRACE(size);
        LspClient client = start("size", std::to_string(size));
        // The diagnostics sent after the big body show that it was read whole;
        // 64 MiB written and parsed take a while on a loaded machine.
        ASSERT_TRUE(poll_until(client, [&] {
            // Either outcome ends the wait, so a refused body does not use up the full two
            // minutes.
            return lsp_state(client) == ServerState::Stopped || !lsp_diagnostics_for(client, "/sized").list.empty();
        }, std::chrono::seconds(120)));
        EXPECT_EQ(lsp_state(client), size == kMaxLspBody ? ServerState::Ready : ServerState::Stopped);
    }
}

// A million nested arrays once ended the reader thread's stack; now such a
// body, and one that is not JSON, are skipped with one notice and the
// messages after them are read as ever.
TEST_F(ScriptedServer, SkipsBodiesNestedTooDeepAndReadsOn) {
    LspClient client = start("deep", "1000000");
    ASSERT_TRUE(poll_until(client, [&] {
        return lsp_state(client) == ServerState::Stopped || !lsp_diagnostics_for(client, "/after").list.empty();
    }));
    // A body with a good header has a known length and can be stepped over. A bad frame is
    // different: the start of the next message is lost, and the client stops.
    EXPECT_EQ(lsp_state(client), ServerState::Ready);
    EXPECT_TRUE(lsp_diagnostics_for(client, "/deep").list.empty());
    // The notice keeps the first reason, although the body that is not JSON came after it.
    ASSERT_TRUE(lsp_bad_message(client));
    EXPECT_EQ(*lsp_bad_message(client), "nested deeper than 256 levels") << "the first is told, not the second";
}

TEST_F(ScriptedServer, DiagnosticsAreCappedPerFileAndPerServer) {
    LspClient client = start("flood", "200000");
    // "/f24" is the last file waited for. The limit for the whole server may be used up by then,
    // so its diagnostics can show up in the count alone, with an empty list.
    ASSERT_TRUE(poll_until(client, [&] { return !lsp_diagnostics_for(client, "/f24").list.empty() ||
                                                lsp_diagnostics_for(client, "/f24").more > 0; }, std::chrono::seconds(120)));
    const FileDiagnostics& many = lsp_diagnostics_for(client, "/many");
    EXPECT_EQ(many.list.size(), kMaxDiagnosticsPerFile);
    // What is over the limit is not kept but still counted, so the user can be told how many more
    // there are.
    EXPECT_EQ(many.more, 200000 - kMaxDiagnosticsPerFile);
    EXPECT_EQ(many.list.front().message, "e0") << "the first are kept";
    std::size_t kept = many.list.size(), counted = many.list.size() + many.more;
    for (int n = 0; n < 25; ++n) {
        // The 25 small files share what "/many" has left of the server's limit; both sums run over
        // kept entries and over kept plus counted ones.
        const FileDiagnostics& file = lsp_diagnostics_for(client, "/f" + std::to_string(n));
        kept += file.list.size();
        counted += file.list.size() + file.more;
    }
    EXPECT_EQ(kept, kMaxDiagnosticsPerServer);
    // 200,000 for "/many" and 25 times 3,000 for the others make 275,000.
    EXPECT_EQ(counted, 200000u + 25 * 3000u) << "every one published is kept or counted";
}

TEST_F(ScriptedServer, StoppingAsksTheServerToExit) {
    // Held in an optional so that the client can be destroyed at a chosen moment, which is what
    // stops the server.
    std::optional<LspClient> client = start("script");
    ASSERT_TRUE(poll_until(*client, [&] { return lsp_state(*client) == ServerState::Ready; }));
    client.reset();  // queues shutdown and exit; the kill waits on a thread of its own
    // The server saw shutdown and exit, or was killed; either way its log ends.
    ASSERT_TRUE([&] {
        // The client is gone and there is nothing left to poll, so the log is the only witness.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
            for (const json& entry : log_lines(log))
                if (entry.value("method", "") == "exit") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }());
}

// Reads the process's state from Linux's /proc. A zombie has ended and only waits to be collected,
// so it counts as not running; without that the waits below could go on for a dead process.
bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The program's name stands in brackets and may itself hold blanks or brackets, so the last
    // ")" is looked for. In "12 (python3) S 1" two places after it is the "S".
    return line.substr(line.rfind(')') + 2, 1) != "Z";
}

TEST_F(ScriptedServer, StoppingKillsAServerThatIgnoresExitWithWhatItStarted) {
    std::optional<LspClient> client = start("stubborn");
    std::vector<int> pids;
    // The server logs its own process number and that of a process it started; they must be known
    // before the client goes.
    ASSERT_TRUE(poll_until(*client, [&] {
        for (const json& entry : log_lines(log))
            if (entry.contains("pids")) pids = entry["pids"].get<std::vector<int>>();
        return !pids.empty();
    }));
    // Both must be alive first, or finding them gone later would prove nothing.
    ASSERT_TRUE(running(pids[0]) && running(pids[1]));
    client.reset();
    // Destroying the client does not wait for the kill, which happens later on another thread, so
    // the test looks again and again for up to 30 s.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end && (running(pids[0]) || running(pids[1]));)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running(pids[0]));
    EXPECT_FALSE(running(pids[1])) << "the server's group goes with it";
}

} // namespace
} // namespace qov::lsp
