// app/src/pane/pane_services.cpp
#include "app/src/pane/pane_services.hpp"

#include <algorithm>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/pane/run_command.hpp"
#include "platform/src/text.hpp"

namespace qov::pane {
namespace {

// Moves text and agent sessions into and out of a pane. Text bound for a program is rewritten by
// paste_bytes; text for an agent becomes a prompt. Sessions sit in three slots of the pane:
// `agent` is the current one, `replaced_agent` waits while a conversation opens, and `left_agent`
// stays alive after its view was left. open_conversation_in_pane starts the read, and a later
// settle_resume call decides which session stays. put_away is the shared way out: it ends the
// turn, saves, and records draft, title and last conversation.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::string_view kStillWorking =
    "This conversation is still working — open a new tab, or wait for it to finish.";

} // namespace

void set_pane_notice(Pane& pane, std::string text) {
    pane.notice = Notice{std::move(text), platform::steady_clock().now()};
}

// Needs `session.terminal` to be set. The lock covers only this read, so the mode can change
// before the caller writes.
bool bracketed_paste_on(shell::PtySession& session) {
    std::lock_guard lock(session.terminal->mutex);
    return session.terminal->terminal.grid.bracketed_paste;
}

std::string paste_bytes(std::string_view text, bool bracketed_paste) {
    std::string payload;
    payload.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair loses its CR here and its LF becomes a CR below, so "a\r\nb" turns into
        // "a\rb" and not into two Enters. A lone CR passes unchanged.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        payload += text[i] == '\n' ? '\r' : text[i];
    }
    if (!bracketed_paste) return payload;
    // Removing one marker can join the pieces of another: repeat until none is left.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view marker : {kPasteStart, kPasteEnd}) {
            // An end marker sitting inside a split start marker shows why one round is not enough:
            // erasing it forms a start marker after that search is over, and the next round finds
            // it.
            for (std::size_t at; (at = payload.find(marker)) != std::string::npos; removed = true)
                payload.erase(at, marker.size());
        }
    }
    return std::string(kPasteStart) + payload + std::string(kPasteEnd);
}

std::string read_pane_output(const Pane& pane) {
    std::string text;
    if (pane.interactive) {
        std::lock_guard lock(pane.interactive->session.terminal->mutex);
        text = shell::screen_text(pane.interactive->session.terminal->terminal.grid);
    } else {
        // With 5 blocks this starts at index 2 and shows blocks 2, 3 and 4; with 3 or fewer it
        // starts at 0, as the subtraction would wrap below zero in an unsigned type.
        std::size_t from = pane.blocks.size() > kPaneReadBlocks ? pane.blocks.size() - kPaneReadBlocks : 0;
        for (std::size_t i = from; i < pane.blocks.size(); ++i) {
            text += "$ " + pane.blocks[i].command + "\n" + shell::block_plain_text(pane.blocks[i]) + "\n";
        }
    }
    std::string trimmed(platform::trim_unicode(text));
    // Trimming comes before the count, so blanks at either end use up none of the allowance. The
    // length is in characters, not bytes.
    if (platform::char_count(trimmed) <= kPaneReadChars) return trimmed;
    return "…[earlier output omitted]\n" + std::string(platform::last_chars(trimmed, kPaneReadChars));
}

std::string run_or_send_in_pane(Pane& pane, const std::string& text, FrameContext& ctx) {
    std::string id = std::to_string(pane.id);
    if (pane.interactive) {
        shell::PtySession& session = pane.interactive->session;
        // The carriage return stands after the end marker, outside the paste, so a program in
        // bracketed-paste mode takes it as Enter and not as part of the text.
        shell::pty_paste(session, paste_bytes(text, bracketed_paste_on(session)) + "\r");
        return "sent to pane " + id + " (interactive agent)";
    }
    switch (run_command_in_pane(pane, text, ctx, StartWait::ForFailure)) {
    case RunOutcome::Started:
        return "ran `" + text + "` in pane " + id;
    case RunOutcome::SpawnFailed:
        // The reason is read from the newest block, so this relies on run_command_in_pane having
        // added one for the failed command.
        return "<pane " + id + " could not start the command: " +
               std::string(platform::trim_unicode(pane.blocks.back().output)) + ">";
    case RunOutcome::Blank:
    case RunOutcome::Busy:
        break;
    }
    return "<pane " + id + " is busy running a command; nothing was run>";
}

