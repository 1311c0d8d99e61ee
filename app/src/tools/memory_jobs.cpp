// app/src/tools/memory_jobs.cpp
#include "app/src/tools/memory_jobs.hpp"

#include <algorithm>
#include <system_error>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/core/background.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the memory tab's relay calls on background jobs and folds their answers into MemoryTab on
// the UI thread. The spawn functions leave a receiver in tab.rx or tab.clear_rx; step_memory polls
// both without waiting and hands what came to take or take_clear. Those may start a follow-up
// list: an arrived project identity leads to one, and so does a failed clear. A note edit reports
// no result of its own and answers with a fresh list. The other functions build the rows, hints
// and status texts, or keep the consent flag file.
constexpr std::size_t kPreviewChars = 80;
constexpr std::chrono::milliseconds kJobRepaint{250}, kStatusRepaint{500};

template <class Job> void start(MemoryTab& tab, Job job, const char* name) {
    tab.rx = core::spawn_job(std::move(job), name);
}

// An empty vector is a list that loaded with nothing in it; no vector at all is a failed one.
MemoryJobResult notes(std::optional<std::vector<agent::relay::MemoryItem>> items) {
    return MemoryJobResult{MemoryJobResult::Kind::Notes, std::move(items), {}, {}};
}

// Signed out, the relay has no notes to give: asking would only fail.
MemoryJobResult listed_notes(const std::string& project) {
    if (!agent::relay::is_signed_in()) return MemoryJobResult{MemoryJobResult::Kind::Notes, std::nullopt, {}, {}, true};
    return notes(agent::relay::fetch_memories(project));
}

void take(MemoryTab& tab, MemoryJobResult result, platform::SteadyTime now) {
    // Cleared before the switch, because the identity case sets it again through
    // spawn_memory_list.
    tab.loading = false;
    switch (result.kind) {
    case MemoryJobResult::Kind::Notes:
        // A failed list keeps the last rows and says so; signed out, the
        // rows were another account's.
        tab.signed_out = result.signed_out;
        // Missing notes alone are not a failure: signed out they are missing too, and then the
        // sign-in hint is due instead.
        tab.list_failed = !result.notes && !result.signed_out;
        if (result.signed_out) tab.rows.clear();
        if (result.notes) {
            tab.rows.clear();
            for (const agent::relay::MemoryItem& item : *result.notes) tab.rows.push_back(memory_row_from_item(item));
        }
        break;
    case MemoryJobResult::Kind::ProjectIdentity:
        if (result.identity != tab.project_id) tab.project_id = result.identity;
        // Needs the identity stored above, since the list job copies tab.project_id. It runs even
        // when the identity stayed the same.
        spawn_memory_list(tab);
        break;
    case MemoryJobResult::Kind::Exported: tab.status = std::pair(export_status_text(result.exported), now); break;
    }
}

void take_clear(MemoryTab& tab, ClearOutcome outcome, platform::SteadyTime now) {
    if (!outcome.ok) {
        tab.status = std::pair(std::string(kClearFailedText), now);
        spawn_memory_list(tab);
        return;
    }
    tab.rows.clear();
    tab.list_failed = false;
    tab.status = std::pair(std::string("All notes cleared."), now);
    if (!outcome.delete_conversations) return;
    // The conversations deleted are those of the account that confirmed,
    // also when another one is signed in by now (tab.clear_account).
    tab.delete_conversations_pending = true;
}

} // namespace

std::optional<std::string_view> memory_notes_hint(const MemoryTab& tab, std::size_t shown) {
    if (tab.signed_out) return kSignInText;
    if (tab.list_failed) return kListFailedText;
    // Only an empty tab shows this. With 3 rows on screen a reload falls through and the old rows
    // stay visible.
    if (tab.loading && tab.rows.empty()) return "Loading\u2026";
    if (shown == 0) return "No saved notes yet for this project.";
    return std::nullopt;
}

// A score of 0 counts as no score: with the age "2m ago" the result is "2m ago" alone, without the
// separator.
std::string recalled_note_meta(const agent::turn::MemoryPreview& note) {
    std::string meta = note.score ? std::to_string(note.score) + "% match" : "";
    if (!meta.empty() && !note.age.empty()) meta += " \u00b7 ";
    return meta + note.age;
}

MemoryRow memory_row_from_item(const agent::relay::MemoryItem& item) {
    // The values are matched to MemoryRow's fields by position. Most are strings, so two swapped
    // ones would still compile.
    return MemoryRow{item.id,
                     item.note,
                     agent::relay::preview_line(item.note, kPreviewChars),
                     platform::lower_unicode(item.note),
                     item.author.empty() ? "agent" : item.author,
                     agent::relay::relative_age(item.created_at),
                     platform::upper_unicode(item.mem_type),
                     item.pinned};
}

