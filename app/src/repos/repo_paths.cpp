// app/src/repos/repo_paths.cpp
#include "app/src/repos/repo_paths.hpp"

#include "app/src/core/directories.hpp"
#include "app/src/core/text_helpers.hpp"
#include "shell/src/path_text.hpp"

namespace qov::repos {
namespace fs = std::filesystem;
namespace {

// Answers questions about repository paths from their components, without resolving symbolic
// links. The worktree test and the folder name both pass through one normalising helper first,
// because a path such as "/a/b/" would otherwise end in an empty component.
fs::path without_trailing_separator(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" has an empty filename and becomes "/a/b"; "/" has no relative part and stays whole.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

} // namespace

fs::path worktrees_dir() { return core::config_dir() / "worktrees"; }

bool is_worktree_path(const fs::path& path) {
    const fs::path folder = without_trailing_separator(worktrees_dir());
    const fs::path candidate = without_trailing_separator(path);
    auto at = candidate.begin();
    for (const fs::path& part : folder) {
        // With the folder /c/worktrees, /c/worktrees/x passes, /c/worktrees2 differs in its last
        // component, and /c runs out too early.
        if (at == candidate.end() || *at != part) return false;
        ++at;
    }
    return true;
}

std::string repo_folder_name(const fs::path& path) {
    const fs::path name = without_trailing_separator(path).filename();
    if (name.empty() || name == "." || name == "..") return "repo";
    return core::lossy_utf8(name.string());
}

std::string repo_tilde_path(const fs::path& path) { return shell::tilde_path(path.string()); }

} // namespace qov::repos
