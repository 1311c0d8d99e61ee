// app/src/agent/relay_client/jobs.cpp
#include "app/src/agent/relay_client/jobs.hpp"

namespace qov::agent {

// A function-local static holds the one table; stopping walks it under its mutex and passes over
// jobs without a killer.
JobRegistry& lazy_job_registry() {
    static JobRegistry registry;
    return registry;
}

void stop_all_jobs(JobRegistry& registry) {
    std::lock_guard lock(registry.mutex);
    for (auto& [id, job] : registry.jobs)
        if (job.killer) job.killer->kill_tree();
}

} // namespace qov::agent
