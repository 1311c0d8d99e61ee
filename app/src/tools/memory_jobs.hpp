// app/src/tools/memory_jobs.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/agent/relay/memory.hpp"
#include "app/src/agent/turn/turn_records.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"

namespace qov::tools {

// The memory tab of the tools panel: the relay's shared notes of the
// project, the focused conversation's recalled notes and switch, and the
// jobs behind them. State and steps on the UI thread; every relay call runs
// on a job of its own.

struct MemoryRow {
    std::string id;
    std::string note;
    std::string preview;     // one line, 80 characters
    std::string note_lower;  // for the search
    std::string author;      // "agent" when the relay gave none
    std::string age;         // "5 mins ago"; empty when unknown
    std::string kind;        // the note's type upper-cased
    bool pinned = false;
    bool operator==(const MemoryRow&) const = default;
};
MemoryRow memory_row_from_item(const agent::relay::MemoryItem& item);

// Indices of the rows whose note holds the lower-cased search text, pinned
// ones first, each group in the relay's order.
std::vector<std::size_t> filter_memory_rows(std::string_view lowered_search, const std::vector<MemoryRow>& rows);

// One message of a list, identity, note or export job; a delete-all reports
// on its own channel.
struct MemoryJobResult {
    enum class Kind : std::uint8_t { Notes, ProjectIdentity, Exported };
    Kind kind = Kind::Notes;
    std::optional<std::vector<agent::relay::MemoryItem>> notes;  // none: the list failed
    std::string identity;
    std::optional<agent::relay::MemoryExport> exported;  // none: the export failed
    bool signed_out = false;                      // Notes: nobody to list them for
};
struct ClearOutcome {
    bool ok = false;
    bool delete_conversations = false;
};

struct MemoryAction {
    enum class Kind : std::uint8_t { Delete, Update };
    Kind kind = Kind::Update;
    std::string id;
    std::optional<std::string> content;
    std::optional<bool> pinned;
};

struct MemoryTab {
    bool consent = false;
    std::string project_id;
    std::optional<std::filesystem::path> identity_dir;
    // Every job but the delete-all shares this receiver: a newer one drops
    // the older's result.
    std::optional<platform::Receiver<MemoryJobResult>> rx;
    // Of its own, so a job started during the delete's 20 s cannot swallow
    // its answer (the conversations the user chose to delete would stay).
    std::optional<platform::Receiver<ClearOutcome>> clear_rx;
    std::optional<std::string> clear_account;  // who confirmed the delete-all
    std::vector<MemoryRow> rows;
    bool loading = false;
    bool list_failed = false;  // the rows are the last ones that loaded
    bool signed_out = false;   // the last list found no account
    std::string search;
    std::optional<std::string> edit_id;
    std::string edit_text;
    std::optional<std::pair<std::string, platform::SteadyTime>> status;
    bool session_context_open = true;
    bool all_notes_open = true;
    bool delete_dialog_open = false;
    // Kept with the focused agent conversation by the window each frame.
    std::vector<agent::turn::MemoryPreview> recalled;
    bool memory_on = true;
    bool memory_toggled = false;
    bool delete_conversations_pending = false;
};

inline constexpr std::string_view kListFailedText = "Could not load notes (offline or server error).";
inline constexpr std::string_view kSignInText = "Sign in to use memory.";
inline constexpr std::string_view kClearFailedText = "Clear failed \u2014 nothing was deleted (offline or server error).";
inline constexpr std::chrono::seconds kMemoryStatusLife{5};

// The consent flag file beside the account's conversations folder.
std::filesystem::path memory_consent_path();
bool has_memory_consent();
void record_memory_consent();

// Nothing for an empty project identity.
void spawn_memory_list(MemoryTab& tab);
void spawn_project_identity(MemoryTab& tab, const std::filesystem::path& dir);
void spawn_memory_action(MemoryTab& tab, MemoryAction action);
void spawn_memory_export(MemoryTab& tab);
void spawn_memory_clear(MemoryTab& tab);

// The line the notes section shows in place of rows, if any: signed out,
// a failed list, loading, or no note (`shown` of them pass the search).
std::optional<std::string_view> memory_notes_hint(const MemoryTab& tab, std::size_t shown);

// What a recalled note's row shows at its right: "87% match · 2m ago",
// either part alone, or nothing.
std::string recalled_note_meta(const agent::turn::MemoryPreview& note);

// "Exported 1 note → path", "Exported 3 notes → path", "Export failed.".
std::string export_status_text(const std::optional<agent::relay::MemoryExport>& exported);

// Takes what the jobs sent; while the tab is shown, asks for the identity of
// a new working directory and lets an old status line go. The wait before
// the frame should look again, if any.
std::optional<std::chrono::milliseconds> step_memory(MemoryTab& tab, bool tab_shown, const std::filesystem::path& cwd,
                                                     platform::SteadyTime now);

} // namespace qov::tools
