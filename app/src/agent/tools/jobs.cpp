// app/src/agent/tools/jobs.cpp
#include "app/src/agent/tools/jobs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "app/src/agent/tools/commands.hpp"
#include "platform/src/process_tree.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"
#include "shell/src/base_env.hpp"

namespace qov::agent::tools {
namespace {

// Runs shell commands as background jobs that later calls can wait for, write to, kill and list.
// start_job spawns the child and starts three detached threads: two read its output pipes into a
// JobOutput, the third waits for the exit. These threads and the registry entry hold the same
// parts through shared pointers, so find_job can copy them out and a caller can wait or write
// without the registry's lock. The waiter stores the exit code, gives the readers time to finish
// and only then sets exited, so whoever sees exited also sees the code.
constexpr std::chrono::milliseconds kAwaitPollPause{50};
// What the program's exit grants the trees after SIGTERM before SIGKILL.
constexpr std::chrono::milliseconds kExitGrace{800};
// How long an ended job's readers may take to empty its pipes.
constexpr std::chrono::milliseconds kOutputDrainAfterExit{500};

// A handle that shares the child but none of its pipes.
platform::Process handle_of(const platform::Process& process) {
    platform::Process handle;
    handle.child = process.child;
    return handle;
}

Failure job_error(std::string text) { return fail(ErrorKind::Other, std::move(text)); }
Failure no_job(std::uint64_t id) { return job_error("<no job " + std::to_string(id) + ">"); }

// The job's shared parts, copied out under the registry's lock.
struct JobShares {
    std::shared_ptr<JobOutput> output;
    std::shared_ptr<std::atomic<std::int32_t>> exit_code;
    std::shared_ptr<std::atomic<bool>> exited;
    std::shared_ptr<platform::Fd> stdin_pipe;
    std::shared_ptr<std::mutex> stdin_mutex;
};

// Only the pointers are copied under the lock; waiting or writing with it held would block every
// other job call.
std::optional<JobShares> find_job(JobRegistry& registry, std::uint64_t id) {
    std::lock_guard lock(registry.mutex);
    auto it = registry.jobs.find(id);
    if (it == registry.jobs.end()) return std::nullopt;
    const BackgroundJob& job = it->second;
    return JobShares{job.output, job.exit_code, job.exited, job.stdin_pipe, job.stdin_mutex};
}

// Writes everything or fails; waits for room at most until the deadline.
Result<void> write_with_deadline(const platform::Fd& fd, std::string_view data,
                                 std::chrono::steady_clock::time_point deadline) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd.get(), data.data(), data.size());
        if (n > 0) {
            // A pipe may take only part of the data: if 4 of 10 bytes went through, the next round
            // offers the other 6.
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the non-blocking pipe is full, which is no failure: the code goes on to
        // poll for room.
        if (n < 0 && errno != EAGAIN) return fail(ErrorKind::Io, std::strerror(errno));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // left is cut to whole milliseconds, so less than one remaining already counts as timed
        // out. This also keeps a negative value, which means no limit, away from poll.
        if (left.count() <= 0) return fail(ErrorKind::Io, "timed out");
        pollfd poll_fd{fd.get(), POLLOUT, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return fail(ErrorKind::Io, std::strerror(errno));
    }
    return {};
}

} // namespace

// The count changes under the mutex, so wait_for_readers cannot miss the notification between its
// check and its sleep.
void JobOutput::close_reader() {
    {
        std::lock_guard lock(mutex_);
        --open_readers_;
    }
    readers_closed_.notify_all();
}

// The limit matters because a process the job left behind can hold the pipes open long after the
// job itself has ended.
void JobOutput::wait_for_readers(std::chrono::milliseconds longest) {
    std::unique_lock lock(mutex_);
    readers_closed_.wait_for(lock, longest, [&] { return open_readers_ <= 0; });
}

void JobOutput::append_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    // The line that crosses the head's limit still goes in whole, so the head can end up longer
    // than the limit. Later lines go to the tail, and the head is never trimmed.
    if (tail_.empty() && head_.size() < kJobOutputHeadBytes) {
        head_.append(line);
        head_ += '\n';
        return;
    }
    tail_.append(line);
    tail_ += '\n';
    // Trimming at twice the need keeps appends cheap.
    if (tail_.size() <= 2 * kJobOutputTailBytes) return;
    // utf8_tail picks the part to keep, so the cut is worked out from its size rather than as a
    // fixed number of bytes. dropped_ grows by exactly what is erased.
    const std::size_t cut = tail_.size() - platform::utf8_tail(tail_, kJobOutputTailBytes).size();
    tail_.erase(0, cut);
    dropped_ += cut;
}

