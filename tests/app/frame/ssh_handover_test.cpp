// tests/app/frame/ssh_handover_test.cpp
// Ctrl+Enter in an SSH connection hands it over to an agent session, in a
// pane's own run and in a run started from the agent input. A stand-in `ssh`
// on PATH keeps the connection open without a network.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/src/agent/session/system_prompts.hpp"
#include "app/src/app/frame/pane_view.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/core/settings_store.hpp"
#include "shell/src/grid.hpp"
#include "shell/src/interactive_kind.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

// Drives both ways of handing a live SSH connection to an agent session through a headless window.
// SshWindow writes the ssh script into its own directory, which the tests put first on PATH; the
// script records its process id, prints its arguments and waits for one byte, so the screen text
// tells how far it has got. Each test starts the run, waits for that text, presses Ctrl+Enter, and
// then checks the session's target, directory and prompt, the recorded output and the end of the
// process. This constant is the line the handover leaves in that output.
constexpr std::string_view kLine = "(qovted into an agent session)\n";

// Shows its arguments, then reads one raw byte and shows it in hex, so a
// stray Enter would show as 0d; then stays connected.
constexpr std::string_view kStandInSsh = "#!/bin/sh\n"
                                         "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                         "stty raw -echo\n"
                                         "printf 'connected %s\\r\\n' \"$*\"\n"
                                         "head -c 1 | od -An -tx1\n"
                                         "exec sleep 600\n";

struct SshWindow : test::Window {
    SshWindow() {
        ssh = dir.write("bin/ssh", kStandInSsh);
        // Without the execute right the shell would pass over this file and look for ssh further
        // along PATH.
        std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
        frames(2);
        pane().cwd = std::filesystem::canonical(dir.path());
    }
    // The assignment holds for this one command: "ssh host" becomes "PATH=<dir>/bin:$PATH ssh
    // host". The old PATH stays behind it, since the script still needs dirname, stty, head, od
    // and sleep.
    std::string with_stand_in(std::string_view command) const {
        return "PATH=" + ssh.parent_path().string() + ":$PATH " + std::string(command);
    }
    // The script's last step is an exec, which keeps the process id, so the recorded number still
    // names the connected process. An empty text gives 0, which process_gone does not count as
    // gone.
    pid_t stand_in_pid() const {
        const std::string text = qov::test::read_file(dir / "bin/pid");
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }
    qov::test::TempDir dir;
    std::filesystem::path ssh;
};

std::string screen(shell::PtySession& session) {
    std::lock_guard lock(session.terminal->mutex);
    return shell::screen_text(session.terminal->terminal.grid);
}

// Takes the expected options from the bare command, without the PATH prefix. std::get throws if
// the command is classified as something other than SSH.
std::vector<std::string> options_of(std::string_view command) {
    return std::get<shell::SshTarget>(*shell::classify_interactive(command)).options;
}

void set_ssh_qovt(bool on) {
    records::QovSettings settings = *core::current_settings();
    settings.ssh_qovt = on;
    core::save_settings(settings);
}

// Gone and reaped: a zombie would still take signals.
bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0; }

