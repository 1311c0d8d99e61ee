// app/src/agent/agent_session.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/src/agent/relay_client/turn_records.hpp"
#include "app/src/agent/relay_client/turn_request.hpp"
#include "platform/src/channel.hpp"
#include "shell/src/pty.hpp"

namespace qov::agent {

// Placeholder until the live conversation is built: the fields and operations
// that panes, their walks and the orchestration use, with the contract they
// rely on. No turn runs here: submitting only records the prompt. UI thread
// only, except the reply senders, which a turn thread waits on.

// A worker's own life cycle; Starting and Running mean it has not ended.
enum class WorkerStatus : std::uint8_t { Starting, Running, Done, Failed, Stopped };

inline bool worker_not_ended(WorkerStatus status) {
    return status == WorkerStatus::Starting || status == WorkerStatus::Running;
}

struct WorkerRecord {
    std::string name{};
    std::string command{};  // the command line a command-line worker was started with
    std::uint64_t pane_id = 0;
    std::uint64_t tokens = 0;
    std::uint8_t reported_state = 0;  // 0 working, 1 complete, 2 blocked or failed
    WorkerStatus status = WorkerStatus::Starting;
    std::string harness = "cli";
    std::string model{};
};

// Stored as "started", "working", "complete", "blocked", "resumed", "failed".
enum class WorkerNoteKind : std::uint8_t { Started, Working, Complete, Blocked, Resumed, Failed };

struct WorkerNote {
    std::string worker;
    WorkerNoteKind kind = WorkerNoteKind::Working;
    std::string detail;
};

struct PdfItem {
    std::string path;
    std::string backend;
};

// An assistant transcript item: its text and, once the relay reported it, the
// input and output token counts.
struct AssistantItem {
    std::string text;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> usage;
};

struct AgentSession {
    AgentMode mode = AgentMode::Normal;
    std::filesystem::path cwd;
    std::uint64_t pane_id = 0;
    std::optional<std::string> title;
    std::optional<std::string> chosen_model;
    std::string default_model = "auto";
    bool busy = false;        // a turn is running
    bool background = false;  // the conversation was sent to the background
    bool minimized = false;
    std::string input;
    bool focus_input = false;
    std::optional<std::filesystem::path> save_path;
    std::optional<std::string> pending_approval;  // its one-line summary, when known
    bool approval_pending = false;
    bool question_pending = false;
    std::vector<WorkerRecord> workers;
    std::vector<PaneRequest> pane_requests;
    std::vector<AssistantItem> replies;
    std::vector<PdfItem> pdfs;
    std::vector<WorkerNote> notes;
    std::vector<std::string> submitted;  // prompts handed over, oldest first
    std::optional<shell::PtySession> shell;
    std::optional<std::string> pending_cd;
    bool details_open = false;
    bool memory_request = false;
    bool settings_request = false;
    bool sign_in_request = false;
    bool sign_out_request = false;
    bool sign_in_prompted = false;
    std::string card_text;  // copied into the pane's conversation list
    std::uint32_t saves = 0;
};

inline AgentSession make_session(AgentMode mode, std::filesystem::path cwd, std::uint64_t pane_id) {
    AgentSession session;
    session.mode = mode;
    session.cwd = std::move(cwd);
    session.pane_id = pane_id;
    return session;
}

inline void submit_prompt(AgentSession& session, const std::string& text, const std::string& /*cwd*/) {
    session.submitted.push_back(text);
}

inline AgentSession new_agent_session(const std::filesystem::path& cwd, std::optional<std::string> first_prompt,
                                      std::uint64_t pane_id) {
    AgentSession session = make_session(AgentMode::Normal, cwd, pane_id);
    if (first_prompt) submit_prompt(session, *first_prompt, cwd.string());
    return session;
}

inline AgentSession new_orchestrator_session(const std::filesystem::path& cwd, std::uint64_t pane_id) {
    return make_session(AgentMode::OrchestratorCli, cwd, pane_id);
}

inline AgentSession new_agent_orchestrator_session(const std::filesystem::path& cwd, std::uint64_t pane_id) {
    return make_session(AgentMode::OrchestratorAgent, cwd, pane_id);
}

inline AgentSession new_worker_session(const std::filesystem::path& cwd, std::uint64_t pane_id, std::string model,
                                       const std::string& task) {
    AgentSession session = make_session(AgentMode::Worker, cwd, pane_id);
    session.chosen_model = std::move(model);
    submit_prompt(session, task, cwd.string());
    return session;
}

// The real store rebuilds the transcript; here an existing file only gives a
// session bound to it.
inline std::optional<AgentSession> resume_conversation(const std::filesystem::path& path,
                                                       const std::filesystem::path& cwd, std::uint64_t pane_id) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    AgentSession session = make_session(AgentMode::Normal, cwd, pane_id);
    session.save_path = path;
    return session;
}

