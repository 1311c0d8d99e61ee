// app/src/agent/convo/adoption.hpp
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/agent/convo/store.hpp"
#include "app/src/records/conversation.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::convo {

// The one-time move of the older pre-account folder, and the adoption of
// signed-out conversations into the signed-in account with its undo. Failures
// of single files leave them where they were.

// Moves data dir / "conversations" into the stored account (the session
// files decide; nothing moves while signed out) and leaves "MIGRATED.txt".
// Given its folder: it runs inside data_dir's one-time guard.
void migrate_legacy_conversations(const std::filesystem::path& data_dir);
Result<void> copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// Each file is claimed under a free name in the other folder, written there
// whole and only then removed where it was: a move cut short anywhere loses
// nothing. A file that could not be moved stays where it was and counts as
// failed. Texts of the errors returned before any file is touched. They read
// and write every file: run them on a worker.
struct MovedFiles {
    std::size_t moved = 0;
    std::size_t failed = 0;
    bool operator==(const MovedFiles&) const = default;
};
Result<MovedFiles, std::string> adopt_signed_out_conversations();
Result<MovedFiles, std::string> move_back_adopted_conversations();
// Where a conversation file of the signed-out folder went when it was moved
// into the current account; none while it is still (or again) there.
std::optional<std::filesystem::path> adopted_copy_of(const std::filesystem::path& signed_out_file);
void decline_adoption();
bool adoption_declined();
std::vector<records::AdoptedFile> load_adoption_records();
std::string write_adoption_records(const std::vector<records::AdoptedFile>& records);

// What the adoption dialog offers; the dialog is open while one is present.
struct AdoptionOffer {
    enum class Kind : std::uint8_t { MoveIn, MoveBack };
    Kind kind = Kind::MoveIn;
    std::size_t count = 0;
    bool operator==(const AdoptionOffer&) const = default;
};
Result<AdoptionOffer, std::string> adoption_offer();

// One sentence about conversations outside the current account, or none.
std::optional<std::string> conversation_counts_summary(const ConversationCounts& counts, bool signed_in);

} // namespace qov::agent::convo
