// app/src/agent/session/session_context.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::agent::session {

// Facts about the place the agent works in: a git summary and the user's
// QOV.md instructions of a directory, gathered on a background thread into one
// process-wide cache keyed by the directory's text exactly as given. Readers
// take whatever the cache holds; nothing here waits for git on the caller's
// thread except the computing functions below, which are for that thread.

struct SessionContext {
    std::string git_summary;   // empty outside a repository or before the first refresh
    std::string instructions;  // the joined QOV.md files, empty when there are none
};

// Git in `dir` with the arguments, never reading repository settings that
// start programs (fsmonitor hooks, signature checks) and taking no optional
// locks; its standard output (invalid UTF-8 replaced, trimmed) when it ran and
// exited with 0. Blocking.
std::optional<std::string> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Branch, main branch, status and recent commits; empty outside a repository.
// Blocking.
std::string git_summary(const std::filesystem::path& dir);

// The QOV.md files of the configuration folder and from the repository top
// (else the file-system root) down to `dir`, each under "## <path>", capped
// at kInstructionsCap bytes on a character boundary. Blocking.
std::string build_session_context(const std::filesystem::path& dir);
inline constexpr std::size_t kInstructionsCap = 12288;

// Starts a background refresh of `dir` unless one runs or the last finished
// less than 5 seconds ago. Never blocks; cheap enough to call every frame.
void refresh_session_context(const std::filesystem::path& dir);

// Requests a refresh, then returns the cached texts (empty before the first
// refresh of `dir` has finished). Never blocks.
SessionContext cached_session_context(const std::filesystem::path& dir);

// The last component of SHELL; none when unset, empty or not valid UTF-8.
std::optional<std::string> detect_shell();

// "+0530" → 19800, "-0800" → -28800; none unless "±HHMM" with two-digit hours
// and minutes (bytes after the fifth ignored).
std::optional<std::int64_t> parse_utc_offset(std::string_view text);

// The offset "date +%z" prints, asked once per process; 0 when that fails.
std::int64_t local_utc_offset();

// "YYYY-MM-DD" of a moment given in seconds since 1970-01-01 in local time.
std::string date_text_at(std::int64_t local_seconds);

// Today in the local time zone as "YYYY-MM-DD".
std::string local_date_text();

} // namespace qov::agent::session
