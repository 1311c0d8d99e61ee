// app/src/agent/session/agent_session.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/src/agent/attachments/attachments.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/history/history_picker.hpp"
#include "app/src/records/chat_item.hpp"
#include "app/src/records/conversation.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/file_lock.hpp"
#include "platform/src/file_stamp.hpp"
#include "platform/src/result.hpp"
#include "shell/src/interactive_kind.hpp"
#include "shell/src/pty.hpp"

namespace qov::markdown_view {
struct MarkdownCache;
}

namespace qov::agent::session {

struct NoticeState;

// The live conversation an agent pane holds. Everything here is used on the
// UI thread only; the running turn meets it through the channels and the
// three shared flags (`stop`, `fast_forward`, `plan_mode`), and the reply
// senders are the ends a blocked turn thread waits on.

using records::ChatItem;
using records::PlanStatus;
using WorkerNoteKind = records::WorkerNoteKind;
using HarnessChoice = turn::WorkerHarness;  // 0 own agent, 1 claude, 2 codex, 3 plain shell

// A worker's own life cycle as the frame's walkers see it; Starting,
// Running and Blocked (waiting for the user) mean it has not ended. Ended
// is a resumed lead's worker from an earlier run, whose pane is gone.
enum class WorkerStatus : std::uint8_t { Starting, Running, Done, Failed, Stopped, Blocked, Ended };

inline bool worker_not_ended(WorkerStatus status) {
    return status == WorkerStatus::Starting || status == WorkerStatus::Running || status == WorkerStatus::Blocked;
}

// How a session's latest turn ended. A worker's end is read from its own
// session through session_work_state, the one source every view shares.
enum class TurnEnd : std::uint8_t { None, Done, Failed, Stopped };

// One row of a lead's worker list; saved as a SavedWorker.
struct WorkerEntry {
    std::string name{};
    std::string model{};
    std::string task{};
    std::uint64_t pane = 0;
    std::uint64_t mark = 0;  // last reported state: 0 working, 1 complete, 2 blocked or failed
    bool restored = false;   // rebuilt by a resume
    HarnessChoice harness = HarnessChoice::QovAgent;
    // Kept by the frame's worker walkers; never saved.
    std::string command{};  // the command line a command-line worker was started with
    std::uint64_t tokens = 0;
    WorkerStatus status = WorkerStatus::Starting;
    std::string error{};  // with Failed: why, as the worker's pane said it
};

// A spawn request waiting for the user; answering none rejects it.
struct PendingSpawn {
    platform::Sender<std::optional<std::vector<turn::WorkerSpec>>> reply;
    std::string summary{};
    std::vector<turn::WorkerSpec> workers{};
};

struct SessionPlan {
    std::string title{};
    std::string markdown{};
    std::string prompt{};
};

inline constexpr std::uint16_t kInlineColumns = 100;
inline constexpr std::uint16_t kInlineRows = 40;

// A full-screen program, SSH or agent tool started from the agent input; the
// panel's body shows its screen, sized to the panel, while it lasts.
struct InteractiveRun {
    shell::PtySession pty;
    shell::InteractiveKind kind{shell::FullScreen{}};
    std::size_t cols = kInlineColumns;
    std::size_t rows = kInlineRows;
    std::string command{};
    bool has_output = false;  // the program has drawn: the start banner goes
    // The composer of an agent tool's run, as the pane's own runs have it.
    std::string composer_text{};
    bool composer_open = false;
    bool composer_focus = false;
};

// The one-line note above the input about the last attachment attempt.
enum class NoteKind : std::uint8_t { Warning = 0, Information = 1 };
struct InputNote {
    std::string text{};
    NoteKind kind = NoteKind::Warning;
};

// The open model menu of an agent pane.
struct ModelMenuState {
    std::string filter{};
    std::size_t highlight = 0;
    std::uint8_t slot = 0;  // default slot: 0 "Base", 1 "Full Terminal Use"
    bool ready = false;     // the first frame has placed the highlight and focused the search box
};

// A refused click on the working-directory chip, shown for a few seconds.
struct ChipRefusal {
    std::string text{};
    double at = 0;  // GUI clock seconds
};

// A new conversation's file name, held for as long as its session lives.
struct StemClaim;

// A saved conversation made ready for a resume, off the UI thread: the
// transcript as the session will show it and the history rebuilt from it.
struct ResumedConversation {
    records::SavedConversation saved{};  // its items moved to `items`
    std::vector<ChatItem> items{};
    std::vector<relay::WireMessage> rebuilt{};  // what follows the system message, healed
    std::optional<platform::FileStamp> stamp{};  // the file's version, taken before it was read
};

// The version of its file a session last read or wrote, shared with the
// saver, which writes over no other: a save never replaces a turn that the
// session did not load.
struct KnownVersion {
    std::mutex mutex;
    std::filesystem::path file;
    std::optional<platform::FileStamp> stamp;  // none: nothing known, nothing checked
};

// A saved conversation read on a worker while the session shows it opening.
struct ResumeLoad {
    std::filesystem::path path{};
    platform::Receiver<Result<ResumedConversation>> result;
};

// How a resume on a worker ended, told once to the pane that asked for it.
struct ResumeOutcome {
    std::filesystem::path path{};
    bool opened = false;
    std::string error{};  // one line, when not opened
};

// A number no earlier call in this process gave.
std::uint64_t next_view_serial();

// What the frame sums over a transcript each frame, kept for every item but
// the last: only the last one still changes (an answer gets its usage as it
// ends). A transcript that shrank is counted afresh; one replaced whole
// (a resume) resets it.
struct TranscriptTally {
    std::size_t counted = 0;
    std::uint64_t tokens = 0;
    std::vector<std::pair<std::string, std::string>> pdfs{};  // path, renderer
};

// A history message whose content is a long answer of the transcript: the
// content is left empty and read from the item when the history is sent, so
// that a flood's megabytes are held once (history_answers.hpp).
struct ReferredAnswer {
    std::size_t message = 0;  // index into `history`
    std::size_t item = 0;     // index into `items`, an Assistant item
    std::size_t bytes = 0;    // its text's length, checked before it is read
};

struct AgentSession {
    // What the window that made it lends it: settings, the relay probe,
    // toasts, the turn engine. Null: all absent (a test's bare session).
    SessionServicesPtr services{};

