#include "platform/src/process.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/src/process_tree.hpp"
#include "platform/src/pseudo_terminal.hpp"
#include "platform/src/thread.hpp"

extern char** environ;

namespace qov::platform {

// After SIGTERM a process tree gets this long to end before SIGKILL.
constexpr auto kKillGrace = std::chrono::milliseconds(300);
// How often the killer checks whether the group has already gone.
constexpr auto kKillPoll = std::chrono::milliseconds(20);
// Used when the child's environment has no PATH (the shells' own default).
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// Exit code reported by waits for a death by signal: 128 + the signal.
constexpr int kSignalExitBase = 128;
// How often the subreaper looks for adopted processes that have ended.
constexpr auto kOrphanReapPause = std::chrono::seconds(1);

namespace {

// The pids of children this file started and has not reaped yet, counted
// because a reaped pid may come back for a new child before it is removed.
// Leaked: reapers on detached threads may still run at exit.
struct SpawnedChildren {
    std::mutex mutex;
    std::unordered_map<pid_t, int> count_of;
};

SpawnedChildren& spawned_children() {
    static auto* children = new SpawnedChildren;
    return *children;
}

void forget_spawned(pid_t pid) {
    SpawnedChildren& children = spawned_children();
    std::lock_guard lock(children.mutex);
    auto it = children.count_of.find(pid);
    if (it != children.count_of.end() && --it->second == 0) children.count_of.erase(it);
}

} // namespace

namespace detail {

// Shared by a Process and its killers. The pid is reaped only under the
// mutex, so a kill sent while `reaped` is false can only reach this child.
struct ChildState {
    pid_t pid = -1;
    std::mutex mutex;
    bool reaped = false;
    int exit_code = kWaitFailed;
    std::string tree_mark;  // the value of kTreeMarkName in this child's environment

    ~ChildState() {
        if (reaped) return;
        // Nobody will wait for it: reap it when it ends so it leaves no zombie.
        spawn_detached([pid = pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            forget_spawned(pid);
        });
    }
};

} // namespace detail

namespace {

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return kSignalExitBase + WTERMSIG(status);
    return kWaitFailed;
}

// Reaps under the lock once the child is known to have exited (or waiting
// cannot work at all).
int reap(detail::ChildState& child) {
    std::lock_guard lock(child.mutex);
    if (child.reaped) return child.exit_code;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(child.pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    child.exit_code = result == child.pid ? exit_code_of(status) : kWaitFailed;
    child.reaped = true;
    forget_spawned(child.pid);
    return child.exit_code;
}

// Everything the child needs, built before it is started.
struct ExecPlan {
    std::string program;
    std::string tree_mark;
    std::vector<std::string> env_storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::string next_tree_mark() {
    static std::atomic<std::uint64_t> next{1};
    return std::to_string(::getpid()) + "." + std::to_string(next.fetch_add(1));
}

// Linear in the entries: a project's environment may hold thousands. The
// tree's mark comes last, so no caller's entry can replace it.
std::vector<std::string> build_env(const SpawnOptions& options, const std::string& tree_mark) {
    std::vector<std::string> env;
    std::unordered_map<std::string, std::size_t> index_of;
    const auto put = [&](std::string entry) {
        const auto [at, is_new] = index_of.try_emplace(env_name(entry), env.size());
        if (is_new) env.push_back(std::move(entry));
        else env[at->second] = std::move(entry);
    };
    if (options.env_mode != EnvMode::Exact) {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) put(*entry);
    }
    if (options.env_mode != EnvMode::Inherit) {
        for (const auto& [name, value] : options.env) put(name + "=" + value);
    }
    put(std::string(kTreeMarkName) + "=" + tree_mark);
    return env;
}

std::string path_of(const SpawnOptions& options, const std::vector<std::string>& env) {
    if (options.env_mode == EnvMode::Inherit) {
        const char* path = std::getenv("PATH");
        return path != nullptr ? path : kDefaultPath;
    }
    for (const std::string& entry : env) {
        if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
    }
    return kDefaultPath;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name without a slash is looked up in the child's PATH, as execvp would.
Result<std::string> resolve_program(const std::string& name, const std::string& search_path) {
    if (name.empty()) return fail(ErrorKind::InvalidInput, "cannot run an empty program name");
    if (name.find('/') != std::string::npos) return name;
    bool found_unrunnable = false;
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string::npos) end = search_path.size();
        std::string dir = search_path.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_regular_file(candidate)) {
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            found_unrunnable = true;
        }
        start = end + 1;
    }
    if (found_unrunnable) return fail(ErrorKind::Spawn, "cannot run '" + name + "': Permission denied");
    return fail(ErrorKind::NotFound, "cannot run '" + name + "': program not found");
}

