// app/src/agent/tools/browser_setup.cpp
#include "app/src/agent/tools/browser_setup.hpp"

#include "app/src/agent/tools/jobs.hpp"
#include "platform/src/browser_discovery.hpp"

namespace qov::agent::tools {

// Looks the browser up anew on each call; the lambda puts off the stopped-jobs note until it is
// called.
BrowserSetup live_browser_setup() {
    return BrowserSetup{platform::find_browser(), kBrowserRunLimit, [] { return stopped_jobs_note(); }};
}

} // namespace qov::agent::tools
