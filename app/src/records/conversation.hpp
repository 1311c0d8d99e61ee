// app/src/records/conversation.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/records/chat_item.hpp"
#include "app/src/records/json_writer.hpp"
#include "platform/src/result.hpp"

namespace qov::records {

// A saved agent conversation and the adoption list beside it. Reading and
// writing are pure functions of their input (any thread). A read either gives
// the whole record or the first fault met, as a Parse failure whose detail is
// the reader's text followed by " at line L column C"; writing cannot fail.

// The conversation's role at its last save.
enum class ConversationSource : std::uint8_t { App, Orchestrator, Worker, Remote };

enum class PlanStatus : std::uint8_t { AwaitingApproval, InProgress, Completed, Abandoned };

std::string_view conversation_source_text(ConversationSource source);
// When several roles apply, orchestrator wins over worker, worker over remote.
ConversationSource conversation_source_for(bool is_orchestrator, bool is_worker, bool is_remote);

std::string_view plan_status_text(PlanStatus status);
// A plan's `status` is free text; anything but the first three texts, the
// empty text included, counts as abandoned.
PlanStatus plan_status_from_text(std::string_view text);

struct SavedWorker {
    std::uint64_t pane = 0;
    std::string name{};
    std::string harness{};  // "qov", "claude", "codex" or "shell"
    std::string model{};
    std::string task{};

    bool operator==(const SavedWorker&) const = default;
};

struct SavedPlan {
    std::string title{};
    std::string markdown{};
    std::string prompt{};  // the newest user prompt when the plan was written
    std::string status{};  // a plan_status_text, kept as stored

    bool operator==(const SavedPlan&) const = default;
};

// The SSH host a conversation's tools ran on: the destination and the ssh
// options that started it, without values that may hold secrets.
struct SavedHost {
    std::string destination{};  // "user@host" or "host", as typed
    std::vector<std::string> options{};

    bool operator==(const SavedHost&) const = default;
};

struct SavedConversation {
    std::string title{};
    std::uint64_t created_epoch = 0;  // seconds since 1970-01-01 UTC
    ConversationSource source = ConversationSource::App;
    std::string cwd{};
    std::uint64_t updated_at = 0;  // seconds since 1970-01-01 UTC
    bool orchestrator = false;
    std::vector<SavedWorker> worker_panes{};
    std::string owner_uid{};  // empty when saved signed out
    bool plan_mode = false;
    std::optional<SavedPlan> plan{};
    std::vector<ChatItem> items{};
    // Written after the transcript, so that a document in the array form
    // without it still reads; none for a conversation whose tools run here.
    std::optional<SavedHost> host{};

    bool operator==(const SavedConversation&) const = default;
};

// One conversation file moved from the signed-out folder into an account.
struct AdoptedFile {
    std::string from{};
    std::string to{};

    bool operator==(const AdoptedFile&) const = default;
};

Result<SavedConversation> parse_saved_conversation(std::string_view text);
// Pretty JSON, two spaces per level, no line break after the closing brace.
std::string serialize_saved_conversation(const SavedConversation& conversation);
// The same text handed to `sink` in pieces, for a transcript too long to hold
// once more as one text.
void serialize_saved_conversation_to(const SavedConversation& conversation, JsonWriter::Sink sink);

// The adoption list ("adopted_from_local.json"): a JSON array of AdoptedFile.
Result<std::vector<AdoptedFile>> parse_adopted_files(std::string_view text);
std::string serialize_adopted_files(const std::vector<AdoptedFile>& files);

} // namespace qov::records
