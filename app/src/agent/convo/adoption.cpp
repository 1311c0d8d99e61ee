// app/src/agent/convo/adoption.cpp
#include "app/src/agent/convo/adoption.hpp"

#include <algorithm>
#include <system_error>

#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"

namespace qov::agent::convo {
namespace fs = std::filesystem;
namespace {

// Moves saved conversations between the folders of one device: from the old shared folder into an
// account's, from the signed-out folder into the account's, and back again. Adoption writes a copy
// with the new owner, removes the original, then notes the old and new names in a record file.
// Moving back works from that record and drops each entry as it is settled, so an interrupted pass
// can be resumed. Both directions use owned_copy, place_copy and remove_original in that order,
// and the cached list and counts are invalidated after changes.
constexpr std::string_view kAdoptedFile = "adopted_from_local.json";
constexpr std::string_view kDeclinedFile = "local_adoption_declined";
constexpr std::string_view kMigratedNote = "MIGRATED.txt";

// Looks at the entry itself, not at what a link points to, so a dangling link still counts as a
// name in use. A lookup that fails counts as absent.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Conversation file names directly in the folder, in byte order.
std::vector<std::string> conversation_names(const fs::path& folder, bool& listed) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // Set from opening the folder only: false for a missing or unreadable one, which lets a caller
    // tell that from an empty folder.
    listed = !error;
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (holds_conversation(*it)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string stem_or_default(const std::string& name) {
    const std::string stem = fs::path(name).stem().string();
    return stem.empty() ? std::string("conversation") : stem;
}

// The cause of a failure is dropped. A caller that must tell a vanished file from an unreadable
// one asks entry_exists afterwards.
std::optional<std::string> read_bytes(const fs::path& path) {
    Result<std::string> bytes = platform::read_file_text(path, kMaxConversationFileBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The folder the file comes from. Only the signed-out side checks for another owner; an adopted
// file already carries the account's id, which is about to be cleared.
enum class Side : std::uint8_t { SignedOut, Account };

// The bytes the file is to have in the other folder: its record with the new
// owner, or, damaged, its bytes unchanged. Empty for a signed-out file that
// another account owns; none when it cannot be read.
std::optional<std::string> owned_copy(const fs::path& file, const std::string& owner, Side from) {
    std::optional<std::string> bytes = read_bytes(file);
    if (!bytes) return std::nullopt;
    Result<records::SavedConversation> parsed = records::parse_saved_conversation(*bytes);
    // Damaged files move too, byte for byte, as there is no record in which to set an owner.
    if (!parsed) return bytes;
    if (from == Side::SignedOut && !parsed->owner_uid.empty()) return std::string();
    // Frees the raw text before the new document is built, so that a large conversation is not
    // held once more than needed.
    bytes.reset();
    parsed->owner_uid = owner;
    const ConversationDocument document = conversation_document(*parsed);
    std::string copy;
    copy.reserve(document.size());
    copy.append(document.head).append(document.body_rest());
    return copy;
}

// The copy under `name` in `folder`, else (when `fallback_stem` is given)
// under the first free form of that stem. Each name is claimed before it is
// written, so nothing already there is overwritten, and the bytes go in
// whole or not at all.
std::optional<fs::path> place_copy(const fs::path& folder, const std::string& name, std::string_view bytes,
                                   const std::string& fallback_stem) {
    fs::path file = folder / name;
    if (!claim_conversation_file(file)) {
        if (fallback_stem.empty()) return std::nullopt;
        file = folder / (free_conversation_stem(folder, fallback_stem) + ".json");
    }
    if (write_conversation_file(file, bytes)) return file;
    std::error_code error;
    // The claim has already created the name, so a failed write must take it away or an unfinished
    // file would stay in the folder.
    fs::remove(file, error);
    return std::nullopt;
}

// The original goes once its copy is whole; when it cannot, the copy goes
// again so that the file is in one folder only.
bool remove_original(const fs::path& original, const fs::path& copy) {
    std::error_code error;
    // remove also returns false when the original is already gone, for instance taken by another
    // window; the copy made here is then dropped as well.
    if (fs::remove(original, error)) return true;
    fs::remove(copy, error);
    return false;
}

// Replaces the file in one step. The adoption record is rewritten after each file, so an
// interruption leaves the previous record rather than half of the new one.
void write_whole(const fs::path& file, std::string_view text) {
    (void)platform::write_file_atomic(
        file, text, {.access = platform::FileAccess::OwnerOnly, .parents = platform::ParentFolders::Create});
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// One legacy file into the account folder; returns which counter grows.
enum class LegacyStep : std::uint8_t { None, Moved, Identical, Renamed };

// Tries the file's own name first. If "a.json" is taken by the same bytes, the source is simply
// removed; if by different bytes, or if either file cannot be read, the source becomes
// "a-from-legacy.json". When that name is taken too, the file stays where it is and None is
// returned, so nothing in the account folder is overwritten.
LegacyStep migrate_one(const fs::path& source, const fs::path& target_dir, const std::string& name) {
    const fs::path target = target_dir / name;
    if (!entry_exists(target)) return move_conversation_file(source, target) ? LegacyStep::Moved : LegacyStep::None;
    const std::optional<std::string> ours = read_bytes(source), theirs = read_bytes(target);
    if (ours && theirs && *ours == *theirs) {
        std::error_code error;
        return fs::remove(source, error) ? LegacyStep::Identical : LegacyStep::None;
    }
    const fs::path renamed = target_dir / (stem_or_default(name) + "-from-legacy.json");
    if (entry_exists(renamed)) return LegacyStep::None;
    return move_conversation_file(source, renamed) ? LegacyStep::Renamed : LegacyStep::None;
}

void migrate_spill_folder(const fs::path& legacy, const fs::path& target) {
    std::error_code error;
    if (!fs::is_directory(legacy / "evicted", error)) return;
    // A rename is the cheap way but fails across file systems or when the target already holds
    // files. The copy then merges into the target, replacing files of the same name, and the old
    // folder goes only if the copy reports success.
    fs::rename(legacy / "evicted", target / "evicted", error);
    if (!error) return;
    if (copy_dir_recursive(legacy / "evicted", target / "evicted")) fs::remove_all(legacy / "evicted", error);
}

std::string migrated_note(const std::string& id, std::size_t moved, std::size_t identical, std::size_t renamed) {
    return "Qov moved saved conversations into per-account folders (QA31-07).\n"
           "They now live in:  accounts/" + id + "/conversations/\n"
           "Last pass: " + std::to_string(moved) + " moved, " + std::to_string(identical) +
           " already present (identical copy removed),\n" + std::to_string(renamed) +
           " kept under a `-from-legacy` name because a different file\n"
           "already had that name.\n"
           "This folder is kept empty so older builds fail visibly rather than\n"
           "silently re-uploading one account's history under another's name.\n";
}

} // namespace

// Builds its paths from `data_dir` and asks for the id stored there. Helpers that resolve the data
// directory themselves must stay out of here, because this runs inside that directory's one-time
// setup.
void migrate_legacy_conversations(const fs::path& data_dir) {
    const fs::path legacy = data_dir / "conversations";
    const fs::path accounts = data_dir / "accounts";
    bool listed = false;
    const std::vector<std::string> names = conversation_names(legacy, listed);
    const std::optional<std::string> id = stored_account_id(data_dir);
    // With nothing to move, only the conversations folder is prepared. This comes before the id
    // check, so it is done for a signed-out user as well.
    if (names.empty()) {
        (void)platform::create_private_folders(accounts / account_folder_name(id) / "conversations");
        return;
    }
    // Without an account there is no owner to give the files to; they stay for a later pass.
    if (!id) return;
    const fs::path account = accounts / *id;
    const fs::path target = account / "conversations";
    (void)platform::create_private_folders(target);
    std::size_t moved = 0, identical = 0, renamed = 0;
    for (const std::string& name : names) {
        switch (migrate_one(legacy / name, target, name)) {
        case LegacyStep::Moved: ++moved; break;
        case LegacyStep::Identical: ++identical; break;
        case LegacyStep::Renamed: ++renamed; break;
        case LegacyStep::None: break;
        }
    }
    migrate_spill_folder(legacy, target);
    for (std::string_view side : {"memory_consent", "memories_export.jsonl"})
        if (entry_exists(data_dir / side) && !entry_exists(account / side))
            (void)move_conversation_file(data_dir / side, account / side);
    bool target_listed = false;
    for (const std::string& name : conversation_names(target, target_listed)) {
        std::optional<records::SavedConversation> conversation = load_saved_conversation(target / name);
        // Goes over the whole target folder, not just the files moved now, so a file left without
        // an owner by an earlier pass is completed too. Files that have an owner are not touched.
        if (!conversation || !conversation->owner_uid.empty()) continue;
        conversation->owner_uid = *id;
        // Not write_saved_conversation: its removed-list step resolves the
        // data directory, whose one-time guard this runs under.
        (void)write_conversation_record(target / name, *conversation);
    }
    write_whole(legacy / std::string(kMigratedNote), migrated_note(*id, moved, identical, renamed));
    invalidate_conversation_list();
    invalidate_conversation_counts();
}

// Merges into an existing folder and overwrites files of the same name. The first failed copy ends
// it, and what was copied until then stays.
Result<void> copy_dir_recursive(const fs::path& from, const fs::path& to) {
    if (Result<void> made = platform::create_private_folders(to); !made) return made;
    std::error_code error;
    fs::directory_iterator it(from, error);
    if (error) return fail(ErrorKind::Io, "cannot list " + from.string() + ": " + error.message());
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path destination = to / it->path().filename();
        std::error_code kind_error;
        // is_directory follows links, so a linked folder arrives as a real folder with its
        // contents.
        if (it->is_directory(kind_error)) {
            if (Result<void> copied = copy_dir_recursive(it->path(), destination); !copied) return copied;
        } else if (!fs::copy_file(it->path(), destination, fs::copy_options::overwrite_existing, kind_error)) {
            return fail(ErrorKind::Io, "cannot copy " + it->path().string() + ": " + kind_error.message());
        }
    }
    return {};
}

// A missing, unreadable or malformed record file gives an empty list, which callers treat as
// nothing adopted.
std::vector<records::AdoptedFile> load_adoption_records() {
    const std::optional<std::string> text = read_bytes(account_dir() / std::string(kAdoptedFile));
    if (!text) return {};
    Result<std::vector<records::AdoptedFile>> parsed = records::parse_adopted_files(*text);
    if (!parsed) return {};
    return std::move(*parsed);
}

std::string write_adoption_records(const std::vector<records::AdoptedFile>& records) {
    return records::serialize_adopted_files(records);
}

// Moves the files one at a time and carries on after a failure, which is only counted. An error
// text is returned just for the two cases where no move makes sense: no account, or one folder
// serving as both source and target.
Result<MovedFiles, std::string> adopt_signed_out_conversations() {
    const std::optional<std::string> id = current_account_id();
    if (!id) return std::string("Sign in first — there is no account to move these into.");
    const fs::path local = signed_out_conversations_dir();
    const fs::path target = conversations_dir();
    // Within a single folder each file would find its own name taken and be given an "-adopted"
    // one.
    if (platform::same_path(local, target))
        return std::string("Those conversations are already in this account.");
    // New moves are added to the earlier ones, so conversations adopted in several passes can all
    // be moved back.
    std::vector<records::AdoptedFile> records = load_adoption_records();
    bool listed = false;
    const std::vector<std::string> names = conversation_names(local, listed);
    MovedFiles result;
    if (!listed) return result;
    for (const std::string& name : names) {
        std::optional<std::string> bytes = owned_copy(local / name, *id, Side::SignedOut);
        if (!bytes) {
            if (!entry_exists(local / name)) continue;  // gone meanwhile: another window moved it
            ++result.failed;
            continue;
        }
        if (bytes->empty()) continue;  // another account's
        // If "a.json" is taken in the account, the copy gets the first free form of "a-adopted".
        // The record keeps both names, and moving back restores the first.
        const std::optional<fs::path> placed = place_copy(target, name, *bytes, stem_or_default(name) + "-adopted");
        if (!placed || !remove_original(local / name, *placed)) {
            ++result.failed;
            continue;
        }
        const std::string new_name = placed->filename().string();
        // An earlier move back may have put this id on the removed list, where the conversation
        // that now has it must not stay.
        forget_removed_conversation(fs::path(new_name).stem().string());
        records.push_back({name, new_name});
        // Kept after every file: a move cut short can still be moved back.
        write_whole(account_dir() / std::string(kAdoptedFile), write_adoption_records(records));
        ++result.moved;
    }
    if (result.moved > 0) {
        std::error_code error;
        // Moving files in overrides an earlier refusal, so its marker goes.
        fs::remove(account_dir() / std::string(kDeclinedFile), error);
        invalidate_conversation_list();
        invalidate_conversation_counts();
    }
    return result;
}

// Settles each recorded pair by itself. An entry leaves the record when its file is back or the
// adopted copy no longer exists; otherwise it stays for another try.
Result<MovedFiles, std::string> move_back_adopted_conversations() {
    const std::vector<records::AdoptedFile> records = load_adoption_records();
    if (records.empty()) return std::string("There is nothing to move back.");
    const fs::path account = conversations_dir();
    const fs::path local = signed_out_conversations_dir();
    (void)platform::create_private_folders(local);
    const fs::path record_file = account_dir() / std::string(kAdoptedFile);
    // Entries are erased from this second list, since erasing from the one being walked would
    // break the loop.
    std::vector<records::AdoptedFile> remaining = records;
    std::vector<std::string> gone_ids;
    MovedFiles result;
    for (const records::AdoptedFile& record : records) {
        const fs::path adopted = account / record.to;
        // A conversation deleted since its adoption has nothing to move: its entry is dropped
        // without counting as moved or failed.
        bool done = !entry_exists(adopted);
        if (!done) {
            const std::optional<std::string> bytes = owned_copy(adopted, "", Side::Account);
            // The empty fallback stem forbids renaming. If a newer signed-out file uses the old
            // name, the adopted one stays in the account. The empty owner passed above marks the
            // copy as signed out.
            const std::optional<fs::path> placed = bytes ? place_copy(local, record.from, *bytes, {}) : std::nullopt;
            done = placed && remove_original(adopted, *placed);
            if (done) {
                gone_ids.push_back(fs::path(record.to).stem().string());
                ++result.moved;
            } else if (!entry_exists(local / record.from)) {
                // Reached when the old name is free, so the cause was reading, writing or
                // removing. A name in use is not counted as a failure.
                ++result.failed;
            }
        }
        if (!done) continue;
        std::erase(remaining, record);
        // The relay still holds the moved-back copies; they must not come back.
        add_removed_conversation_ids(std::exchange(gone_ids, {}));
        // An empty list is not written here; the record file is removed after the loop instead.
        if (!remaining.empty()) write_whole(record_file, write_adoption_records(remaining));
    }
    std::error_code error;
    if (remaining.empty()) fs::remove(record_file, error);
    invalidate_conversation_list();
    invalidate_conversation_counts();
    return result;
}

// Finds where a signed-out file went, for a caller that still holds its old path. A file that is
// still in place gives none.
std::optional<fs::path> adopted_copy_of(const fs::path& signed_out_file) {
    if (entry_exists(signed_out_file)) return std::nullopt;
    const std::string name = signed_out_file.filename().string();
    for (const records::AdoptedFile& record : load_adoption_records()) {
        if (record.from != name) continue;
        const fs::path adopted = conversations_dir() / record.to;
        // The same old name can be recorded twice if a new signed-out file reused it after the
        // first was adopted, so the search goes on past entries whose copy is gone.
        if (entry_exists(adopted)) return adopted;
    }
    return std::nullopt;
}

void decline_adoption() {
    std::error_code error;
    fs::create_directories(account_dir(), error);
    // The content is not read back; adoption_declined only asks whether the file exists.
    write_whole(account_dir() / std::string(kDeclinedFile), "1");
}

bool adoption_declined() { return entry_exists(account_dir() / std::string(kDeclinedFile)); }

Result<AdoptionOffer, std::string> adoption_offer() {
    if (!current_account_id()) return std::string("Sign in first — signed-out conversations are already your active history.");
    // Drops the cached counts first, so the offer rests on the files as they are now.
    invalidate_conversation_counts();
    const std::size_t signed_out = count_signed_out_conversations().value_or(0);
    const std::vector<records::AdoptedFile> records = load_adoption_records();
    // Moving in takes precedence: while signed-out files remain, moving back is not offered even
    // if earlier adoptions are on record.
    if (signed_out > 0) return AdoptionOffer{AdoptionOffer::Kind::MoveIn, signed_out};
    if (records.empty()) return std::string("No conversations were saved while you were signed out.");
    return AdoptionOffer{AdoptionOffer::Kind::MoveBack, records.size()};
}

// Gives none when every count is zero, and leaves zero counts out of the list. Three conversations
// in one other account and one signed-out, while signed in, read "4 saved conversations on this
// device are not part of this account — 3 in 1 other account signed in on this device, 1 saved
// while signed out."
std::optional<std::string> conversation_counts_summary(const ConversationCounts& counts, bool signed_in) {
    const std::size_t total = counts.other_accounts_total + counts.signed_out + counts.legacy;
    if (total == 0) return std::nullopt;
    std::vector<std::string> parts;
    if (counts.other_accounts_total)
        parts.push_back(std::to_string(counts.other_accounts_total) + " in " + std::to_string(counts.other_accounts) +
                        " other account" + plural(counts.other_accounts) + " signed in on this device");
    if (counts.signed_out) parts.push_back(std::to_string(counts.signed_out) + " saved while signed out");
    if (counts.legacy) parts.push_back(std::to_string(counts.legacy) + " still in Qov's older, pre-account folder");
    std::string head = std::to_string(total) + " saved conversation" + plural(total) + " on this device ";
    if (signed_in) head += std::string(total == 1 ? "is" : "are") + " not part of this account";
    else head += std::string(total == 1 ? "belongs" : "belong") + " to accounts you are not signed in to";
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return head + " — " + joined + ".";
}

} // namespace qov::agent::convo