inline void poll_turn(AgentSession& /*session*/) {}

// True when a turn was running.
inline bool end_turn(AgentSession& session, std::string_view /*reason*/) {
    return std::exchange(session.busy, false);
}

inline void save_session(AgentSession& session) { ++session.saves; }

inline std::optional<std::string> approval_summary(const AgentSession& session) { return session.pending_approval; }

inline bool needs_attention(const AgentSession& session) {
    return session.approval_pending || session.question_pending;
}

inline std::uint64_t token_total(const AgentSession& session) {
    std::uint64_t total = 0;
    for (const AssistantItem& item : session.replies) {
        if (item.usage) total += item.usage->first + item.usage->second;
    }
    return total;
}

// The latest non-blank assistant text on one line, cut to `max_chars` characters.
inline std::string last_reply_line(const AgentSession& session, std::size_t max_chars) {
    for (auto item = session.replies.rbegin(); item != session.replies.rend(); ++item) {
        std::string line;
        bool gap = false;
        for (char c : item->text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                gap = !line.empty();
                continue;
            }
            if (gap) line += ' ';
            gap = false;
            line += c;
        }
        if (line.empty()) continue;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && chars++ == max_chars) return line.substr(0, i);
        }
        return line;
    }
    return {};
}

inline void push_worker_note(AgentSession& session, const std::string& worker, WorkerNoteKind kind,
                             const std::string& detail) {
    session.notes.push_back({worker, kind, detail});
}

inline void push_pdf_created(AgentSession& session, const std::string& worker, const std::string& path,
                             const std::string& backend) {
    session.notes.push_back({worker, WorkerNoteKind::Complete, "Created PDF: " + path});
    session.pdfs.push_back({path, backend});
}

inline void prune_workers(AgentSession& session, const std::set<std::uint64_t>& live_panes) {
    std::erase_if(session.workers, [&](const WorkerRecord& w) { return !live_panes.contains(w.pane_id); });
}

// What a worker reports when polled; the real session describes its turn.
inline std::string worker_status_text(const AgentSession& session) {
    std::string state = session.busy ? "working" : "idle";
    std::string reply = last_reply_line(session, 160);
    return reply.empty() ? "Worker is " + state + "." : "Worker is " + state + ". Last reply: " + reply;
}

// The account's last conversation, cached in memory here.
struct LastConversation {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

inline LastConversation& last_conversation_cache() {
    static LastConversation cache;
    return cache;
}

inline void set_last_conversation(const std::filesystem::path& path) {
    auto& cache = last_conversation_cache();
    std::lock_guard lock(cache.mutex);
    cache.path = path;
}

inline void clear_last_conversation() {
    auto& cache = last_conversation_cache();
    std::lock_guard lock(cache.mutex);
    cache.path.reset();
}

inline std::optional<std::filesystem::path> cached_last_conversation() {
    auto& cache = last_conversation_cache();
    std::lock_guard lock(cache.mutex);
    return cache.path;
}

} // namespace qov::agent
