// app/src/agent/session/poll.cpp
#include "app/src/agent/session/poll.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/context_estimate.hpp"
#include "app/src/agent/session/history_answers.hpp"
#include "app/src/agent/convo/list_helpers.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/inline_shell.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/session_threads.hpp"
#include "app/src/agent/session/worker_notes.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::session {

namespace {

// About 16 frames a second while a turn runs or an account answer is awaited.
constexpr std::chrono::milliseconds kTurnRepaint{60};
// The worker wakes the frame when the file is read; this keeps the
// opening state drawn meanwhile.
constexpr std::chrono::milliseconds kResumeRepaint{100};
// What one frame spends on the turn's events, looked at every so many.
constexpr std::chrono::milliseconds kEventDrainBudget{4};
// Reading the clock for each event would add to the cost of a flood, so a drain can run up to 63
// events past its budget before it notices.
constexpr std::size_t kEventsPerClockLook = 64;
constexpr std::size_t kToolOutputCap = 8'000;
// One less than 6,000, because the newline that ends the output is kept on top of it.
constexpr std::size_t kToolOutputKept = 5'999;
constexpr std::size_t kWorkerTaskChars = 140;

constexpr std::string_view kPlanModeOn =
    "Plan mode ON — Qov will research and propose, but change nothing until you approve a plan. The ✦ Plan chip "
    "below turns it off.";

// The line below is added once as number 51 and then marks the turn as full.
constexpr std::size_t kTurnNotices = 50;
constexpr std::string_view kNoticesLeftOut = "⚠ The relay sent more notices in this turn; they are left out.";

using records::ChatItem;

// Only the very last item can be open: once anything is pushed after it, later text would start a
// new item. That is why most events call finish before they push.
ChatItem::Assistant* last_open_assistant(AgentSession& session) {
    if (session.items.empty()) return nullptr;
    auto* assistant = std::get_if<ChatItem::Assistant>(&session.items.back().value);
    return assistant != nullptr && !assistant->done ? assistant : nullptr;
}

void notice(AgentSession& session, std::string text) {
    session.items.push_back({ChatItem::Notice{std::move(text)}});
}

// An answer cut off by a tool, card or notice gets no usage; only the turn's end has figures to
// attach.
void finish(AgentSession& session) { finish_assistant_item(session, std::nullopt); }

// How often the shown notice says `text` came: 1 for the text itself, N for
// "{text} (×N)"; none for another text.
std::optional<std::uint64_t> times_shown(std::string_view shown, std::string_view text) {
    if (shown == text) return 1;
    if (!shown.starts_with(text)) return std::nullopt;
    std::string_view rest = shown.substr(text.size());
    if (!rest.starts_with(" (×") || !rest.ends_with(")")) return std::nullopt;
    // The sizes are in bytes, and "×" takes two in UTF-8. For " (×12)", 7 bytes long, the prefix
    // is 4, so 7 - 4 - 1 = 2 bytes remain: "12".
    rest = rest.substr(std::string_view(" (×").size(), rest.size() - std::string_view(" (×").size() - 1);
    std::uint64_t times = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), times);
    // The whole rest must be a number that fits. A message that merely begins with the same text,
    // such as one ending in " (×a)", counts as another text.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return times;
}

// Notices since the turn's prompt, counted up to one past the cap.
std::size_t turn_notice_count(const AgentSession& session) {
    std::size_t count = 0;
    // Walks back to the newest user item, where the turn began. Stopping at 51 keeps the walk
    // short in a long flood, since the caller needs no higher number. Notices from other sources
    // count as well.
    for (auto item = session.items.rbegin(); item != session.items.rend() && count <= kTurnNotices; ++item) {
        if (std::holds_alternative<ChatItem::User>(item->value)) break;
        count += std::holds_alternative<ChatItem::Notice>(item->value);
    }
    return count;
}

