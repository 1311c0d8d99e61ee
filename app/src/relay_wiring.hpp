// app/src/relay_wiring.hpp
#pragma once

namespace qov::app {

// Gives the relay client the shell's directories and opener and the
// conversation store's calls, and the store its data directory. Called once by the program entry, before any
// relay thread starts.
void install_relay_hooks();

} // namespace qov::app
