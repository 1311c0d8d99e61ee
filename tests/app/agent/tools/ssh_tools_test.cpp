/*
 * Runs the ssh tools against a real sshd started on this machine, and checks the exact remote
 * command lines without one. Commands, reads, listings and searches go through small fixture
 * helpers, and their results are compared with files placed straight into the server's home
 * folder. The last tests plug the same executors into a turn's dispatch and look at the events,
 * the history and the files left on the host. Local working folders are mostly given as paths that
 * do not exist, so work done on the wrong side would show up as a failure.
 */
#include <nlohmann/json.hpp>

#include "app/src/agent/tools/ssh_tools.hpp"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/tools/commands.hpp"
#include "app/src/agent/tools/file_tools.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/text.hpp"
#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/support/test_sshd.hpp"

namespace qov::agent::tools {
namespace {
using namespace std::chrono_literals;
using json = nlohmann::json;

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// Numbered lines "line 0", "line 1", … each ending in a line feed.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// Each test gets a fresh fixture and with it its own server and home folder, so files written by
// one test are not seen by the next.
class SshTest : public ::testing::Test {
protected:
    // ssh may exit before its input is fully written, and the broken pipe signal would then end
    // the whole test program. A machine without sshd skips these tests, while an sshd that is
    // there but does not start fails them.
    void SetUp() override {
        platform::ignore_broken_pipe_signal();
        if (sshd.missing()) GTEST_SKIP() << *sshd.missing();
        ASSERT_FALSE(sshd.failure()) << *sshd.failure();
    }

    turn::SshTarget target() const { return {test::TestSshd::kHost, sshd.client_args()}; }

    // Runs a command that nobody stops. The lines reported along the way go into events when a
    // list is given and are dropped otherwise.
    CommandOutcome run(std::string_view command, std::vector<std::string>* events = nullptr,
                       std::optional<std::string> workdir = std::nullopt,
                       std::chrono::milliseconds limit = kCommandTimeLimit) {
        static const std::atomic<bool> never{false};
        ToolOutputSink sink = [events](std::string line) {
            if (events) events->push_back(std::move(line));
        };
        return exec_run_command_over_ssh(target(), command, workdir, never, sink, limit);
    }

    // The local folder does not exist, so a read that wrongly stayed on this machine could not
    // find the file.
    std::string read_tool(std::string_view name, const json& args) {
        return exec_read_tool(name, args, "/nonexistent-local-folder", target()).text;
    }

    // The server's home is a local folder, so files are written without ssh, which keeps the setup
    // independent of the code under test. The temporary stream closes at the end of the statement,
    // so the text is on disk before a tool reads it.
    void write_remote(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((sshd.home() / name).parent_path());
        std::ofstream(sshd.home() / name, std::ios::binary) << text;
    }

