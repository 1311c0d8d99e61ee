// app/src/review/review_page.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/src/core/trash.hpp"
#include "app/src/lsp/lsp_client.hpp"
#include "app/src/review/definition_search.hpp"
#include "app/src/review/editor.hpp"
#include "app/src/project/git_runner.hpp"
#include "app/src/review/review_snapshot.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"

namespace qov::review {

// A removed line and the added line that replaced it share their number;
// `old_side` tells them apart.
struct ReviewComment {
    std::string path;
    std::string line_text;
    std::string body;  // as typed
    std::uint32_t line = 0;
    bool old_side = false;
};

struct CommentTarget {
    std::string path;
    std::string line_text;
    float anchor_x = 0, anchor_y = 0;
    std::uint32_t line = 0;
    bool old_side = false;
};

// What a commit, discard or undo job reports: the error text, or none; a
// file that went to the trash says so, with how to put it back when the
// trash allows.
struct ActionOutcome {
    enum class Kind : std::uint8_t { Commit, Discard, Restore } kind = Kind::Commit;
    std::optional<std::string> error;
    std::optional<std::string> trashed_path;
    std::optional<core::TrashedEntry> trashed;
    bool trashed_edit = false;  // a tracked file's edited text: git restored the file
};

// The notice after a file went to the trash, with Undo while it lasts.
struct TrashNotice {
    std::string text;  // "Moved a.txt to the trash"
    std::optional<core::TrashedEntry> undo;
    platform::SteadyTime shown{};
    bool undo_replaces = false;  // Undo goes over the file git restored
};
inline constexpr std::chrono::seconds kTrashNoticeLife{8};

// The card of a symbol: a server's hover text (no place), or a grep hit.
struct HoverEntry {
    std::string def_path;  // relative to the root; empty for hover answers
    std::string text;
    std::uint64_t def_line = 0;
};

// The occurrence under the pointer, since when it rests there.
struct CurrentHover {
    std::string key;  // path:line:word
    float anchor_x = 0, anchor_y = 0;
    platform::SteadyTime since{};
};

// A hover or definition request the server has not answered yet.
struct PendingRequest {
    std::string key;
    std::int64_t id = 0;
    std::string word;
    platform::SteadyTime sent{};
};

// The review page's whole state; touched only on the UI thread. Background
// loads and actions report through the receivers.
struct ReviewPage {
    std::filesystem::path root;
    std::string project_name;
    bool is_repo = false;
    std::string server_label;  // what the language bar's button names
    const platform::Clock* clock = &platform::steady_clock();

    std::string branch;
    std::vector<std::string> branches;
    std::vector<DiffFile> files;
    std::optional<std::string> base;  // none: the uncommitted changes
    bool loading = false;
    std::optional<platform::Receiver<ReviewSnapshot>> load_rx;
    bool showing_part = false;  // `files` are the first ones of the running load
    std::set<std::string> collapsed;
    bool list_expanded = true;
    std::optional<std::string> scroll_target;

    bool full_width = false;

    std::string commit_message;
    bool commit_box_open = false;
    bool discard_armed = false;
    std::optional<std::string> action_error;
    std::optional<platform::Receiver<ActionOutcome>> action_rx;  // a commit or discard running
    std::optional<TrashNotice> trash_notice;

    bool picker_open = false;
    bool picker_focus = false;
    std::string picker_query;
    std::size_t picker_row = 0;  // the row Enter takes; arrows move it

    std::vector<ReviewComment> comments;
    std::optional<CommentTarget> comment_target;
    std::string comment_text;
    std::optional<std::string> agent_message;  // taken by the frame for the focused pane

    std::optional<OpenFile> editor;  // the file open in the editor
    std::optional<platform::Receiver<EditorRead>> editor_read_rx;
    std::uint64_t files_opened = 0;  // numbers each OpenFile
    // Opening this file again drops the open buffer's unsaved edits.
    std::optional<std::filesystem::path> open_armed;
    bool full_width_before_editor = false;
    std::optional<std::string> notice;  // why a file did not open
    bool editor_only = true;  // a file open from inside the page takes the whole area
    std::optional<std::string> dragged_path;  // the open file, while dragged out of the editor's header

