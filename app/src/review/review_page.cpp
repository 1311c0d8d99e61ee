// app/src/review/review_page.cpp
#include "app/src/review/review_page.hpp"

#include "app/src/core/text_helpers.hpp"
#include "app/src/review/language_support.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::review {

namespace {

// A quoted line is pasted into a program: control characters but tab go.
std::string without_controls(std::string_view text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
        else if (c == '\t') out += c;
    return out;
}

template <class Job>
void start_action(ReviewPage& page, ActionOutcome::Kind kind, Job job) {
    auto [tx, rx] = platform::make_channel<ActionOutcome>();
    page.action_rx = std::move(rx);
    platform::spawn_detached(
        [tx = std::move(tx), kind, job = std::move(job)]() { tx.send(ActionOutcome{kind, job()}); }, "review-action");
}

} // namespace

ReviewPage new_review_page(const std::filesystem::path& root, bool is_repo) {
    ReviewPage page;
    page.root = root;
    page.is_repo = is_repo;
    std::filesystem::path name = root.filename();
    if (name.empty()) name = root.parent_path().filename();
    page.project_name = app::lossy_utf8(name.string());
    page.server_label = language_bar_label(root);
    if (is_repo) spawn_review_load(page);
    return page;
}

void spawn_review_load(ReviewPage& page) {
    auto [tx, rx] = platform::make_channel<ReviewSnapshot>();
    page.load_rx = std::move(rx);
    page.loading = true;
    platform::spawn_detached([tx = std::move(tx), root = page.root, base = page.base]() { tx.send(load_review_snapshot(root, base)); },
                             "review-load");
}

void open_review_file(ReviewPage& page, const std::filesystem::path& path, std::uint32_t line) {
    page.editor_only = true;
    if (page.editor && is_modified(*page.editor) && page.editor->path != path) {
        page.notice = "Save (Ctrl+S) or close this file first";
        return;
    }
    page.notice.reset();
    auto [tx, rx] = platform::make_channel<EditorRead>();
    page.editor_read_rx = std::move(rx);
    platform::spawn_detached([tx = std::move(tx), path, line]() { tx.send(read_editor_file(path, line)); }, "review-open");
}

void start_editor_save(ReviewPage& page) {
    if (!page.editor) return;
    auto [tx, rx] = platform::make_channel<SaveOutcome>();
    page.editor->save_rx = std::move(rx);
    platform::spawn_detached(
        [tx = std::move(tx), path = page.editor->path, text = page.editor->text]() {
            std::optional<std::string> error = write_file_atomically(path, text);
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
    if (is_modified(*page.editor) && !page.editor->close_armed) {
        page.editor->close_armed = true;
        return false;
    }
    page.editor.reset();
    page.full_width = page.full_width_before_editor;
    if (page.is_repo) spawn_review_load(page);
    return true;
}

namespace {

PollResult poll_editor_jobs(ReviewPage& page) {
    PollResult result = PollResult::Idle;
    if (page.editor_read_rx) {
        platform::RecvResult<EditorRead> got = page.editor_read_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) {
            result = PollResult::Waiting;
        } else {
            page.editor_read_rx.reset();
            result = PollResult::Changed;
            if (got && got->text_or_refusal.index() == 1) {
                page.notice = std::get<1>(got->text_or_refusal);
            } else if (got && (!page.editor || !is_modified(*page.editor) || page.editor->path == got->path)) {
                if (!page.editor) page.full_width_before_editor = page.full_width;
                if (page.editor && page.editor->path == got->path && is_modified(*page.editor)) {
                    page.editor->scroll_line = got->line;  // the same file: keep the edits, go to the line
                } else {
                    page.editor = new_open_file(page.root, got->path, std::move(std::get<0>(got->text_or_refusal)), got->line);
                    page.editor->last_edit = page.clock->now();
                }
            }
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
                page.editor->save_error = "✗ Couldn't save — " + *got->error;
            } else if (got) {
                page.editor->saved_text = std::move(got->written);
                page.editor->save_error.reset();
                page.editor->close_armed = false;
                maybe_start_cargo_check(page);
            }
        }
    }
    return result;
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
                page.action_error = got->error;
                if (got->kind == ActionOutcome::Kind::Commit && !got->error) {
                    page.commit_message.clear();
                    page.commit_box_open = false;
                }
            }
            spawn_review_load(page);
            result = PollResult::Changed;
        }
    }
    if (page.load_rx) {
        platform::RecvResult<ReviewSnapshot> got = page.load_rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) return result == PollResult::Changed ? result : PollResult::Waiting;
        if (got) {
            page.branch = std::move(got->branch);
            page.branches = std::move(got->branches);
            page.files = std::move(got->files);
        }
        page.loading = false;
        page.load_rx.reset();
        return PollResult::Changed;
    }
    return result;
}