// The search text must already be lower-cased, as note_lower is; a capital letter in it would
// match nothing. An empty text matches every row.
std::vector<std::size_t> filter_memory_rows(std::string_view lowered_search, const std::vector<MemoryRow>& rows) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].note_lower.find(lowered_search) != std::string::npos) shown.push_back(i);
    // With rows 1 and 3 of four pinned, 0 1 2 3 becomes 1 3 0 2. An unstable sort could shuffle
    // the rows within each group.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].pinned && !rows[b].pinned; });
    return shown;
}

fs::path memory_consent_path() {
    const fs::path conversations = agent::convo::conversations_dir();
    // A bare relative folder name has no parent path, so the flag then goes to the current
    // directory.
    const fs::path parent = conversations.has_parent_path() ? conversations.parent_path() : fs::path(".");
    return parent / "memory_consent";
}

bool has_memory_consent() {
    std::error_code error;
    // Only the file's existence counts, not its content. The error overload does not throw on a
    // file system error, which reads as no consent.
    return fs::exists(memory_consent_path(), error);
}

void record_memory_consent() {
    (void)platform::write_file_atomic(memory_consent_path(), "1", {.access = platform::FileAccess::OwnerOnly});
}

void spawn_memory_list(MemoryTab& tab) {
    if (tab.project_id.empty()) return;
    // Set after the check above: with no job started, no answer would come to clear it.
    tab.loading = true;
    start(tab, [project = tab.project_id] { return listed_notes(project); }, "memory_list");
}

void spawn_project_identity(MemoryTab& tab, const fs::path& dir) {
    // Stored before the answer arrives, or step_memory would see a new directory and start another
    // job on each frame.
    tab.identity_dir = dir;
    tab.loading = true;
    start(tab,
          [dir] { return MemoryJobResult{MemoryJobResult::Kind::ProjectIdentity, {}, agent::relay::resolve_project_id(dir), {}}; },
          "memory_identity");
}

void spawn_memory_action(MemoryTab& tab, MemoryAction action) {
    start(tab,
          [project = tab.project_id, action = std::move(action)] {
              // The outcome shows in the list that follows.
              if (action.kind == MemoryAction::Kind::Delete) (void)agent::relay::delete_memory(action.id);
              else (void)agent::relay::update_memory(action.id, action.content, action.pinned);
              // Listed on the same job after the change, so the request for the rows never
              // overtakes the edit.
              return listed_notes(project);
          },
          "memory_action");
}

void spawn_memory_export(MemoryTab& tab) {
    start(tab,
          [project = tab.project_id] {
              return MemoryJobResult{MemoryJobResult::Kind::Exported, {}, {}, agent::relay::export_memories(project)};
          },
          "memory_export");
}

void spawn_memory_clear(MemoryTab& tab) {
    tab.clear_account = agent::convo::current_account_id();
    tab.clear_rx = core::spawn_job(
        [] {
            const std::optional<agent::relay::DeleteOutcome> outcome = agent::relay::delete_all_memories();
            // No outcome means the delete failed; the && then keeps the empty optional from being
            // read.
            return ClearOutcome{outcome.has_value(), outcome && outcome->delete_conversations};
        },
        "memory_clear");
}

std::string export_status_text(const std::optional<agent::relay::MemoryExport>& exported) {
    if (!exported) return "Export failed.";
    return "Exported " + std::to_string(exported->count) + (exported->count == 1 ? " note" : " notes") + " \u2192 " +
           exported->path.string();
}

std::optional<std::chrono::milliseconds> step_memory(MemoryTab& tab, bool tab_shown, const fs::path& cwd,
                                                     platform::SteadyTime now) {
    std::optional<std::chrono::milliseconds> repaint;
    while (tab.rx) {
        platform::RecvResult<MemoryJobResult> got = tab.rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) break;
        if (got.status == platform::RecvStatus::Disconnected) {
            tab.rx.reset();
            break;
        }
        // The message was already moved out of the channel into got, so replacing tab.rx inside
        // take is harmless to it. The loop then polls whichever receiver is in the slot.
        take(tab, std::move(*got), now);  // may start the next job in the slot
    }
    if (tab.clear_rx) {
        platform::RecvResult<ClearOutcome> got = tab.clear_rx->try_recv();
        if (got.status != platform::RecvStatus::Empty) {
            tab.clear_rx.reset();
            // A job that ended without an answer counts as a failed clear, since a default
            // ClearOutcome has ok false.
            take_clear(tab, got ? *got : ClearOutcome{}, now);
        }
    }
    if (tab_shown && (!tab.identity_dir || *tab.identity_dir != cwd)) spawn_project_identity(tab, cwd);
    // Checked after the spawns above, so a job started in this very step also gets its repaint.
    if (tab.rx || tab.clear_rx) repaint = kJobRepaint;
    if (tab_shown && tab.status) {
        // A status ages while the tab is hidden but is removed only once it is shown. With a job
        // running the wait stays 250 ms; a status alone asks for 500 ms.
        if (now - tab.status->second > kMemoryStatusLife) tab.status.reset();
        else repaint = std::min(repaint.value_or(kStatusRepaint), kStatusRepaint);
    }
    return repaint;
}

} // namespace qov::tools
