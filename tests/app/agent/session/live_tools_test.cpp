// tests/app/agent/session/live_tools_test.cpp
// Dispatch rounds against the real services table: what the program runs
// when the model edits files, runs commands and works over SSH.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/session/reminders.hpp"
#include "app/src/agent/session/session_context.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "platform/src/process.hpp"
#include "platform/src/process_tree.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/app/repos/git_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_sshd.hpp"

namespace qov::agent::session {
namespace {

namespace fs = std::filesystem;

// The tool answers of one round, in call order.
std::vector<std::string> answers_of(const turn::TurnRequest& request) {
    // A dispatch round appends its answers to the request's history, so they are picked out there
    // by role, leaving the other messages aside.
    std::vector<std::string> answers;
    for (const relay::WireMessage& message : request.history)
        if (message.role == "tool") answers.push_back(message.content);
    return answers;
}

// Runs single tool calls against the real services table. `call` clears the history for each call,
// while `state` lives as long as the test, so `changed_files` adds up over the calls and can be
// checked once at the end.
class LiveTools : public ::testing::Test {
protected:
    LiveTools() : services(live_turn_services()) { request.cwd = temp.path(); }

    // One call through a dispatch round; its answer.
    std::string call(const char* name, const turn::Json& args, test::Answers answers = {},
                     std::vector<std::string>* events = nullptr) {
        // Without this, an answer from an earlier call would still be in the history and could be
        // returned for a call that produced none.
        request.history.clear();
        test::RoundRun run = test::dispatch_on_thread({{"c", name, args.dump()}}, request, services, state, answers);
        if (events) *events = run.events;
        const std::vector<std::string> all = answers_of(request);
        // A call without an answer gives a text that no expectation matches, instead of reading
        // the back of an empty vector.
        return all.empty() ? std::string("<no answer>") : all.back();
    }

