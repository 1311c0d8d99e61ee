// app/src/app_callbacks.cpp
#include "app/src/app_callbacks.hpp"

#include "app/src/agent/relay_client/jobs.hpp"

namespace qov::app {

// Stops all jobs in the lazy job registry on exit.
void on_exit() { agent::stop_all_jobs(agent::lazy_job_registry()); }

} // namespace qov::app
