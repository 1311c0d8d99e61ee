// app/src/agent/session/submit.cpp
#include "app/src/agent/session/submit.hpp"

#include <chrono>
#include <ctime>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/compaction.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/resume/rebuild.hpp"
#include "app/src/agent/session/context_estimate.hpp"
#include "app/src/agent/session/history_answers.hpp"
#include "app/src/agent/session/reminders.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/system_prompts.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::agent::session {

namespace {

// Compared with a strict greater-than against context_fraction, and only together with the message
// count: at 0.9 a history of 10 messages stays whole, one of 13 is compacted.
constexpr float kAutoCompactAbove = 0.85f;
// The comparison in build_request is strict: an answer 29 seconds old still counts, one exactly 30
// seconds old does not.
constexpr std::chrono::seconds kRelayCheckFresh{30};
constexpr std::string_view kUntitled = "New agent conversation";

constexpr std::string_view kNothingToCompact = "Nothing to compact yet — the conversation is still short.";
constexpr std::string_view kCompacted =
    "Context compacted — earlier turns summarized into a checklist (files & outputs remain on disk via read_file).";
constexpr std::string_view kAccountThreadFailed = "👤 Couldn't look up the account — no thread could be started.";
constexpr std::string_view kSignedOut = "🔓 Signed out — token removed, history hidden.";
constexpr std::string_view kDismissed =
    "The previous turn was still waiting for you — dismissed, and this prompt takes over.";
constexpr std::string_view kMultiAgent =
    "Multi-agent task detected — orchestration enabled. This lead will decompose the task, spawn worker agents in "
    "their own panes, coordinate through shared project memory, and integrate their results.";

// Without an engine the caller still gets a working receiver with one Error event already queued.
// The sender goes out of scope on return, so nothing follows that event, and submit_prompt needs
// no separate failure path.
turn::TurnEventReceiver start_session_turn(const AgentSession& session, turn::TurnRequest request) {
    if (session.services && session.services->start_turn) return session.services->start_turn(std::move(request));
    auto [sender, receiver] = platform::make_channel<turn::TurnEvent>();
    turn::send_event(sender, turn::TurnEvent::Error{"no turn engine is connected to this session"});
    return std::move(receiver);
}

// The callable runs on the thread that ask_account starts, so it captures nothing from the
// session. The fallback reads the sign-in state when it runs, not when it is built, and fetches
// the account only if signed in.
AccountQuery current_account_query(const AgentSession& session) {
    if (session.services && session.services->ask_account) return session.services->ask_account;
    return [] {
        const bool signed_in = relay::is_signed_in();
        return account_answer(signed_in, signed_in ? relay::try_fetch_account() : std::nullopt);
    };
}

void notice(AgentSession& session, std::string_view text) {
    session.items.push_back({records::ChatItem::Notice{std::string(text)}});
}

// std::time reports failure as -1; mapping negatives to 0 keeps the cast from turning that into a
// huge number.
std::uint64_t unix_seconds() {
    const std::time_t now = std::time(nullptr);
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// A second request replaces the receiver of the first, so an earlier lookup still running has
// nobody to answer.
void ask_account(AgentSession& session) {
    auto [sender, receiver] = platform::make_channel<std::string>();
    session.account_answer = std::move(receiver);
    if (platform::try_spawn_detached(
            [query = current_account_query(session), sender = std::move(sender)] { sender.send(query()); }))
        return;
    // No thread will ever send, so the receiver is dropped and a notice takes the place of the
    // answer.
    session.account_answer.reset();
    notice(session, kAccountThreadFailed);
}

// True when the text was one of the session's own commands.
bool run_slash_command(AgentSession& session, std::string_view trimmed) {
    const std::optional<SlashCommand> command = parse_slash_command(trimmed);
    if (!command) return false;
    switch (command->kind) {
    case SlashCommand::Kind::Compact:
        // compact_conversation repeats this guard but returns silently; testing it here lets a
        // short history get a notice. Twelve messages give the notice, thirteen are compacted.
        if (session.history.size() > kCompactAtMost) compact_conversation(session, command->focus);
        else notice(session, kNothingToCompact);
        break;
    case SlashCommand::Kind::SignIn:
        // Sign-in and sign-out just raise a flag here; this function does neither of them itself.
        session.signin_requested = true;
        break;
    case SlashCommand::Kind::SignOut:
        session.signout_requested = true;
        notice(session, kSignedOut);
        session.scroll_to_end = true;
        break;
    case SlashCommand::Kind::Account:
        ask_account(session);
        break;
    }
    return true;
}

// Rewrites the first message in place, and only if it is a system message of a session without a
// host. submit_prompt calls this after it may have set orchestrator_agent, so the prompt is chosen
// with that flag already up.
void refresh_system_prompt(AgentSession& session, const std::filesystem::path& dir) {
    if (session_host(session) || session.history.empty() || session.history.front().role != "system") return;
    session.history.front().content = role_system_prompt(session_mode(session), dir);
}

bool is_pdf(const attachments::Attachment& attachment) { return attachment.media_type == "application/pdf"; }

// Images become a thumbnail card and wire images, PDFs one notice and wire
// files; each kind keeps its order.
void add_attachments(AgentSession& session, relay::WireMessage& message) {
    // The exchange leaves the session's list empty, so the next prompt does not send the same
    // attachments again.
    std::vector<attachments::Attachment> attachments = std::exchange(session.attachments, {});
    records::ChatItem::Images images;
    std::string pdf_names;
    for (attachments::Attachment& attachment : attachments) {
        if (is_pdf(attachment)) {
            // The names are joined for one notice: a.pdf and b.pdf give "a.pdf, b.pdf". The name
            // is copied, not moved, because the wire file below needs it too.
            pdf_names += (pdf_names.empty() ? "" : ", ") + attachment.name;
            message.files.push_back({attachment.media_type, std::move(attachment.data), attachment.name});
        } else {
            // The transcript keeps only the small preview; the model gets the image.
            attachments::EncodedImage thumbnail = attachment_thumbnail_png(attachment);
            // The thumbnail is made before the image data is moved into the message. When it comes
            // back empty the transcript shows no card, but the model still receives the image.
            if (!thumbnail.data.empty()) images.thumbs.push_back({std::move(thumbnail.media_type), std::move(thumbnail.data)});
            message.images.push_back({attachment.media_type, std::move(attachment.data)});
        }
    }
    if (!images.thumbs.empty()) session.items.push_back({std::move(images)});
    if (!pdf_names.empty()) notice(session, "📄 Attached " + pdf_names);
}

turn::TurnRequest build_request(const AgentSession& session, const std::filesystem::path& dir) {
    turn::TurnRequest request;
    // Start second plus history length: with fourteen messages, the new prompt included, the id
    // ends in "-14". Two turns within one second still differ if the history grew between them.
    request.turn_id = std::to_string(unix_seconds()) + "-" + std::to_string(session.history.size());
    request.history = history_with_answers(session);
    request.model = session.model;
    request.bias = session.bias;
    request.cwd = dir;
    request.conversation_id = session.conversation_id;
    request.reasoning = session.reasoning;
    request.ssh = session.ssh;
    // Tools stay off until the user reconnects; should a call come anyway,
    // it is bound to the host, never to this machine.
    if (session.offline_host) {
        request.tools_off = true;
        if (!session.offline_host->host.empty()) request.ssh = session.offline_host;
    }
    request.plan_mode = session.plan_mode;
    request.stop = session.stop;
    request.fast_forward = session.fast_forward;
    request.allow_edits = session.allow_edits;
    request.allow_commands = session.allow_commands;
    request.autonomous = session.autonomous;
    request.memory_enabled = session.memory_enabled;
    request.mode = session_mode(session);
    // A health probe that answered a moment ago is not asked again.
    request.relay_checked = session.relay_online_at &&
                            std::chrono::steady_clock::now() - *session.relay_online_at < kRelayCheckFresh;
    return request;
}

} // namespace

void compact_conversation(AgentSession& session, std::optional<std::string> focus) {
    if (session.history.size() <= kCompactAtMost) return;
    // Both arguments are built from the old history and transcript before the assignment replaces
    // the history.
    session.history = compacted_history(history_with_answers(session), compaction_summary(session.items, session.title, focus));
    refer_answers_to_transcript(session);
    // submit_prompt collects reminders after it compacts, so this reset already counts for the
    // same prompt.
    reset_reminders(session);
    notice(session, kCompacted);
    session.scroll_to_end = true;
}

// Refusals come first and change nothing. After that the order matters: the history gains an
// optional reminder, then optional shell runs, then the user message, so the prompt is the last
// thing the model reads before it answers.
bool submit_prompt(AgentSession& session, std::string text, const std::string& cwd) {
    if (session.busy || is_opening(session) || session.read_only) return false;
    const std::string trimmed(platform::trim_unicode(text));
    // Blank text with nothing attached counts as taken and starts no turn; attachments alone are
    // sent with empty text.
    if (trimmed.empty() && session.attachments.empty()) return true;
    session.attach_status.reset();
    // Commands return before a waiting turn is ended and before attachments are consumed, so both
    // survive a slash command.
    if (run_slash_command(session, trimmed)) return true;

    if (end_turn(session, EndReason::Replaced)) notice(session, kDismissed);
    // Workers and leads too: their first task names them, so their saved
    // conversations and rows tell apart.
    if (session.items.empty()) session.title = convo::conversation_title(trimmed);
    // Once orchestrator_agent is set this branch is closed, so the notice is not repeated for
    // later prompts. It comes after the title test above, because the notice itself makes the
    // items non-empty.
    if (!session.orchestrator_cli && !session.orchestrator_agent && !session.worker && !session_host(session) &&
        asks_for_parallel_work(trimmed)) {
        session.orchestrator_agent = true;
        notice(session, kMultiAgent);
    }
    const std::filesystem::path dir(cwd);
    // The stem is claimed once and kept for later prompts. It must exist before build_request
    // copies it into the turn.
    if (session.conversation_id.empty()) claim_conversation_stem(session, convo::conversations_dir());
    session.project_dir = dir;
    // Notes from the last turn are cleared and their channel dropped, so a refresh still running
    // cannot deliver into the new turn.
    session.memories.clear();
    session.memories_added = 0;
    session.memory_events.reset();
    refresh_system_prompt(session, dir);
    // Checked before the new messages are appended, so the prompt about to be sent is not folded
    // into the summary.
    if (context_fraction(session) > kAutoCompactAbove && session.history.size() > kCompactAtMost)
        compact_conversation(session, std::nullopt);
    if (std::optional<std::string> reminder = collect_reminders(session, dir)) {
        relay::WireMessage message;
        message.role = "system";
        message.content = std::move(*reminder);
        session.history.push_back(std::move(message));
    }
    // Commands run from the input since the last prompt: the model sees them
    // now, as a resume would show them.
    if (std::optional<relay::WireMessage> runs = resume::shell_runs_since_last_message(session.items))
        session.history.push_back(std::move(*runs));
    session.follow_up.reset();
    // Added after the scan for shell runs, which looks back to the last message; pushed earlier,
    // this item would itself be that message.
    session.items.push_back({records::ChatItem::User{trimmed}});
    relay::WireMessage user;
    user.role = "user";
    user.content = trimmed;
    add_attachments(session, user);
    session.history.push_back(std::move(user));
    // The empty answer goes in after the attachment cards and notices, because streamed text
    // extends the last item.
    records::ChatItem::Assistant open;
    open.is_thinking_open = session_settings(session)->thinking_auto_open;
    session.items.push_back({std::move(open)});

    // Each turn gets its own stop flag, so a stop raised for an earlier turn cannot end this one.
    // fast_forward is one lasting flag and is just lowered. Both are set before build_request
    // copies them into the request.
    session.stop = turn::make_shared_flag();
    session.fast_forward->store(false);
    session.events = start_session_turn(session, build_request(session, dir));
    session.relay_probe_due = false;  // the turn checks the relay itself
    session.routed_model.reset();
    // From here until busy is cleared, submit_prompt refuses further text.
    session.busy = true;
    session.tasks_card.reset();
    session.scroll_to_end = true;
    session.jump_pending = true;
    // The prompt is on disk from the start: a turn killed before it ends
    // loses at most its answer.
    save_submitted_session(session);
    return true;
}

} // namespace qov::agent::session
