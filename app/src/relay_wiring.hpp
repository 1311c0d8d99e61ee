// app/src/relay_wiring.hpp
#pragma once

namespace qov::app {

// Gives the conversation store its data directory and its move of older
// conversations, starts the conversation sync, and asks for the profile when
// signed in. Called once by the program entry, before any relay thread starts.
void install_wiring();

} // namespace qov::app