bool actions_enabled(const ReviewPage& page) { return !page.base && !page.files.empty() && !page.action_rx; }
bool action_running(const ReviewPage& page) { return page.action_rx.has_value(); }

void start_commit(ReviewPage& page) {
    const std::string message(platform::trim_ascii(page.commit_message));
    if (message.empty() || action_running(page)) return;
    page.action_error.reset();
    start_action(page, ActionOutcome::Kind::Commit, [root = page.root, message]() -> std::optional<std::string> {
        if (std::optional<GitFailure> failed = run_git_checked(root, {"add", "-A"})) return failed->message;
        if (std::optional<GitFailure> failed = run_git_checked(root, {"commit", "-m", message})) return failed->message;
        return std::nullopt;
    });
}

void start_discard_all(ReviewPage& page) {
    if (action_running(page)) return;
    page.action_error.reset();
    page.discard_armed = false;
    start_action(page, ActionOutcome::Kind::Discard, [root = page.root]() -> std::optional<std::string> {
        if (std::optional<GitFailure> failed = run_git_checked(root, {"restore", "."})) return failed->message;
        return std::nullopt;
    });
}

void start_discard_file(ReviewPage& page, std::size_t index) {
    if (action_running(page)) return;
    if (index >= page.files.size()) {
        spawn_review_load(page);
        return;
    }
    const DiffFile& file = page.files[index];
    // A failed discard is not reported: the reload shows what is left.
    start_action(page, ActionOutcome::Kind::Discard,
                 [root = page.root, path = file.path, untracked = file.untracked]() -> std::optional<std::string> {
                     if (untracked) {
                         std::error_code ignored;
                         std::filesystem::remove(root / path, ignored);
                     } else if (run_git_checked(root, {"restore", "--", path})) {
                         run_git_checked(root, {"checkout", "--", path});
                     }
                     return std::nullopt;
                 });
}

bool add_review_comment(ReviewPage& page) {
    if (!page.comment_target || platform::trim_ascii(page.comment_text).empty()) return false;
    const CommentTarget& target = *page.comment_target;
    page.comments.push_back({target.path, target.line_text, page.comment_text, target.line});
    page.comment_text.clear();
    page.comment_target.reset();
    return true;
}

std::string review_agent_message(const std::vector<ReviewComment>& comments) {
    std::string out = "Please address the following code review comments. Run `git diff` to see the full context.\n\n";
    for (const ReviewComment& c : comments) {
        out += "- " + c.path + ":" + std::to_string(c.line) + " \xE2\x80\x94 " + c.body + "\n";
        out += "    > " + without_controls(platform::trim_ascii(c.line_text)) + "\n";
    }
    return out;
}

std::vector<std::string> change_candidates(const std::vector<std::string>& branches, const std::string& query) {
    const std::string q = platform::lower_unicode(query);
    std::vector<std::string> out;
    if (q.empty() || platform::lower_unicode(kUncommittedChanges).find(q) != std::string::npos) out.emplace_back(kUncommittedChanges);
    for (const std::string& branch : branches)
        if (platform::lower_unicode(branch).find(q) != std::string::npos) out.push_back(branch);
    return out;
}

void choose_base(ReviewPage& page, const std::string& choice) {
    page.picker_open = false;
    std::optional<std::string> base;
    if (choice != kUncommittedChanges) base = choice;
    if (base == page.base) return;
    page.base = std::move(base);
    page.collapsed.clear();
    spawn_review_load(page);
}

} // namespace qov::review