    // Identity and storage.
    std::string title = "New agent conversation";
    std::uint64_t created_epoch = 0;
    std::string owner_uid{};
    // Saved in the signed-out folder when someone signed in: it stays there
    // unless moved in. A file claimed there only while the account was being
    // looked up follows the account instead.
    bool saved_signed_out = false;
    std::string conversation_id{};
    std::optional<std::filesystem::path> file_path{};
    std::uint64_t pane_id = 0;
    // Told apart from the pane's earlier conversations by what the panel
    // keeps for it (pictures, ticks, typed answers).
    std::uint64_t view_serial = next_view_serial();
    std::string cwd{};  // display form
    std::filesystem::path project_dir{};
    std::shared_ptr<StemClaim> stem_claim{};
    // The lock on `locked_file` that makes this session its only writer,
    // among windows and processes; shared with the saves still to be written.
    std::shared_ptr<platform::HeldFileLock> file_lock{};
    std::filesystem::path locked_file{};
    std::shared_ptr<KnownVersion> known_version = std::make_shared<KnownVersion>();
    // Another window holds this conversation: it is shown, never saved, and
    // takes no prompt.
    bool read_only = false;
    bool told_too_big_to_sync = false;  // the transcript said its file is past the upload limit
    // Set by the saver when the file it wrote passed that limit unsaid.
    std::shared_ptr<std::atomic<bool>> save_found_too_big = std::make_shared<std::atomic<bool>>(false);
    // While set the session is a saved conversation still being read; it
    // takes no prompt until the poll applies the file.
    std::optional<ResumeLoad> resume_load{};
    std::optional<ResumeOutcome> resume_outcome{};  // one-shot, for the pane

