// app/src/crash/panic.hpp
#pragma once
#include <string_view>

namespace qov::app {

// Called with the failure's text (the uncaught exception's what(), empty when
// there is none) before the previous terminate handler runs.
// It may run on any thread; it must not throw.
using PanicReporter = void (*)(std::string_view message);

// Installs the process's terminate handler in front of the one installed now:
// it calls the reporter, then the previous handler. Call once, at start-up.
void install_panic_hook();

// Replaces the reporter (by default the crash reporter's write_crash_report).
void set_panic_reporter(PanicReporter reporter);

} // namespace qov::app