Result<ExecPlan> plan_exec(const SpawnOptions& options) {
    if (options.argv.empty()) return fail(ErrorKind::InvalidInput, "cannot run an empty command");
    ExecPlan plan;
    plan.tree_mark = next_tree_mark();
    plan.env_storage = build_env(options, plan.tree_mark);
    auto program = resolve_program(options.argv[0], path_of(options, plan.env_storage));
    if (!program) return program.error();
    plan.program = std::move(*program);
    for (const std::string& arg : options.argv) plan.argv.push_back(const_cast<char*>(arg.c_str()));
    plan.argv.push_back(nullptr);
    for (std::string& entry : plan.env_storage) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    return plan;
}

// posix_spawn reports only an errno: a cwd that cannot be entered is told
// apart by looking at it again.
Failure start_failure(const SpawnOptions& options, int error) {
    ErrorKind kind = error == ENOENT ? ErrorKind::NotFound : ErrorKind::Spawn;
    const char* reason = std::strerror(error);
    struct stat info {};
    const bool cwd_enterable = options.cwd.empty() || (::stat(options.cwd.c_str(), &info) == 0 &&
                                                       S_ISDIR(info.st_mode) && ::access(options.cwd.c_str(), X_OK) == 0);
    if (!cwd_enterable) return fail(kind, "cannot enter directory '" + options.cwd + "': " + reason);
    return fail(kind, "cannot run '" + options.argv[0] + "': " + reason);
}

// The child's standard streams: descriptors of ours (< 0 keeps the inherited
// stream), or a terminal it opens for all three, which then becomes the
// controlling terminal of its new session.
struct ChildStdio {
    std::array<int, 3> fds{-1, -1, -1};
    std::string terminal;
};

// The attributes and file actions of one posix_spawn, freed with it.
class SpawnPlan {
public:
    SpawnPlan() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnPlan() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // A session of its own, default signal handling, an empty signal mask,
    // the streams wired, the cwd entered and nothing else inherited. The
    // session comes before the file actions, so opening the terminal makes
    // it the controlling one.
    int prepare(const SpawnOptions& options, const ChildStdio& stdio) {
        sigset_t all, none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        int error = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                                 POSIX_SPAWN_SETSIGMASK);
        if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (error == 0 && !stdio.terminal.empty()) {
            error = ::posix_spawn_file_actions_addopen(&actions_, 0, stdio.terminal.c_str(), O_RDWR, 0);
            for (int i = 1; i < 3 && error == 0; ++i) error = ::posix_spawn_file_actions_adddup2(&actions_, 0, i);
        }
        for (int i = 0; i < 3 && error == 0; ++i) {
            if (stdio.fds[i] >= 0) error = ::posix_spawn_file_actions_adddup2(&actions_, stdio.fds[i], i);
        }
        if (error == 0 && !options.cwd.empty())
            error = ::posix_spawn_file_actions_addchdir_np(&actions_, options.cwd.c_str());
        // Descriptors other libraries left inheritable must not leak into children.
        if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        return error;
    }

    int spawn(pid_t& pid, const ExecPlan& plan) const {
        return ::posix_spawn(&pid, plan.program.c_str(), &actions_, &attributes_, plan.argv.data(), plan.envp.data());
    }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

Result<std::pair<Fd, Fd>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return fail(ErrorKind::Io, std::string("cannot create a pipe: ") + std::strerror(errno));
    return std::pair<Fd, Fd>(Fd(fds[0]), Fd(fds[1]));
}

// Our descriptors below 3 (when our own standard streams were closed) move
// up first, so that wiring one stream never overwrites the source of another.
Result<std::array<Fd, 3>> lift_low_sources(ChildStdio& stdio) {
    std::array<Fd, 3> lifted;
    for (int i = 0; i < 3; ++i) {
        if (stdio.fds[i] < 0 || stdio.fds[i] >= 3) continue;
        const int low = stdio.fds[i];
        lifted[i].reset(::fcntl(low, F_DUPFD_CLOEXEC, 3));
        if (!lifted[i].is_open()) return fail(ErrorKind::Spawn, std::string("cannot wire a stream: ") + std::strerror(errno));
        for (int& fd : stdio.fds) fd = fd == low ? lifted[i].get() : fd;
    }
    return lifted;
}