    // Language support, switched on from the language bar.
    std::optional<lsp::LspClient> lsp;
    bool lsp_enabled = false;  // the bar's button was clicked: hovers (grep without a server), cargo check
    std::optional<std::string> lsp_error;
    bool told_bad_message = false;  // the running server's unreadable message was noticed once
    std::set<std::string> announced;  // didOpen sent to the running server, no didClose since
    std::map<std::string, std::int64_t> document_versions;  // the next version of a path; only rises
    std::map<std::string, std::optional<HoverEntry>> hover_cache;  // none: nothing found
    std::optional<CurrentHover> current_hover;
    std::optional<PendingRequest> pending_hover, pending_definition;
    std::optional<std::string> grep_key;
    std::optional<platform::Receiver<std::optional<GrepDefinition>>> grep_rx;
    bool grep_opens = false;  // a definition jump waits for this lookup
};

// A page over root; one over a plain folder (no repository) never loads.
enum class PageRoot : bool { PlainFolder, Repository };
ReviewPage new_review_page(const std::filesystem::path& root, PageRoot kind);

// Starts a load of root against base; an earlier, still running load's
// result is dropped when it arrives.
void spawn_review_load(ReviewPage& page);

enum class PollResult : std::uint8_t { Idle, Waiting, Changed };
// Takes a finished load and a finished action without waiting. An action
// that finished starts a reload.
PollResult poll_review_jobs(ReviewPage& page);

bool actions_enabled(const ReviewPage& page);  // commit and discard
bool action_running(const ReviewPage& page);

// Commit (add -A, then commit -m with the trimmed message), discard all, and
// discarding one file run as jobs: a hook must not freeze the window. The
// commit alone runs the repository's hooks, as `git commit` does; every other
// git the page starts runs none.
void start_commit(ReviewPage& page);
inline constexpr const char* kCommitRunsHooks = "Runs this repository's commit hooks, as git commit does";
void start_discard_all(ReviewPage& page);
// An untracked file has no copy in git: it goes to the desktop's trash.
void start_discard_file(ReviewPage& page, std::size_t index);
// The trash notice's Undo: puts the file back and reloads.
void undo_review_trash(ReviewPage& page);
// How long the trash notice has left; none when there is none (an expired
// one is dropped).
std::optional<std::chrono::milliseconds> trash_notice_left(ReviewPage& page);

// Adds the open box's comment when its text is not blank.
bool add_review_comment(ReviewPage& page);

// The prompt for the agent, byte for byte.
std::string review_agent_message(const std::vector<ReviewComment>& comments);

inline constexpr const char* kUncommittedChanges = "Uncommitted changes";
// "Uncommitted changes" (when it matches) and the branches containing the
// query, case-insensitively.
std::vector<std::string> change_candidates(const std::vector<std::string>& branches, const std::string& query);
// The base button: opens the picker with an empty, focused search on its
// first row, or closes it.
void toggle_change_picker(ReviewPage& page);
// Up and Down move the picker's row over `rows`, wrapping at the ends.
void step_picker_row(ReviewPage& page, std::size_t rows, bool up, bool down);
// A choice of the picker; another base empties the collapsed cards and reloads.
void choose_base(ReviewPage& page, const std::string& choice);

// Opens a file in the editor at a line, read on a worker; the caret goes to
// the line. The open file itself only moves its caret there. A modified
// buffer is kept, and the page says how to save it or drop it: the same
// request once more opens the other file without its edits.
void open_review_file(ReviewPage& page, const std::filesystem::path& path, std::uint32_t line);

// The open file's relative path for a new tab's title, when it is dragged
// out of the page; clears the drag either way.
std::optional<std::string> take_dragged_review_file(ReviewPage& page);

// Writes the buffer as a job.
void start_editor_save(ReviewPage& page);

// Closes the editor and reloads the changes; a modified buffer closes only
// on the second request ("Discard changes? — click again"). True when closed.
bool close_review_editor(ReviewPage& page);

} // namespace qov::review