std::string send_to_worker(Pane& pane, const std::string& text) {
    std::string id = std::to_string(pane.id);
    if (!pane.agent) return "Pane " + id + " is not a Qov-agent worker.";
    if (!agent::session::submit_prompt(*pane.agent, text, pane.cwd.string()))
        return "Worker in pane " + id + " is busy; nothing was sent. Poll it with read_agent and send again when it is idle.";
    return "Sent to worker in pane " + id + ".";
}

namespace {

enum class Afterwards { Kept, Dropped };

// Ends the agent's turn, saves it and remembers its conversation and draft.
// A session dropped afterwards gives its transcript to the save.
void put_away(Pane& pane, agent::session::AgentSession& session, Afterwards afterwards) {
    // The turn ends before the save, so no session is saved in the middle of one. A session
    // without a file leaves no draft, list entry or last conversation behind.
    agent::session::end_turn(session, agent::session::EndReason::Closed);
    if (afterwards == Afterwards::Dropped) agent::session::save_closing_session(session);
    else agent::session::save_session(session);
    if (!session.file_path) return;
    const std::filesystem::path& path = *session.file_path;
    if (platform::trim_unicode(session.input).empty()) {
        pane.conversation_drafts.erase(path);
    } else {
        pane.conversation_drafts[path] = session.input;
    }
    auto entry = std::find_if(pane.conversations.begin(), pane.conversations.end(),
                              [&](const auto& c) { return c.first == path; });
    if (entry != pane.conversations.end()) {
        entry->second = session.title;
    } else {
        pane.conversations.emplace_back(path, session.title);
    }
    agent::convo::set_last_conversation(path);
    pane.pane_conversation = path;
}

void put_away_replaced_agent(Pane& pane) {
    if (!pane.replaced_agent) return;
    agent::session::AgentSession replaced = std::move(*pane.replaced_agent);
    pane.replaced_agent.reset();
    put_away(pane, replaced, Afterwards::Dropped);
}

void show_open_failure(agent::session::AgentSession& session, const std::string& error) {
    session.attach_status = agent::session::InputNote{error, agent::session::NoteKind::Warning};
    session.focus_input = true;
}

} // namespace

void close_agent_session(Pane& pane) {
    // The replaced agent goes first: put_away sets the last conversation, so the agent on show,
    // when it has a file, is the one remembered.
    put_away_replaced_agent(pane);
    pane.left_agent.reset();
    if (!pane.agent) return;
    put_away(pane, *pane.agent, Afterwards::Dropped);
    pane.agent.reset();
}

void leave_agent_view(Pane& pane) {
    put_away_replaced_agent(pane);
    pane.left_agent.reset();
    if (!pane.agent) return;
    put_away(pane, *pane.agent, Afterwards::Kept);
    // A command the view was running would go on unwatched: that session ends.
    const agent::session::AgentSession& left = *pane.agent;
    if (left.file_path && !left.busy && !left.shell_run && !left.interactive_run)
        pane.left_agent = std::exchange(pane.agent, std::nullopt);
    pane.agent.reset();
}

bool return_to_left_agent(Pane& pane, const std::filesystem::path& path) {
    if (pane.agent || !pane.left_agent || pane.left_agent->file_path != path) return false;
    pane.agent = std::exchange(pane.left_agent, std::nullopt);
    // The live session carries its own input again, so the remembered copy would only go out of
    // date.
    pane.conversation_drafts.erase(path);
    pane.agent->background_view = false;
    pane.agent->focus_input = true;
    agent::convo::set_last_conversation(path);
    pane.pane_conversation = path;
    return true;
}

// True also means `pane.agent` is now empty, so callers can assign a new session at once. The
// closing happens here, so call it only when a replacement follows.
bool can_replace_agent(Pane& pane) {
    if (!pane.agent) return true;
    if (pane.agent->busy) {
        set_pane_notice(pane, std::string(kStillWorking));
        return false;
    }
    close_agent_session(pane);
    return true;
}

void start_agent_in_pane(Pane& pane, std::optional<std::string> first_prompt) {
    if (!can_replace_agent(pane)) return;
    pane.agent = agent::session::new_agent_session(pane.cwd, std::move(first_prompt), pane.id, pane.agent_services);
}

