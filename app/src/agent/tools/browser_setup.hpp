// app/src/agent/tools/browser_setup.hpp
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qov::agent::tools {

// What the browser tools take from the program: the browser found, the time
// a page may take, and the note about ended background jobs. Tests pass
// their own.

inline constexpr std::chrono::seconds kBrowserRunLimit{30};
inline constexpr std::size_t kBrowserOutputKept = 4 * 1024 * 1024;

struct BrowserSetup {
    std::optional<std::filesystem::path> browser;  // none: the tools answer "unavailable"
    std::chrono::seconds run_limit = kBrowserRunLimit;
    std::function<std::optional<std::string>()> stopped_jobs_note = [] { return std::optional<std::string>(); };
};

// find_browser's result, the real limit and the job registry's note.
BrowserSetup live_browser_setup();

} // namespace qov::agent::tools
