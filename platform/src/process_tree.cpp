// platform/src/process_tree.cpp
#include "platform/src/process_tree.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <set>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/thread.hpp"

namespace qov::platform {
namespace {

// The same grace the group kill gives before SIGKILL.
constexpr auto kDescendantGrace = std::chrono::milliseconds(300);
// How often stop_trees_now looks whether the trees have gone.
constexpr auto kStopPoll = std::chrono::milliseconds(20);
constexpr auto kKilledWait = std::chrono::milliseconds(200);

struct ProcStat {
    int pid = 0;
    int ppid = 0;
    int group = 0;
    int session = 0;
    char state = 0;  // 'Z' for a zombie
    unsigned long long start_time = 0;  // clock ticks after boot: tells a reused pid apart
};

// Fields of /proc/<pid>/stat after the command name, which may itself hold
// blanks and parentheses; that is why the parse starts after the last ')'.
std::optional<ProcStat> read_proc_stat(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!file || !std::getline(file, text)) return std::nullopt;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    ProcStat stat;
    stat.pid = pid;
    fields >> stat.state >> stat.ppid >> stat.group >> stat.session;
    // Fields 7 to 21 lie between the session and the start time.
    std::string skipped;
    for (int field = 7; field <= 21; ++field) fields >> skipped;
    fields >> stat.start_time;
    if (!fields) return std::nullopt;
    return stat;
}

std::vector<ProcStat> all_processes() {
    std::vector<ProcStat> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto stat = read_proc_stat(std::atoi(name.c_str()))) out.push_back(*stat);
    }
    return out;
}

std::vector<ProcStat> descendants_of(int pid) {
    std::multimap<int, ProcStat> children;
    for (const ProcStat& stat : all_processes()) children.emplace(stat.ppid, stat);
    std::vector<ProcStat> found;
    std::vector<int> frontier{pid};
    for (std::size_t next = 0; next < frontier.size(); ++next) {
        auto [begin, end] = children.equal_range(frontier[next]);
        for (auto it = begin; it != end; ++it) {
            found.push_back(it->second);
            frontier.push_back(it->second.pid);
        }
    }
    return found;
}

// The tree mark in the environment the process started with, if any.
std::string tree_mark_in(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string prefix = std::string(kTreeMarkName) + "=";
    for (std::string entry; std::getline(file, entry, '\0');)
        if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    return {};
}

// The program's live descendants whose mark is one of these: with the
// program as subreaper, that includes what a tree orphaned.
std::vector<ProcStat> marked_descendants(const std::set<std::string>& marks) {
    std::vector<ProcStat> found;
    if (marks.empty()) return found;
    for (const ProcStat& stat : descendants_of(::getpid()))
        if (stat.state != 'Z' && marks.contains(tree_mark_in(stat.pid))) found.push_back(stat);
    return found;
}

struct ExitBoundMarks {
    std::mutex mutex;
    std::set<std::string> marks;
    int watchdog_fd = -1;  // the write end of the watchdog's pipe, once it runs
};

// Leaked: trees are bound from detached threads that may run during exit.
ExitBoundMarks& exit_bound_marks() {
    static auto* marks = new ExitBoundMarks;
    return *marks;
}

void kill_descendants(std::vector<ProcStat> descendants) {
    for (const ProcStat& stat : descendants) ::kill(stat.pid, SIGTERM);
    spawn_detached([descendants = std::move(descendants)] {
        std::this_thread::sleep_for(kDescendantGrace);
        for (const ProcStat& stat : descendants) {
            auto now = read_proc_stat(stat.pid);
            if (now && now->start_time == stat.start_time) ::kill(stat.pid, SIGKILL);
        }
    });
}

} // namespace

std::vector<int> descendant_pids(int pid) {
    std::vector<int> pids;
    for (const ProcStat& stat : descendants_of(pid)) pids.push_back(stat.pid);
    return pids;
}

bool has_live_group_members(int group) {
    for (const ProcStat& stat : all_processes())
        if (stat.group == group && stat.state != 'Z') return true;
    return false;
}