std::string JobOutput::text() const {
    std::lock_guard lock(mutex_);
    std::string_view tail = tail_;
    std::uint64_t dropped = dropped_;
    // Between trims the stored tail may be up to twice its limit, so the view is shortened here
    // and the stored text left alone. With a limit T, a tail of 1.5T and 3T dropped before, the
    // marker reports about 3.5T.
    if (tail.size() > kJobOutputTailBytes) {
        const std::string_view kept = platform::utf8_tail(tail, kJobOutputTailBytes);
        dropped += tail.size() - kept.size();
        tail = kept;
    }
    // With nothing dropped, head and tail join without a gap and need no marker.
    if (dropped == 0) return head_ + std::string(tail);
    return head_ + "…[" + std::to_string(dropped) + " bytes dropped]…\n" + std::string(tail);
}

JobRegistry& lazy_job_registry() {
    static auto* registry = new JobRegistry;  // leaked: turn threads may still use it during exit
    return *registry;
}

Result<std::uint64_t> start_job(std::string_view command, const std::filesystem::path& cwd, JobRegistry& registry,
                                std::string_view owner) {
    Result<platform::Process> process = platform::spawn_process({
        .argv = {command_shell().path, "-c", std::string(command)},
        .cwd = cwd.string(),
        .env_mode = platform::EnvMode::Exact,
        .env = shell::command_env({}),
        .stdin_mode = platform::StdioMode::Pipe,
        .stdout_mode = platform::StdioMode::Pipe,
        .stderr_mode = platform::StdioMode::Pipe,
    });
    if (!process) return job_error("<could not start job: " + process.error().detail + ">");
    // The exit watchdog stops it, and what it left, when the window is killed.
    platform::bind_tree_to_exit(*process);
    // A job that never reads must not hold a writer for longer than its limit.
    ::fcntl(process->stdin_pipe.get(), F_SETFL, ::fcntl(process->stdin_pipe.get(), F_GETFL) | O_NONBLOCK);

    BackgroundJob job;
    job.command = std::string(command);
    job.cwd = cwd;
    job.owner = std::string(owner);
    job.output = std::make_shared<JobOutput>();
    job.exit_code = std::make_shared<std::atomic<std::int32_t>>(0);
    job.exited = std::make_shared<std::atomic<bool>>(false);
    // Shared, so that a writer which has copied the pointer keeps the descriptor open while it
    // writes without the registry's lock.
    job.stdin_pipe = std::make_shared<platform::Fd>(std::move(process->stdin_pipe));
    job.stdin_mutex = std::make_shared<std::mutex>();
    job.process = handle_of(*process);
    // Each reader thread owns its end of the pipe. Two threads are needed, as a job blocked on a
    // full stderr pipe would never finish its stdout.
    for (platform::Fd* pipe : {&process->stdout_pipe, &process->stderr_pipe}) {
        platform::spawn_detached(
            [pipe = std::move(*pipe), output = job.output] {
                read_pipe_lines(pipe.get(), [&](std::string line) { output->append_line(line); });
                output->close_reader();
            },
            "job-output");
    }
    job.id = registry.next_job_id.fetch_add(1);
    platform::spawn_detached(
        [process = handle_of(*process), exit_code = job.exit_code, exited = job.exited, output = job.output] {
            // The code is stored before exited, and both with release order, so a thread that
            // loads exited as true reads the final code and not the initial 0.
            exit_code->store(platform::wait_process(process), std::memory_order_release);
            // An ended job's answer carries all it printed.
            output->wait_for_readers(kOutputDrainAfterExit);
            exited->store(true, std::memory_order_release);
        },
        "job-waiter");
    job.started = std::chrono::steady_clock::now();
    // Taken out first, because job is moved from below. The threads hold the shared parts and not
    // the registry, so a job that ends before it is registered still shows its exit.
    const std::uint64_t id = job.id;
    std::lock_guard lock(registry.mutex);
    registry.jobs.emplace(id, std::move(job));
    return id;
}

Result<turn::AwaitOutcome> exec_await_command(std::uint64_t id, std::chrono::milliseconds wait,
                                        const std::optional<std::string>& pattern, JobRegistry& registry) {
    // Checks every 50 ms until the job has exited, the pattern appears or the time is up. The
    // first look comes before any pause, so a wait of zero still returns the current state.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::optional<JobShares> job = find_job(registry, id);
    if (!job) return no_job(id);
    for (;;) {
        turn::AwaitOutcome outcome;
        // Read the exit first: output taken after it holds everything the
        // job wrote before it ended.
        outcome.exited = job->exited->load(std::memory_order_acquire);
        outcome.exit_code = job->exit_code->load(std::memory_order_acquire);
        outcome.output = job->output->text();
        // A plain substring search over the text as shortened by text(), so words that fell into
        // the dropped middle no longer match.
        outcome.matched = pattern && outcome.output.find(*pattern) != std::string::npos;
        if (outcome.exited || outcome.matched || std::chrono::steady_clock::now() >= deadline) return outcome;
        std::this_thread::sleep_for(kAwaitPollPause);
    }
}

