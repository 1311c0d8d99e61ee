// app/src/agent/relay_client/jobs.hpp
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/src/process.hpp"

namespace qov::agent {

// Placeholder until the background-job tools are built: the process-wide
// table they fill, with what the exit hook needs of it.

struct BackgroundJob {
    std::string command;
    std::optional<platform::ProcessKiller> killer;  // stops the job's process tree
};

// Keyed by job id; use `jobs` only while holding `mutex`.
struct JobRegistry {
    std::mutex mutex;
    std::map<std::string, BackgroundJob> jobs;
};

// Created empty on first use, from any thread; lives until the process ends.
JobRegistry& lazy_job_registry();

// Stops every job's process tree; the jobs stay in the table.
void stop_all_jobs(JobRegistry& registry);

} // namespace qov::agent
