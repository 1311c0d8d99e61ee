// app/src/main.cpp
#include "app/src/agent/relay/suggest.hpp"
#include "app/src/app/frame/window_app.hpp"
#include "app/src/relay_wiring.hpp"
#include "app/src/startup.hpp"

int main(int argc, char** argv) {
    qov::app::install_relay_hooks();
    if (std::optional<int> exit_status = qov::app::start_up(argc, argv)) return *exit_status;
    // The prompt's suggestions beyond local completion come from the relay.
    return qov::app::run_window_app(qov::app::start_background_work, qov::agent::request_suggestion);
}
