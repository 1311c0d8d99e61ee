// platform/src/process_tree.hpp
#pragma once
#include <vector>

#include "platform/src/process.hpp"

namespace qov::platform {

// Process trees beyond one process group. kill_process_tree (declared with
// Process) also reaches what left the group: a `setsid`, a daemonising
// server, a shell job started in a group of its own.

// Every live descendant of `pid` (children, their children, …) as /proc
// lists them now, nearest first; empty when /proc cannot be read.
std::vector<int> descendant_pids(int pid);

// Whether any process of the group still runs; zombies, which an init may
// take a while to reap, do not count.
bool has_live_group_members(int group);

} // namespace qov::platform
