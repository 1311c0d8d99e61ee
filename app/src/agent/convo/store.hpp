// app/src/agent/convo/store.hpp
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/convo/conversation_head.hpp"
#include "app/src/records/conversation.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::convo {

// The saved conversations of the account signed in on this device, one JSON
// file each under data dir / "accounts" / account folder / "conversations",
// or under "accounts" / "local" while nobody is signed in. Every call runs on
// the calling thread and is safe from any thread, except the list scan, which
// runs on a background thread of its own. File-system failures are not
// reported unless a signature says so: a folder that cannot be listed is
// empty, a file that cannot be parsed is left out.

using WallTime = std::chrono::system_clock::time_point;

// What the store needs of the layers above it, set once at start-up before
// any other call; tests set their own. Without a data directory the store
// works in the current directory. Process-wide on purpose: the store's
// caches (list, counts, account) and its save queue are one per process, and
// it may not reach the shell services that know the folder.
struct StoreHooks {
    std::function<std::filesystem::path()> data_dir;
    std::function<void()> list_scanned;  // a background scan of the list ended: the window repaints
    const platform::Clock* clock = nullptr;  // the caches age by it; null: the process's clock
};
void set_store_hooks(StoreHooks hooks);
std::filesystem::path store_data_dir();

// The calls the sync makes available; unset entries do nothing. The sync
// installs them when it starts; everything here forwards to them.
struct SyncHooks {
    std::function<void()> request_full_sync;
    std::function<void()> reset_conversation_sync;  // drops the queued uploads
    std::function<void(const std::filesystem::path& file)> queue_conversation_upload;
};
void set_sync_hooks(SyncHooks hooks);
void request_full_sync();
void reset_conversation_sync();
void queue_conversation_upload(const std::filesystem::path& file);

// ---- Accounts and folders

inline constexpr std::size_t kAccountIdDigits = 16;

// The first 16 hex digits of the SHA-256 of the trimmed, fully lower-cased
// address.
std::string account_id_from_email(std::string_view email);
// The id when it is 16 lower-case hex digits, else "local".
std::string account_folder_name(const std::optional<std::string>& account_id);
// Signed in when "auth_token" exists and "auth_email" holds a non-blank text.
std::optional<std::string> stored_account_id(const std::filesystem::path& data_dir);
// Computed once from the session files, then cached until set_current_account.
std::optional<std::string> current_account_id();
// Switches the store to another account (none at sign-out); a change empties
// the list, counts and last-conversation caches.
void set_current_account(std::optional<std::string> account_id);
std::string current_owner_uid();  // the id, or "" while signed out

std::filesystem::path account_dir();        // not created
// Created with its parents, readable by the user alone; the first call in a
// process removes the temporary files killed saves left there.
std::filesystem::path conversations_dir();
// The same removal in every account's folder, the signed-out one among them:
// temporary files and empty claims (a turn killed before its first save)
// older than a save could take. Run once at start, off the UI thread.
void tidy_conversation_folders(const std::filesystem::path& data_dir);
std::filesystem::path signed_out_conversations_dir();  // not created

// ---- Files

// A name whose text after the last dot is exactly "json".
bool is_conversation_file_name(const std::filesystem::path& name);
// A conversation file with something in it: an empty one is only a name
// claimed for a conversation not saved yet.
bool holds_conversation(const std::filesystem::directory_entry& entry);
// The whole record; a failure's detail says whether the file could not be
// read or is damaged, in one line.
Result<records::SavedConversation> read_saved_conversation(const std::filesystem::path& path);
std::optional<records::SavedConversation> load_saved_conversation(const std::filesystem::path& path);
// Conversation files larger than this are never uploaded.
inline constexpr std::size_t kMaxSyncedConversationBytes = 8'000'000;
// Nor read at all past this: far beyond any the program writes, so that only
// a damaged or foreign file is refused.
inline constexpr std::uint64_t kMaxConversationFileBytes = 1ull << 30;

// The list's summary first, then the record's pretty JSON (conversation_head),
// written as it is serialised and flushed as write_conversation_file does.
Result<void> write_conversation_record(const std::filesystem::path& path, const records::SavedConversation& conversation);
// The same; saving an id again also takes it off the removed list.
Result<void> write_saved_conversation(const std::filesystem::path& path, const records::SavedConversation& conversation);
// Writes the bytes to ".tmp-" + the file's stem (and a tail unique to this
// write) in the same folder, flushes them and renames the file over the
// target; on failure the target is untouched and the temporary file gone.
Result<void> write_conversation_file(const std::filesystem::path& path, std::string_view bytes);
// The same without the flush, for a small first write on the UI thread: a
// killed program cannot lose it, and a flushed write follows on the saver.
Result<void> write_first_conversation_file(const std::filesystem::path& path, const ConversationDocument& document);
// Rename, else copy and delete; a copy whose size differs is removed again
// and the source kept. True when the file is at the target.
bool move_conversation_file(const std::filesystem::path& from, const std::filesystem::path& to);
std::size_t count_conversation_files(const std::filesystem::path& folder);  // those that hold a conversation
std::optional<std::size_t> count_signed_out_conversations();  // none while signed out