    // Conversation.
    std::vector<ChatItem> items{};
    mutable TranscriptTally tally{};  // a cache over `items`, see token_total
    std::vector<relay::WireMessage> history{};  // element 0 is the system message
    std::vector<ReferredAnswer> referred_answers{};
    std::optional<std::size_t> tasks_card{};
    std::optional<SessionPlan> plan{};
    PlanStatus plan_status = PlanStatus::AwaitingApproval;
    std::vector<WorkerEntry> workers{};
    std::vector<turn::MemoryPreview> memories{};
    std::uint32_t memories_added = 0;
    std::optional<std::string> follow_up{};

    // Model and role.
    std::string model = "auto";
    std::string bias = "responsive";
    std::optional<std::string> reasoning{};
    std::optional<std::string> routed_model{};
    bool autonomous = false;
    bool orchestrator_cli = false;
    bool orchestrator_agent = false;
    bool worker = false;
    std::optional<turn::SshTarget> ssh{};
    // The SSH host a resumed conversation ran on, while its tools stay off
    // until the user reconnects; an empty host when an older file said it
    // ran remotely without naming where.
    std::optional<turn::SshTarget> offline_host{};
    bool allow_edits = false;
    bool allow_commands = false;

    // Turn machinery.
    bool busy = false;
    TurnEnd last_turn_end = TurnEnd::None;
    std::string last_turn_error{};  // with Failed: the turn's error text
    std::optional<turn::TurnEventReceiver> events{};
    turn::SharedFlag stop = turn::make_shared_flag();
    turn::SharedFlag fast_forward = turn::make_shared_flag();
    turn::SharedFlag plan_mode = turn::make_shared_flag();
    bool plan_off_approved = false;  // plan mode last went off through an approved plan
    std::optional<PendingSpawn> pending_spawn{};
    std::optional<platform::Sender<std::uint8_t>> approval_reply{};
    std::size_t approval_card = 0;
    std::optional<platform::Sender<std::string>> question_reply{};
    std::size_t question_card = 0;
    std::vector<turn::PaneRequest> pane_requests{};
    std::optional<turn::TurnEventReceiver> memory_events{};
    bool memory_enabled = true;
    // The relay's health is asked once the session is first polled idle; a
    // prompt sent before that lets the turn's own check answer instead.
    bool relay_probe_due = true;
    std::optional<platform::Receiver<bool>> relay_probe{};
    std::optional<bool> relay_online{};
    std::optional<std::chrono::steady_clock::time_point> relay_online_at{};  // when the probe last said so

    // Inline shell command.
    std::optional<shell::PtySession> shell_run{};
    std::size_t shell_card = 0;
    std::optional<InteractiveRun> interactive_run{};
    std::optional<std::string> pending_cd{};
    std::vector<std::pair<std::string, std::uint64_t>> shell_history{};  // command, Unix seconds

    // Input and attachments.
    std::string input{};
    std::vector<attachments::Attachment> attachments{};
    std::optional<platform::Receiver<attachments::AttachBatch>> attach_results{};
    std::optional<InputNote> attach_status{};


    // View state of the agent panel.
    bool scroll_to_end = false;
    bool follow_latest = true;
    bool jump_pending = false;
    bool focus_input = true;
    bool input_left_by_escape = false;  // typing goes on into the input all the same
    float input_height = 0.0f;
    bool shell_mode = false;
    bool signin_requested = false;
    bool signout_requested = false;
    std::optional<double> turn_started_at{};
    bool background_view = false;  // the pane shows its terminal while the agent works on
    bool leave_requested = false;
    bool details_requested = false;
    bool details_open = false;  // the session details show this pane
    bool adopt_requested = false;
    std::optional<std::pair<std::filesystem::path, std::uint8_t>> open_conversation_request{};
    bool signin_gate = false;
    bool memories_open = false;
    bool memory_requested = false;            // open the tools panel's memory view
    bool open_permissions_requested = false;  // open the AI permission settings
    bool open_review_requested = false;

