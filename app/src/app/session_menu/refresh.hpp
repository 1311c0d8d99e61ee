// app/src/app/session_menu/refresh.hpp
#pragma once
#include <filesystem>

#include "app/src/app/session_menu/session_refs.hpp"

namespace qov::app {

// The lists behind the new-tab menu, kept fresh by repository refreshes off
// the UI thread, and worktree creation. UI thread; the threads
// they start wake the frame when their result is ready.

// The active tab's focused pane's directory; else the process's current
// directory; else the home directory; else "/".
std::filesystem::path new_session_directory(const Workspace& ws);

// Takes a finished refresh's lists; then, with none running, starts one when
// asked to (refresh_repos), when none was taken yet, or when the session
// directory is no longer the one last refreshed. So at most one runs, and a
// change made while one runs is picked up right after it.
void poll_repo_refresh(SessionRefs s);

// Starts creating a worktree (a new branch with a generated name) for the
// repository unless one is being created ("Already creating a worktree…").
void start_worktree_creation(SessionRefs s, const std::filesystem::path& repo);

// A finished creation opens an agent tab "<repo folder> · <name>" in the new
// worktree; a failure becomes the focused pane's notice "worktree failed: …".
void poll_worktree_creation(SessionRefs s);

} // namespace qov::app
