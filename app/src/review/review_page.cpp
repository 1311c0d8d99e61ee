// app/src/review/review_page.cpp
#include "app/src/review/review_page.hpp"

#include <algorithm>
#include <type_traits>

#include "app/src/core/text_helpers.hpp"
#include "app/src/review/language_support.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::review {

namespace {

// A quoted line or a path is pasted into a program: control characters but
// tab go.
std::string without_controls(std::string_view text) {
    std::string out;
    // Goes byte by byte: the unsigned cast keeps UTF-8 lead and continuation bytes, which are
    // negative where char is signed and would fail the 0x20 test. Line breaks go as well, so the
    // result is a single line.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
        else if (c == '\t') out += c;
    return out;
}

std::string display_name(const std::filesystem::path& path) { return core::lossy_utf8(path.filename().string()); }

// The open buffer has unsaved edits: opening `path` waits for a second request.
void arm_open(ReviewPage& page, const std::filesystem::path& path) {
    // open_review_file compares the next request with this path. The same path goes through,
    // another path arms itself instead.
    page.open_armed = path;
    page.notice = "Unsaved edits \xE2\x80\x94 Ctrl+S to save, or open " + display_name(path) + " again to drop them";
}

// The job gives the outcome, or only its error text.
template <class Job>
void start_action(ReviewPage& page, ActionOutcome::Kind kind, Job job) {
    auto [tx, rx] = platform::make_channel<ActionOutcome>();
    // A set action_rx is what action_running looks at; the start functions test it first, because
    // a second receiver here would lose the first job's outcome.
    page.action_rx = std::move(rx);
    platform::spawn_detached(
        [tx = std::move(tx), kind, job = std::move(job)]() {
            // The job runs on a worker thread, so it must own copies of what it needs and leave
            // the page alone. Its outcome comes back through the channel to poll_review_jobs.
            ActionOutcome outcome;
            if constexpr (std::is_same_v<decltype(job()), ActionOutcome>) outcome = job();
            else outcome.error = job();
            // Set after the job, since assigning a whole outcome would put the default Commit back
            // in its place.
            outcome.kind = kind;
            tx.send(std::move(outcome));
        },
        "review-action");
}

} // namespace

ReviewPage new_review_page(const std::filesystem::path& root, PageRoot kind) {
    const bool is_repo = kind == PageRoot::Repository;
    ReviewPage page;
    page.root = root;
    page.is_repo = is_repo;
    // A root with a trailing separator has an empty filename: "/src/demo/" gives "", and its
    // parent "/src/demo" then gives "demo".
    std::filesystem::path name = root.filename();
    if (name.empty()) name = root.parent_path().filename();
    page.project_name = core::lossy_utf8(name.string());
    page.server_label = language_bar_label(root);
    if (is_repo) spawn_review_load(page);
    return page;
}

void spawn_review_load(ReviewPage& page) {
    auto [tx, rx] = platform::make_channel<ReviewSnapshot>();
    // Replacing the receiver is what discards an earlier load: whatever that one still sends has
    // no reader. The worker gets copies of root and base, so a base chosen later needs a load of
    // its own.
    page.load_rx = std::move(rx);
    page.loading = true;
    platform::spawn_detached(
        [tx = std::move(tx), root = page.root, base = page.base]() {
            tx.send(load_review_snapshot(root, base, [&](const ReviewSnapshot& part) { return tx.send(part); }));
        },
        "review-load");
}

void open_review_file(ReviewPage& page, const std::filesystem::path& path, std::uint32_t line) {
    page.editor_only = true;
    bool drops_edits = false;
    // A request for the file already open passes here even with edits; take_editor_read then keeps
    // the buffer and only moves the position.
    if (page.editor && is_modified(*page.editor) && page.editor->path != path) {
        // With edits in a.txt, a first request for b.txt arms it and returns; a second one gets
        // past this test and may drop the edits. Asking for c.txt in between arms c.txt, and b.txt
        // needs two requests again.
        if (page.open_armed != path) {
            arm_open(page, path);
            return;
        }
        drops_edits = true;
    }
    // The permission counts for one request only, so it is cleared before the read starts.
    page.open_armed.reset();
    page.notice.reset();
    auto [tx, rx] = platform::make_channel<EditorRead>();
    // A read still running loses its receiver here, so the file asked for last is the one that
    // opens.
    page.editor_read_rx = std::move(rx);
    platform::spawn_detached(
        [tx = std::move(tx), path, line, drops_edits]() {
            EditorRead read = read_editor_file(path, line);
            // The permission travels with the read, because take_editor_read decides later, when
            // open_armed is already cleared and the buffer may have new edits.
            read.drops_edits = drops_edits;
            tx.send(std::move(read));
        },
        "review-open");
}

