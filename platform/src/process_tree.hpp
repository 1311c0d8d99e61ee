// platform/src/process_tree.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/process.hpp"

namespace qov::platform {

// Process trees beyond one process group. kill_process_tree (declared with
// Process) also reaches what left the group: a `setsid`, a daemonising
// server, a shell job started in a group of its own.

// Every child starts with this variable naming its tree, and what it starts
// inherits it: a process that left its group and lost its parent (a
// double-forked daemon, `setsid`, `nohup … &`) still carries it.
inline constexpr std::string_view kTreeMarkName = "QOV_PROCESS_TREE";
std::string tree_mark_of(const Process& process);

// Makes the program the parent of what its children orphan, instead of
// init, so that a tree's marked leftovers stay among its descendants; and
// reaps them when they end. Called once by the program entry.
void become_child_subreaper();

// What this tree leaves running is stopped at the program's exit
// (stop_trees_now) even after its first process has ended, and by the exit
// watchdog when the program dies without one.
void bind_tree_to_exit(const Process& process);

// Starts the small process that outlives a killed program (kill -9, a crash)
// just long enough to stop every tree bound to exit, wherever its processes
// went (a `setsid` daemon, a `nohup` child): they are found by their mark.
// Called once by the program entry, first, while it has no other thread.
void start_exit_watchdog();

// Every live descendant of `pid` (children, their children, …) as /proc
// lists them now, nearest first; empty when /proc cannot be read.
std::vector<int> descendant_pids(int pid);

// Whether any process of the group still runs; zombies, which an init may
// take a while to reap, do not count.
bool has_live_group_members(int group);

// Whether the group of a child already reaped is still that child's tree:
// the kernel hands out no id that a live group still uses, so a process now
// holding the id means the group ended and the id went to someone else; and
// a group with no live member has ended.
bool is_reaped_group_ours(int group);

// Stops these trees, and every descendant of the program carrying the mark of
// a tree bound to exit, before returning: SIGTERM to each as
// kill_process_tree does, up to `grace` for them to end, then SIGKILL to
// every group member and escaped descendant still there. A child already reaped is signalled only
// while is_reaped_group_ours. For the program's exit.
void stop_trees_now(const std::vector<Process>& processes, std::chrono::milliseconds grace);

// Children the program's end must take with it (MCP servers, browsers):
// while an ExitBound lives, exit_bound_processes lists a handle of its child.
// Its tree is also bound to exit.
class ExitBound {
public:
    explicit ExitBound(const Process& process);
    ~ExitBound();
    ExitBound(const ExitBound&) = delete;
    ExitBound& operator=(const ExitBound&) = delete;

private:
    std::uint64_t id_;
};
std::vector<Process> exit_bound_processes();

// What children that led a session of their own left in it gets SIGHUP and
// SIGCONT, as a closed terminal's hang-up reaches it (a stopped job too): the program's live descendants
// carrying one of their tree marks that are still in the session the child
// led (a `setsid` daemon has left it; a `nohup`-ed job ignores the signal).
// The session's id stays its leader's while any member lives, so a reaped
// leader is safe to name. Reads /proc once; never waits on a process.
void hang_up_sessions(const std::vector<Process>& leaders);

} // namespace qov::platform
