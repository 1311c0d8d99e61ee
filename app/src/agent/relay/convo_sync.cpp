// app/src/agent/relay/convo_sync.cpp
#include "app/src/agent/relay/convo_sync.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/gzip.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "platform/src/base64.hpp"
#include "platform/src/text.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/thread.hpp"

namespace qov::agent::relay {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Counted from the latest save, so a run of quick saves ends in one upload.
constexpr auto kUploadDebounce = 2s;
constexpr auto kUploadRetry = 60s;
// The longest wait for a job. It bounds how late a due upload starts while the queue is quiet.
constexpr auto kJobWait = 1s;
constexpr auto kRequestTimeout = 20s;
// Uploads never exceed this before compression, so a download that inflates
// past it is not one of ours.
constexpr std::size_t kMaxConversationBytes = convo::kMaxSyncedConversationBytes;
constexpr int kGzipLevel = 6;
// Given to both open and fchmod in write_whole_file.
constexpr mode_t kPrivateFileMode = 0600;

std::mutex hooks_mutex;
ConvoSyncHooks installed_hooks;

// Returns a copy so that the hooks are called without the lock; a hook that itself reached this
// mutex would otherwise deadlock.
ConvoSyncHooks sync_hooks() {
    std::lock_guard lock(hooks_mutex);
    return installed_hooks;
}

std::optional<std::string> current_account() {
    const ConvoSyncHooks hooks = sync_hooks();
    return hooks.current_account_id ? hooks.current_account_id() : std::nullopt;
}

// Reads the token and the account afresh on each call. The worker asks again after slow steps,
// because the user can sign out or switch account while a request runs.
bool is_signed_in_as(const std::string& account_id) {
    return load_auth_token() && current_account() == account_id;
}

std::set<std::string> removed_conversation_ids() {
    const ConvoSyncHooks hooks = sync_hooks();
    if (!hooks.removed_conversation_ids) return {};
    const std::vector<std::string> ids = hooks.removed_conversation_ids();
    return {ids.begin(), ids.end()};
}

fs::path current_account_dir() {
    const ConvoSyncHooks hooks = sync_hooks();
    return hooks.account_dir ? hooks.account_dir() : fs::path();
}

// Empty when no hook is set, and download_conversation refuses an empty folder.
fs::path current_conversations_dir() {
    const ConvoSyncHooks hooks = sync_hooks();
    return hooks.conversations_dir ? hooks.conversations_dir() : fs::path();
}

// Parses without exceptions; text that is not JSON gives nullopt.
std::optional<Json> parse_json(std::string_view text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The second branch catches non-negative values held as signed. -1, 1.5 and "5" give nothing.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

// Accepts null, so callers can pass on a document that failed to parse without a test of their
// own.
std::optional<std::string> string_member(const Json* document, const char* key) {
    if (!document || !document->is_object()) return std::nullopt;
    const auto it = document->find(key);
    if (it == document->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// A reply with an error status is still a reply here, so callers check both the result and
// is_success.
RelayResult<RelayReply> sync_request(RelayRequest::Method method, std::string path,
                                     std::optional<std::string> body = std::nullopt) {
    RelayRequest request{.method = method,
                         .path = std::move(path),
                         .body = std::move(body),
                         .timeout = kRequestTimeout,
                         .max_body = kConversationAnswerCap};
    add_relay_auth(request.headers);
    return relay_send(std::move(request));
}

// Regular files only: a FIFO named like a conversation would hold the worker.
std::optional<std::string> read_conversation_bytes(const fs::path& path, std::size_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes(limit, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(limit));
    // A file shorter than limit sets the end-of-file and fail bits, which is the normal case; only
    // bad means a read error. gcount then gives the true length.
    if (file.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// Readable by the user alone, as every saved conversation is.
bool write_whole_file(const fs::path& path, std::string_view bytes) {
    // O_NOFOLLOW refuses a symbolic link in the last place of the path. The mode given to open
    // applies only to a file it creates, so fchmod sets it for one that was already there.
    platform::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!fd.is_open() || ::fchmod(fd.get(), kPrivateFileMode) != 0 || !platform::write_all(fd, bytes)) return false;
    // A write error may show up only at close, so its result counts. release hands over the
    // descriptor so that it is not closed a second time.
    return ::close(fd.release()) == 0;
}

// Compares whole path parts as text and does not resolve links. For folder "/a/b", "/a/b/c.json"
// is inside; "/a/bc/x" is not, nor is "/a/b/../x", which normalizes to "/a/x".
bool is_inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    const fs::path inner = path.lexically_normal();
    const fs::path outer = folder.lexically_normal();
    auto it = inner.begin();
    for (const fs::path& part : outer) {
        if (part.empty()) continue;  // a trailing separator
        if (it == inner.end() || *it != part) return false;
        ++it;
    }
    // At least one part must be left over, so a folder is not inside itself.
    return it != inner.end();
}

// owner_uid is empty when the document names no owner or could not be parsed; updated_at is in
// seconds.
struct LocalConversationFile {
    std::string id;
    std::string owner_uid;
    std::uint64_t updated_at = 0;
    fs::path path;
};

// A file that cannot be read or parsed is still listed, with no owner and its file time, so
// full_sync can compare it with the remote copy. A folder that cannot be opened gives an empty
// list.
std::vector<LocalConversationFile> list_local_conversations(const fs::path& folder) {
    std::vector<LocalConversationFile> files;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return files;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        const std::string id = path.stem().string();
        // A leftover ".tmp-abc" from a download has no ".json" extension and is passed over.
        if (path.extension() != ".json" || id.empty() || !platform::is_valid_utf8(id)) continue;
        const std::optional<std::string> text = read_conversation_bytes(path, kMaxConversationBytes + 1);
        const std::optional<Json> document = text ? parse_json(*text) : std::nullopt;
        const Json* doc = document ? &*document : nullptr;
        files.push_back({id, string_member(doc, "owner_uid").value_or(""), conversation_updated_at(path, doc), path});
    }
    return files;
}

// Atomic because the thread that first needs the sender sets it while others may be reading it.
std::atomic<bool> sync_thread_failed{false};

// Runs once, from the static in sync_job_sender, so the thread is tried once and the message below
// is printed at most once.
const platform::Sender<SyncJob>* start_convo_sync_worker() {
    auto [sender, receiver] = platform::make_channel<SyncJob>();
    if (!platform::try_spawn_detached(
            [receiver = std::move(receiver)]() mutable { convo_sync_thread(std::move(receiver)); }, "convo-sync")) {
        // Jobs sent from now on find the queue closed and are dropped.
        sync_thread_failed = true;
        std::fputs("qov: conversation sync is off for this session — its worker thread could not start\n", stderr);
    }
    // Kept for the life of the process, so the worker never sees the queue close.
    return new platform::Sender<SyncJob>(std::move(sender));
}

// The setting is asked for on each call, so a change counts from the next request on. Without a
// setting hook, sync is off.
bool sync_switched_on() {
    if (convo_sync_disabled() || sync_thread_failed) return false;
    const ConvoSyncHooks hooks = sync_hooks();
    return hooks.sync_conversations_setting && hooks.sync_conversations_setting();
}

} // namespace

void set_convo_sync_hooks(ConvoSyncHooks hooks) {
    std::lock_guard lock(hooks_mutex);
    installed_hooks = std::move(hooks);
}

// Connects both directions: this code asks the store for accounts, folders and removed ids, and
// the store reports saves and resets back. The hooks used here are set first, so a request from
// the store already finds them.
void install_convo_sync(std::function<bool()> sync_conversations_setting) {
    set_convo_sync_hooks({
        .current_account_id = [] { return convo::current_account_id(); },
        .account_dir = [] { return convo::account_dir(); },
        .conversations_dir = [] { return convo::conversations_dir(); },
        .mark_conversations_changed = [] { convo::mark_conversations_changed(); },
        .removed_conversation_ids = [] { return convo::removed_conversation_ids(); },
        .sync_conversations_setting = std::move(sync_conversations_setting),
    });
    convo::set_sync_hooks({
        .request_full_sync = [] { request_full_sync(); },
        .reset_conversation_sync = [] { reset_conversation_sync(); },
        .queue_conversation_upload = [](const fs::path& file) { queue_conversation_upload(file); },
    });
}

// Only the exact values "1" and "true" switch sync off; "TRUE" or "yes" leaves it on.
bool convo_sync_disabled() {
    const char* value = std::getenv("QOV_DISABLE_CONVO_SYNC");
    if (!value) return false;
    const std::string_view text(value);
    return text == "1" || text == "true";
}

// The account is noted when the job is queued, not when it runs, so upload_conversation can drop
// the file if the account has changed by then.
void queue_conversation_upload(const fs::path& path) {
    if (!sync_switched_on()) return;
    (void)sync_job_sender().send({.kind = SyncJob::Kind::Upload, .owner_uid = current_account().value_or(""), .path = path});
}

void request_full_sync() {
    if (!sync_switched_on()) return;
    (void)sync_job_sender().send({.kind = SyncJob::Kind::FullSync});
}

// Sent without asking sync_switched_on, so waiting uploads are also cleared after the user has
// turned the setting off.
void reset_conversation_sync() { (void)sync_job_sender().send({.kind = SyncJob::Kind::Reset}); }

// The static is initialized on the first call, and the language makes other threads wait for that,
// so there is one queue and one worker thread.
const platform::Sender<SyncJob>& sync_job_sender() {
    static const platform::Sender<SyncJob>* const sender = start_convo_sync_worker();
    return *sender;
}

void convo_sync_thread(platform::Receiver<SyncJob> jobs) {
    pthread_setname_np(pthread_self(), "convo-sync");
    run_convo_sync_worker(std::move(jobs));
}

// The worker object lives on this thread alone, which is why its pending uploads need no lock. Due
// uploads are looked at after each job as well as after each timeout, so a busy queue does not put
// them off.
void run_convo_sync_worker(platform::Receiver<SyncJob> jobs) {
    ConvoSyncWorker worker;
    for (;;) {
        platform::RecvResult<SyncJob> job = jobs.recv_for(kJobWait);
        if (job.status == platform::RecvStatus::Disconnected) return;
        if (job) worker.handle(*job);
        worker.upload_due_conversations();
    }
}

// An entry needs a string id. A missing or unusable time becomes 0, which is never newer than a
// local copy, so such a conversation is fetched only when there is none here.
std::optional<RemoteConversation> remote_conversation_entry(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    const auto updated = value.find("updated_at");
    return RemoteConversation{id->get<std::string>(),
                              updated == value.end() ? 0 : non_negative_integer(*updated).value_or(0)};
}

// The document's own time is preferred, because copying or restoring a file changes its file time.
// A time of 0, -5 or "5" falls through to the file time, and a file time that is unreadable or
// before 1970 gives 0.
std::uint64_t conversation_updated_at(const fs::path& path, const Json* document) {
    if (document && document->is_object()) {
        const auto it = document->find("updated_at");
        if (it != document->end())
            if (const std::optional<std::uint64_t> seconds = non_negative_integer(*it); seconds && *seconds != 0)
                return *seconds;
    }
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (error) return 0;
    const auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Makes one URL path segment and also vets the id as a file name. Separators are refused and not
// escaped, because download_conversation builds its file names from the raw id. "a b" gives
// "a%20b", and "é", the bytes C3 A9, gives "%C3%A9".
std::optional<std::string> conversation_id_segment(std::string_view id) {
    if (id.empty() || id == "." || id == ".." || !platform::is_valid_utf8(id)) return std::nullopt;
    std::string segment;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return std::nullopt;
        const bool is_unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                   (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (is_unreserved) {
            segment += c;
        } else {
            constexpr std::string_view kHex = "0123456789ABCDEF";
            segment += '%';
            // The high half of the byte comes first: a space, 0x20, gives 2 and then 0.
            segment += kHex[byte >> 4];
            segment += kHex[byte & 15];
        }
    }
    return segment;
}

ConvoSyncWorker::ConvoSyncWorker(const platform::Clock& clock) : clock_(clock) {}

void ConvoSyncWorker::handle(const SyncJob& job) {
    switch (job.kind) {
    case SyncJob::Kind::Upload:
        // The key is account and path, so another save of the same file overwrites the due time.
        // Saves at 0 s and 1.5 s lead to one upload due at 3.5 s.
        pending_uploads_[{job.owner_uid, job.path}] = clock_.now() + kUploadDebounce;
        break;
    case SyncJob::Kind::Reset:
        // This also forgets uploads that wait for a retry.
        pending_uploads_.clear();
        break;
    case SyncJob::Kind::FullSync:
        full_sync();
        break;
    }
}

void ConvoSyncWorker::upload_due_conversations() {
    const platform::SteadyTime now = clock_.now();
    // The keys are copied out first, because entries are erased from the map while the due ones
    // are worked through.
    std::vector<UploadKey> due;
    for (const auto& [key, due_at] : pending_uploads_)
        if (due_at <= now) due.push_back(key);
    for (const UploadKey& key : due) {
        const UploadOutcome outcome = upload_conversation(key);
        const auto it = pending_uploads_.find(key);
        if (it == pending_uploads_.end()) continue;
        // The retry time starts at the end of the attempt, not at now, since a request can take up
        // to 20 s.
        if (outcome == UploadOutcome::Finished) pending_uploads_.erase(it);
        else it->second = clock_.now() + kUploadRetry;
    }
}

// Compares the relay's list with the folder, fetches what is newer there and queues what is newer
// here. The account found at the start is kept and checked again before each step that writes or
// queues.
void ConvoSyncWorker::full_sync() {
    if (!load_auth_token()) return;
    const std::optional<std::string> account = current_account();
    if (!account) return;
    const std::string kept = *account;
    // Uploads queued under another account are dropped; upload_conversation would refuse them
    // anyway.
    std::erase_if(pending_uploads_, [&](const auto& entry) { return entry.first.first != kept; });

    const RelayResult<RelayReply> reply = sync_request(RelayRequest::Method::Get, "/v1/conversations");
    // A failed request must end the sync: taken as an empty list, it would queue each local
    // conversation for upload.
    if (!reply || !is_success(reply->status)) return;
    const std::optional<Json> list = parse_json(reply->body);
    if (!list) return;
    std::vector<RemoteConversation> remote;
    if (list->is_object())
        if (const auto it = list->find("conversations"); it != list->end() && it->is_array())
            for (const Json& value : *it)
                if (std::optional<RemoteConversation> entry = remote_conversation_entry(value)) remote.push_back(*entry);

    const std::set<std::string> removed = removed_conversation_ids();
    const fs::path folder = current_conversations_dir();
    const std::vector<LocalConversationFile> local = list_local_conversations(folder);
    // A switch during the scan means the folder and the removed ids may be
    // another account's.
    if (!is_signed_in_as(kept)) return;

    std::map<std::string, std::uint64_t> local_times;
    for (const LocalConversationFile& file : local) local_times.emplace(file.id, file.updated_at);
    // emplace keeps the time of the first entry when the relay lists an id twice.
    std::map<std::string, std::uint64_t> remote_times;
    for (const RemoteConversation& entry : remote) remote_times.emplace(entry.id, entry.updated_at);

    bool wrote_any = false;
    for (const RemoteConversation& entry : remote) {
        if (removed.contains(entry.id)) continue;  // deleted here: it must not come back
        const auto here = local_times.find(entry.id);
        // Equal times count as the same copy. With 100 here, 101 there is downloaded, 100 is left
        // alone, and 99 leads to an upload in the loop further down.
        if (here != local_times.end() && entry.updated_at <= here->second) continue;
        // break and not return, so that files already written are still announced below.
        if (!is_signed_in_as(kept)) break;
        if (download_conversation(entry.id, kept, folder)) {
            wrote_any = true;
            local_times[entry.id] = entry.updated_at;  // an id listed twice is fetched once
        }
    }
    const ConvoSyncHooks hooks = sync_hooks();
    if (wrote_any && hooks.mark_conversations_changed) hooks.mark_conversations_changed();

    for (const LocalConversationFile& file : local) {
        // A file with another account's owner stays untouched. One without an owner is queued, and
        // upload_conversation decides by its folder.
        if (!file.owner_uid.empty() && file.owner_uid != kept) continue;
        const auto there = remote_times.find(file.id);
        // local still holds the times from before the downloads, so a file that was just replaced
        // counts as older than the remote copy and is not sent straight back.
        if (there != remote_times.end() && file.updated_at <= there->second) continue;
        if (!is_signed_in_as(kept)) return;
        // Due at once, so the worker loop uploads it right after this job. It also replaces a
        // later due time that the file may have had.
        pending_uploads_[{kept, file.path}] = clock_.now();
    }
}

bool ConvoSyncWorker::download_conversation(const std::string& id, const std::string& account_id,
                                            const fs::path& folder) {
    const std::optional<std::string> segment = conversation_id_segment(id);
    // An empty folder would turn the file names below into paths relative to the working
    // directory.
    if (!segment || folder.empty()) return false;
    const RelayResult<RelayReply> reply = sync_request(RelayRequest::Method::Get, "/v1/conversations/" + *segment);
    if (!reply || !is_success(reply->status)) return false;
    const std::optional<Json> document = parse_json(reply->body);
    const std::optional<std::string> encoded = document ? string_member(&*document, "body_gz_b64") : std::nullopt;
    if (!encoded) return false;
    const std::optional<std::string> compressed = platform::base64_decode(platform::trim_unicode(*encoded));
    const std::optional<std::string> bytes = compressed ? gunzip(*compressed, kMaxConversationBytes) : std::nullopt;
    // The content must parse before anything is written, so a damaged body cannot replace a good
    // local file.
    if (!bytes || !parse_json(*bytes)) return false;

    // Written next to its target, so the rename stays within one file system and swaps the file in
    // one step; a reader sees the old content or the new, not a part.
    const fs::path temporary = folder / (".tmp-" + id);
    if (!write_whole_file(temporary, *bytes)) return false;
    std::error_code error;
    // The request took time; a sign-out or switch since must not leave this
    // account's conversation in the next account's folder.
    if (!is_signed_in_as(account_id)) {
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, folder / (id + ".json"), error);
    return !error;
}

// Finished means that the entry is forgotten, whether it was sent or can never be sent. Retry is
// kept for failures that may pass with time.
ConvoSyncWorker::UploadOutcome ConvoSyncWorker::upload_conversation(const UploadKey& key) {
    const auto& [account_id, path] = key;
    if (!load_auth_token()) return UploadOutcome::Finished;
    const std::optional<std::string> account = current_account();
    if (!account || *account != account_id) return UploadOutcome::Finished;
    const std::string id = path.stem().string();
    const std::optional<std::string> segment = conversation_id_segment(id);
    if (!segment) return UploadOutcome::Finished;
    const std::optional<std::string> bytes = read_conversation_bytes(path, kMaxConversationBytes + 1);
    // The extra byte read above is what makes a file over the limit show here.
    if (!bytes || bytes->size() > kMaxConversationBytes) return UploadOutcome::Finished;

    const std::optional<Json> document = parse_json(*bytes);
    const Json* doc = document ? &*document : nullptr;
    const std::string owner = string_member(doc, "owner_uid").value_or("");
    // An owner in the document decides by itself. Without one, the file must lie in the current
    // account's folder, so an unowned file elsewhere is not claimed for this account.
    const bool is_ours = owner.empty() ? is_inside(path, current_account_dir()) : owner == account_id;
    if (!is_ours) return UploadOutcome::Finished;

    // The body is compressed from the bytes as read, not from the parsed document, so a download
    // restores the file exactly. Title and time are sent beside it in plain form.
    const Json body = {
        {"body_gz_b64", platform::base64_encode(gzip_compress(*bytes, kGzipLevel))},
        {"raw_len", bytes->size()},
        {"title", string_member(doc, "title").value_or("")},
        {"updated_at", conversation_updated_at(path, doc)},
    };
    const RelayResult<RelayReply> reply =
        sync_request(RelayRequest::Method::Put, "/v1/conversations/" + *segment,
                     body.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!reply) return UploadOutcome::Retry;
    const std::uint16_t status = reply->status;
    // A 4xx answer refuses this upload, so it is not repeated; a later save queues the file again.
    // Other failures, such as 503, are tried again after 60 s.
    return is_success(status) || (status >= 400 && status <= 499) ? UploadOutcome::Finished : UploadOutcome::Retry;
}

} // namespace qov::agent::relay
