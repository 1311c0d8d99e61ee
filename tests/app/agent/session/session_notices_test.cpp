// tests/app/agent/session/session_notices_test.cpp
#include "app/src/agent/session/session_notices.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/session/session_context.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

namespace fs = std::filesystem;

// Runs one command line and returns what it printed. A non-zero exit fails the test but does not
// stop it, so the caller still gets the output. The redirection is appended at the end of the
// line, so in an `a && b` chain only the last command's error text is captured.
std::string run_shell(const std::string& line) {
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Reading has reached the end of the output by now, so pclose only collects the exit status. 0
    // means the command exited normally with code 0.
    EXPECT_EQ(::pclose(pipe), 0) << line << "\n" << out;
    return out;
}

// Writes the eight bytes lowest first as 16 upper-case digits, the form in which openssl prints a
// SipHash tag. For example, 0x0102 becomes "0201000000000000".
std::string le_hex(std::uint64_t value) {
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char byte[3];
    for (int i = 0; i < 8; ++i, value >>= 8) {
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(value & 0xff));
        hex += byte;
    }
    return hex;
}

// SipHash reads its input in 8-byte blocks, so the lengths sit around that boundary. With the
// added byte the first six inputs are 1, 2, 8, 9, 10 and 16 bytes long; the last one spans several
// blocks and contains multi-byte UTF-8.
TEST(HashText, MatchesOpensslSipHash13OverTheTextAndFF) {
    test::TempDir temp;
    for (std::string text : {std::string(), std::string("a"), std::string("1234567"), std::string("12345678"),
                             std::string("123456789"), std::string(15, 'q'), std::string("Grüße, 世界 — ") + std::string(40, 'z')}) {
        SCOPED_TRACE(text);
        // The extra 0xFF byte goes into the file only. hash_text gets the bare text below, so the
        // two agree only if it feeds that byte itself.
        const fs::path file = temp.write("input", text + "\xff");
        // The options select one compression round, three finalization rounds and an 8-byte tag,
        // which matches the 64-bit value that le_hex prints.
        const std::string mac = run_shell("openssl mac -macopt hexkey:00000000000000000000000000000000 -macopt size:8 "
                                          "-macopt c-rounds:1 -macopt d-rounds:3 -in '" + file.string() + "' SIPHASH");
        EXPECT_EQ(le_hex(hash_text(text)) + "\n", mac);
    }
}

// Reduces notices to their variant indexes, so a test can compare which kinds came and in what
// order without spelling out their contents.
std::vector<std::size_t> kinds(const std::vector<SessionNotice>& notices) {
    std::vector<std::size_t> out;
    for (const SessionNotice& n : notices) out.push_back(n.index());
    return out;
}

// Gets the index from a default-made notice instead of a written number, so the expectations still
// hold when the variant's alternatives are reordered.
template <class T>
std::size_t kind() {
    return SessionNotice(T{}).index();
}

// A real repository whose cached context is filled before each prompt.
class Notices : public test::TempDirTest {
protected:
    // The environment is set before git runs, so the user's and the machine's git settings cannot
    // change the repository. The fixed SHELL is the one that the expected reminder text names.
    Notices() {
        env.set("GIT_CONFIG_GLOBAL", (temp / "no-global").string());
        env.set("GIT_CONFIG_NOSYSTEM", "1");
        env.set("SHELL", "/usr/bin/zsh");
        env.set("APPDATA", (temp / "appdata").string());  // the configuration folder is in here
        dir = temp / "repo";
        fs::create_directories(dir);
        // The empty commit gives the branch a history without needing a file. The name and mail
        // are passed on the command line because the global configuration is pointed elsewhere,
        // and `-b main` fixes the branch name that the reminder test looks for.
        run_shell("cd '" + dir.string() + "' && git init -q -b main && git -c user.name=T -c user.email=t@e "
                  "commit -q --allow-empty -m start");
        inputs.cwd = dir;
        inputs.model = "auto";
    }