// A notice the relay repeats raises the count on the last one; past
// kTurnNotices a turn adds no more, so a flood neither fills the transcript
// nor its saved file.
void relay_notice(AgentSession& session, const std::string& message) {
    const std::string text = "⚠ " + message;
    if (!session.items.empty()) {
        if (auto* last = std::get_if<ChatItem::Notice>(&session.items.back().value)) {
            if (const std::optional<std::uint64_t> times = times_shown(last->text, text)) {
                // "⚠ busy" counts as 1 and becomes "⚠ busy (×2)", then "⚠ busy (×3)". This comes
                // before the cap, so a repeated notice goes on counting in a full turn, and it
                // adds no item.
                last->text = text + " (×" + std::to_string(*times + 1) + ")";
                return;
            }
        }
    }
    const std::size_t count = turn_notice_count(session);
    // With 49 notices so far the 50th is shown, with 50 the line about left-out notices is added,
    // and with 51 nothing happens. Leaving before finish matters: a dropped notice must not split
    // the answer being streamed.
    if (count > kTurnNotices) return;
    finish(session);
    notice(session, count == kTurnNotices ? std::string(kNoticesLeftOut) : text);
    session.scroll_to_end = true;
}

// The running row of the call; none when it showed no row (a denied write).
ChatItem::Tool* running_tool(AgentSession& session, const std::string& call_id) {
    // Searches from the newest item, as the running row is usually near the end. A row that has
    // finished no longer matches, so late output for its call is dropped.
    for (auto item = session.items.rbegin(); item != session.items.rend(); ++item) {
        auto* tool = std::get_if<ChatItem::Tool>(&item->value);
        if (tool && tool->status == records::ToolStatus::Running && tool->call_id == call_id) return tool;
    }
    return nullptr;
}

records::ToolStatus tool_status(turn::Outcome outcome) {
    // There is no default case, so a compiler can warn when an outcome is added without a status.
    // A value outside the list is shown as failed.
    switch (outcome) {
    case turn::Outcome::Ok: return records::ToolStatus::Ok;
    case turn::Outcome::Failed: return records::ToolStatus::Failed;
    case turn::Outcome::Denied: return records::ToolStatus::Denied;
    case turn::Outcome::Refused: return records::ToolStatus::Refused;
    }
    return records::ToolStatus::Failed;
}