    test::TestSshd sshd;
};

TEST_F(SshTest, CommandOutputAndExitCode) {
    struct Case {
        const char* command;
        std::string output;
        int exit_code;
        std::vector<std::string> events;
    };
    // The exit code comes from a marker line printed after the command. For the second row the
    // remote side sends "a", "b", an empty line and "__QOV_RC=3"; the marker and the line feeds
    // before it are removed, leaving "a\nb" and 3. Without a marker the code is -1 and the output
    // keeps its line feed, as in the last row. The byte \351 is not valid UTF-8 and becomes a
    // replacement character.
    const Case cases[] = {
        {"false", "", 1, {}},
        {"printf 'a\\nb\\n'; (exit 3)", "a\nb", 3, {"a", "b"}},
        // Remote errors join the output in the order they were written.
        {"echo out; echo err >&2; true", "out\nerr", 0, {"out", "err"}},
        // On a line of its own, the marker's printf survives a trailing comment.
        {"echo hi # a comment", "hi", 0, {"hi"}},
        {"printf 'caf\\351\\n'", "caf\xEF\xBF\xBD", 0, {"caf\xEF\xBF\xBD"}},
        // A command that ends the shell leaves no marker.
        {"echo bye; exit 4", "bye\n", -1, {"bye"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> events;
        const CommandOutcome outcome = run(c.command, &events);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.exit_code, c.exit_code);
        EXPECT_EQ(events, c.events);
    }
}

// The folder name has a space and a quote, so it survives the remote shell only when quoted
// properly.
TEST_F(SshTest, CommandRunsInTheQuotedWorkdir) {
    std::filesystem::create_directories(sshd.home() / "it's here");
    CommandOutcome outcome = run("pwd", nullptr, "it's here");
    EXPECT_EQ(outcome.output, (sshd.home() / "it's here").string());
    EXPECT_EQ(outcome.exit_code, 0);

    // The command is joined to cd with "&&", so a missing folder keeps it from running. The
    // complaint from cd still reaches the output, because errors are redirected before cd runs,
    // and its status becomes the exit code.
    outcome = run("echo never", nullptr, "missing");
    EXPECT_NE(outcome.output.find("missing"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("never"), std::string::npos);
    EXPECT_EQ(outcome.exit_code, 1);
}

TEST_F(SshTest, LongOutputKeepsItsExitCode) {
    // 30,000 characters are more than is kept, yet the marker comes after them. Reading has to go
    // on to the end even when the kept text is full.
    CommandOutcome outcome = run("head -c 30000 /dev/zero | tr '\\0' x");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, repeated('x', kSshOutputChars));

    // Megabytes are drained without being kept; the marker still comes back.
    outcome = run("yes 'ééééé!' | head -c 3000000; (exit 5)");
    EXPECT_EQ(outcome.exit_code, 5);
    // The limit counts characters, not bytes: a line here is 12 bytes but 7 characters. The loop
    // adds whole lines until it reaches the limit or passes it, then the text is cut back to the
    // byte length of its first kSshOutputChars characters, so no "é" is split.
    std::string expected;
    while (platform::char_count(expected) < kSshOutputChars) expected += "ééééé!\n";
    expected.resize(platform::first_chars(expected, kSshOutputChars).size());
    EXPECT_EQ(outcome.output, expected);
}

// Both parts sleep 30 seconds on the host but must return within 20, so a pass means the command
// was cut short and did not simply finish.
TEST_F(SshTest, StopAndTimeLimitEndTheCommand) {
    std::atomic<bool> stop{false};
    std::vector<std::string> events;
    ToolOutputSink sink = [&events](std::string line) { events.push_back(std::move(line)); };
    // The stop has to come from another thread, since the call below blocks until the command
    // ends.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(500ms);
        stop = true;
    });
    auto started = std::chrono::steady_clock::now();
    CommandOutcome outcome = exec_run_command_over_ssh(target(), "echo started; sleep 30", std::nullopt, stop, sink);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(outcome.exit_code, -1);
    // The note is added after whatever had arrived by then, and it also goes to the sink as the
    // last line, so a live view shows it too.
    EXPECT_TRUE(outcome.output.ends_with("\n<stopped>\n")) << outcome.output;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "<stopped>");

