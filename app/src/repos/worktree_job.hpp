// app/src/repos/worktree_job.hpp
#pragma once
#include <filesystem>
#include <string>

#include "platform/src/channel.hpp"
#include "platform/src/result.hpp"

namespace qov::repos {

// A finished worktree creation: the new worktree's folder and its name
// (also its branch), or the error text.
struct WorktreeCreated {
    std::filesystem::path path;
    std::string name;
};
using WorktreeResult = Result<WorktreeCreated, std::string>;

// The body of the worktree job: branches, a free name, git worktree add;
// on success the repository moves to the front of repos.json. Blocks.
WorktreeResult create_worktree(const std::filesystem::path& repo);

// Runs `create_worktree` as a background job; its one result comes on the
// receiver and wakes the frame.
platform::Receiver<WorktreeResult> start_worktree_job(const std::filesystem::path& repo);

} // namespace qov::repos