void start_editor_save(ReviewPage& page) {
    if (!page.editor) return;
    auto [tx, rx] = platform::make_channel<SaveOutcome>();
    // The receiver belongs to the open file, not the page. The worker writes a copy of the text,
    // so typing can go on during the save.
    page.editor->save_rx = std::move(rx);
    platform::spawn_detached(
        [tx = std::move(tx), path = page.editor->path, text = page.editor->text]() {
            std::optional<std::string> error = save_editor_file(path, text);
            // Sends back the text it wrote: it becomes saved_text, and what was typed during the
            // save still counts as unsaved.
            tx.send(SaveOutcome{text, std::move(error)});
        },
        "review-save");
}

std::optional<std::string> take_dragged_review_file(ReviewPage& page) {
    page.editor_only = true;
    page.dragged_path.reset();
    if (!page.editor) return std::nullopt;
    return page.editor->rel_path;
}

bool close_review_editor(ReviewPage& page) {
    if (!page.editor) return true;
    // The first request on a modified buffer only arms the close; the second finds close_armed set
    // and goes on. A successful save disarms it again.
    if (is_modified(*page.editor) && !page.editor->close_armed) {
        page.editor->close_armed = true;
        return false;
    }
    // Must come before the reset, which destroys the path it needs.
    forget_review_file(page, page.editor->path);
    page.editor.reset();
    page.open_armed.reset();
    page.full_width = page.full_width_before_editor;
    if (page.is_repo) spawn_review_load(page);
    return true;
}

namespace {

// A new OpenFile for what was read; the one it replaces is closed for the
// server.
void replace_open_file(ReviewPage& page, EditorRead read) {
    // The width is remembered only when no file was open. Going from one file to the next must not
    // overwrite it, as close_review_editor restores the width from before the first.
    if (page.editor) forget_review_file(page, page.editor->path);
    else page.full_width_before_editor = page.full_width;
    // The text must be there: take_editor_read has already returned for a refusal, and std::get<0>
    // would throw on one.
    page.editor = new_open_file(page.root, read.path, std::move(std::get<0>(read.text_or_refusal)), read.line,
                                std::move(read.highlighted));
    page.editor->serial = ++page.files_opened;
    // Opened from the page itself (a card, a jump), the editor takes the
    // keys; opened from elsewhere, the keys stay where they are.
    if (page.editor_only) page.editor->caret_line = read.line;
    page.editor->last_edit = page.clock->now();
}

void take_editor_read(ReviewPage& page, EditorRead read) {
    // Alternative 1 is the refusal's message. The file open until now stays as it was.
    if (read.text_or_refusal.index() == 1) {
        page.notice = std::get<1>(read.text_or_refusal);
        return;
    }
    if (page.editor && page.editor->path == read.path) {
        // With edits in the buffer, or a disk text equal to saved_text, only the position changes.
        // An unmodified buffer whose file changed on disk falls through and is replaced by the new
        // text.
        OpenFile& file = *page.editor;
        // The file itself: its buffer stays unless the disk has news and no edit would be lost.
        if (is_modified(file) || file.saved_text == std::get<0>(read.text_or_refusal)) {
            file.scroll_line = read.line;
            if (page.editor_only) {
                file.caret_line = read.line;
                file.caret_focus_asks = 0;
            }
            return;
        }
    } else if (page.editor && is_modified(*page.editor) && !read.drops_edits) {
        arm_open(page, read.path);  // edited while the other file was read
        return;
    }
    replace_open_file(page, std::move(read));
}

PollResult poll_editor_jobs(ReviewPage& page) {
    PollResult result = PollResult::Idle;
    if (page.editor_read_rx) {
        platform::RecvResult<EditorRead> got = page.editor_read_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) {
            result = PollResult::Waiting;
        } else {
            // Reached with a value or with a channel that closed without one; either way the read
            // is over and the receiver goes, or the page would poll it forever.
            page.editor_read_rx.reset();
            result = PollResult::Changed;
            if (got) take_editor_read(page, std::move(*got));
        }
    }
    if (page.editor && page.editor->save_rx) {
        platform::RecvResult<SaveOutcome> got = page.editor->save_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) {
            result = PollResult::Waiting;
        } else {
            page.editor->save_rx.reset();
            result = PollResult::Changed;
            if (got && got->error) {
                // saved_text stays untouched on a failure, so the buffer still counts as modified.
                page.editor->save_error = "✗ Couldn't save — " + *got->error;
            } else if (got) {
                page.editor->saved_text = std::move(got->written);
                page.editor->save_error.reset();
                page.editor->close_armed = false;
                if (page.open_armed) {  // nothing is left to drop
                    page.open_armed.reset();
                    page.notice.reset();
                }
                maybe_start_cargo_check(page);
            }
        }
    }
    return result;
}