    // Waits (generously, for slow machines) until the cache holds `dir`'s facts.
    void wait_for_context(const std::function<bool(const SessionContext&)>& ready) {
        // Up to 600 rounds of 50 ms, so about 30 seconds at most; it stops as soon as the facts
        // are there.
        for (int i = 0; i < 600 && !ready(cached_session_context(dir)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Asks once more, so facts that arrive during the last sleep still count. A failure here
        // returns from this helper only, and the calling test carries on.
        ASSERT_TRUE(ready(cached_session_context(dir)));
    }

    // The same `state` goes into each call, so a second prompt is compared with what the first one
    // already told.
    std::vector<SessionNotice> prompt() { return collect_session_notices(state, inputs); }

    test::ScopedEnv env;
    fs::path dir;
    NoticeState state;
    NoticeInputs inputs;
};

TEST_F(Notices, FirstPromptThenOnlyChanges) {
    // The git facts must be cached before the first prompt, or its session context could lack the
    // branch checked below.
    wait_for_context([](const SessionContext& c) { return !c.git_summary.empty(); });
    inputs.deferred_tools = 9;
    inputs.mcp_servers = {"docs"};
    inputs.skills = {{"verify", "Prove it", "body"}};
    const std::vector<SessionNotice> first = prompt();
    // The model is set to "auto" and plan mode is off, yet neither gets a notice on a first
    // prompt. Autonomous mode is reported even though it is off.
    EXPECT_EQ(kinds(first),
              (std::vector<std::size_t>{kind<notice::WorkingDirectory>(), kind<notice::SessionContext>(),
                                        kind<notice::AutonomousOff>(), kind<notice::HiddenTools>(),
                                        kind<notice::McpServers>(), kind<notice::Skills>()}));
    const std::string block = *wrap_system_reminder(first);
    // Only the start is compared, up to the branch line, because what git reports after it is not
    // fixed by this test.
    EXPECT_TRUE(block.starts_with("<system-reminder>\nWorking directory for this pane is now:\n\n`" + dir.string() +
                                  "`\n\nPrefer absolute paths under this cwd. Do not assume the previous directory.\n\n"
                                  "# Session context\n\nToday's date is " + local_date_text() +
                                  ".\nThe user's shell is `zsh` — write commands for it, not for whatever shell you "
                                  "assume by default.\n\nGit state of the working directory (a snapshot, not live — "
                                  "re-check with `git --no-pager status` if it matters):\n\nCurrent branch: main\n"))
        << block;
    EXPECT_NE(block.find("\n\n# Skills available\n\n"), std::string::npos);
    EXPECT_TRUE(block.ends_with("\n\n- **verify** — Prove it\n</system-reminder>")) << block;

    EXPECT_EQ(wrap_system_reminder(prompt()), std::nullopt) << "nothing changed: no reminder message";
}

// A plain path comparison would not do: std::filesystem keeps a trailing slash and a "." as
// components of their own, so "/work/a/" and "/work/./a" differ from "/work/a" there.
TEST(NoticeDirectory, ComparedByComponents) {
    NoticeState state;
    EXPECT_TRUE(detect_cwd_change(state, "/work/a"));
    for (const char* same : {"/work/a/", "/work//a", "/work/./a"}) EXPECT_FALSE(detect_cwd_change(state, same)) << same;
    const std::optional<SessionNotice> moved = detect_cwd_change(state, "/work/b");
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::get<notice::WorkingDirectory>(*moved).directory, "/work/b");
    // Only the last directory is remembered, so returning to an earlier one is a change again.
    EXPECT_TRUE(detect_cwd_change(state, "/work/a"));
}

TEST_F(Notices, ModelAutonomousAndPlanMode) {
    wait_for_context([](const SessionContext& c) { return !c.git_summary.empty(); });
    // The steps share one NoticeState and run in order, so `kinds` lists what differs from the
    // step before. Moving or removing a step changes what the later ones must expect.
    struct Step {
        const char* name;
        std::string model;
        bool autonomous, plan_mode;
        std::vector<std::size_t> kinds;
    };
    // Plan mode being off is worth a notice only after it was on: the first step has it off and
    // gets nothing, the fifth turns it off and gets one.
    const Step kSteps[] = {
        {"plan mode never used: nothing about it", "auto", false, false,
         {kind<notice::WorkingDirectory>(), kind<notice::SessionContext>(), kind<notice::AutonomousOff>()}},
        {"model switched", "fast-1", false, false, {kind<notice::ModelChanged>()}},
        {"and back", "auto", false, false, {kind<notice::ModelChanged>()}},
        {"autonomous on, plan mode on", "auto", true, true, {kind<notice::AutonomousOn>(), kind<notice::PlanMode>()}},
        {"plan mode off", "auto", true, false, {kind<notice::PlanMode>()}},
        {"no change", "auto", true, false, {}},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.name);
        inputs.model = s.model, inputs.autonomous = s.autonomous, inputs.plan_mode = s.plan_mode;
        const std::vector<SessionNotice> got = prompt();
        EXPECT_EQ(kinds(got), s.kinds);
        for (const SessionNotice& n : got)
            if (const auto* plan = std::get_if<notice::PlanMode>(&n)) {
                // Both texts are cut at 15 characters, the length of "PLAN MODE is ON", so the
                // other one ends in the middle of "OFF".
                EXPECT_EQ(render_session_notice(n).substr(0, 15), plan->on ? "PLAN MODE is ON" : "PLAN MODE is OF");
            }
        if (s.model == "fast-1") {
            EXPECT_EQ(render_session_notice(got.front()),
                      "The model for this session has been changed to `fast-1`. You are now running as `fast-1`. "
                      "Continue the task; do not reset progress or re-ask settled questions.");
        }
    }
}