// Creates the file empty (O_EXCL, never through a link): false when the name
// is taken, so that what is there is never overwritten.
bool claim_conversation_file(const std::filesystem::path& file);

// The stem itself, else stem + "-2", "-3", … : the first whose file does not
// exist in `folder` and that `is_held` (a live session's file) does not claim.
// The file is created empty (O_EXCL) to claim the stem against another
// instance choosing in the same second.
std::string free_conversation_stem(const std::filesystem::path& folder, std::string_view stem,
                                   const std::function<bool(const std::filesystem::path& file)>& is_held = {});

// ---- The list

struct ConversationEntry {
    std::filesystem::path path;
    std::string title;
    std::string cwd;
    std::string model;  // of the last assistant answer with usage that names one
    WallTime updated{};
    std::uint64_t total_ms = 0;  // summed over the answers with usage, saturating
    std::uint32_t tokens = 0;    // prompt + completion tokens, saturating
    std::uint32_t turns = 0;     // answers with usage
    records::ConversationSource source = records::ConversationSource::App;
    std::string first_prompt;    // the first non-blank prompt, as typed; empty for none
};

// Read from the file's head; a file without the list's summary streams by
// on the scan's thread, one transcript item in memory at a time.
std::optional<ConversationEntry> conversation_list_entry(const std::filesystem::directory_entry& entry);
// The current account's entries, newest first (stable).
std::vector<ConversationEntry> scan_conversations();
// The cached copy at once; starts a background scan when the list changed,
// was never loaded or is 15 s old, at most one at a time.
std::vector<ConversationEntry> list_conversations();
bool conversation_list_is_refreshing();
void mark_conversations_changed();     // the old entries stay until the scan ends
void invalidate_conversation_list();   // empty until the next scan ends
// How many files of the list's folder the last scan could not read, once
// per count that differs from the one told before; none for none.
std::optional<std::size_t> take_unreadable_conversations_report();
// The title the cached list shows for the file; no disk access.
std::optional<std::string> listed_title(const std::filesystem::path& path);

// ---- Counts outside the current account

struct ConversationCounts {
    std::size_t other_accounts_total = 0;
    std::size_t other_accounts = 0;
    std::size_t signed_out = 0;
    std::size_t legacy = 0;
    std::vector<std::string> signed_out_stems;  // the `signed_out` files' names without ".json"
    bool operator==(const ConversationCounts&) const = default;
};
// The signed-out conversations a move into the account would take: those
// counted, less the ones whose live session follows the account and moves
// its own file there (`following` holds their conversation ids). A file on
// its way never raises the offer.
std::size_t signed_out_to_offer(const ConversationCounts& counts, const std::set<std::string>& following);
ConversationCounts conversation_counts();  // cached for 10 s
// The counts as last counted, at once: counting reads every account's
// folder, so when they are 10 s old or invalidated a count starts on a
// worker, one at a time, and `counted` runs there as it ends (the window's
// wake-up). Zeros until the first count ends.
ConversationCounts latest_conversation_counts(const std::function<void()>& counted);
void invalidate_conversation_counts();

// ---- The account's last conversation

void set_last_conversation(const std::filesystem::path& path);
std::optional<std::filesystem::path> read_last_conversation();
std::optional<std::filesystem::path> cached_last_conversation();
bool has_last_conversation();
void clear_last_conversation();

// ---- Removed conversations, never downloaded again by the sync

// "removed_conversations.json" in the account folder: a JSON array of ids
// (file stems).
std::filesystem::path removed_conversations_file();
std::vector<std::string> removed_conversation_ids();
void add_removed_conversation_ids(const std::vector<std::string>& ids);
void forget_removed_conversation(std::string_view id);

// Deletes the conversation files of the account with this id (none: the
// signed-out folder), signed in or not; not "evicted" nor other files.
// Remembers their ids as removed; returns how many went.
std::size_t delete_all_conversations_of(const std::optional<std::string>& account_id);

// ---- Texts

// The trimmed prompt cut at 48 characters with "…", or "New conversation".
std::string conversation_title(std::string_view prompt);

struct RecentPrompt {
    std::string text;              // as stored
    std::uint64_t updated_secs = 0;
    bool operator==(const RecentPrompt&) const = default;
};
// The first non-blank prompt of each of the first `count` listed entries.
std::vector<RecentPrompt> recent_agent_prompts(std::size_t count);

} // namespace qov::agent::convo