void open_conversation_in_pane(Pane& pane, const std::filesystem::path& path) {
    if (return_to_left_agent(pane, path)) return;
    if (pane.agent && pane.agent->file_path == path) {
        pane.agent->background_view = false;
        pane.agent->focus_input = true;
        return;
    }
    if (pane.agent && pane.agent->busy) {
        set_pane_notice(pane, std::string(kStillWorking));
        return;
    }
    // The file is read on a worker while the pane shows it opening; the agent
    // shown until now is kept aside, to come back if the file cannot be opened.
    std::string typed;
    // A second open while the first still reads drops that unfinished session but keeps its typed
    // text. `replaced_agent` is left alone: with X shown, opening A and then B still has X to come
    // back to.
    if (pane.agent && agent::session::is_opening(*pane.agent)) {
        typed = std::move(pane.agent->input);
        pane.agent.reset();
    } else if (pane.agent) {
        agent::session::save_session(*pane.agent);
        pane.replaced_agent = std::exchange(pane.agent, std::nullopt);
    }
    agent::session::AgentSession opening = agent::session::new_agent_session(pane.cwd, std::nullopt, pane.id, pane.agent_services);
    agent::session::start_resume(opening, path);
    // The draft stays remembered until the conversation has opened.
    if (auto draft = pane.conversation_drafts.find(path); draft != pane.conversation_drafts.end() && typed.empty())
        typed = draft->second;
    // Text typed meanwhile wins over the remembered draft, which fills the input only when nothing
    // was typed.
    opening.input = std::move(typed);
    pane.agent = std::move(opening);
}

void settle_resume(Pane& pane) {
    if (!pane.agent) return;
    // Taking the outcome out clears it, so a result is settled once and later calls return below.
    std::optional<agent::session::ResumeOutcome> outcome = std::exchange(pane.agent->resume_outcome, std::nullopt);
    if (!outcome) return;
    if (outcome->opened) {
        // Putting the old agent away records its own path as the last conversation, so the opened
        // path has to be written after it.
        put_away_replaced_agent(pane);
        pane.conversation_drafts.erase(outcome->path);
        agent::convo::set_last_conversation(outcome->path);
        pane.pane_conversation = outcome->path;
        return;
    }
    agent::session::AgentSession failed = std::move(*pane.agent);
    pane.agent.reset();
    // The file's own draft is no text typed meanwhile.
    if (auto draft = pane.conversation_drafts.find(outcome->path);
        draft != pane.conversation_drafts.end() && draft->second == failed.input)
        failed.input.clear();
    if (pane.replaced_agent) {
        // What was typed while the file was read stays, after the earlier draft.
        pane.agent = std::exchange(pane.replaced_agent, std::nullopt);
        std::string& input = pane.agent->input;
        // An earlier draft "fix tests" and a typed "then lint" give two lines; with no earlier
        // draft no line break is added.
        if (!platform::trim_unicode(failed.input).empty()) input += (input.empty() ? "" : "\n") + failed.input;
        show_open_failure(*pane.agent, outcome->error);
    } else if (!platform::trim_unicode(failed.input).empty() || !failed.attachments.empty()) {
        // Kept as a new conversation, so nothing typed is lost.
        agent::session::AgentSession fresh = agent::session::new_agent_session(pane.cwd, std::nullopt, pane.id, pane.agent_services);
        fresh.input = std::move(failed.input);
        fresh.attachments = std::move(failed.attachments);
        show_open_failure(fresh, outcome->error);
        pane.agent = std::move(fresh);
    } else {
        set_pane_notice(pane, outcome->error);
        pane.focus_prompt = true;
    }
}

void forget_conversations(Pane& pane) {
    // The session left aside needs no save here: leave_agent_view saved it before keeping it. An
    // agent still on show stays.
    pane.left_agent.reset();
    pane.conversations.clear();
    pane.pane_conversation.reset();
    agent::convo::clear_last_conversation();
}

std::optional<std::filesystem::path> last_conversation_ref(const Pane& pane) {
    // The pane's own last conversation wins; the store's is the fallback for a pane that has none.
    if (pane.pane_conversation) return pane.pane_conversation;
    return agent::convo::cached_last_conversation();
}

} // namespace qov::pane