TEST_F(Notices, EditedInstructionsFollowTheCacheRefresh) {
    temp.write("repo/QOV.md", "Use tabs.");
    wait_for_context([](const SessionContext& c) { return !c.instructions.empty(); });
    std::vector<SessionNotice> first = prompt();
    // Index 2, because the working directory and the session context come first.
    ASSERT_EQ(kinds(first)[2], kind<notice::ProjectInstructions>());
    EXPECT_EQ(render_session_notice(first[2]).substr(0, 32), "# Project instructions (QOV.md)\n");
    EXPECT_TRUE(render_session_notice(first[2]).ends_with("\n\n## " + (dir / "QOV.md").string() + "\nUse tabs."));

    temp.write("repo/QOV.md", "Use spaces.");
    // Sleeps so that the cached facts can go stale, then polls until the cache shows the new text.
    // A prompt made earlier could still see the old instructions and report nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(5100));
    wait_for_context([](const SessionContext& c) { return c.instructions.ends_with("Use spaces."); });
    EXPECT_EQ(kinds(prompt()), (std::vector<std::size_t>{kind<notice::ProjectInstructions>()}));

    // A file with only white space counts as having no instructions.
    temp.write("repo/QOV.md", "  \n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5100));
    wait_for_context([](const SessionContext& c) { return c.instructions.empty(); });
    EXPECT_TRUE(prompt().empty()) << "an emptied file says nothing";
}

TEST_F(Notices, AnSshSessionGetsNoLocalFacts) {
    temp.write("repo/QOV.md", "Local only.");
    // Waits until the local instructions are cached, so that their absence below is due to the SSH
    // host and not to a cache still being filled.
    wait_for_context([](const SessionContext& c) { return !c.instructions.empty(); });
    inputs.has_ssh_host = true;
    // The autonomous state is about the session and not the local machine, so it still comes.
    EXPECT_EQ(kinds(prompt()), (std::vector<std::size_t>{kind<notice::AutonomousOff>()}));
}

TEST_F(Notices, DriveLeadAndStoppedJobs) {
    // The SSH host keeps the directory, git and instruction notices out, so the lists below hold
    // only what this test sets.
    inputs.has_ssh_host = true;
    inputs.drive_rules = "## style.rules.md\nBe brief.";
    inputs.mode = turn::AgentMode::OrchestratorCli;
    inputs.stopped_jobs = {{3, "npm run dev", 1}, {4, "make serve", 0}};
    std::vector<SessionNotice> got = prompt();
    EXPECT_EQ(kinds(got), (std::vector<std::size_t>{kind<notice::AutonomousOff>(), kind<notice::DriveContext>(),
                                                    kind<notice::OrchestrationLead>(), kind<notice::JobsStopped>()}));
    EXPECT_NE(render_session_notice(got[2]).find("orchestration session (cli-panes)."), std::string::npos);
    EXPECT_TRUE(render_session_notice(got[3]).starts_with(
        "Background jobs you started have STOPPED:\n- job 3 exited with code 1: npm run dev\n"
        "- job 4 exited with code 0: make serve\n\nIf you were"));

    // Stopped jobs come whenever some stopped; the rest only on a change.
    EXPECT_EQ(kinds(prompt()), (std::vector<std::size_t>{kind<notice::JobsStopped>()}));
    // Collecting leaves the inputs alone, so the test has to clear the reported jobs itself.
    inputs.stopped_jobs.clear();
    // Blank rules count as none, and their disappearance is not announced.
    inputs.drive_rules = "   ";
    EXPECT_TRUE(prompt().empty());
    inputs.drive_rules = "## style.rules.md\nBe thorough.";
    EXPECT_EQ(kinds(prompt()), (std::vector<std::size_t>{kind<notice::DriveContext>()}));

    // `state` already holds the announced lead, so a fresh one is used to get the lead's text for
    // the other mode. The rules are not blank, so the lead is again at index 2, after the
    // autonomous state and the rules.
    NoticeState fresh;
    inputs.mode = turn::AgentMode::OrchestratorAgent;
    got = collect_session_notices(fresh, inputs);
    EXPECT_NE(render_session_notice(got[2]).find("(qov-workers)"), std::string::npos);
}

TEST(NoticeText, SessionContextShrinksWithMissingFacts) {
    // Without a shell and git facts their paragraphs are left out whole, and no blank lines trail
    // after the date.
    EXPECT_EQ(render_session_notice(notice::SessionContext{"2026-12-15", std::nullopt, ""}),
              "# Session context\n\nToday's date is 2026-12-15.");
    EXPECT_EQ(wrap_system_reminder({}), std::nullopt);
    // Wrapping keeps the order it is given: here the hidden tools come before the autonomous
    // state, the reverse of the order in which collecting puts them.
    const std::string block = *wrap_system_reminder({notice::HiddenTools{4}, notice::AutonomousOff{}});
    EXPECT_TRUE(block.starts_with("<system-reminder>\nYour tool list is not everything Qov can do. 4 more"));
    EXPECT_TRUE(block.ends_with("Search first, then call what the search returned.\n\nAutonomous mode (A⁺) is OFF. "
                                "Sensitive writes and commands need the user's approval cards (Allow / Always allow / "
                                "Deny) unless they were already always-allowed for this conversation.\n"
                                "</system-reminder>"));
}

} // namespace
} // namespace qov::agent::session
