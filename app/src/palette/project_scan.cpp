// app/src/palette/project_scan.cpp
#include "app/src/palette/project_scan.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <string_view>
#include <system_error>

#include "app/src/agent/convo/store.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/text_helpers.hpp"
#include "app/src/tools/drive.hpp"
#include "platform/src/git_command.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"

namespace qov::palette {
namespace fs = std::filesystem;
namespace {

// A listing of a huge repository on a slow disk still finishes well within this.
constexpr std::chrono::seconds kGitTimeout{60};

// Fills the palette when it opens and gathers the project's files off the UI thread. Opening
// resets the state, loads conversations and Drive rows at once, and starts a detached thread that
// lists files through git or, failing that, by walking the tree. The list comes back over a
// channel whose receiver sits in the palette state, followed by a repaint request. Repository
// refreshes use the same pattern with a slot of their own. Dropping a receiver is how an outdated
// result is abandoned; the thread itself is not stopped.
bool is_skipped_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kSkipped = {"venv",    "dist",        "build",       "target",
                                                                 "Library", "__pycache__", "node_modules"};
    return name.starts_with('.') || std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

// Takes NUL as a terminator, not a separator: "a\0b\0" gives "a" and "b" with no empty entry at
// the end. A last entry without its NUL is kept too.
std::vector<std::string> split_nul(std::string_view output) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        entries.push_back(core::lossy_utf8(output.substr(start, end - start)));
        start = end + 1;
    }
    return entries;
}

std::vector<std::string> walk_tree(const fs::path& root) {
    std::vector<std::string> files;
    // The empty path stands for the root itself, so joined names come out relative with no prefix
    // to strip.
    std::deque<fs::path> folders{fs::path()};  // relative to root
    while (files.size() < kProjectFileLimit && !folders.empty()) {
        // Taking from the front while subfolders join at the back makes the walk breadth-first, so
        // files near the root are found before the limit is reached.
        const fs::path folder = std::move(folders.front());
        folders.pop_front();
        std::error_code error;
        fs::directory_iterator entries(root / folder, error);
        if (error) continue;  // unreadable folders are skipped
        // A plain `++` would throw on a read error; increment(error) reports it, and what was
        // found so far in the folder is kept.
        for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
            if (error) break;
            const std::string name = core::lossy_utf8(it->path().filename().string());
            // Tested before the type is known, so a plain file named "build" is left out as well.
            if (is_skipped_name(name)) continue;
            std::error_code type_error;
            const fs::path relative = folder / it->path().filename();
            // symlink_status: a link to a folder is listed as a file, never followed.
            if (it->symlink_status(type_error).type() == fs::file_type::directory) {
                folders.push_back(relative);
                continue;
            }
            files.push_back(core::lossy_utf8(relative.string()));
            if (files.size() >= kProjectFileLimit) break;
        }
    }
    // Sorting happens after the limit, so the walk order decides which files are kept and the sort
    // only how they are listed.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::optional<std::vector<std::string>> list_project_files_git(const fs::path& dir,
                                                               const std::vector<std::string>& args) {
    Result<platform::CapturedRun> run = platform::run_captured(platform::git_spawn_options(dir, args), kGitTimeout);
    // Failure is an empty optional, while a successful run without output is an empty list.
    // walk_project_files falls back to the tree walk only for the former.
    if (!run || run->exit_code != 0 || run->is_timed_out) return std::nullopt;
    return split_nul(run->out);
}