bool is_reaped_group_ours(int group) {
    if (group <= 1) return false;
    if (read_proc_stat(group)) return false;
    return has_live_group_members(group);
}

void bind_tree_to_exit(const Process& process) {
    ExitBoundMarks& bound = exit_bound_marks();
    std::lock_guard lock(bound.mutex);
    const std::string mark = tree_mark_of(process);
    if (!bound.marks.insert(mark).second || bound.watchdog_fd < 0) return;
    // One short write is atomic on a pipe; a full pipe loses the mark rather
    // than hold the caller.
    const std::string line = mark + "\n";
    (void)!::write(bound.watchdog_fd, line.data(), line.size());
}

namespace {

constexpr auto kWatchdogGrace = std::chrono::milliseconds(500);

// Every live process carrying one of the marks, wherever it went: with the
// program gone its descendants belong to init.
std::vector<ProcStat> marked_processes(const std::set<std::string>& marks) {
    std::vector<ProcStat> found;
    for (const ProcStat& stat : all_processes())
        if (stat.state != 'Z' && marks.contains(tree_mark_in(stat.pid))) found.push_back(stat);
    return found;
}

// The watchdog's whole life: it learns the marks of the trees bound to exit
// over the pipe, and when the pipe ends (the program exited or was killed,
// kill -9 included) it stops whatever of them still runs, as the program's
// own exit does, and exits.
[[noreturn]] void watch_program(int marks_in) {
    ::setpgid(0, 0);  // a Ctrl+C in the program's terminal is not for it
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::close_range(3, static_cast<unsigned>(marks_in) - 1, 0);
    ::close_range(static_cast<unsigned>(marks_in) + 1, ~0u, 0);
    std::set<std::string> marks;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(marks_in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            marks.insert(pending.substr(0, end));
    }
    if (!marks.empty()) {
        const std::vector<ProcStat> found = marked_processes(marks);
        for (const ProcStat& stat : found) ::kill(stat.pid, SIGTERM);
        if (!found.empty()) std::this_thread::sleep_for(kWatchdogGrace);
        for (const ProcStat& stat : found) {
            auto now = read_proc_stat(stat.pid);
            if (now && now->start_time == stat.start_time) ::kill(stat.pid, SIGKILL);
        }
        // What they started meanwhile carries the mark too.
        for (const ProcStat& stat : marked_processes(marks)) ::kill(stat.pid, SIGKILL);
    }
    ::_exit(0);
}

} // namespace

void start_exit_watchdog() {
    ExitBoundMarks& bound = exit_bound_marks();
    std::lock_guard lock(bound.mutex);
    if (bound.watchdog_fd >= 0) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[1]);
        watch_program(ends[0]);
    }
    ::close(ends[0]);
    if (pid < 0) {
        ::close(ends[1]);
        return;
    }
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    bound.watchdog_fd = ends[1];
    for (const std::string& mark : bound.marks) {
        const std::string line = mark + "\n";
        (void)!::write(bound.watchdog_fd, line.data(), line.size());
    }
}

