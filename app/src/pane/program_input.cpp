// app/src/pane/program_input.cpp
#include "app/src/pane/program_input.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/src/pane/pane_services.hpp"
#include "platform/src/text.hpp"

namespace qov::pane {
namespace {

// Carries out what the user did in a program's view, for a pane's own run and for an agent
// session's. Both paths first put requests on the pane, then write the collected input, and handle
// a handover last, because that destroys the run the input was meant for. The voice command
// belongs to the pane's own run alone and is checked for a result on each call.
constexpr std::string_view kHandedOverLine = "(qovted into an agent session)\n";

bool is_bracketed_paste(shell::PtySession& session) {
    if (!session.terminal) return false;
    std::lock_guard lock(session.terminal->mutex);
    return session.terminal->terminal.grid.bracketed_paste;
}

// First click arms; the second starts the command, which records and
// transcribes off the UI thread; a click while it runs stops it.
void click_voice(InteractiveRun& run) {
    // Stopping leaves `voice` set: take_voice_result clears it when the command's result or its
    // hang-up arrives.
    if (run.voice) {
        stop_voice_command(*run.voice);
    } else if (!run.listening) {
        run.listening = true;
    } else {
        run.voice = start_voice_command();
    }
}

void take_voice_result(InteractiveRun& run) {
    if (!run.voice) return;
    auto result = run.voice->result.try_recv();
    // No result yet while the sender lives means the command still runs. A closed channel without
    // a result resets the voice state and pastes nothing.
    if (!result && result.status != platform::RecvStatus::Disconnected) return;
    const bool stopped = run.voice->is_stopped;
    run.voice.reset();
    run.listening = false;
    if (!result) return;
    std::string text = stopped ? std::string(platform::trim_unicode(*result)) : voice_text(*result);
    if (text.empty()) return;
    shell::pty_paste(run.session, paste_bytes(text, is_bracketed_paste(run.session)));
}

void put_requests(Pane& pane, const InteractiveOutcome& outcome) {
    // Flags are only raised here, so a request not yet taken survives a frame without one.
    if (outcome.open_explorer) pane.explorer_request = true;
    if (outcome.open_review) pane.review_request = true;
}

} // namespace

void write_pty_inputs(shell::PtySession& session, const PtyInputs& inputs) {
    for (const PtyInput& input : inputs) {
        if (input.bytes.empty()) continue;
        if (input.kind == PtyInput::Kind::Paste) shell::pty_paste(session, input.bytes);
        else shell::pty_write(session, input.bytes);
    }
}

void apply_program_outcome(Pane& pane, InteractiveOutcome&& outcome, const platform::Clock& clock) {
    put_requests(pane, outcome);
    if (!pane.interactive) return;
    InteractiveRun& live = *pane.interactive;
    write_pty_inputs(live.session, outcome.input);
    if (outcome.voice_clicked) click_voice(live);
    // Runs whether or not there was a click, as a transcript arrives some frames later.
    take_voice_result(live);
    if (!outcome.handover) return;
    {
        // Dropping the run ends the ssh process group.
        const InteractiveRun run = std::move(*pane.interactive);
        pane.interactive.reset();
        auto block = std::find_if(pane.blocks.begin(), pane.blocks.end(),
                                  [&](const shell::Block& b) { return b.id == run.block_id; });
        if (block != pane.blocks.end()) {
            shell::push_output(*block, kHandedOverLine);
            shell::finish_block(*block, 0, clock);
        }
    }
    close_agent_session(pane);
    pane.agent = agent::session::new_ssh_agent_session(pane.cwd, pane.id, std::move(outcome.handover->target),
                                              std::move(outcome.handover->options), pane.agent_services);
}

void interrupt_agent_shell_run(Pane& pane) {
    // The terminal turns this byte into an interrupt signal unless the program switched that off.
    if (pane.agent && pane.agent->shell_run) shell::pty_write(*pane.agent->shell_run, "\x03");
}

void apply_agent_run_outcome(Pane& pane, InteractiveOutcome&& outcome) {
    put_requests(pane, outcome);
    if (!pane.agent || !pane.agent->interactive_run) return;
    agent::session::AgentSession& session = *pane.agent;
    write_pty_inputs(session.interactive_run->pty, outcome.input);
    if (!outcome.handover) return;
    {
        // The run leaves the session before the switch to the remote host; its command and the
        // handover line stay behind as a chat item.
        agent::session::InteractiveRun run = std::move(*session.interactive_run);
        session.interactive_run.reset();
        session.items.push_back({records::ChatItem::Shell{run.command, std::string(kHandedOverLine), 0}});
    }
    agent::session::switch_to_ssh(session, outcome.handover->target, outcome.handover->options);
    session.focus_input = true;
}

} // namespace qov::pane