// The newest of what the load sent. The first files of a load still
// running show only on a page that has nothing else to show (or shows such
// a part already); the whole snapshot replaces whatever is there.
PollResult take_loaded(ReviewPage& page) {
    std::optional<ReviewSnapshot> newest;
    bool ended = false;
    // Drains the channel in one go, as a later snapshot makes the earlier ones pointless, and
    // stops at the first complete one.
    while (!newest || !newest->complete) {
        platform::RecvResult<ReviewSnapshot> got = page.load_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) break;
        if (!got) {
            // The worker is gone, so no complete snapshot can follow. It counts as the end of the
            // load, otherwise loading would stay set for good.
            ended = true;
            break;
        }
        newest = std::move(*got);
    }
    const bool complete = ended || (newest && newest->complete);
    // When a reload runs over five listed files, a part with the first two is dropped and the page
    // keeps its five until the whole snapshot comes. On an empty page the two show at once.
    if (newest && (complete || page.files.empty() || page.showing_part)) {
        page.branch = std::move(newest->branch);
        page.branches = std::move(newest->branches);
        page.files = std::move(newest->files);
        page.showing_part = !complete;
    } else if (!complete) {
        return PollResult::Waiting;
    }
    if (complete) {
        page.loading = false;
        page.load_rx.reset();
    }
    return PollResult::Changed;
}

} // namespace

PollResult poll_review_jobs(ReviewPage& page) {
    PollResult result = poll_editor_jobs(page);
    if (page.action_rx) {
        platform::RecvResult<ActionOutcome> got = page.action_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) {
            result = PollResult::Waiting;
        } else {
            page.action_rx.reset();
            if (got) {
                // Assigned even when empty, so a success clears an older error.
                page.action_error = got->error;
                if (got->trashed_path)
                    page.trash_notice =
                        TrashNotice{"Moved " + std::string(got->trashed_edit ? "the edited " : "") +
                                        without_controls(*got->trashed_path) + " to the trash",
                                    std::move(got->trashed), page.clock->now(), got->trashed_edit};
                // Only a commit that went through empties the box; after a failure the message
                // stays for another try.
                if (got->kind == ActionOutcome::Kind::Commit && !got->error) {
                    page.commit_message.clear();
                    page.commit_box_open = false;
                }
            }
            // Reloads after a failure too, since a job can fail halfway: a commit may be refused
            // after its add has already staged files.
            spawn_review_load(page);
            result = PollResult::Changed;
        }
    }
    // std::max relies on the order of the enumerators, Idle, Waiting, Changed: a change seen above
    // outlasts a load that still waits.
    if (page.load_rx) return std::max(result, take_loaded(page));
    return result;
}

// With a base chosen the list is a comparison with that base, not the uncommitted changes, so
// there is nothing here to commit or discard.
bool actions_enabled(const ReviewPage& page) { return !page.base && !page.files.empty() && !page.action_rx; }
bool action_running(const ReviewPage& page) { return page.action_rx.has_value(); }

