// app/src/app/frame/window_app.hpp
#pragma once
#include <functional>

#include "app/src/history/ghost_suggest.hpp"

namespace qov::app {

// Opens the window and runs the application until it closes; main thread,
// after start-up. Returns the program's exit status: 0 when the window was
// closed, 1 when no window could be opened (the reason goes to stderr).
// `after_first_frame` runs once, when the first frame is on screen; `ask`
// answers the prompt's suggestions beyond local completion.
int run_window_app(std::function<void()> after_first_frame = {}, history::SuggestionAsker ask = {});

} // namespace qov::app
