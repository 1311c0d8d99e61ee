// app/src/agent/relay/convo_sync.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"

namespace qov::agent::relay {

// Backs the account's saved conversations up to the relay. One worker thread,
// "convo-sync", makes every request and file access; the rest of the program
// only queues jobs and never waits. Silent: no toast, notice or log.

struct SyncJob {
    enum class Kind : std::uint8_t { Upload, FullSync, Reset };
    Kind kind = Kind::FullSync;
    std::string owner_uid{};          // Upload: the account when queued, empty while signed out
    std::filesystem::path path{};     // Upload: the conversation file
};

// What the sync needs of the conversation store and the settings. The
// application installs it once at start-up; tests install their own. An
// unset entry reads as no account, no folder, sync switched off.
struct ConvoSyncHooks {
    std::function<std::optional<std::string>()> current_account_id;
    std::function<std::filesystem::path()> account_dir;        // the current account's folder
    std::function<std::filesystem::path()> conversations_dir;  // created when missing
    std::function<void()> mark_conversations_changed;
    // Ids deleted on this device, which a full sync must never bring back.
    std::function<std::vector<std::string>()> removed_conversation_ids;
    std::function<bool()> sync_conversations_setting;  // read by the queueing calls only
};
void set_convo_sync_hooks(ConvoSyncHooks hooks);
// The application's wiring: the conversation store's account and folders,
// the user's switch, and the store's forwarding calls pointed at the sync.
// Process-wide on purpose: one upload worker and queue serve every save, and
// a sign-out anywhere must empty them.
void install_convo_sync(std::function<bool()> sync_conversations_setting);

// QOV_DISABLE_CONVO_SYNC is exactly "1" or "true"; read at every call.
bool convo_sync_disabled();

// Queue a job unless sync is disabled or switched off. Any thread; never block.
void queue_conversation_upload(const std::filesystem::path& path);
void request_full_sync();
// Sign-out: drops every waiting upload, whatever the switches say.
void reset_conversation_sync();

// The process-wide queue; the first call starts the worker thread.
const platform::Sender<SyncJob>& sync_job_sender();

// One entry of the relay's list.
struct RemoteConversation {
    std::string id;
    std::uint64_t updated_at = 0;
};
std::optional<RemoteConversation> remote_conversation_entry(const nlohmann::json& value);

// The document's positive integer "updated_at", else the file's modification
// time in whole seconds, else 0.
std::uint64_t conversation_updated_at(const std::filesystem::path& path, const nlohmann::json* document);

// The conversation id as one URL path segment: every byte outside the
// unreserved set percent-encoded, so "x%2F" stays one id. None for an id no
// file can carry: empty, ".", "..", a slash, backslash, colon or control
// character, or not UTF-8.
std::optional<std::string> conversation_id_segment(std::string_view id);

// The worker's state and steps, driven by the worker loop (or by a test with
// its own clock). Not thread-safe: one thread owns it.
class ConvoSyncWorker {
public:
    explicit ConvoSyncWorker(const platform::Clock& clock = platform::steady_clock());

    void handle(const SyncJob& job);
    // Sends every upload due now; each either leaves the table or waits 60 s.
    void upload_due_conversations();
    std::size_t pending_upload_count() const { return pending_uploads_.size(); }

private:
    using UploadKey = std::pair<std::string, std::filesystem::path>;
    enum class UploadOutcome : std::uint8_t { Finished, Retry };

    void full_sync();
    bool download_conversation(const std::string& id, const std::string& account_id,
                               const std::filesystem::path& folder);
    UploadOutcome upload_conversation(const UploadKey& key);

    const platform::Clock& clock_;
    std::map<UploadKey, platform::SteadyTime> pending_uploads_;
};

// The thread body: names the thread "convo-sync" and runs the loop, which
// returns only when every sender is gone.
void convo_sync_thread(platform::Receiver<SyncJob> jobs);
void run_convo_sync_worker(platform::Receiver<SyncJob> jobs);

} // namespace qov::agent::relay