void add_tool_output(AgentSession& session, const std::string& call_id, const std::string& text) {
    ChatItem::Tool* tool = running_tool(session, call_id);
    if (!tool) return;
    tool->output += text;
    tool->output += '\n';
    // The newline just added does not count toward the cap: 7,999 bytes of text plus the newline
    // still stay whole.
    const std::size_t without_newline = tool->output.size() - 1;
    // At 8,000 bytes the output drops to about 6,000, so the next cut comes only after some 2,000
    // new bytes and not at each line.
    if (without_newline < kToolOutputCap) return;
    // Keep the newest ~6,000 bytes, starting on a character boundary.
    tool->output = std::string(platform::utf8_tail(tool->output, kToolOutputKept + 1));
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    // Compares with the room left before adding, because the sum itself would wrap to a small
    // number. With a at the maximum the room is 0, and any b leaves it there.
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - a;
    return b > room ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

std::string worker_name(const AgentSession& session, const std::string& name) {
    // Counts the name itself and every name that begins with it and a dash. With "api" and "api-3"
    // present the count is 2, so the search starts at "api-3", finds it in use and settles on
    // "api-4".
    std::size_t taken = 0;
    const std::string prefix = name + "-";
    for (const WorkerEntry& worker : session.workers)
        if (worker.name == name || worker.name.starts_with(prefix)) ++taken;
    if (taken == 0) return name;
    // A counted suffix can already be in use ("api-2" left over from before):
    // rise until the name is free, so two workers never share one.
    for (std::size_t n = taken + 1;; ++n) {
        // The loop ends because the list of workers is finite: some number is not in use.
        std::string candidate = name + "-" + std::to_string(n);
        bool used = false;
        for (const WorkerEntry& worker : session.workers) used |= worker.name == candidate;
        if (!used) return candidate;
    }
}

void worker_started(AgentSession& session, turn::TurnEvent::WorkerStarted& event) {
    std::string name = worker_name(session, event.name);
    // The cut is made by characters, while the sizes compared next are bytes; a shorter result
    // means that something was cut. The note takes its copies of name and task here, before both
    // are moved into the entry below.
    std::string detail(platform::first_chars(event.task, kWorkerTaskChars));
    if (detail.size() < event.task.size()) detail += "…";
    push_worker_note(session, name, WorkerNoteKind::Started, std::move(detail));
    WorkerEntry entry;
    entry.name = std::move(name);
    entry.model = std::move(event.model);
    entry.task = std::move(event.task);
    entry.pane = event.pane;
    entry.harness = event.harness;
    entry.command = std::move(event.command);
    session.workers.push_back(std::move(entry));
}

void tasks_updated(AgentSession& session, std::vector<records::TaskItem> list) {
    ChatItem::Tasks* card = nullptr;
    // The stored index is checked for range and kind before use. If it no longer points at a task
    // card, a new card is added and remembered.
    if (session.tasks_card && *session.tasks_card < session.items.size())
        card = std::get_if<ChatItem::Tasks>(&session.items[*session.tasks_card].value);
    if (!card) {
        session.items.push_back({ChatItem::Tasks{std::move(list)}});
        session.tasks_card = session.items.size() - 1;
        return;
    }
    // The new list is copied into the card, not moved, because it is compared with the old one
    // next. A first list has nothing to compare with, so it brings no "Completed" notices.
    const std::vector<records::TaskItem> old = std::exchange(card->items, list);
    // Each notice may move the items in memory, so card must not be used from here on.
    for (const convo::CompletedTask& task : convo::newly_completed_tasks(old, list))
        notice(session, "✓ Completed " + task.text + " (" + std::to_string(task.position) + "/" +
                            std::to_string(task.total) + ")");
}

void ended_as(AgentSession& session, TurnEnd end, std::string error = {}) {
    // Called before end_turn in each ending below. Leaving out the error clears the one from an
    // earlier turn.
    session.last_turn_end = end;
    session.last_turn_error = std::move(error);
}

bool is_orchestrator(const AgentSession& session) { return session.orchestrator_agent || session.orchestrator_cli; }

void turn_finished(AgentSession& session, records::UsageView usage) {
    // The fraction becomes a percentage, 0.25 giving 25. It is set on usage before usage is moved
    // into the answer.
    usage.context_used_pct = context_fraction(session) * 100.0f;
    if (!is_orchestrator(session)) {
        // A capped budget outranks changed files: unfinished work should go on before it is
        // committed. Orchestrator sessions get no suggestion.
        if (usage.budget_capped) session.follow_up = "Keep going — finish the remaining work.";
        else if (usage.files_changed != 0) session.follow_up = "Commit the changes and push the branch.";
    }
    // The answer has to be closed with its usage before the save, or the file would hold an open
    // answer without figures. When no answer is open, the usage is not shown anywhere.
    finish_assistant_item(session, std::move(usage));
    end_turn(session, EndReason::Ended);
    save_session(session);
    start_memory_refresh(session);
    session.scroll_to_end = true;
}

// Applies one event; true when it ended the turn.
bool apply_event(AgentSession& session, turn::TurnEvent& event) {
    using E = turn::TurnEvent;
    // The branches move large parts out of the payload, so an event can be applied only once.
    auto& payload = event.payload;
    if (auto* e = std::get_if<E::Routed>(&payload)) {
        session.routed_model = e->model;
    } else if (auto* e = std::get_if<E::Meta>(&payload)) {
        // A model the user picked is left alone; the relay's word counts here only in "auto". A
        // Routed event, in contrast, is taken in any case.
        if (session.model == "auto") session.routed_model = e->model;
    } else if (auto* e = std::get_if<E::Token>(&payload)) {
        // Text and thinking go to the same open item, and whichever comes first creates it.
        open_assistant_item(session).text += e->text;
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::Thinking>(&payload)) {
        open_assistant_item(session).thinking += e->text;
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::ToolStarted>(&payload)) {
        // Closes the answer so far, so that text arriving after the tool starts a new item below
        // the row. An answer still empty is removed.
        finish(session);
        // A slow read showed what it waits on; its real row takes that place.
        if (ChatItem::Tool* waiting = running_tool(session, e->call_id)) {
            // Only the labels change. The output collected while waiting stays, and no second row
            // appears for the call.
            waiting->title = e->title;
            waiting->detail = e->detail;
            waiting->place = e->place;
        } else {
            ChatItem::Tool row{e->title, e->detail, records::ToolStatus::Running, ""};
            row.call_id = e->call_id;
            row.place = e->place;
            session.items.push_back({std::move(row)});
            session.scroll_to_end = true;
        }
    } else if (auto* e = std::get_if<E::ToolOutput>(&payload)) {
        add_tool_output(session, e->call_id, e->text);
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::ToolFinished>(&payload)) {
        if (ChatItem::Tool* tool = running_tool(session, e->call_id)) {
            tool->status = tool_status(e->outcome);
            // The final text begins on a line of its own: "a" and "b" give "a", a newline, "b".
            // Streamed output already ends in a newline, so none is added after it.
            if (!e->text.empty()) tool->output += (tool->output.empty() || tool->output.ends_with('\n') ? "" : "\n") + e->text;
        }
    } else if (auto* e = std::get_if<E::ApprovalRequest>(&payload)) {
        finish(session);
        static constexpr std::string_view kKinds[] = {"command", "background", "edit"};
        const auto kind = static_cast<std::size_t>(e->kind);
        // The kind is used as an index into the names, so a value outside the three falls back to
        // "command".
        ChatItem::Approval card{e->subject, std::string(kKinds[kind < 3 ? kind : 0]), std::nullopt};
        card.place = e->place;
        session.items.push_back({std::move(card)});
        // This has to run while the session still holds the older request's card and reply; the
        // two lines below replace them with the new ones.
        deny_pending_approval(session);
        session.approval_card = session.items.size() - 1;
        session.approval_reply = std::move(e->reply);
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::Question>(&payload)) {
        finish(session);
        // The older card's reply is dropped below: its buttons must not look live.
        if (session.question_reply && session.question_card < session.items.size()) {
            // The index may be out of date, so the range and the kind are checked. A question that
            // was answered keeps its answer and is not marked. The pointer must not be used after
            // the push below, which can move the items.
            auto* older = std::get_if<ChatItem::Question>(&session.items[session.question_card].value);
            if (older != nullptr && !older->answer) older->abandoned = std::string(unanswered_text(EndReason::Replaced));
        }
        session.items.push_back({ChatItem::Question{e->question, e->options, std::nullopt, std::nullopt}});
        session.question_reply.reset();
        session.question_card = session.items.size() - 1;
        session.question_reply = std::move(e->reply);
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::SpawnRequest>(&payload)) {
        finish(session);
        // Only one spawn request can wait. The older one is destroyed, with its reply, before the
        // new one is stored.
        session.pending_spawn.reset();
        session.pending_spawn = PendingSpawn{std::move(e->reply), std::move(e->summary), std::move(e->workers)};
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::WorkerStarted>(&payload)) {
        worker_started(session, *e);
    } else if (auto* e = std::get_if<E::WorkersSpawned>(&payload)) {
        finish(session);
        notice(session, "✓ Spawned " + std::to_string(e->count) + " agent" + (e->count == 1 ? "" : "s"));
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::PaneRequest>(&payload)) {
        // Requests are only queued here; nothing is opened while events are being applied.
        session.pane_requests.push_back(std::move(*e));
    } else if (auto* e = std::get_if<E::AlwaysAllowed>(&payload)) {
        // Edits have a switch of their own; commands and background commands share the other one.
        // Both stay on in the session after this event.
        if (e->kind == turn::ApprovalKind::Edit) session.allow_edits = true;
        else session.allow_commands = true;
    } else if (auto* e = std::get_if<E::FileChanged>(&payload)) {
        finish(session);
        session.items.push_back({ChatItem::Diff{std::move(e->path), e->adds, e->dels, std::move(e->lines), std::move(e->place)}});
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::PlanWritten>(&payload)) {
        finish(session);
        notice(session, "✦ Wrote plan: " + e->title);
        std::string prompt;
        // The plan remembers the prompt it came from, which is the newest user item. Without one
        // the prompt stays empty.
        for (auto item = session.items.rbegin(); item != session.items.rend(); ++item) {
            if (auto* user = std::get_if<ChatItem::User>(&item->value)) {
                prompt = user->text;
                break;
            }
        }
        session.plan = SessionPlan{e->title, e->markdown, std::move(prompt)};
        // A plan that needs no approval counts as in progress right away.
        session.plan_status = e->for_approval ? PlanStatus::AwaitingApproval : PlanStatus::InProgress;
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::PlanMode>(&payload)) {
        if (e->on) {
            session.plan_mode->store(true);
            notice(session, std::string(kPlanModeOn));
            session.scroll_to_end = true;
        } else {
            // Turning the mode off from within a turn means that the plan was approved, so leaving
            // goes through the shared exit with that reason.
            leave_plan_mode(session, PlanExit::Approved);
        }
    } else if (auto* e = std::get_if<E::TasksUpdated>(&payload)) {
        finish(session);
        tasks_updated(session, std::move(e->tasks));
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::PdfCreated>(&payload)) {
        finish(session);
        session.items.push_back({ChatItem::Pdf{e->path, e->backend}});
        session.scroll_to_end = true;
    } else if (auto* e = std::get_if<E::HistoryUpdated>(&payload)) {
        // The references must be rebuilt right after the replacement, because the old ones count
        // positions in the former history. The streamed answer is in the transcript by now, so it
        // can be referred to.
        session.history = std::move(e->history);
        refer_answers_to_transcript(session, e->left_out_answer);
    } else if (auto* e = std::get_if<E::MemoriesLoaded>(&payload)) {
        session.memories = std::move(e->rows);
    } else if (auto* e = std::get_if<E::MemoriesAdded>(&payload)) {
        // Added counts pile up over several refreshes, while the rows above are replaced.
        session.memories_added = saturating_add(session.memories_added, e->count);
    } else if (auto* e = std::get_if<E::Finished>(&payload)) {
        ended_as(session, TurnEnd::Done);
        // The turn checked the relay in place of the probe: its answer says it is up.
        session.relay_online = true;
        session.relay_online_at = std::chrono::steady_clock::now();
        turn_finished(session, std::move(e->usage));
        return true;
    } else if (std::get_if<E::Stopped>(&payload)) {
        // The save comes after the notice, so that the saved conversation shows how the turn
        // ended. The error ending keeps the same order.
        ended_as(session, TurnEnd::Stopped);
        end_turn(session, EndReason::Stopped);
        notice(session, "⏹ Stopped.");
        save_session(session);
        session.scroll_to_end = true;
        return true;
    } else if (auto* e = std::get_if<E::SignInRequired>(&payload)) {
        // The message is copied here, not moved, because the notice below needs it too.
        ended_as(session, TurnEnd::Failed, e->message);
        end_turn(session, EndReason::Ended);
        notice(session, "🔒 " + e->message);
        session.signin_gate = true;
        session.signin_requested = true;
        save_session(session);
        session.scroll_to_end = true;
        return true;
    } else if (auto* e = std::get_if<E::Notice>(&payload)) {
        relay_notice(session, e->message);
    } else if (auto* e = std::get_if<E::Error>(&payload)) {
        ended_as(session, TurnEnd::Failed, e->message);
        end_turn(session, EndReason::Ended);
        notice(session, "✗ " + e->message);
        save_session(session);
        session.scroll_to_end = true;
        return true;
    }
    return false;
}

void poll_relay_probe(AgentSession& session) {
    // A probe that falls due during a turn stays due and starts in the first poll after it. A turn
    // that finishes has then already marked the relay as online.
    if (session.relay_probe_due && !session.busy) {
        session.relay_probe_due = false;
        session.relay_probe = start_relay_probe(session);
    }
    if (!session.relay_probe) return;
    auto answer = session.relay_probe->try_recv();
    if (answer) {
        session.relay_online = *answer.value;
        // The time changes only on a positive answer, so it keeps saying when the relay was last
        // known to be up.
        if (session.relay_online == true) session.relay_online_at = std::chrono::steady_clock::now();
        session.relay_probe.reset();
    } else if (answer.status == platform::RecvStatus::Disconnected) {
        // A probe that died without answering leaves the last known state as it was. An empty
        // channel is not a failure: the probe is kept and looked at again in the next poll.
        session.relay_probe.reset();
    }
}

void poll_account_answer(AgentSession& session, RepaintRequest& repaint) {
    if (!session.account_answer) return;
    auto answer = session.account_answer->try_recv();
    if (answer.status == platform::RecvStatus::Empty) {
        // Asks for another frame as long as the answer is missing, so that the channel is looked
        // at again.
        repaint.repaint(kTurnRepaint);
        return;
    }
    if (answer) {
        notice(session, "👤 " + *answer.value);
        session.scroll_to_end = true;
    }
    // Reached with an answer and also when the worker has gone without one; the second case ends
    // quietly, with no notice.
    session.account_answer.reset();
}

// Its worker wakes the frame after each send.
void poll_memory(AgentSession& session) {
    if (!session.memory_events) return;
    while (true) {
        auto message = session.memory_events->try_recv();
        // The worker closes the channel when its refresh is over, so this is the normal end and
        // not an error. What was sent before the close has been taken by then.
        if (message.status == platform::RecvStatus::Disconnected) {
            session.memory_events.reset();
            return;
        }
        if (message.status == platform::RecvStatus::Empty) break;
        if (auto* rows = message->get_if<turn::TurnEvent::MemoriesLoaded>()) {
            session.memories = rows->rows;
            session.memories_changed = true;
        } else if (auto* added = message->get_if<turn::TurnEvent::MemoriesAdded>()) {
            session.memories_added = saturating_add(session.memories_added, added->count);
            session.memories_changed = true;
        }
    }
}

// A conversation saved before the account was known (its lookup answered
// after the turn) joins the account once it is: it is a signed-in user's.
// A running turn's own save does the same when it ends.
bool joins_known_account(const AgentSession& session) {
    return !session.busy && session.owner_uid.empty() && !session.saved_signed_out && session.file_path &&
           !is_opening(session) && !convo::current_owner_uid().empty();
}

} // namespace