    started = std::chrono::steady_clock::now();
    outcome = run("sleep 30", nullptr, std::nullopt, 700ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(outcome.exit_code, -1);
    // With no output before it, the note still starts with its own line feed. The limit is printed
    // in seconds, 700 ms as 0.7s.
    EXPECT_EQ(outcome.output, "\n<command timed out after 0.7s>\n");
}

// When ssh itself fails there is no marker, so the exit code is -1 and ssh's message is the
// output. The "<ssh" form is kept for a program that could not be started, as
// MissingSshIsAFailureText checks.
TEST_F(SshTest, SshFailuresAreItsOwnText) {
    const turn::SshTarget no_key{test::TestSshd::kHost, sshd.client_args_without_key()};
    const std::string answer = run_over_ssh(no_key, "true", std::nullopt);
    EXPECT_FALSE(answer.starts_with("<ssh"));
    EXPECT_NE(answer.find("Permission denied"), std::string::npos) << answer;
    const std::atomic<bool> never{false};
    CommandOutcome outcome = exec_run_command_over_ssh(no_key, "true", std::nullopt, never, {});
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_NE(outcome.output.find("Permission denied"), std::string::npos) << outcome.output;

    // Reading /dev/null as the configuration keeps the user's own ssh settings from changing the
    // outcome.
    const turn::SshTarget refused{test::TestSshd::kHost,
                            {"-F", "/dev/null", "-p", std::to_string(test::TestSshd::closed_port())}};
    outcome = exec_run_command_over_ssh(refused, "true", std::nullopt, never, {});
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_NE(outcome.output.find("Connection refused"), std::string::npos) << outcome.output;
}

// Here the two streams stay apart and are joined at the end, so "out" comes first although "err"
// was written first. The exit status 2 leaves no trace in the text.
TEST_F(SshTest, RunOverSshKeepsOutputThenErrorsAndFeedsInput) {
    EXPECT_EQ(run_over_ssh(target(), "echo err >&2; echo out; exit 2", std::nullopt), "out\nerr\n");

    // Big input and big output at once: both pipes are served together.
    std::string input;
    // Numbered lines differ from each other, so a lost or swapped block would show in the
    // comparison.
    for (int i = 0; input.size() < 2'000'000; ++i) input += std::to_string(i) + "\n";
    // cat answers while it is still reading. If all the input were written before any output was
    // read, both pipes would fill up and both sides would wait forever.
    const std::string echoed = run_over_ssh(target(), "cat", input);
    EXPECT_EQ(echoed, input.substr(0, kSshOutputChars));

    // The limit applies to the answer and not to the input: the byte count and the stored file
    // show that all of it arrived.
    EXPECT_EQ(run_over_ssh(target(), "cat > 'a b.txt' && wc -c < 'a b.txt'", input),
              std::to_string(input.size()) + "\n");
    EXPECT_EQ(test::read_file(sshd.home() / "a b.txt"), input);
}

// Needs no server, because the ssh program is not found in the first place.
TEST(RunOverSsh, MissingSshIsAFailureText) {
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv. PATH is put back before
    // the check, so a failure here cannot disturb later tests.
    const std::string saved = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
    const std::string answer = run_over_ssh({"127.0.0.1", {}}, "true", std::nullopt);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(answer.starts_with("<ssh failed: ")) << answer;
}

TEST(RemoteLines, CommandLines) {
    // The marker stands on a line of its own, or "# all" would turn it into a comment. The line
    // feed at the start of its format sets it apart from output that does not end in one.
    EXPECT_EQ(remote_command_line("make # all", std::nullopt),
              "exec 2>&1\nmake # all\nprintf '\\n__QOV_RC=%s\\n' \"$?\"");
    // A quote inside single quotes is written by closing them, adding an escaped quote and opening
    // them again: it's becomes 'it'\''s'.
    EXPECT_EQ(remote_command_line("ls", "it's"), "exec 2>&1\ncd 'it'\\''s' && ls\nprintf '\\n__QOV_RC=%s\\n' \"$?\"");
    // This guard runs ahead of every read. A path that exists but is no regular file, such as a
    // folder or a FIFO, ends with an error before anything opens it. Then the NUL bytes in the
    // first 65,536 bytes are counted, and if there are any, the size is reported instead of the
    // content.
    const std::string refusal = "if [ -e 'a b.txt' ] && [ ! -f 'a b.txt' ]; then printf %s '<error reading a b.txt: "
                                "not a regular file>'; exit 1; fi; "
                                "if [ \"$(head -c 65536 -- 'a b.txt' | tr -dc '\\000' | wc -c)\" -gt 0 ]; then "
                                "printf 'binary file, %s bytes' $(wc -c < 'a b.txt'); exit 0; fi; ";
    EXPECT_EQ(ssh_read_file_command("a b.txt", 0, std::nullopt), refusal + "cat -- 'a b.txt'");
    EXPECT_EQ(ssh_read_file_command("a b.txt", 3, 5), refusal + "sed -n '4,8p' -- 'a b.txt'");
    EXPECT_EQ(ssh_read_file_command("a b.txt", 3, std::nullopt), refusal + "sed -n '4,$p' -- 'a b.txt'");
    // The host comes after all options and the command comes last, because ssh takes what follows
    // the host as the remote command.
    EXPECT_EQ(ssh_argv({"me@box", {"-p", "2222"}}, "ls"),
              (std::vector<std::string>{"ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "-p", "2222", "me@box",
                                        "ls"}));
}

TEST(RemoteLines, ReadWindowOfACutAnswer) {
    // One character short of the limit, so that a single added character makes the answer exactly
    // full. An answer of that length is treated as cut.
    const std::string full(kSshOutputChars - 1, 'a');
    struct Case {
        const char* name;
        std::string answer;
        std::uint64_t offset;
        std::string expected;
    };
    const Case cases[] = {
        {"cut on a line end", full + "\n", 7, full + "\n" + truncation_marker(7, 7, std::nullopt, 8)},
        {"one cut line", full + "a", 7, full + "a" + truncation_marker(7, 7, std::nullopt, 8)},
        {"partial line dropped", "x\n" + full, 0, "x\n" + truncation_marker(0, 0, std::nullopt, 1)},
        {"ssh failure as it is", "<ssh failed: x>", 0, "<ssh failed: x>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ssh_read_window(c.answer, c.offset, std::nullopt), c.expected);
    }
}

TEST_F(SshTest, ReadFileOverSsh) {
    write_remote("a b.txt", "one\ntwo\n");
    write_remote("it's", "quoted\n");
    write_remote("empty", "");
    write_remote("thousand", numbered_lines(1000));
    write_remote("sixty", numbered_lines(60));
    // Line 0 of 41 bytes, then lines of 48: the cut at 24,000 falls inside line 500.
    std::string wide = repeated('w', 40) + "\n";
    for (int i = 1; i < 600; ++i) wide += repeated('w', 47) + "\n";
    write_remote("wide", wide);

    // Returns the lines from "from" up to but not including "to", counted from 0. Both numbers
    // fall by one per line, so a line is taken once "from" has reached 0 and while "to" is still
    // above it.
    auto lines_of = [](const std::string& text, int from, int to) {
        std::string out;
        for (std::string_view line : platform::split_lines(text)) {
            if (from <= 0 && to > 0) out += std::string(line) + "\n";
            --from;
            --to;
        }
        return out;
    };
    const ReadToolResult row = exec_read_tool("read_file", {{"path", "a b.txt"}}, "/", target());
    EXPECT_EQ(row.title, "Read file");
    EXPECT_EQ(row.detail, "127.0.0.1:a b.txt");
    EXPECT_EQ(row.text, "one\ntwo\n");
    EXPECT_EQ(read_tool("read_file", {{"path", "it's"}}), "quoted\n");
    EXPECT_EQ(read_tool("read_file", {{"path", "empty"}}), "<empty file>");
    // An offset past the end gives the same answer as a file with nothing in it.
    EXPECT_EQ(read_tool("read_file", {{"path", "sixty"}, {"offset", 100}}), "<empty file>");
    EXPECT_NE(read_tool("read_file", {{"path", "absent"}}).find("No such file"), std::string::npos);
    // The length is given because the bytes contain NULs, at which a plain literal would end.
    write_remote("blob", std::string("\x89PNG\0\0\x01", 7));
    EXPECT_EQ(read_tool("read_file", {{"path", "blob"}}), "binary file, 7 bytes");
    // The offset does not get round the binary check, which looks at the start of the file and not
    // at the requested lines.
    EXPECT_EQ(read_tool("read_file", {{"path", "blob"}, {"offset", 1}}), "binary file, 7 bytes");
    EXPECT_EQ(read_tool("read_file", {{"path", "thousand"}, {"offset", 20}, {"limit", 50}}),
              lines_of(numbered_lines(1000), 20, 70) + truncation_marker(20, 69, std::nullopt, 70));
    // Just 40 of the 50 lines asked for exist, so the end of the file was reached and no marker is
    // added.
    EXPECT_EQ(read_tool("read_file", {{"path", "sixty"}, {"offset", 20}, {"limit", 50}}),
              lines_of(numbered_lines(60), 20, 60));
    EXPECT_EQ(read_tool("read_file", {{"path", "wide"}}),
              lines_of(wide, 0, 500) + truncation_marker(0, 499, std::nullopt, 500));
    EXPECT_EQ(read_tool("read_file", {{"path", "wide"}, {"offset", 500}, {"limit", 2}}),
              lines_of(wide, 500, 502) + truncation_marker(500, 501, std::nullopt, 502));
}

TEST_F(SshTest, ListGrepAndFindOverSsh) {
    write_remote("a b.txt", "needle here\n");
    write_remote("sub/it's.md", "no\nneedle too\n");
    std::filesystem::create_directories(sshd.home() / "void");

    // Without a path the listing shows the remote home as "." and marks folders with a slash. It
    // does not go into them, so the file in sub is missing here.
    const ReadToolResult listed = exec_read_tool("list_dir", json::object(), "/", target());
    EXPECT_EQ(listed.detail, "127.0.0.1:.");
    EXPECT_EQ(listed.text, "a b.txt\nsub/\nvoid/\n");
    EXPECT_EQ(read_tool("list_dir", {{"path", "sub"}}), "it's.md\n");
    EXPECT_EQ(read_tool("list_dir", {{"path", "void"}}), "<empty directory>");

    // The two hits are looked for separately, so the order in which grep visits the files does not
    // matter.
    std::string grep = read_tool("grep", {{"pattern", "needle"}});
    EXPECT_NE(grep.find("./a b.txt:1:needle here"), std::string::npos) << grep;
    EXPECT_NE(grep.find("./sub/it's.md:2:needle too"), std::string::npos) << grep;
    // The leading dash must not be read as a grep option, and the closing quote must not end the
    // shell's quoting.
    EXPECT_EQ(read_tool("grep", {{"pattern", "-absent'"}}), "<no matches>");

    EXPECT_EQ(read_tool("find_files", {{"pattern", "'s"}}), "./sub/it's.md\n");
    EXPECT_EQ(read_tool("find_files", {{"pattern", "zzz"}}), "<no matches>");
    EXPECT_EQ(read_tool("glob_nothing", json::object()), "<unknown tool glob_nothing>");
}

// The read, ssh and command executors the program runs, over fakes for the rest.
test::FakeTurnServices ssh_executors() {
    test::FakeTurnServices fakes;
    // The stop flag is left unnamed because exec_read_tool is called without one. The result is
    // copied field by field into the type the turn uses.
    fakes.services.exec_read_tool = [](const std::string& name, const Json& args, const std::filesystem::path& cwd,
                                       const turn::SshHost& ssh, const turn::SharedFlag&) {
        ReadToolResult row = exec_read_tool(name, args, cwd, ssh);
        return turn::ToolResult{row.title, row.detail, row.text, row.outcome};
    };
    fakes.services.shell_quote = [](const std::string& text) { return shell_quote(text); };
    fakes.services.run_over_ssh = [](const turn::SshTarget& ssh, const std::string& command,
                                     const std::optional<std::string>& input,
                                     const turn::SharedFlag&) -> Result<turn::SshReply, turn::Refusal> {
        // ssh_call reports a failed connection as an error and not as text, and it is passed on as
        // a Refusal. That is how a caller can tell an unreachable host from a command that printed
        // something.
        auto reply = ssh_call(ssh, command, input);
        if (!reply) return turn::Refusal{reply.error()};
        return *reply;
    };
    fakes.services.exec_run_command = [](const std::string& command, const turn::CommandPlace& place,
                                         const turn::SshHost& ssh, const turn::SharedFlag& stop, const turn::OutputSink& sink) {
        // The shared stop flag is dereferenced, so the turn must always supply one.
        CommandOutcome outcome = exec_run_command(command, place.cwd, ssh, place.workdir, *stop, sink);
        return turn::CommandOutput{outcome.output, outcome.exit_code};
    };
    return fakes;
}

// The turn's dispatch with the real executors: what an agent bound to the
// host reads, edits and runs happens there, never in the local folder.
TEST_F(SshTest, SshBoundTurnWorksOnTheHost) {
    write_remote("notes.txt", "alpha\nbeta\n");
    test::FakeTurnServices fakes = ssh_executors();
    turn::TurnRequest request;
    request.cwd = "/nonexistent-local-folder";
    request.ssh = target();
    turn::DispatchState state;
    // The three calls build on each other: the edit needs the text that the read shows, and the
    // cat at the end reads back what the edit wrote.
    const test::RoundRun run = test::dispatch_on_thread(
        {{"1", "read_file", R"({"path":"notes.txt"})"},
         {"2", "edit_file", R"({"path":"notes.txt","old_string":"beta","new_string":"gamma"})"},
         {"3", "run_command", R"({"command":"cat notes.txt; false"})"}},
        request, fakes.services, state);

    EXPECT_EQ(test::read_file(sshd.home() / "notes.txt"), "alpha\ngamma\n");
    // Tool answers are picked out of the history, where they stand in the order of the calls.
    std::vector<std::string> answers;
    for (const relay::WireMessage& message : request.history)
        if (message.role == "tool") answers.push_back(message.content);
    ASSERT_EQ(answers.size(), 3u) << ::testing::PrintToString(run.events);
    EXPECT_EQ(answers[0], "alpha\nbeta\n");
    // The exit code of the final "false" comes first, then the output without its last line feed.
    // "gamma" shows that the third call already saw the edit.
    EXPECT_EQ(answers[2], "exit_code=1\nalpha\ngamma");
    EXPECT_NE(std::find(run.events.begin(), run.events.end(), "started Read file | 127.0.0.1:notes.txt"),
              run.events.end())
        << ::testing::PrintToString(run.events);
}

// A host ssh cannot reach fails every call, with ssh's message as the error:
// read_file showed ✓ and handed ssh's words over as the file's content,
// run_command showed ✓ with exit_code=-1, and apply_patch blamed the file.
TEST(SshUnreachable, EveryToolFailsWithSshsMessage) {
    platform::ignore_broken_pipe_signal();  // as the program's entry does: ssh may exit before its input is written
    test::FakeTurnServices fakes = ssh_executors();
    turn::TurnRequest request;
    request.cwd = "/nonexistent-local-folder";
    request.ssh = turn::SshTarget{test::TestSshd::kHost,
                            {"-F", "/dev/null", "-p", std::to_string(test::TestSshd::closed_port())}};
    request.autonomous = true;
    turn::DispatchState state;
    // The list mixes calls that read, run, change and delete, since each kind reaches the host in
    // its own way and has to report the failure.
    std::vector<records::WireToolCall> calls = {
        {"1", "read_file", R"({"path":"notes.txt"})"},
        {"2", "list_dir", R"({"path":"."})"},
        {"3", "run_command", R"({"command":"true"})"},
        {"4", "apply_patch", R"({"path":"notes.txt","edits":[{"old_string":"a","new_string":"b"}]})"},
        {"5", "write_file", R"({"path":"notes.txt","content":"x"})"},
        {"6", "delete_file", R"({"path":"notes.txt"})"},
    };
    const test::RoundRun run = test::dispatch_on_thread(calls, request, fakes.services, state);
    std::size_t failed = 0;
    // The comparison yields 0 or 1, so this adds one for each event that reports a failure.
    for (const std::string& event : run.events) failed += event == "finished failed";
    EXPECT_EQ(failed, calls.size()) << ::testing::PrintToString(run.events);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "finished ok"), 0);
    std::size_t answers = 0;
    for (const relay::WireMessage& message : request.history) {
        if (message.role != "tool") continue;
        ++answers;
        SCOPED_TRACE(message.content);
        EXPECT_NE(message.content.find("<error"), std::string::npos);
        EXPECT_NE(message.content.find("ssh to 127.0.0.1 failed: "), std::string::npos);
        EXPECT_NE(message.content.find("Connection refused"), std::string::npos);
    }
    // The checks in the loop run per tool message and would pass on an empty history; this count
    // makes sure that every call was answered.
    EXPECT_EQ(answers, calls.size());
}

