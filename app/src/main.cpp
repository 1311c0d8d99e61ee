// app/src/main.cpp
#include "app/src/startup.hpp"

int main(int argc, char** argv) {
    if (std::optional<int> exit_status = qov::app::start_up(argc, argv)) return *exit_status;
    // The window opens here once it is built; until then start-up is all.
    return 0;
}
