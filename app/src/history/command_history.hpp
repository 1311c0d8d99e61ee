// app/src/history/command_history.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qov::history {

// The program's one command history: every command run in any pane, in run
// order, shared by all panes and tabs and kept in a file across restarts, as
// shells keep theirs. Reading and writing the file happen on a worker thread;
// what is recorded is listed at once, and what the file held joins in front
// of it when the worker has read it. Thread-safe.

struct HistoryStore;

struct CommandHistory {
    std::shared_ptr<HistoryStore> store;  // shared by the copies of one history
};

// Commands kept in memory and in the file, newest last.
inline constexpr std::size_t kKeptCommands = 2000;

// A history that lives in memory only.
CommandHistory memory_command_history();
// A history kept in `file` (one JSON object per line), read on a worker.
CommandHistory open_command_history(std::filesystem::path file);

void record_command(const CommandHistory& history, std::string text, std::int64_t time);

// The newest `count` distinct commands with their times, oldest first.
std::vector<std::pair<std::string, std::uint64_t>> recent_commands(const CommandHistory& history, std::size_t count);

} // namespace qov::history