// Starts the child with posix_spawn, which shares our memory until the exec
// instead of copying the page tables as fork would, so a big program starts
// children cheaply and its own pages are not made copy-on-write.
Result<Process> spawn_with(const SpawnOptions& options, ChildStdio stdio) {
    auto plan = plan_exec(options);
    if (!plan) return plan.error();
    auto lifted = lift_low_sources(stdio);
    if (!lifted) return lifted.error();
    SpawnPlan spawn_plan;
    if (int error = spawn_plan.prepare(options, stdio); error != 0)
        return fail(ErrorKind::Spawn, "cannot start '" + options.argv[0] + "': " + std::strerror(error));
    pid_t pid = -1;
    {
        // Held across the start, so the orphan reaper never takes a child of
        // ours that ended before it was counted.
        std::lock_guard lock(spawned_children().mutex);
        if (int error = spawn_plan.spawn(pid, *plan); error != 0) return start_failure(options, error);
        ++spawned_children().count_of[pid];
    }
    auto child = std::make_shared<detail::ChildState>();
    child->pid = pid;
    child->tree_mark = plan->tree_mark;
    Process process;
    process.child = std::move(child);
    return process;
}

// The child's end of one standard stream and, for a pipe, the parent's end.
struct StreamEnds {
    Fd child_end;
    Fd parent_end;
};

Result<StreamEnds> stream_ends(StdioMode mode, bool is_input) {
    StreamEnds ends;
    if (mode == StdioMode::Null) {
        ends.child_end.reset(::open("/dev/null", (is_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (!ends.child_end.is_open()) return fail(ErrorKind::Io, std::string("cannot open /dev/null: ") + std::strerror(errno));
    } else if (mode == StdioMode::Pipe) {
        auto pipe = make_pipe();
        if (!pipe) return pipe.error();
        ends.child_end = std::move(is_input ? pipe->first : pipe->second);
        ends.parent_end = std::move(is_input ? pipe->second : pipe->first);
    }
    return ends;
}

} // namespace

int Process::pid() const { return child ? child->pid : -1; }

Result<Process> spawn_process(const SpawnOptions& options) {
    const StdioMode modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    std::array<StreamEnds, 3> ends;
    std::array<int, 3> stdio{-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (i == 2 && modes[i] == StdioMode::MergeIntoStdout) {
            stdio[2] = stdio[1];
            continue;
        }
        auto made = stream_ends(modes[i], i == 0);
        if (!made) return made.error();
        ends[i] = std::move(*made);
        stdio[i] = ends[i].child_end.get();
    }
    auto process = spawn_with(options, ChildStdio{.fds = stdio, .terminal = {}});
    if (!process) return process;
    process->stdin_pipe = std::move(ends[0].parent_end);
    process->stdout_pipe = std::move(ends[1].parent_end);
    process->stderr_pipe = std::move(ends[2].parent_end);
    return process;
}

Result<Process> spawn_on_pty(const Fd& slave, const SpawnOptions& options) {
    std::array<char, 128> path{};
    if (int error = ::ttyname_r(slave.get(), path.data(), path.size()); error != 0)
        return fail(ErrorKind::Io, std::string("cannot name the pseudo-terminal: ") + std::strerror(error));
    return spawn_with(options, ChildStdio{.fds = {-1, -1, -1}, .terminal = path.data()});
}

int wait_process(const Process& process) {
    detail::ChildState& child = *process.child;
    {
        std::lock_guard lock(child.mutex);
        if (child.reaped) return child.exit_code;
    }
    // Wait without reaping, so the pid stays this child's while killers may
    // still signal it; then reap under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    return reap(child);
}

std::optional<int> try_wait_process(const Process& process) {
    detail::ChildState& child = *process.child;
    {
        std::lock_guard lock(child.mutex);
        if (child.reaped) return child.exit_code;
    }
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid == 0) return std::nullopt;
    return reap(child);
}

namespace {
// True once the child has exited, reaped or not; the caller holds its lock.
bool has_exited_locked(detail::ChildState& child) {
    if (child.reaped) return true;
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result < 0 || info.si_pid != 0;
}
} // namespace

void ProcessKiller::kill_tree(KillWhen when) const {
    if (!child_) return;
    pid_t group = child_->pid;
    {
        std::lock_guard lock(child_->mutex);
        if (when == KillWhen::WhileRunning && has_exited_locked(*child_)) return;
        // Once reaped, the group may live on in the child's descendants, or
        // have ended long ago with its id now someone else's.
        if (child_->reaped && !is_reaped_group_ours(group)) return;
        if (::kill(-group, SIGTERM) < 0) return;
    }
    spawn_detached([group] {
        auto deadline = std::chrono::steady_clock::now() + kKillGrace;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kKillPoll);
            if (::kill(-group, 0) < 0) return;
        }
        ::kill(-group, SIGKILL);
    });
}

