// app/src/app/frame/window_app.hpp
#pragma once

namespace qov::app {

// Opens the window and runs the application until it closes; main thread,
// after start-up. Returns the program's exit status: 0 when the window was
// closed, 1 when no window could be opened (the reason goes to stderr).
int run_window_app();

} // namespace qov::app