    // Submission and polling: the "/account" answer computed on a thread, a
    // mark for the panel that the shared-memory list changed, and what the
    // session-context reminders announced so far (made by the first prompt;
    // held by pointer so this header stays clear of the notices' headers).
    std::optional<platform::Receiver<std::string>> account_answer{};
    bool memories_changed = false;
    std::shared_ptr<NoticeState> notices{};

    // Chip row and model menu.
    std::optional<ModelMenuState> model_menu{};
    std::optional<ChipRefusal> chip_refusal{};
    std::uint8_t input_popup = 0;  // 6: the directory picker is open
    bool send_requested = false;   // the send button was clicked; the input sends next frame

    // The input's history picker (Up) and slash menu, and what a slash
    // command chosen there leaves for the pane.
    history::HistoryPicker history_picker{};
    std::size_t slash_selection = 0;
    std::optional<std::string> pending_slash{};
    bool open_explorer_requested = false;
    bool open_file_requested = false;

    // The agent panel's parsed answers (made by the view on its first draw,
    // freed with the session) and its compose box.
    std::shared_ptr<markdown_view::MarkdownCache> markdown_cache{};
    bool compose_open = false;
    bool compose_just_opened = false;
};

// Creation. None fails short of the process stopping; each starts the relay
// probe (when the services hold one). The session keeps `services`.
AgentSession new_agent_session(const std::filesystem::path& dir, std::optional<std::string> first_prompt,
                               std::uint64_t pane_id, SessionServicesPtr services = {});
AgentSession new_ssh_agent_session(const std::filesystem::path& dir, std::uint64_t pane_id, std::string host,
                                   std::vector<std::string> args, SessionServicesPtr services = {});
// An SSH connection of the session's own input handed over: the session's
// tools run on `host` from now on, and the transcript says so.
void switch_to_ssh(AgentSession& session, std::string host, std::vector<std::string> args);
AgentSession new_worker_session(const std::filesystem::path& dir, std::uint64_t pane_id, const std::string& model,
                                const std::string& task, SessionServicesPtr services = {});
AgentSession new_orchestrator_session(const std::filesystem::path& dir, std::optional<std::string> first_prompt,
                                      std::uint64_t pane_id, SessionServicesPtr services = {});
AgentSession new_agent_orchestrator_session(const std::filesystem::path& dir,
                                            std::optional<std::string> first_prompt, std::uint64_t pane_id,
                                            SessionServicesPtr services = {});

// The settings snapshot through the session's services, or the defaults.
std::shared_ptr<const records::QovSettings> session_settings(const AgentSession& session);

// The host the session's tools run or ran on, when it is not this machine.
const turn::SshTarget* session_host(const AgentSession& session);
// The resumed conversation's host becomes the one its tools run on, through
// the same ssh destination and options; false when there is none to reach.
bool reconnect_host(AgentSession& session);

// The role as the catalogue and the relay see it, from the three flags.
turn::AgentMode session_mode(const AgentSession& session);

// "qov-agent", "claude", "codex", "shell".
std::string_view harness_label(HarnessChoice harness);

// Appends a transcript notice ("⏹ Stopped.", …) and brings the view to it.
void add_notice(AgentSession& session, std::string text);

// A saved conversation is still being read into the session.
inline bool is_opening(const AgentSession& session) { return session.resume_load.has_value(); }

// An approval, a question or a spawn request waits for the user.
bool needs_attention(const AgentSession& session);

// Where a session's work stands: waiting for the user, running, or ended
// done, failed (its last turn's error) or stopped.
enum class WorkState : std::uint8_t { Blocked, Running, Done, Failed, Stopped };
WorkState session_work_state(const AgentSession& session);

// Drops the workers whose panes no longer exist; a resume's restored entries
// stay, as their panes belong to an earlier run.
void prune_workers(AgentSession& session, const std::set<std::uint64_t>& live_panes);

// Prompt and completion tokens of every finished answer.
std::uint64_t token_total(const AgentSession& session);
// The PDFs the transcript shows, as path and renderer, oldest first.
std::vector<std::pair<std::string, std::string>> created_pdfs(const AgentSession& session);

} // namespace qov::agent::session
