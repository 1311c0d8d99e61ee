// platform/src/process_tree.cpp
#include "platform/src/process_tree.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