void start_commit(ReviewPage& page) {
    const std::string message(platform::trim_ascii(page.commit_message));
    if (message.empty() || action_running(page)) return;
    page.action_error.reset();
    // Exactly the files the page lists, a rename's source and deletions
    // included: what a language server or a build left untracked beside
    // them, or what lies past the list's cap, stays out.
    std::vector<std::string> paths;
    for (const DiffFile& file : page.files) {
        paths.push_back(file.path);
        if (!file.old_path.empty()) paths.push_back(file.old_path);
    }
    start_action(page, ActionOutcome::Kind::Commit, [root = page.root, message, paths]() -> std::optional<std::string> {
        // Only what is on disk is added (so untracked files become known);
        // a path given to "add" that is gone fails it. The commit of the
        // listed paths records their deletions itself.
        std::vector<std::string> add = {"add", "-A", "--"}, commit = {"commit", "-m", message, "--"};
        for (const std::string& path : paths) {
            // symlink_status does not follow links, so a link whose target is missing still counts
            // as present. The error_code overload reports a failure without throwing on the
            // worker.
            std::error_code error;
            if (std::filesystem::symlink_status(root / path, error).type() != std::filesystem::file_type::not_found)
                add.push_back(path);
        }
        commit.insert(commit.end(), paths.begin(), paths.end());
        // Three entries are the fixed "add -A --". When every listed file was deleted nothing
        // follows them, and git would take an add without paths as the whole tree.
        if (add.size() > 3)
            if (std::optional<project::GitFailure> failed = project::run_git_checked(root, add)) return failed->message;
        if (std::optional<project::GitFailure> failed = project::run_git_checked(root, commit, platform::GitHooks::Run)) return failed->message;
        return std::nullopt;
    });
}

void start_discard_all(ReviewPage& page) {
    if (action_running(page)) return;
    page.action_error.reset();
    page.discard_armed = false;
    start_action(page, ActionOutcome::Kind::Discard, [root = page.root]() -> std::optional<std::string> {
        // Puts tracked files back to what the index holds; untracked files stay where they are.
        if (std::optional<project::GitFailure> failed = project::run_git_checked(root, {"restore", "."})) return failed->message;
        return std::nullopt;
    });
}

void start_discard_file(ReviewPage& page, std::size_t index) {
    if (action_running(page)) return;
    // The index may come from a list that a load has since replaced, so a row that is gone leads
    // to a fresh list instead of an action.
    if (index >= page.files.size()) {
        spawn_review_load(page);
        return;
    }
    const DiffFile& file = page.files[index];
    // An untracked file goes to the trash, with Undo, and stays when it
    // cannot go. A tracked file's edited text goes there too before git
    // restores it, so the same Undo brings the edit back; when it cannot be
    // kept nothing is restored. A failed restore is not reported: the
    // reload shows what is left.
    start_action(page, ActionOutcome::Kind::Discard, [root = page.root, path = file.path, untracked = file.untracked]() {
        ActionOutcome outcome;
        std::error_code error;
        const bool on_disk = std::filesystem::symlink_status(root / path, error).type() != std::filesystem::file_type::not_found;
        // A tracked file deleted from disk has no text to keep and goes straight to git, without a
        // trash notice.
        if (untracked || on_disk) {
            Result<std::optional<core::TrashedEntry>> trashed = core::move_to_trash(root / path);
            if (!trashed) {
                outcome.error = "Couldn't move " + without_controls(path) + " to the trash: " + trashed.error().detail;
                return outcome;
            }
            outcome.trashed_path = path;
            // May be empty although the move worked; the notice then shows without an entry for
            // undo_review_trash to use.
            outcome.trashed = std::move(*trashed);
            outcome.trashed_edit = !untracked;
        }
        // run_git_checked returns a failure or nothing, so checkout runs only as the fallback for
        // a failed restore.
        if (!untracked && project::run_git_checked(root, {"restore", "--", path})) project::run_git_checked(root, {"checkout", "--", path});
        return outcome;
    });
}

