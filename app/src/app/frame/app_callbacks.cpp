// app/src/app/frame/app_callbacks.cpp
#include "app/src/app/frame/app_callbacks.hpp"

#include "app/src/agent/tools/jobs.hpp"

namespace qov::app {

void on_exit() { agent::stop_all_jobs(agent::lazy_job_registry()); }

} // namespace qov::app
