// app/src/agent/tools/file_tools.hpp
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/agent/turn/turn_request.hpp"

namespace qov::agent::tools {

// The agent's read-only project tools on the local machine: read_file,
// list_dir, grep, find_files (exec_read_tool) and glob (exec_glob). Every
// failure is the answer text; no state is kept, so calls may run on several
// threads at once. Git runs from an argument vector, never through a shell.

struct ReadToolResult {
    std::string title;   // the tool card's title
    std::string detail;  // its second line
    std::string text;    // the answer for the model
    turn::Outcome outcome = turn::Outcome::Ok;  // Failed: the text says why
};

ReadToolResult exec_read_tool(std::string_view name, const nlohmann::json& args, const std::filesystem::path& cwd);

std::string exec_glob(const std::filesystem::path& cwd, std::string_view pattern);

// With an SSH target, read_file, list_dir, grep and find_files run on the
// host through ssh, relative paths from the folder its login starts in; the
// card's detail then names the host; each ends at the stop flag or the
// command time limit. A host ssh cannot reach, or a remote read or listing
// that fails, is a failed call with the reason as an error text. Without a
// target, as above.
ReadToolResult exec_read_tool(std::string_view name, const nlohmann::json& args, const std::filesystem::path& cwd,
                              const std::optional<turn::SshTarget>& ssh, const turn::SharedFlag& stop = {});

// read_file's remote command: a refusal of anything there that is not a
// regular file, then "cat -- {path}" for the whole file, else
// "sed -n '{first},{last}p' -- {path}" (lines counted from 1, "$" for no limit).
std::string ssh_read_file_command(std::string_view path, std::uint64_t offset, std::optional<std::uint64_t> limit);

// read_file's answer from what the remote command printed (at most 24,000
// characters): a cut answer loses its partial last line and gets the marker,
// as does one that filled the limit; the marker has no total over SSH.
std::string ssh_read_window(std::string answer, std::uint64_t offset, std::optional<std::uint64_t> limit);

// An absolute path as it is, any other joined to the working directory; no
// normalisation, no existence check.
std::filesystem::path resolve_tool_path(std::string_view path, const std::filesystem::path& cwd);

// Caps of the answers.
constexpr std::size_t kReadWindowBytes = 24000;
constexpr std::size_t kGrepLines = 80;
constexpr std::size_t kFindFilesPaths = 100;
constexpr std::size_t kGlobShown = 200;
constexpr std::size_t kWalkFolders = 4000;
constexpr int kWalkDepth = 12;

// The window of a file's text that read_file answers, with its marker when
// lines remain after it.
std::string read_line_window(std::string_view text, std::uint64_t offset, std::optional<std::uint64_t> limit);

// "\n…[truncated at 24KB — showing lines {first}-{last}{ of total}; call
// read_file again with offset={next} to continue]"
std::string truncation_marker(std::uint64_t first, std::uint64_t last, std::optional<std::uint64_t> total,
                              std::uint64_t next);

// read_file's answer for one local file, streamed: only the window is held.
// After the window the lines are counted for a bounded stretch only; `stop`
// (when given) ends the read with an error.
std::string read_file_text_window(const std::filesystem::path& file, std::string_view shown_path,
                                  std::uint64_t offset, std::optional<std::uint64_t> limit,
                                  const std::atomic<bool>* stop = nullptr);

// Byte-wise glob with *, **, ?, [abc], [!a-c]; "/" is the only separator.
bool glob_match(std::string_view pattern, std::string_view path);

// The breadth-first listing used where git cannot list the folder: at most
// 100 files (sorted after the cut) from at most 4,000 folders, 12 deep,
// skipping build and hidden folders and never following links.
std::string walk_tool_files(const std::filesystem::path& cwd, std::string_view filter);

std::string grep_unavailable_text(std::string_view git_stderr);

// qov's own credentials (the relay token, the provider keys file): no agent
// tool reads, changes or deletes them, through whatever path or link. The
// one-line refusal for the model, none for any other file.
std::optional<std::string> qov_secret_refusal(const std::filesystem::path& file, std::string_view shown_path);

} // namespace qov::agent::tools