// A remote file the runner cannot return whole must not be written back cut.
TEST_F(SshTest, EditOfARemoteFileTooLargeToReadIsRefused) {
    // 7 + 30,000 characters are more than one answer holds, but "needle" stands at the very front.
    // The edit would find its text in the cut answer, and writing that back would lose the tail of
    // the file.
    const std::string big = "needle\n" + std::string(30000, 'x');
    write_remote("big.txt", big);
    // Just the quoting and the ssh runner are real here, which is enough for the edits below.
    test::FakeTurnServices fakes;
    fakes.services.shell_quote = [](const std::string& text) { return shell_quote(text); };
    fakes.services.run_over_ssh = [](const turn::SshTarget& ssh, const std::string& command,
                                     const std::optional<std::string>& input,
                                     const turn::SharedFlag&) -> Result<turn::SshReply, turn::Refusal> {
        auto reply = ssh_call(ssh, command, input);
        if (!reply) return turn::Refusal{reply.error()};
        return *reply;
    };
    turn::TurnRequest request;
    request.cwd = "/nonexistent-local-folder";
    request.ssh = target();
    turn::DispatchState state;
    // The second call edits a file that does not exist, which must end in an error and must not
    // create the file.
    test::dispatch_on_thread(
        {{"1", "edit_file", R"({"path":"big.txt","old_string":"needle","new_string":"pin"})"},
         {"2", "edit_file", R"({"path":"absent.txt","old_string":"a","new_string":"b"})"}},
        request, fakes.services, state);

    // Compared in full, so a shortened file would be noticed as well as a replaced word.
    EXPECT_EQ(test::read_file(sshd.home() / "big.txt"), big);
    EXPECT_FALSE(std::filesystem::exists(sshd.home() / "absent.txt"));
    for (const relay::WireMessage& message : request.history)
        if (message.role == "tool") {
            EXPECT_TRUE(message.content.starts_with("<error")) << message.content;
        }
}

} // namespace
} // namespace qov::agent::tools
