// app/src/crash/panic.hpp
#pragma once
#include <filesystem>
#include <string_view>

#include "platform/src/source_place.hpp"

namespace qov::crash {

// Installs the crash reporting of the whole process, once, at start-up:
// - the terminate handler (an exception escaping main, std::terminate), in
//   front of the one installed now, which still runs afterwards;
// - the reporter of exceptions escaping spawned worker threads (the thread
//   ends, the program goes on);
// - handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that write a
//   report without allocating, then let the signal take its default action.
// Reports go to "crash-{seconds}.json" in `folder`; the calling thread is
// named "main".
void install_panic_hook(const std::filesystem::path& folder);

// Ends the program with a report carrying the caller's place.
[[noreturn]] void panic(std::string_view message, platform::SourcePlace where = platform::SourcePlace::current());

} // namespace qov::crash