// Only a focused SSH run with a host, the composer closed and the setting on
// is handed over; Ctrl+Enter never reaches the program either way.
TEST(SshHandover, OnlyAFocusedSshRunWithAHostIsHandedOverAndTheKeyIsNeverSent) {
    SshWindow w;
    // A second pane to hold the focus for the unfocused case.
    w.pane().split_request = pane::SplitDir::Right;
    w.frames(2);
    std::uint64_t other_pane = 0;
    // The id is overwritten at each pane, so the last one visited remains; the assertion below
    // makes sure it is not the pane under test.
    for_each_pane(w.app.ws.tabs[0].root, [&](pane::Pane& p) { other_pane = p.id; });
    ASSERT_NE(other_pane, w.pane().id);
    w.app.ws.tabs[0].focused_pane = w.pane().id;
    const std::string command = "ssh -p 2222 demo@host1";
    ASSERT_EQ(pane::submit_prompt_command(w.pane(), w.with_stand_in(command), w.ctx), pane::RunOutcome::Started);
    ASSERT_TRUE(w.pane().interactive);
    pane::InteractiveRun& run = *w.pane().interactive;
    // The script prints this after stty, so by now the terminal is raw and a single key reaches
    // head without a line end.
    ASSERT_TRUE(w.frames_until([&] { return screen(run.session).find("connected -p 2222 demo@host1") != std::string::npos; }));
    const shell::InteractiveKind ssh_kind = run.kind;
    const std::uint64_t pane_id = w.pane().id;
    std::uint64_t& focused_pane = w.app.ws.tabs[0].focused_pane;

    struct Case {
        const char* name;
        bool setting = true;
        shell::InteractiveKind kind;
        bool composer_open = false;
        bool focused = true;
    };
    // Each case spoils one condition and keeps the rest as a handover needs them, so a refusal can
    // be laid to that condition. Members left out mean a closed composer and a focused pane.
    const Case cases[] = {
        {"setting off", false, ssh_kind},
        {"empty host", true, shell::SshTarget{"demo", "", {}}},
        {"composer open", true, ssh_kind, true},
        {"unfocused pane", true, ssh_kind, false, false},
        {"not an SSH run", true, shell::FullScreen{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_ssh_qovt(c.setting);
        // Just the recorded kind changes; the same script keeps running behind all the cases.
        run.kind = c.kind;
        run.composer_open = c.composer_open;
        focused_pane = c.focused ? pane_id : other_pane;
        w.press(ui::kCtrl, ImGuiKey_Enter);
        w.frames(2);
        EXPECT_TRUE(w.pane().interactive.has_value());
        EXPECT_FALSE(w.pane().agent.has_value());
    }
    // The last case leaves the kind as FullScreen, so the conditions are all set back before the
    // handover that has to succeed.
    set_ssh_qovt(true);
    run.kind = ssh_kind;
    run.composer_open = false;
    run.composer_text.clear();
    focused_pane = pane_id;
    // The script reads a single byte. Had one of the presses above reached it, that byte would be
    // spent and od would not show 78, the hex code of x.
    w.ui.type_text("x");
    ASSERT_TRUE(w.frames_until([&] { return screen(run.session).find(" 78") != std::string::npos; }))
        << "the first byte the program read is the x: " << screen(run.session);

    // An agent already in the pane gives way to the SSH session.
    w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, pane_id);
    // Copied before the key press, because the handover clears the optional that holds the run,
    // and the reference to it is no use afterwards.
    const std::uint64_t block_id = run.block_id;
    const pid_t pid = w.stand_in_pid();
    w.press(ui::kCtrl, ImGuiKey_Enter);
    ASSERT_FALSE(w.pane().interactive.has_value());
    ASSERT_TRUE(w.pane().agent.has_value());
    const agent::session::AgentSession& session = *w.pane().agent;
    EXPECT_EQ(session.ssh, (agent::turn::SshTarget{"demo@host1", options_of(command)}));
    EXPECT_EQ(session.cwd, "demo@host1:~");
    ASSERT_FALSE(session.history.empty());
    EXPECT_EQ(session.history.front().content, agent::session::ssh_system_prompt("demo@host1"));
    EXPECT_EQ(pane_view_kind(w.pane()), PaneViewKind::Agent);

    const shell::Block& block = w.pane().blocks.back();
    EXPECT_EQ(block.id, block_id);
    EXPECT_EQ(block.exit_code, 0);
    EXPECT_TRUE(block.output.ends_with(kLine)) << block.output;
    EXPECT_TRUE(w.frames_until([&] { return process_gone(pid); })) << "ssh " << pid << " still runs";
}

TEST(SshHandover, AnSshRunFromTheAgentInputMovesTheSessionToTheHost) {
    SshWindow w;
    w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
    w.frames(3);
    const std::string command = "ssh -o BatchMode=yes ops@db2";
    w.type_per_frame("!" + w.with_stand_in(command));
    w.press(ui::kNoModifiers, ImGuiKey_Enter);
    agent::session::AgentSession& session = *w.pane().agent;
    ASSERT_TRUE(session.interactive_run.has_value());
    ASSERT_TRUE(w.frames_until([&] {
        // The optional is tested on each call, since the run could end while frames are being
        // drawn.
        return session.interactive_run && screen(session.interactive_run->pty).find("connected") != std::string::npos;
    }));
    const pid_t pid = w.stand_in_pid();
    w.press(ui::kCtrl, ImGuiKey_Enter);
    ASSERT_FALSE(session.interactive_run.has_value());
    EXPECT_EQ(session.ssh, (agent::turn::SshTarget{"ops@db2", options_of(command)}));
    EXPECT_EQ(session.cwd, "ops@db2:~");
    ASSERT_FALSE(session.history.empty());
    EXPECT_EQ(session.history.front().content, agent::session::ssh_system_prompt("ops@db2"));
    ASSERT_FALSE(session.items.empty());
    EXPECT_EQ(session.items.back().value,
              records::ChatItem::Value{records::ChatItem::Notice{"✦ Agent tools now run on ops@db2 over ssh"}});
    // The card of the handed-over command comes just before the notice, hence the second item from
    // the end.
    const auto* card = std::get_if<records::ChatItem::Shell>(&session.items[session.items.size() - 2].value);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->exit, 0);
    // An exact match: the "connected" text seen on the screen does not go into the card.
    EXPECT_EQ(card->output, kLine);
    EXPECT_TRUE(w.frames_until([&] { return process_gone(pid); })) << "ssh " << pid << " still runs";
    // This run belonged to the agent session, so it leaves no block in the pane itself.
    EXPECT_TRUE(w.pane().blocks.empty());
}

} // namespace
} // namespace qov::app