void poll_turn(AgentSession& session, RepaintRequest& repaint) {
    // Taken before anything is polled, so that the last line can tell a turn that ended in this
    // call from a session that was idle already.
    const bool was_busy = session.busy;
    if (poll_resume(session)) repaint.repaint(kResumeRepaint);
    take_save_notices(session);
    poll_relay_probe(session);
    poll_memory(session);
    poll_account_answer(session, repaint);
    const InlinePoll inline_poll = poll_inline_shell(session);
    if (inline_poll.repaint) repaint.repaint(*inline_poll.repaint);
    // The command cards and the late account share one save. This happens before the turn's
    // events, whose endings save for themselves.
    if (inline_poll.save || joins_known_account(session)) save_session(session);

    if (session.events) {
        // A flood of events is taken over several frames, so that each one
        // still draws in time.
        const auto deadline = std::chrono::steady_clock::now() + kEventDrainBudget;
        bool vanished = false;
        bool ended = false;
        // Counting from 1 puts the first look at the clock after the 64th event, so a short queue
        // is drained without one. The condition is checked each time because applying an event may
        // clear the channel.
        for (std::size_t taken = 1; session.events; ++taken) {
            auto next = session.events->try_recv();
            if (next.status == platform::RecvStatus::Empty) break;
            if (next.status == platform::RecvStatus::Disconnected) {
                vanished = true;
                break;
            }
            if (apply_event(session, *next.value)) {
                ended = true;
                break;  // what follows the ending event is dropped unread
            }
            if (taken % kEventsPerClockLook == 0 && std::chrono::steady_clock::now() >= deadline) {
                repaint.repaint(std::chrono::milliseconds(0));  // the rest in the next frame
                break;
            }
        }
        // A sender that goes away without an ending event would leave the session busy for good.
        // The turn is ended here as failed, in the same order of steps as for an Error event.
        if (vanished && !ended && session.events) {
            ended_as(session, TurnEnd::Failed, "The turn ended unexpectedly.");
            end_turn(session, EndReason::Ended);
            notice(session, "✗ The turn ended unexpectedly.");
            save_session(session);
            session.scroll_to_end = true;
        }
    }
    // Keeps frames coming while the turn runs. It is asked after the drain, so a turn that has
    // just ended does not cause another one.
    if (session.busy) repaint.repaint(kTurnRepaint);
    // Fast forward holds for a single turn, so the next one starts at normal pace.
    if (was_busy && !session.busy) session.fast_forward->store(false);
}

ChatItem::Assistant& open_assistant_item(AgentSession& session) {
    // The reference is good only until items changes; the callers append to it at once and do not
    // keep it.
    if (ChatItem::Assistant* open = last_open_assistant(session)) return *open;
    ChatItem::Assistant fresh;
    // The setting is read when the item is made, so a later change applies to the next answer and
    // not to this one.
    fresh.is_thinking_open = session_settings(session)->thinking_auto_open;
    session.items.push_back({std::move(fresh)});
    return std::get<ChatItem::Assistant>(session.items.back().value);
}

void finish_assistant_item(AgentSession& session, std::optional<records::UsageView> usage) {
    ChatItem::Assistant* open = last_open_assistant(session);
    if (open == nullptr) return;
    // An answer that got neither text nor thinking is removed, so that a tool called straight away
    // leaves no blank item above its row. With usage it stays, because the figures need an item to
    // show on.
    if (open->text.empty() && open->thinking.empty() && !usage) {
        session.items.pop_back();
        return;
    }
    // From here on last_open_assistant passes over the item, and the next token starts a new one.
    open->done = true;
    open->is_thinking_open = false;
    open->usage = std::move(usage);
}

} // namespace qov::agent::session
