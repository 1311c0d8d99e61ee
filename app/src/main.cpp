// app/src/main.cpp
#include <malloc.h>

#include <string_view>

#include "app/src/agent/relay/suggest.hpp"
#include "app/src/app/frame/window_app.hpp"
#include "app/src/relay_wiring.hpp"
#include "app/src/startup.hpp"
#include "update/src/release_check.hpp"

namespace {

// Threads past this many share the heap arenas already made: each arena of
// its own keeps pages, and the driver alone starts dozens of threads.
constexpr int kHeapArenas = 8;

} // namespace

int main(int argc, char** argv) {
    mallopt(M_ARENA_MAX, kHeapArenas);
    // The update check's own process: nothing of the window starts.
    if (argc > 1 && std::string_view(argv[1]) == qov::update::kManifestFetchArgument)
        return qov::update::run_manifest_fetch(argc, argv);
    qov::app::install_wiring();
    if (std::optional<int> exit_status = qov::app::start_up(argc, argv)) return *exit_status;
    // The prompt's suggestions beyond local completion come from the relay.
    return qov::app::run_window_app(qov::app::start_background_work, qov::agent::relay::request_suggestion);
}
