// app/src/main.cpp
#include <string_view>

#include "app/src/app/frame/window_app.hpp"
#include "app/src/relay_wiring.hpp"
#include "app/src/startup.hpp"
#include "update/src/release_check.hpp"

int main(int argc, char** argv) {
    // The update check's own process: nothing of the window starts.
    if (argc > 1 && std::string_view(argv[1]) == qov::update::kManifestFetchArgument)
        return qov::update::run_manifest_fetch(argc, argv);
    qov::app::install_relay_hooks();
    if (std::optional<int> exit_status = qov::app::start_up(argc, argv)) return *exit_status;
    return qov::app::run_window_app(qov::app::start_background_work);
}