namespace {

// Reads whatever is ready on the open pipes into their strings; closes a
// pipe at its end of file.
void drain_ready(std::array<Fd*, 2> pipes, std::array<std::string*, 2> sinks, int timeout_ms) {
    std::array<pollfd, 2> polls{};
    nfds_t count = 0;
    std::array<int, 2> index_of{};
    for (int i = 0; i < 2; ++i) {
        if (!pipes[i]->is_open()) continue;
        polls[count] = {pipes[i]->get(), POLLIN, 0};
        index_of[count++] = i;
    }
    if (::poll(polls.data(), count, timeout_ms) <= 0) return;
    for (nfds_t p = 0; p < count; ++p) {
        if (polls[p].revents == 0) continue;
        int i = index_of[p];
        char buffer[4096];
        ssize_t n = ::read(pipes[i]->get(), buffer, sizeof buffer);
        if (n > 0) sinks[i]->append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) pipes[i]->reset();
    }
}

} // namespace

Result<CapturedRun> run_streamed(SpawnOptions options, std::chrono::milliseconds timeout, const OutputReader& on_output) {
    options.stdout_mode = StdioMode::Pipe;
    options.stderr_mode = StdioMode::Pipe;
    auto process = spawn_process(options);
    if (!process) return process.error();
    CapturedRun run;
    std::string piece;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process->stdout_pipe.is_open() || process->stderr_pipe.is_open()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.is_timed_out = true;
            kill_process_tree(*process);
            break;
        }
        piece.clear();
        drain_ready({&process->stdout_pipe, &process->stderr_pipe}, {&piece, &run.err}, static_cast<int>(left.count()));
        if (!piece.empty() && !on_output(piece)) {
            run.is_stopped = true;
            kill_process_tree(*process);
            break;
        }
    }
    run.exit_code = wait_process(*process);
    return run;
}

Result<CapturedRun> run_captured(SpawnOptions options, std::chrono::milliseconds timeout) {
    std::string out;
    Result<CapturedRun> run = run_streamed(std::move(options), timeout, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    if (run) run->out = std::move(out);
    return run;
}

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

std::string tree_mark_of(const Process& process) { return process.child ? process.child->tree_mark : std::string(); }

namespace {

// Children of any of the program's threads, adopted ones included.
std::vector<pid_t> own_children() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(task.path() / "children");
        for (pid_t pid; file >> pid;) pids.push_back(pid);
    }
    return pids;
}

bool is_zombie(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text)) return false;
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Reaps adopted processes once they have ended. A zombie that is no child of
// ours must stay one pass first: a library waiting for its own child by pid
// (GLib's synchronous spawn) takes it well within that time.
[[noreturn]] void reap_adopted_orphans() {
    std::set<pid_t> seen_dead;
    for (;;) {
        std::this_thread::sleep_for(kOrphanReapPause);
        std::set<pid_t> dead_now;
        SpawnedChildren& children = spawned_children();
        std::lock_guard lock(children.mutex);
        for (pid_t pid : own_children()) {
            if (children.count_of.contains(pid) || !is_zombie(pid)) continue;
            if (seen_dead.contains(pid)) ::waitpid(pid, nullptr, WNOHANG);
            else dead_now.insert(pid);
        }
        seen_dead = std::move(dead_now);
    }
}

} // namespace

void become_child_subreaper() {
    static const bool is_reaper = [] {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
        spawn_detached(reap_adopted_orphans);
        return true;
    }();
    (void)is_reaper;
}

} // namespace qov::platform