std::vector<std::string> walk_project_files(const fs::path& dir) {
    std::optional<std::vector<std::string>> files = list_project_files_git(dir, {"ls-files", "-z"});
    if (!files) return walk_tree(dir);
    // If this second listing fails, the tracked files are still used on their own.
    if (std::optional<std::vector<std::string>> untracked =
            list_project_files_git(dir, {"ls-files", "-z", "--others", "--exclude-standard"}))
        files->insert(files->end(), untracked->begin(), untracked->end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first. The cut comes
    // last and keeps the first 4000 paths in byte order.
    std::sort(files->begin(), files->end());
    files->erase(std::unique(files->begin(), files->end()), files->end());
    if (files->size() > kProjectFileLimit) files->resize(kProjectFileLimit);
    // `*files` is not a plain local variable, so without the move the whole list would be copied.
    return std::move(*files);
}

void project_scan_thread(platform::Sender<std::vector<std::string>> sender, fs::path dir) {
    sender.send(walk_project_files(dir));  // a closed palette drops the list
    // Asked for after the send, so the frame it causes can find the list waiting.
    core::request_repaint();
}

std::vector<palette::PaletteConversation> palette_conversations() {
    std::vector<palette::PaletteConversation> rows;
    for (const agent::convo::ConversationEntry& entry : agent::convo::list_conversations()) {
        if (rows.size() == kPaletteConversationRows) break;
        rows.push_back({entry.path, entry.title, core::format_time_ago(entry.updated)});
    }
    return rows;
}

bool refresh_palette_conversations(palette::PaletteState& palette) {
    std::vector<palette::PaletteConversation> rows = palette_conversations();
    if (rows.size() == palette.conversations.size()) return false;
    palette.conversations = std::move(rows);
    return true;
}

// "deploy.workflow.json" becomes "deploy". A name that is nothing but a suffix, such as
// ".env.json", stays whole, so the result is not emptied.
std::string drive_item_name(const fs::path& path) {
    static constexpr std::array<std::string_view, 5> kSuffixes = {".workflow.json", ".prompt.json", ".notebook.md",
                                                                  ".env.json", ".rules.md"};
    std::string name = path.filename().string();
    for (std::string_view suffix : kSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

void spawn_project_scan(palette::PaletteState& palette, const std::optional<fs::path>& dir, palette::PaletteScope scope) {
    palette.open = true;
    palette.scope = scope;
    // Besides moving the keyboard focus, this flag tells the view to ignore an Enter pressed in
    // the opening frame.
    palette.focus_query = true;
    palette.query.clear();
    palette.selected = 0;
    palette.category.reset();
    palette.conversations = palette_conversations();
    palette.drive_objects.clear();
    for (const tools::DriveObjectRow& row : tools::list_drive_objects())
        if (row.kind != "folder") palette.drive_objects.push_back({row.path, drive_item_name(row.path), row.kind});
    palette.project_files.clear();

    // Dropped before the early return, so opening without a directory cannot receive the files of
    // an earlier scan.
    palette.project_scan.reset();
    if (!dir) return;
    auto [sender, receiver] = platform::make_channel<std::vector<std::string>>();
    // The thread can outlive this call, so it owns its sender and a copy of the directory. The
    // lambda is mutable because the sender is moved out of it.
    platform::spawn_detached([sender = std::move(sender), dir = *dir]() mutable { project_scan_thread(std::move(sender), dir); });
    palette.project_scan.emplace(std::move(receiver));
}

void spawn_repo_refresh(RepoRefreshSlot& slot, fs::path session_dir, std::optional<fs::path> repo_to_track) {
    auto [sender, receiver] = platform::make_channel<repos::RepoRefresh>();
    platform::spawn_detached([sender = std::move(sender), dir = std::move(session_dir),
                              repo = std::move(repo_to_track)]() mutable {
        repos::repo_refresh_thread(std::move(sender), std::move(dir), std::move(repo));
        // Runs once the refresh has returned, so the UI draws a frame even when no input arrives.
        core::request_repaint();
    });
    slot.repo_refresh.emplace(std::move(receiver));
}

void request_repo_refresh(RepoRefreshSlot& slot, const fs::path& dir, std::optional<fs::path> repo_to_track) {
    // The old receiver goes first, so a refresh begun before the repository was added cannot
    // deliver its result here.
    slot.repo_refresh.reset();
    slot.refresh_repos = false;
    spawn_repo_refresh(slot, dir, std::move(repo_to_track));
}

} // namespace qov::palette