Result<void> exec_write_stdin(std::uint64_t id, std::string_view data, JobRegistry& registry) {
    std::optional<JobShares> job = find_job(registry, id);
    if (!job) return no_job(id);
    // Checked after the lookup, so an unknown id is an error even when there is nothing to write.
    if (data.empty()) return {};
    // One deadline covers both waiting for the mutex and writing, so time spent behind another
    // writer is taken from the write.
    const auto deadline = std::chrono::steady_clock::now() + kStdinWriteLimit;
    // Held for the whole write, so the data of two callers cannot mix in the pipe. std::mutex has
    // no timed lock, hence the try_lock loop.
    std::unique_lock writer(*job->stdin_mutex, std::defer_lock);
    // A writer before this one may hold the pipe up to its own limit.
    while (!writer.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return job_error("<could not write to job " + std::to_string(id) + ": timed out>");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Result<void> written = write_with_deadline(*job->stdin_pipe, data, deadline);
    // On a time-out the job may already have received the first part of the data, so sending all
    // of it again could repeat that part.
    if (!written) return job_error("<could not write to job " + std::to_string(id) + ": " + written.error().detail + ">");
    return {};
}

Result<void> exec_process_kill(std::uint64_t id, JobRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    auto it = registry.jobs.find(id);
    if (it == registry.jobs.end()) return no_job(id);
    // Set only while the job still counts as running, so one that ended by itself is not reported
    // as killed.
    if (!it->second.exited->load(std::memory_order_acquire)) it->second.killed = true;
    platform::kill_process_tree(it->second.process);
    return {};
}

std::vector<turn::JobRow> exec_process_list(JobRegistry& registry) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<turn::JobRow> rows;
    std::lock_guard lock(registry.mutex);
    // Walks the registry backwards, from the highest id down if it is ordered by id. A running job
    // gets exit code 0, which means nothing until exited is true.
    for (auto it = registry.jobs.rbegin(); it != registry.jobs.rend(); ++it) {
        const BackgroundJob& job = it->second;
        const bool exited = job.exited->load(std::memory_order_acquire);
        rows.push_back({job.id, job.command, exited, exited ? job.exit_code->load() : 0,
                        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - job.started).count()),
                        job.cwd.string()});
    }
    return rows;
}

std::vector<StoppedJob> take_stopped_jobs(JobRegistry& registry, std::string_view owner) {
    std::vector<StoppedJob> stopped;
    std::lock_guard lock(registry.mutex);
    for (auto& [id, job] : registry.jobs) {
        // Hands out each ended job once, to its owner: if job 3 belongs to "a", a call for "b"
        // leaves it alone, the next for "a" returns it and a further one does not.
        if (job.reported || job.owner != owner || !job.exited->load(std::memory_order_acquire)) continue;
        job.reported = true;
        stopped.push_back({id, job.command, job.exit_code->load(), job.killed});
    }
    return stopped;
}

std::optional<std::string> stopped_jobs_note(JobRegistry& registry) {
    std::string list;
    {
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, job] : registry.jobs) {
            // Neither reads nor sets reported, so the same ended job can appear in several notes
            // and is still handed out by take_stopped_jobs.
            if (!job.exited->load(std::memory_order_acquire)) continue;
            if (!list.empty()) list += "; ";
            list += "job " + std::to_string(id) + " (exit " + std::to_string(job.exit_code->load()) + "): " + job.command;
        }
    }
    if (list.empty()) return std::nullopt;
    return " NOTE: a background job you started is no longer running — " + list +
           ". If that was the server for this address, restart it with run_command(run_in_background) and "
           "await_command; do not conclude the code is broken.";
}

void stop_all_jobs(JobRegistry& registry) {
    std::vector<platform::Process> trees = platform::exit_bound_processes();
    {
        std::lock_guard lock(registry.mutex);
        // Copies handles so that the lock is free again before stop_trees_now, which is given a
        // grace period of 800 ms.
        for (const auto& [id, job] : registry.jobs) trees.push_back(handle_of(job.process));
    }
    platform::stop_trees_now(trees, kExitGrace);
}

} // namespace qov::agent::tools
