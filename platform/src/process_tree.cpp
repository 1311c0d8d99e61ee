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
#include <thread>

#include <signal.h>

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
    fields >> stat.state >> stat.ppid >> stat.group;
    // Fields 6 to 21 lie between the process group and the start time.
    std::string skipped;
    for (int field = 6; field <= 21; ++field) fields >> skipped;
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

void stop_trees_now(const std::vector<Process>& processes, std::chrono::milliseconds grace) {
    struct Target {
        int group;
        std::vector<ProcStat> escaped;
    };
    std::vector<Target> targets;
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
        if (has_live_group_members(target.group)) return true;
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
        if (has_live_group_members(target.group)) ::kill(-target.group, SIGKILL);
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
std::mutex exit_bound_mutex;
std::map<std::uint64_t, Process> exit_bound_children;
std::uint64_t next_exit_bound = 1;
} // namespace

ExitBound::ExitBound(const Process& process) {
    Process handle;
    handle.child = process.child;
    std::lock_guard lock(exit_bound_mutex);
    id_ = next_exit_bound++;
    exit_bound_children.emplace(id_, std::move(handle));
}

ExitBound::~ExitBound() {
    std::lock_guard lock(exit_bound_mutex);
    exit_bound_children.erase(id_);
}

std::vector<Process> exit_bound_processes() {
    std::vector<Process> handles;
    std::lock_guard lock(exit_bound_mutex);
    for (const auto& [id, process] : exit_bound_children) {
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
    killer_of(process).kill_tree();
    if (!escaped.empty()) kill_descendants(std::move(escaped));
}

} // namespace qov::platform
