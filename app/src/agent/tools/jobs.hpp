// app/src/agent/tools/jobs.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/process.hpp"
#include "app/src/agent/turn/tool_records.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::tools {

// Background jobs: commands the agent starts with run_in_background. Each
// runs with bash -c in a process group of its own, with one waiter thread and
// one reader thread per output stream; jobs outlive turns and stay listed
// until the program ends, when the exit hook stops every job's tree.
// Any thread. Lock order: the registry's, then a job's own.

// A job's collected output: its first 64 KiB and its newest 192 KiB, so that
// a readiness line printed late can still be awaited.
class JobOutput {
public:
    void append_line(std::string_view line);
    // The kept text, with "…[{} bytes dropped]…" where the middle went.
    std::string text() const;
    // Each pipe's reader says so at its end of file.
    void close_reader();
    // Until both readers have ended, or `longest` has passed (a child the job
    // left behind may hold its pipes open).
    void wait_for_readers(std::chrono::milliseconds longest);

private:
    mutable std::mutex mutex_;
    std::condition_variable readers_closed_;
    std::string head_, tail_;
    std::uint64_t dropped_ = 0;
    int open_readers_ = 2;
};
constexpr std::size_t kJobOutputHeadBytes = 64 * 1024;
constexpr std::size_t kJobOutputTailBytes = 192 * 1024;

struct BackgroundJob {
    std::uint64_t id = 0;
    std::string command;
    std::filesystem::path cwd;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<JobOutput> output;
    std::shared_ptr<std::atomic<std::int32_t>> exit_code;  // stored before `exited`
    std::shared_ptr<std::atomic<bool>> exited;
    std::shared_ptr<platform::Fd> stdin_pipe;      // non-blocking write end
    std::shared_ptr<std::mutex> stdin_mutex;       // one writer at a time
    platform::Process process;                     // a handle only: the pipes are the threads'
    bool reported = false;                         // handed out by take_stopped_jobs
    std::string owner;                             // the conversation that started it
    bool killed = false;                           // stopped by exec_process_kill
};

// `jobs` is keyed by id; use it only while holding `mutex`.
struct JobRegistry {
    std::mutex mutex;
    std::map<std::uint64_t, BackgroundJob> jobs;
    std::atomic<std::uint64_t> next_job_id{1};  // a failed start takes none
};

// The program's registry, created empty on first use.
JobRegistry& lazy_job_registry();

// Starts the job in `cwd` for the conversation `owner`; its id, or
// "<could not start job: {}>".
Result<std::uint64_t> start_job(std::string_view command, const std::filesystem::path& cwd,
                                JobRegistry& registry = lazy_job_registry(), std::string_view owner = {});

// Waits (polling every 50 ms) until the job exits, its output holds the
// pattern (the empty pattern matches at once) or `wait` has passed; 0 looks
// once. Error: "<no job {}>".
Result<turn::AwaitOutcome> exec_await_command(std::uint64_t id, std::chrono::milliseconds wait,
                                        const std::optional<std::string>& pattern,
                                        JobRegistry& registry = lazy_job_registry());

// Writes the whole text to the job's standard input, for at most 5 s, never
// holding the registry's lock while it writes. Errors: "<no job {}>",
// "<could not write to job {}: {}>".
Result<void> exec_write_stdin(std::uint64_t id, std::string_view data, JobRegistry& registry = lazy_job_registry());
constexpr std::chrono::milliseconds kStdinWriteLimit{5000};

// Stops the job's whole tree (also a job that already ended); "<no job {}>".
Result<void> exec_process_kill(std::uint64_t id, JobRegistry& registry = lazy_job_registry());

// Newest first.
std::vector<turn::JobRow> exec_process_list(JobRegistry& registry = lazy_job_registry());

struct StoppedJob {
    std::uint64_t id = 0;
    std::string command;
    std::int32_t exit_code = 0;
    bool killed = false;  // by the agent's process_kill, not a crash
};
// The jobs of `owner` that ended and were not handed out yet, oldest first;
// each once. Another conversation's jobs are never its news.
std::vector<StoppedJob> take_stopped_jobs(JobRegistry& registry = lazy_job_registry(), std::string_view owner = {});

// " NOTE: a background job you started is no longer running — …" for the
// failures of the HTTP and browser tools; nothing when no job has ended.
std::optional<std::string> stopped_jobs_note(JobRegistry& registry = lazy_job_registry());

// Stops every job's process tree and every MCP server and browser still
// running: SIGTERM, up to a second for them to end, then SIGKILL to what is
// left, all before it returns (the program ends right after). The jobs stay
// listed. The exit hook.
void stop_all_jobs(JobRegistry& registry);


} // namespace qov::agent::tools