void undo_review_trash(ReviewPage& page) {
    if (!page.trash_notice || !page.trash_notice->undo || action_running(page)) return;
    // Copied, because the reset below destroys the notice that holds it. Dropping the notice also
    // keeps a second Undo from starting.
    const core::TrashedEntry entry = *page.trash_notice->undo;
    // After a discarded edit git's version lies at the path and has to give way. For an untracked
    // file nothing was put there, so whatever is there now is newer.
    const core::TrashRestore mode = page.trash_notice->undo_replaces ? core::TrashRestore::ReplaceNewer : core::TrashRestore::KeepNewer;
    page.trash_notice.reset();
    start_action(page, ActionOutcome::Kind::Restore, [entry, mode]() {
        ActionOutcome outcome;
        if (Result<void> restored = core::restore_from_trash(entry, mode); !restored)
            outcome.error = "Couldn't put " + display_name(entry.original) + " back: " + restored.error().detail;
        return outcome;
    });
}

std::optional<std::chrono::milliseconds> trash_notice_left(ReviewPage& page) {
    if (!page.trash_notice) return std::nullopt;
    // A notice shown 3 s ago has 5000 ms left; from 8 s on the count is zero or less and the
    // notice is dropped.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kTrashNoticeLife - (page.clock->now() - page.trash_notice->shown));
    if (left.count() > 0) return left;
    page.trash_notice.reset();
    return std::nullopt;
}

bool add_review_comment(ReviewPage& page) {
    if (!page.comment_target || platform::trim_ascii(page.comment_text).empty()) return false;
    // A reference into the page: the comment must be copied out before comment_target is reset.
    const CommentTarget& target = *page.comment_target;
    page.comments.push_back({target.path, target.line_text, page.comment_text, target.line, target.old_side});
    page.comment_text.clear();
    page.comment_target.reset();
    return true;
}

std::string review_agent_message(const std::vector<ReviewComment>& comments) {
    std::string out = "Please address the following code review comments. Run `git diff` to see the full context.\n\n";
    for (const ReviewComment& c : comments) {
        out += "- " + without_controls(c.path) + ":" + std::to_string(c.line) + " \xE2\x80\x94 " + c.body + "\n";
        out += "    > " + without_controls(platform::trim_ascii(c.line_text)) + "\n";
    }
    return out;
}

std::vector<std::string> change_candidates(const std::vector<std::string>& branches, const std::string& query) {
    const std::string q = platform::lower_unicode(query);
    std::vector<std::string> out;
    // The entry for no base comes before the branches. The query "UN" finds it and also a branch
    // "run-tests"; an empty query matches every branch, as find then returns 0.
    if (q.empty() || platform::lower_unicode(kUncommittedChanges).find(q) != std::string::npos) out.emplace_back(kUncommittedChanges);
    for (const std::string& branch : branches)
        if (platform::lower_unicode(branch).find(q) != std::string::npos) out.push_back(branch);
    return out;
}

void toggle_change_picker(ReviewPage& page) {
    page.picker_open = !page.picker_open;
    // The search is reset on opening, not on closing.
    if (!page.picker_open) return;
    page.picker_query.clear();
    page.picker_focus = true;
    page.picker_row = 0;
}

void step_picker_row(ReviewPage& page, std::size_t rows, bool up, bool down) {
    if (rows == 0) {
        page.picker_row = 0;
        return;
    }
    // The query may have shortened the list since the last step: row 7 of a list now 3 long
    // becomes row 2, and Down then wraps to 0.
    page.picker_row = std::min(page.picker_row, rows - 1);
    if (down) page.picker_row = (page.picker_row + 1) % rows;
    // Adding rows before subtracting keeps the unsigned value from going below zero: from row 0 of
    // 3, (0 + 3 - 1) % 3 is 2, the last row.
    if (up) page.picker_row = (page.picker_row + rows - 1) % rows;
}

void choose_base(ReviewPage& page, const std::string& choice) {
    page.picker_open = false;
    std::optional<std::string> base;
    // The label stands for no base. It cannot hide a branch, since git allows no space in a branch
    // name.
    if (choice != kUncommittedChanges) base = choice;
    // Choosing the current base again just closes the picker; collapsed cards and the list stay.
    if (base == page.base) return;
    page.base = std::move(base);
    page.collapsed.clear();
    spawn_review_load(page);
}

} // namespace qov::review
