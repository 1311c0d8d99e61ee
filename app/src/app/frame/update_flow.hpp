// app/src/app/frame/update_flow.hpp
#pragma once
#include <optional>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "platform/src/result.hpp"

namespace qov::app {

// The window's side of the release check: what the account menu and the
// toasts say about it. Pure; the check itself runs elsewhere.

// The outcome of one release check.
struct ReleaseCheckResult {
    enum class Kind : std::uint8_t { UpToDate, Available, Failed };
    Kind kind = Kind::UpToDate;
    std::string version;   // Available: the release's version
    std::string page_url;  // Available
    std::string error;     // Failed
};

// Takes a check result at `now` (GUI seconds): the status follows it, and a
// check the user asked for is announced as a toast. The manual flag is
// cleared.
void take_release_check(App& app, const ReleaseCheckResult& result, double now);

// After the prepared installer was started: true when the program should
// now end. A launch that failed keeps the program running and says why, so
// the user is not left without a window and without an update.
bool after_installer_launch(App& app, const Result<void>& launched);

// This program's version, e.g. "0.1.0".
std::string program_version();

// "just now" under a minute, then "{} minute{} ago", "{} hour{} ago",
// "{} day{} ago" with the plural "s" from 2 on.
std::string check_age_text(double seconds);

// The account menu's line about updates.
std::string update_status_line(const UpdateStatus& status);

} // namespace qov::app
