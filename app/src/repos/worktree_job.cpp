// app/src/repos/worktree_job.cpp
#include "app/src/repos/worktree_job.hpp"

#include <set>
#include <vector>

#include "app/src/core/background.hpp"
#include "app/src/repos/repos.hpp"
#include "app/src/repos/worktree_names.hpp"

namespace qov::repos {

// Creates a worktree under a generated name, either directly on the calling thread or as a
// background job around the same function. The name avoids the branches git lists; should that
// listing fail, it comes back empty and a clash is left for git to report.
WorktreeResult create_worktree(const std::filesystem::path& repo) {
    const std::vector<std::string> branches = list_git_branches(repo);
    const std::string name = generate_worktree_name(std::set<std::string>(branches.begin(), branches.end()));
    Result<std::filesystem::path, std::string> added = add_git_worktree(repo, name, std::nullopt);
    if (!added) return added.error();
    track_repo(repo);
    return WorktreeCreated{std::move(added).value(), name};
}

platform::Receiver<WorktreeResult> start_worktree_job(const std::filesystem::path& repo) {
    // The job holds its own copy of the path, since the caller's reference may end before it runs.
    return core::spawn_job([repo] { return create_worktree(repo); }, "worktree-create");
}

} // namespace qov::repos
