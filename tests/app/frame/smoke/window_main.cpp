// tests/app/frame/smoke/window_main.cpp
// The program's start-up followed by the window, as the real entry runs it.
#include <optional>

#include "app/src/app/frame/window_app.hpp"
#include "app/src/startup.hpp"

int main(int argc, char** argv) {
    if (std::optional<int> exit_status = qov::app::start_up(argc, argv)) return *exit_status;
    return qov::app::run_window_app();
}