void stop_trees_now(const std::vector<Process>& processes, std::chrono::milliseconds grace) {
    struct Target {
        int group;  // 0: only the escaped processes
        std::vector<ProcStat> escaped;
    };
    std::set<std::string> marks;
    {
        ExitBoundMarks& bound = exit_bound_marks();
        std::lock_guard lock(bound.mutex);
        marks = bound.marks;
    }
    for (const Process& process : processes) marks.insert(tree_mark_of(process));
    std::vector<Target> targets{{0, marked_descendants(marks)}};
    for (const ProcStat& stat : targets.front().escaped) ::kill(stat.pid, SIGTERM);
    for (const Process& process : processes) {
        if (!process.child) continue;
        Target target{process.pid(), {}};
        if (!try_wait_process(process)) {
            for (const ProcStat& stat : descendants_of(process.pid()))
                if (stat.group != process.pid()) target.escaped.push_back(stat);
        } else if (!is_reaped_group_ours(target.group)) {
            continue;
        }
        killer_of(process).kill_tree();
        for (const ProcStat& stat : target.escaped) ::kill(stat.pid, SIGTERM);
        targets.push_back(std::move(target));
    }
    auto is_left = [](const Target& target) {
        if (target.group != 0 && has_live_group_members(target.group)) return true;
        for (const ProcStat& stat : target.escaped) {
            auto now = read_proc_stat(stat.pid);
            if (now && now->start_time == stat.start_time && now->state != 'Z') return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(targets.begin(), targets.end(), is_left))
        std::this_thread::sleep_for(kStopPoll);
    for (const Target& target : targets) {
        if (target.group != 0 && has_live_group_members(target.group)) ::kill(-target.group, SIGKILL);
        for (const ProcStat& stat : target.escaped) {
            auto now = read_proc_stat(stat.pid);
            if (now && now->start_time == stat.start_time) ::kill(stat.pid, SIGKILL);
        }
    }
    // SIGKILL takes effect at once but not synchronously: see it done.
    const auto killed_by = std::chrono::steady_clock::now() + kKilledWait;
    while (std::chrono::steady_clock::now() < killed_by && std::any_of(targets.begin(), targets.end(), is_left))
        std::this_thread::sleep_for(kStopPoll);
}

namespace {
// Leaked: MCP and browser threads may still end their calls during exit.
struct ExitBoundChildren {
    std::mutex mutex;
    std::map<std::uint64_t, Process> children;
    std::uint64_t next_id = 1;
};
ExitBoundChildren& exit_bound_children() {
    static auto* children = new ExitBoundChildren;
    return *children;
}
} // namespace

ExitBound::ExitBound(const Process& process) {
    bind_tree_to_exit(process);
    Process handle;
    handle.child = process.child;
    ExitBoundChildren& bound = exit_bound_children();
    std::lock_guard lock(bound.mutex);
    id_ = bound.next_id++;
    bound.children.emplace(id_, std::move(handle));
}

ExitBound::~ExitBound() {
    ExitBoundChildren& bound = exit_bound_children();
    std::lock_guard lock(bound.mutex);
    bound.children.erase(id_);
}

std::vector<Process> exit_bound_processes() {
    std::vector<Process> handles;
    ExitBoundChildren& bound = exit_bound_children();
    std::lock_guard lock(bound.mutex);
    for (const auto& [id, process] : bound.children) {
        Process handle;
        handle.child = process.child;
        handles.push_back(std::move(handle));
    }
    return handles;
}

void kill_process_tree(const Process& process) {
    if (!process.child) return;
    // Only an unreaped child's pid is its own, and only while it runs are its
    // descendants still its children in /proc.
    std::vector<ProcStat> escaped;
    if (!try_wait_process(process)) {
        // The child leads its own group; the group kill reaches the rest.
        for (const ProcStat& stat : descendants_of(process.pid()))
            if (stat.group != process.pid()) escaped.push_back(stat);
    }
    // What the tree orphaned, found by its mark.
    for (const ProcStat& stat : marked_descendants({tree_mark_of(process)}))
        if (stat.group != process.pid()) escaped.push_back(stat);
    killer_of(process).kill_tree();
    if (!escaped.empty()) kill_descendants(std::move(escaped));
}

void hang_up_sessions(const std::vector<Process>& leaders) {
    std::set<std::string> marks;
    std::set<int> sessions;
    for (const Process& leader : leaders) {
        if (!leader.child) continue;
        marks.insert(tree_mark_of(leader));
        sessions.insert(leader.pid());
    }
    for (const ProcStat& stat : marked_descendants(marks))
        if (sessions.contains(stat.session)) {
            // A stopped job (one that read the terminal from the background)
            // takes the hang-up only once it runs again.
            ::kill(stat.pid, SIGHUP);
            ::kill(stat.pid, SIGCONT);
        }
}

} // namespace qov::platform
