// app/src/history/completion.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/src/block.hpp"

namespace qov::history {

// One inline completion of the line being typed into a prompt, from earlier
// inputs, the user's shell history files and names in the file system. UI
// thread; the answer for the last (input, directory) pair is cached, so
// asking every frame costs nothing while the input stays the same. Names in
// the file system are listed on a worker, once per folder and start of a
// name (again after a few seconds); until an answer is in, a path completes
// to nothing.

// The user's shell history (zsh, then bash), newest first, no two equal
// lines, at most 8000. Read once per process on a thread of its own, started
// at start-up; until it has finished the history is empty, so no caller ever
// waits for the disk.
inline constexpr std::size_t kShellHistoryLines = 8000;
// Starts the load from `home`'s .zsh_history and .bash_history; a second
// call does nothing. Any thread.
void start_shell_history_load(const std::filesystem::path& home);
// The loaded lines, or none yet. Any thread.
const std::vector<std::string>& shell_history();
bool shell_history_loaded();
// The same list from the two files' texts. zsh's metafied bytes are
// restored; a line that is still not UTF-8 is dropped alone, as are bash's
// time-stamp lines.
std::vector<std::string> parse_shell_history(std::string_view zsh_text, std::string_view bash_text);
// HOME, else USERPROFILE, else the empty path.
std::filesystem::path home_dir();

// The input with its last line completed: it starts with the input and is
// longer. Candidates are the pane's commands, oldest first.
std::optional<std::string> suggest_prompt_completion(std::string_view input, std::span<const shell::Block> blocks,
                                                     const std::filesystem::path& cwd);
// The same for an agent input over its conversation's earlier prompts.
std::optional<std::string> suggest_agent_completion(std::string_view input, std::span<const std::string> prompts,
                                                    const std::filesystem::path& cwd);
// The same over given candidates and shell history, without the cache;
// names in the file system are read here, or left to the caller (the
// prompts ask a worker for them).
enum class PathSource : std::uint8_t { ReadNow, Skip };
std::optional<std::string> complete_input(std::string_view input, std::span<const std::string> candidates,
                                          std::span<const std::string> shell_lines, const std::filesystem::path& cwd,
                                          PathSource paths = PathSource::ReadNow);

// A remembered `cd` is offered only where its directory exists.
bool accept_history_candidate(std::string_view line, const std::filesystem::path& cwd);
// "~" and "~/…" against HOME (else USERPROFILE), relative paths against cwd.
std::filesystem::path resolve_typed_path(std::string_view typed, const std::filesystem::path& cwd);
// A folder listing reads this many entries at most; the answers of this
// many listings are kept.
inline constexpr std::size_t kMaxListedEntries = 1'000'000;
inline constexpr std::size_t kMaxKeptListings = 64;
// The line with its last word completed from the file system, read here.
std::optional<std::string> complete_path(const std::filesystem::path& cwd, std::string_view line,
                                         bool directories_only);
// A folder listing for the prompts' completion still runs: the caller
// looks again in a moment. UI thread.
bool path_completion_pending();

} // namespace qov::history
