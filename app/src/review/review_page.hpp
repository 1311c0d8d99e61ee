// app/src/review/review_page.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/src/review/editor.hpp"
#include "app/src/review/git_runner.hpp"
#include "app/src/review/review_snapshot.hpp"
#include "platform/src/channel.hpp"

namespace qov::review {

struct ReviewComment {
    std::string path;
    std::string line_text;
    std::string body;  // as typed
    std::uint32_t line = 0;
};

struct CommentTarget {
    std::string path;
    std::string line_text;
    float anchor_x = 0, anchor_y = 0;
    std::uint32_t line = 0;
};

// What a commit or discard job reports: the error text, or none.
struct ActionOutcome {
    enum class Kind : std::uint8_t { Commit, Discard } kind = Kind::Commit;
    std::optional<std::string> error;
};

// The review page's whole state; touched only on the UI thread. Background
// loads and actions report through the receivers.
struct ReviewPage {
    std::filesystem::path root;
    std::string project_name;
    bool is_repo = false;

    std::string branch;
    std::vector<std::string> branches;
    std::vector<DiffFile> files;
    std::optional<std::string> base;  // none: the uncommitted changes
    bool loading = false;
    std::optional<platform::Receiver<ReviewSnapshot>> load_rx;
    std::set<std::string> collapsed;
    bool list_expanded = true;
    std::optional<std::string> scroll_target;

    bool full_width = false;

    std::string commit_message;
    bool commit_box_open = false;
    bool discard_armed = false;
    std::optional<std::string> action_error;
    std::optional<platform::Receiver<ActionOutcome>> action_rx;  // a commit or discard running

    bool picker_open = false;
    bool picker_focus = false;
    std::string picker_query;

    std::vector<ReviewComment> comments;
    std::optional<CommentTarget> comment_target;
    std::string comment_text;
    std::optional<std::string> agent_message;  // taken by the frame for the focused pane

    std::optional<OpenFile> editor;  // the file open in the editor
    std::optional<platform::Receiver<EditorRead>> editor_read_rx;
    bool full_width_before_editor = false;
    std::optional<std::string> notice;  // why a file did not open
};

// A page over root; one that is no repository never loads.
ReviewPage new_review_page(const std::filesystem::path& root, bool is_repo);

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
// discarding one file run as jobs: a hook must not freeze the window.
void start_commit(ReviewPage& page);
void start_discard_all(ReviewPage& page);
void start_discard_file(ReviewPage& page, std::size_t index);

// Adds the open box's comment when its text is not blank.
bool add_review_comment(ReviewPage& page);

// The prompt for the agent, byte for byte.
std::string review_agent_message(const std::vector<ReviewComment>& comments);

inline constexpr const char* kUncommittedChanges = "Uncommitted changes";
// "Uncommitted changes" (when it matches) and the branches containing the
// query, case-insensitively.
std::vector<std::string> change_candidates(const std::vector<std::string>& branches, const std::string& query);
// A choice of the picker; another base empties the collapsed cards and reloads.
void choose_base(ReviewPage& page, const std::string& choice);

// Opens a file in the editor at a line, read on a worker. A modified buffer
// is kept: the page says "Save (Ctrl+S) or close this file first".
void open_review_file(ReviewPage& page, const std::filesystem::path& path, std::uint32_t line);

// Writes the buffer as a job.
void start_editor_save(ReviewPage& page);

// Closes the editor and reloads the changes; a modified buffer closes only
// on the second request ("Discard changes? — click again"). True when closed.
bool close_review_editor(ReviewPage& page);

} // namespace qov::review