    test::TempDir temp;
    turn::TurnServices services;
    turn::TurnRequest request;
    turn::DispatchState state;
};

// Builds the same change in the form each tool takes: a list holding one edit for apply_patch, the
// whole new content for write_file (which has no use for `from`), and an old and new string for
// the rest. The name is wrapped in a string because `==` on two `const char*` compares addresses.
turn::Json edit_args(const char* tool, const std::string& path, const std::string& from, const std::string& to) {
    if (std::string(tool) == "apply_patch") return {{"path", path}, {"edits", {{{"old_string", from}, {"new_string", to}}}}};
    if (std::string(tool) == "write_file") return {{"path", path}, {"content", to}};
    return {{"path", path}, {"old_string", from}, {"new_string", to}, {"replace_all", true}};
}

// A write that fails part way (here: the file-size limit) leaves the old
// bytes, for every tool that writes, and root is held to the limit too.
TEST_F(LiveTools, AFailedWriteKeepsTheOldFile) {
    const std::string old_text(100, 'A');
    // 64 KiB against a limit of 4096 bytes: the old 100 bytes fit, but the new content must fail
    // part way through.
    const std::string big(64 * 1024, 'B');
    for (const char* tool : {"edit_file", "write_file", "apply_patch"}) {
        SCOPED_TRACE(tool);
        const fs::path file = temp.write(std::string(tool) + ".txt", old_text);
        // The limit is set in a child process, because a lowered hard limit cannot be raised again
        // without privilege and would hold for the rest of the test program.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write returns an error instead, which the tool can report.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The child reports through its exit status. It leaves with `_exit` so that no
            // destructors run: the temporary folder must still be there for the parent's checks.
            const std::string answer = call(tool, edit_args(tool, file.filename().string(), old_text, big));
            ::_exit(answer.starts_with("<error writing") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFEXITED tells a child that was killed by a signal from one that ran to its own exit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the model was not told the write failed";
        EXPECT_EQ(test::read_file(file), old_text);
        // The folder is searched for leftovers too: a failed write must not leave a temporary file
        // beside the old one.
        for (const fs::directory_entry& entry : fs::directory_iterator(temp.path()))
            EXPECT_FALSE(entry.path().filename().string().find(".tmp") != std::string::npos) << entry.path();
    }
}

TEST_F(LiveTools, ChangesRefuseWhatIsNotARegularFile) {
    // Opening a FIFO that has no writer blocks, and /dev/zero has no end, so the kind of file must
    // be checked before any reading starts.
    const fs::path fifo = temp / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* tool : {"edit_file", "apply_patch"}) {
        for (const std::string path : {std::string("/dev/zero"), fifo.string()}) {
            SCOPED_TRACE(std::string(tool) + " " + path);
            EXPECT_EQ(call(tool, edit_args(tool, path, "a", "b")), "<error reading " + path + ": not a regular file>");
        }
    }
    EXPECT_EQ(call("write_file", edit_args("write_file", fifo.string(), "", "b")),
              "<error writing " + fifo.string() + ": not a regular file>");
    // A refused change is not recorded as a changed file.
    EXPECT_TRUE(state.changed_files.empty());
}

// The card of a change through a symbolic link names where the bytes land.
TEST_F(LiveTools, TheApprovalNamesALinksTarget) {
    // The target is in a second temporary folder, so the link leads out of the turn's own folder.
    test::TempDir outside;
    const fs::path target = outside.write("target.txt", "old\n");
    fs::create_symlink(target, temp / "link-out-edit");
    // The link's text is a path relative to the folder the link is in, so it has to be resolved
    // from there.
    fs::create_symlink(fs::relative(target, temp.path()), temp / "relative-link");
    temp.write("plain.txt", "old\n");
    // The card shows the fully resolved path, which differs from `target` where the temporary
    // folder is itself reached through a link.
    const std::string real_target = fs::weakly_canonical(target).string();
    struct Case {
        const char* tool;
        const char* path;
        std::string approval;
    };
    // A change through a link shows the path as given, then an arrow and the target; plain.txt is
    // no link, so its card has no arrow.
    const Case cases[] = {
        {"edit_file", "link-out-edit", "approval 2 link-out-edit → " + real_target},
        {"apply_patch", "link-out-edit", "approval 2 link-out-edit (1 edits) → " + real_target},
        {"write_file", "link-out-edit", "approval 2 link-out-edit → " + real_target},
        {"edit_file", "relative-link", "approval 2 relative-link → " + real_target},
        {"edit_file", "plain.txt", "approval 2 plain.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.path);
        // Both files are written afresh so that each case finds the "old" it asks to replace.
        std::ofstream(target) << "old\n";
        std::ofstream(temp / "plain.txt") << "old\n";
        std::vector<std::string> events;
        test::Answers deny;
        // Answer 2 denies the change, so the case ends at the card, which is all that is compared.
        deny.approval = [](const auto&) { return std::uint8_t{2}; };
        call(c.tool, edit_args(c.tool, c.path, "old", "new\n"), deny, &events);
        EXPECT_NE(std::find(events.begin(), events.end(), c.approval), events.end())
            << ::testing::PrintToString(events);
    }
}

// qov's relay token and provider keys are refused to every agent tool, by
// any path that reaches them.
TEST_F(LiveTools, QovsOwnCredentialsAreRefused) {
    test::TempDir data;
    test::TempDir config;
    test::ScopedEnv env;
    // The credential paths are looked up through these variables, so they must be set before the
    // first call; the test then works on made-up files in its own folders.
    env.set("XDG_DATA_HOME", data.path().string());
    env.set("APPDATA", config.path().string());
    const fs::path token = data.write("qov/auth_token", "secret-token\n");
    const fs::path keys = config.write("qov/config/keys.json", "{\"openai\":\"secret-key\"}\n");
    fs::create_symlink(token, temp / "tok-link");

    struct Case {
        const char* tool;
        turn::Json args;
        std::string shown;
    };
    // Each refusal repeats the path as the call gave it: a call through the link is told about
    // "tok-link", not about the file behind it.
    const Case cases[] = {
        {"read_file", {{"path", token.string()}}, token.string()},
        {"read_file", {{"path", "tok-link"}}, "tok-link"},
        {"edit_file", edit_args("edit_file", keys.string(), "secret", "x"), keys.string()},
        {"apply_patch", edit_args("apply_patch", "tok-link", "secret", "x"), "tok-link"},
        {"write_file", edit_args("write_file", keys.string(), "", "{}"), keys.string()},
        {"delete_file", {{"path", token.string()}}, token.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.shown);
        EXPECT_EQ(call(c.tool, c.args),
                  "<error: " + c.shown + " holds qov's own credentials; agent tools may not read or change it>");
    }
    // The token's text contains "secret" and lies below this folder, yet a search leaves the file
    // out without a word, where a direct read is refused with an error.
    request.cwd = data.path();
    EXPECT_EQ(call("grep", {{"pattern", "secret"}}), "<no matches>");
    // A hard link under another name in the project is the same file.
    fs::create_hard_link(token, temp / "tokhard");
    // This file and the hard-linked token both contain "secre". That plain.txt is reported shows
    // the search ran, and that it stands alone shows the token was passed over.
    std::ofstream(temp / "plain.txt") << "no secret here\n";
    request.cwd = temp.path();
    EXPECT_EQ(call("grep", {{"pattern", "secre"}}), "plain.txt:1:no secret here");
    // "tok" fits both tok-link and tokhard, so no matches means that the names are withheld as
    // well as the contents.
    EXPECT_EQ(call("find_files", {{"pattern", "tok"}}), "<no matches>");
    EXPECT_EQ(call("list_dir", {{"path", "."}}).find("tokhard"), std::string::npos);
    EXPECT_EQ(call("read_file", {{"path", "tokhard"}}),
              "<error: tokhard holds qov's own credentials; agent tools may not read or change it>");
    // None of the refused edits, patches, writes or deletions above may have touched the files.
    EXPECT_EQ(test::read_file(token), "secret-token\n");
    EXPECT_EQ(test::read_file(keys), "{\"openai\":\"secret-key\"}\n");
}

// Git reads no repository setting that would start a program: a prepared
// repository's fsmonitor, textconv, filters, pager and hooks never run, nor
// does the session context's summary of it.
TEST_F(LiveTools, ToolGitRunsNoRepositoryProgram) {
    // The repository's programs leave their lines in this file when they run, so an empty one at
    // the end covers the calls in between.
    const fs::path marker = temp / "ran";
    const fs::path repo = test::make_hostile_repo(temp / "proj", marker);
    request.cwd = repo;
    // The searches must also find their files: a search that did nothing would leave the marker
    // empty just as well.
    EXPECT_NE(call("find_files", {{"pattern", "a"}}).find("a.txt"), std::string::npos);
    call("glob", {{"pattern", "*.txt"}});
    EXPECT_NE(call("grep", {{"pattern", "fresh"}}).find("new.txt"), std::string::npos);
    (void)build_session_context(repo);
    EXPECT_EQ(test::marker_lines(marker), std::vector<std::string>{});
}

// grep answers its 80 lines without holding the rest of git's output, and a
// glob with many stars is answered at once.
TEST_F(LiveTools, SearchesStayBounded) {
    std::string many;
    // Each of the 200,000 lines matches, so it is the cap that ends the answer and not the end of
    // the file.
    for (int i = 0; i < 200'000; ++i) many += "needle " + std::to_string(i) + "\n";
    temp.write("big.txt", many);
    const std::string grep = call("grep", {{"pattern", "needle"}});
    // 80 lines joined by newlines have 79 of them, with none after the last.
    EXPECT_EQ(std::count(grep.begin(), grep.end(), '\n'), 79) << grep.substr(0, 200);

    ASSERT_EQ(std::system(("cd " + temp.path().string() + " && git init -q .").c_str()), 0);
    const std::string name(40, 'a');
    temp.write(name, "");
    // The pattern is "*a" 24 times over, against a name of 40 letters "a". With a "b" wanted at
    // the end, a matcher that tried each way to place 24 of the 40 letters would go through tens
    // of billions before giving up.
    std::string stars;
    for (int i = 0; i < 24; ++i) stars += "*a";
    EXPECT_EQ(call("glob", {{"pattern", stars + "*b"}}), "<no matches>");
    // The same stars without the "b" do match, as 24 is not more than 40, so the pattern was not
    // simply turned down for its length.
    EXPECT_EQ(call("glob", {{"pattern", stars + "*"}}), name);
}

// A foreground command runs where the call and the approval say, for as long
// as the call allows.
TEST_F(LiveTools, ForegroundCommandsHonourWorkdirAndTimeout) {
    fs::create_directories(temp / "sub");
    const std::string sub = (temp / "sub").string();
    struct Case {
        const char* name;
        turn::Json args;
        std::string approval;
        std::string in_answer;
    };
    // An empty `approval` means that the user must not be asked. A relative workdir is shown as
    // the absolute path it leads to, while "." is the turn's own folder and adds nothing to the
    // card. The 300 ms limit comes back as "0.3s".
    const Case cases[] = {
        {"relative workdir", {{"command", "pwd"}, {"workdir", "sub"}}, "approval 0 pwd  (in " + sub + ")",
         "exit_code=0\n" + sub},
        {"absolute workdir", {{"command", "pwd"}, {"workdir", sub}}, "approval 0 pwd  (in " + sub + ")",
         "exit_code=0\n" + sub},
        {"the turn's folder", {{"command", "pwd"}, {"workdir", "."}}, "approval 0 pwd",
         "exit_code=0\n" + temp.path().string()},
        {"missing workdir", {{"command", "touch ran"}, {"workdir", "gone"}}, "",
         "<error: workdir gone is not a directory — nothing was run>"},
        {"timeout_ms", {{"command", "sleep 30"}, {"timeout_ms", 300}}, "approval 0 sleep 30",
         "<command timed out after 0.3s>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = call("run_command", c.args, {}, &events);
        EXPECT_NE(answer.find(c.in_answer), std::string::npos) << answer;
        // The bound lies below the 30 s sleep, so a pass means that the command was cut off and
        // not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
        const bool asked = std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("approval"); });
        // The missing folder has to be noticed before the approval, or the user would be asked
        // about a command that cannot run.
        if (c.approval.empty()) EXPECT_FALSE(asked) << ::testing::PrintToString(events);
        else EXPECT_NE(std::find(events.begin(), events.end(), c.approval), events.end()) << ::testing::PrintToString(events);
    }
    // "ran" would be here if the command had fallen back to the turn's folder, and "gone" if the
    // missing workdir had been made for it.
    EXPECT_FALSE(fs::exists(temp / "ran"));
    EXPECT_FALSE(fs::exists(temp / "gone"));
}

// A process that now holds the group id of an ended job: kill, the exit
// hook, and the group they would signal. Made by setting the id the kernel
// hands out next, so it needs the right to write ns_last_pid.
std::optional<platform::Process> process_with_pid(int pid) {
    // Another process may start between the write and the spawn and take the id, so a miss is
    // tried again, up to 50 times.
    for (int attempt = 0; attempt < 50; ++attempt) {
        {
            // The kernel counts on from this value, so `pid - 1` makes `pid` the next candidate.
            // The flush forces the write out at once: without the right to do so the stream fails
            // here and the caller skips its test.
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            if (!(last << pid - 1 << std::flush)) return std::nullopt;
        }
        auto process = platform::spawn_process({.argv = {"sleep", "60"}});
        if (!process) return std::nullopt;
        // Only an exact hit is handed over; a process with another id is killed and reaped before
        // the next attempt, so no sleeps pile up.
        if (process->pid() == pid) return std::move(*process);
        platform::kill_process_tree(*process);
        platform::wait_process(*process);
    }
    return std::nullopt;
}

TEST_F(LiveTools, AnEndedJobsReusedGroupIsNeverSignalled) {
    // `$$` is the shell's own process id, which the test then takes as the id of the job's group.
    auto job = services.start_job("echo $$", temp.path(), "");
    ASSERT_TRUE(job);
    auto ended = services.exec_await_command(*job, 30'000, std::nullopt);
    ASSERT_TRUE(ended && ended->exited);
    const int group = std::stoi(ended->output);
    // The kernel does not give out an id that is still in use as a group id, so the old group must
    // be empty before a stranger can get its number.
    ASSERT_FALSE(platform::has_live_group_members(group));
    std::optional<platform::Process> stranger = process_with_pid(group);
    if (!stranger) GTEST_SKIP() << "cannot choose the next process id here";

    EXPECT_FALSE(services.exec_process_kill(*job));  // the job itself is gone: nothing to do
    // This goes over the jobs in the registry, the ended one included, so an id kept from that job
    // would be signalled here.
    tools::stop_all_jobs(tools::lazy_job_registry());
    bool died = false;
    // Up to 25 waits of 20 ms give a signal half a second to take effect; the loop ends early if
    // the process has died.
    for (int i = 0; i < 25 && !died; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        died = platform::try_wait_process(*stranger).has_value();
    }
    EXPECT_FALSE(died) << "an unrelated process that took the ended job's id was signalled";
    platform::kill_process_tree(*stranger);
    platform::wait_process(*stranger);
}

// Each conversation hears only of its own jobs that stopped, one the agent
// killed as killed; a saved conversation keeps the folder the agent was told.
TEST_F(LiveTools, StoppedJobNoticesAndTheSavedFolder) {
    // Jobs belong to a conversation by its id, so the two sessions get different ids before a job
    // is started under one of them.
    AgentSession mine = new_agent_session(temp.path(), std::nullopt, 1);
    mine.conversation_id = "conversation-mine";
    AgentSession other = new_agent_session(temp.path(), std::nullopt, 2);
    other.conversation_id = "conversation-other";
    auto crashed = services.start_job("exit 3", temp.path(), mine.conversation_id);
    auto killed = services.start_job("sleep 60", temp.path(), mine.conversation_id);
    ASSERT_TRUE(crashed && killed);
    // An empty result is success: the kill has nothing to report.
    EXPECT_FALSE(services.exec_process_kill(*killed));
    // Both jobs must have ended before the reminders are collected, or a notice could be missing
    // just because its job was still running.
    for (std::uint64_t job : {*crashed, *killed}) {
        auto ended = services.exec_await_command(job, 30'000, std::nullopt);
        ASSERT_TRUE(ended && ended->exited);
    }
    // The other session asks first, while the notices are still undelivered; asked second, it
    // might find none simply because `mine` had taken them.
    EXPECT_EQ(collect_reminders(other, temp.path()).value_or("").find("STOPPED"), std::string::npos);
    const std::string notice = collect_reminders(mine, temp.path()).value_or("");
    EXPECT_NE(notice.find("- job " + std::to_string(*crashed) + " exited with code 3: exit 3"), std::string::npos)
        << notice;
    EXPECT_NE(notice.find("- job " + std::to_string(*killed) + " was killed with process_kill: sleep 60"),
              std::string::npos)
        << notice;
    EXPECT_EQ(saved_conversation_of(mine, 1).cwd, temp.path().string());
}

// Plan mode that goes off is announced as an approval only when the user
// approved the plan.
TEST_F(LiveTools, PlanModeOffSaysWhetherAPlanWasApproved) {
    struct Case {
        const char* name;
        bool approved;
        std::string said;
    };
    const Case cases[] = {
        {"approved", true, "PLAN MODE is OFF. The user approved your plan"},
        {"turned off", false, "PLAN MODE is OFF. The user turned it off without approving a plan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentSession session = new_agent_session(temp.path(), std::nullopt, 1);
        session.plan_mode->store(true);
        // Collected once with plan mode on and the text dropped, so that the session has already
        // told of that state and the switch to off counts as a change.
        collect_reminders(session, temp.path());
        leave_plan_mode(session, c.approved ? PlanExit::Approved : PlanExit::TurnedOff);
        const std::string notice = collect_reminders(session, temp.path()).value_or("");
        EXPECT_NE(notice.find(c.said), std::string::npos) << notice;
        // Without an approval the notice must not tell the agent to go ahead with the plan.
        if (!c.approved) EXPECT_EQ(notice.find("carry it out"), std::string::npos) << notice;
    }
}

// Tool arguments nested past any use are refused for that call; the round
// goes on with the next.
// The tools that reach outside end as their executor says, never by their
// answer's wording: a call that got no answer is Failed on its row too.
class LiveOutsideTools : public test::RelayTest {
protected:
    // The scripted relay comes from the base class, so the web tools get prepared replies while
    // the executors are the real ones.
    LiveOutsideTools() : services(live_turn_services()) { request.cwd = temp.path(); }

    turn::TurnServices services;
    turn::TurnRequest request;
    turn::DispatchState state;
};

TEST_F(LiveOutsideTools, FailuresComeOutFailed) {
    // The search answers 500 with a JSON body, whose `message` must end up in the text the model
    // reads.
    relay.on("GET", "/v1/web_search?q=q", {.status = 500, .body = R"({"message":"search is down"})"});
    relay.on("GET", "/v1/web_fetch?url=u", {.body = R"({"text":"page"})"});
    struct Case {
        const char* name;
        turn::Json args;
        const char* outcome;
        const char* answer_start;
    };
    // The rows sort into three endings. "failed" is a call that got no usable answer, such as a
    // refused connection or an unknown server. "refused" is a call turned down beforehand, for a
    // bad method, a wrong scheme or a switched-off feature. "ok" is an answered request, even when
    // that answer is HTTP 404.
    const std::vector<Case> cases = {
        {"web_search", {{"query", "q"}}, "finished failed", "<web_search unavailable: search is down>"},
        {"web_fetch", {{"url", "u"}}, "finished ok", "page"},
        {"http_request", {{"url", "http://127.0.0.1:1/"}}, "finished failed", "<http_request could not connect"},
        {"http_request", {{"url", "http://127.0.0.1:1/"}, {"method", "NO PE"}}, "finished refused",
         "<http_request refused: bad method"},
        {"http_request", {{"url", "ftp://127.0.0.1/"}}, "finished refused", "<http_request refused"},
        {"http_request", {{"url", relay.base_url() + "/missing"}}, "finished ok", "HTTP 404"},
        {"mcp_list_tools", {{"server", "nowhere"}}, "finished failed", "<no MCP server named"},
        {"mcp_resources", {{"server", "nowhere"}}, "finished failed", "<no MCP server named"},
        {"call_mcp_tool", {{"server", "nowhere"}, {"tool", "t"}}, "finished failed", "<no MCP server named"},
        {"desktop_control", {{"action", "windows"}}, "finished refused", "<desktop control is switched off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
        request.history.clear();
        test::RoundRun run = test::dispatch_on_thread({{"c", c.name, c.args.dump()}}, request, services, state, {});
        ASSERT_FALSE(run.events.empty());
        // The last event of the round is the one that closes the call's row.
        EXPECT_EQ(run.events.back(), c.outcome);
        const std::vector<std::string> all = answers_of(request);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].starts_with(c.answer_start)) << all[0];
    }
    // The relay is now an address where the connection fails, unlike the 500 above, which was an
    // answer. The client is rebuilt after the variable changes so that the new address takes
    // effect.
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");
    relay::rebuild_relay_http_client();
    // One argument object serves both tools: the search takes `query` from it and the fetch takes
    // `url`.
    for (const char* name : {"web_search", "web_fetch"}) {
        SCOPED_TRACE(name);
        request.history.clear();
        test::RoundRun run =
            test::dispatch_on_thread({{"c", name, turn::Json{{"query", "q"}, {"url", "u"}}.dump()}}, request, services, state, {});
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back(), "finished failed");
        EXPECT_NE(answers_of(request).at(0).find("cannot reach the Qov relay"), std::string::npos);
    }
}

TEST_F(LiveTools, DeeplyNestedArgumentsAnswerTheirCall) {
    temp.write("a.txt", "alpha\n");
    std::string deep;
    // Each opening brace gets its closing one below, so the text is valid JSON and only its depth
    // of 100,000 can be the reason for a refusal.
    for (int i = 0; i < 100'000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(100'000, '}');
    // The deep value sits in `path` in the first call and in `old_string` in the second, next to a
    // normal path. The third call is ordinary and must still be answered in the same round.
    const std::vector<records::WireToolCall> calls = {{"1", "read_file", "{\"path\":" + deep + "}"},
                                             {"2", "edit_file", "{\"path\":\"a.txt\",\"old_string\":" + deep + "}"},
                                             {"3", "read_file", R"({"path":"a.txt"})"}};
    test::dispatch_on_thread(calls, request, services, state);
    const std::vector<std::string> answers = answers_of(request);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "<error: the arguments of this read_file call nest deeper than 256 levels; nothing was run>");
    EXPECT_EQ(answers[1], "<error: the arguments of this edit_file call nest deeper than 256 levels; nothing was run>");
    EXPECT_EQ(answers[2], "alpha\n");
}

// Sends the calls of `LiveTools` to an SSH server started for the test, by filling in
// `request.ssh`. A test may swap in another target, and must put the working one back if later
// calls need it.
class LiveSshTools : public LiveTools {
protected:
    void SetUp() override {
        // A write to an ssh that already failed must not end the test, as
        // the program's entry makes sure it does not end the program.
        platform::ignore_broken_pipe_signal();
        // A machine without the server skips these tests, while a server that is there but did not
        // start fails them.
        if (sshd.missing()) GTEST_SKIP() << *sshd.missing();
        ASSERT_FALSE(sshd.failure()) << *sshd.failure();
        // The local folder does not exist, so a tool that worked on this machine instead of the
        // host would fail and be noticed.
        request.cwd = "/nonexistent-local-folder";
        request.ssh = turn::SshTarget{test::TestSshd::kHost, sshd.client_args()};
    }
    test::TestSshd sshd;
};

// A remote write counts only when the host confirms it; otherwise the model
// gets what ssh and the remote shell said. Missing folders are made.
TEST_F(LiveSshTools, ARemoteWriteIsConfirmedOrRefused) {
    // A folder with the name of the file to write makes the remote shell itself fail, after the
    // connection has succeeded.
    fs::create_directories(sshd.home() / "folder");
    struct Case {
        const char* name;
        std::optional<turn::SshTarget> host;
        std::string path;
        std::string said;  // in the refusal
    };
    // `-F /dev/null` keeps the user's ssh configuration out of the test. Nothing listens on the
    // port, so ssh fails before a remote shell exists.
    const turn::SshTarget closed{test::TestSshd::kHost,
                           {"-F", "/dev/null", "-p", std::to_string(test::TestSshd::closed_port())}};
    // A case without a host of its own uses the fixture's server.
    const Case cases[] = {
        {"a folder", std::nullopt, "folder", "Is a directory"},
        {"closed port", closed, "a.txt", "Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.host) request.ssh = *c.host;
        const std::string answer = call("write_file", edit_args("write_file", c.path, "", "text\n"));
        EXPECT_TRUE(answer.starts_with("<error writing " + c.path + ": ")) << answer;
        EXPECT_NE(answer.find(c.said), std::string::npos) << answer;
        // Back to the working server, or the closed port would carry over into the calls after the
        // loop.
        request.ssh = turn::SshTarget{test::TestSshd::kHost, sshd.client_args()};
    }
    // Checked before the first successful write, while the set can only hold something if a failed
    // one was recorded.
    EXPECT_TRUE(state.changed_files.empty());
    EXPECT_EQ(call("write_file", edit_args("write_file", "done.txt", "", "text\n")), "<wrote done.txt: +1 -0 lines>");
    EXPECT_EQ(test::read_file(sshd.home() / "done.txt"), "text\n");
    // As on this machine, the folders of the path are made; a name starting
    // with "-" is a folder name, not an option.
    EXPECT_EQ(call("write_file", edit_args("write_file", "-new/dir/a.txt", "", "deep\n")),
              "<wrote -new/dir/a.txt: +1 -0 lines>");
    EXPECT_EQ(test::read_file(sshd.home() / "-new/dir/a.txt"), "deep\n");
}

// Remote reads refuse what is not a regular file, as local ones do, and end
// at Stop.
TEST_F(LiveSshTools, RemoteReadsAreBounded) {
    EXPECT_EQ(call("read_file", {{"path", "/dev/zero"}}), "<error reading /dev/zero: not a regular file>");
    const std::string edit = call("edit_file", edit_args("edit_file", "/dev/zero", "a", "b"));
    EXPECT_TRUE(edit.starts_with("<error reading /dev/zero: ")) << edit;

    // A host that never answers: only the stop flag ends the read.
    request.ssh = turn::SshTarget{test::TestSshd::kHost, {"-F", "/dev/null", "-o", "ProxyCommand=sleep 120"}};
    // The proxy command sleeps and never speaks the SSH protocol, so ssh keeps waiting for a
    // greeting. The flag is created before the thread starts, as the thread copies the shared
    // pointer.
    request.stop = turn::make_shared_flag();
    std::thread stopper([stop = request.stop] {
        // The half second gives the read time to start, so that Stop meets a call already under
        // way.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    const test::RoundRun run =
        test::dispatch_on_thread({{"1", "read_file", R"({"path":"a.txt"})"}}, request, services, state);
    stopper.join();
    EXPECT_EQ(run.outcome, turn::DispatchOutcome::Stopped);
    // 60 s is half of the proxy's 120 s sleep, so the end of that sleep cannot be what finished
    // the read.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// delete_file in an SSH session removes the host's file: the local file of
// the same path stays, and the card names the host.
TEST_F(LiveSshTools, DeleteRemovesTheHostsFileOnly) {
    // Unlike the other SSH tests, this one needs a real local folder: a file of the same name lies
    // in both places, so a deletion on the wrong side shows.
    request.cwd = temp.path();
    const fs::path local = temp.write("same.txt", "local\n");
    std::ofstream(sshd.home() / "same.txt") << "remote\n";
    // A name that begins with "-" would be read as an option by a remote command that did not
    // guard against it.
    std::ofstream(sshd.home() / "-n.txt") << "dash\n";
    fs::create_directories(sshd.home() / "folder");

    std::vector<std::string> events;
    test::Answers deny;
    deny.approval = [](const auto&) { return std::uint8_t{2}; };
    // A denial must come before anything happens on the host, so the remote file is still there
    // afterwards.
    EXPECT_EQ(call("delete_file", {{"path", "same.txt"}}, deny, &events), "<the user denied this deletion>");
    EXPECT_NE(std::find(events.begin(), events.end(), "approval 2 delete same.txt on 127.0.0.1"), events.end())
        << ::testing::PrintToString(events);
    EXPECT_TRUE(fs::exists(sshd.home() / "same.txt"));

    EXPECT_EQ(call("delete_file", {{"path", "same.txt"}}), "<deleted same.txt>");
    EXPECT_FALSE(fs::exists(sshd.home() / "same.txt"));
    EXPECT_EQ(test::read_file(local), "local\n");
    EXPECT_EQ(call("delete_file", {{"path", "-n.txt"}}), "<deleted -n.txt>");
    EXPECT_FALSE(fs::exists(sshd.home() / "-n.txt"));
    // The paths are recorded as the calls gave them. The denied deletion adds nothing, and the
    // set's order puts "-" before "s".
    EXPECT_EQ(state.changed_files, (std::set<std::string>{"-n.txt", "same.txt"}));

    // The file went with the approved deletion above, so a second one reports it as missing
    // instead of claiming success.
    EXPECT_EQ(call("delete_file", {{"path", "same.txt"}}), "<error: same.txt does not exist>");
    EXPECT_EQ(call("delete_file", {{"path", "folder"}}),
              "<error: folder is a directory. delete_file removes one file. If removing the whole tree is really "
              "intended, propose the command to the user instead.>");
    EXPECT_TRUE(fs::is_directory(sshd.home() / "folder"));
    // With no connection the tool cannot know whether the file exists, so the answer must carry
    // ssh's error and not say that the file is missing.
    request.ssh = turn::SshTarget{test::TestSshd::kHost, {"-F", "/dev/null", "-p", std::to_string(test::TestSshd::closed_port())}};
    const std::string refused = call("delete_file", {{"path", "a.txt"}});
    EXPECT_TRUE(refused.starts_with("<error deleting a.txt: ")) << refused;
    EXPECT_NE(refused.find("Connection refused"), std::string::npos) << refused;
}

TEST_F(LiveSshTools, ForegroundCommandsHonourWorkdirAndTimeout) {
    fs::create_directories(sshd.home() / "sub");
    std::vector<std::string> events;
    // The card shows the workdir as given, after the host's name, and does not turn it into an
    // absolute path as it does for a local folder. The answer is compared by its end, since the
    // start depends on where the server's home lies.
    std::string answer = call("run_command", {{"command", "pwd"}, {"workdir", "sub"}}, {}, &events);
    EXPECT_TRUE(answer.starts_with("exit_code=0\n") && answer.ends_with("/sub")) << answer;
    EXPECT_NE(std::find(events.begin(), events.end(), "approval 0 pwd  (in 127.0.0.1:sub)"), events.end())
        << ::testing::PrintToString(events);
    // A missing folder on the host shows only as exit code 1 from the remote side, not as the
    // refusal given on this machine. The command must still not run in the home folder instead.
    answer = call("run_command", {{"command", "touch ran"}, {"workdir", "gone"}});
    EXPECT_TRUE(answer.starts_with("exit_code=1\n")) << answer;
    EXPECT_FALSE(fs::exists(sshd.home() / "ran"));
    // The 500 ms limit comes back as "0.5s", so the call's own limit reaches remote commands as
    // well.
    answer = call("run_command", {{"command", "sleep 30"}, {"timeout_ms", 500}});
    EXPECT_NE(answer.find("<command timed out after 0.5s>"), std::string::npos) << answer;
}

} // namespace
} // namespace qov::agent::session
