// app/src/agent/classify/classify.hpp
#pragma once
#include <string>
#include <string_view>
#include <unordered_set>

namespace qov::agent::classify {

// Whether a line typed into an agent pane is a request for the agent (true)
// or a shell command to run in the pane (false): explicit marks first, then
// word lists, then shell syntax. Local and cheap enough to call while
// drawing; any thread.

// The names of every entry of every listable folder of a ":"-separated PATH.
using CommandNames = std::unordered_set<std::string>;
CommandNames command_names_in_path(std::string_view path);

// The process-wide names, built once on first use from the captured shell
// environment's PATH, else the program's own.
const CommandNames& path_commands();

// One of the built-in shell words, or (unless it is an everyday English word
// such as "yes" or "test") a program name on PATH. `word` is compared as given.
bool is_command_word(std::string_view word, const CommandNames& commands);
bool is_command_word(std::string_view word);

// Pipes, redirections, "&&", "$(", "./", "*", "--" and the like.
bool has_shell_syntax(std::string_view text);

bool classify_as_prompt(std::string_view text, const CommandNames& commands);
bool classify_as_prompt(std::string_view text);

} // namespace qov::agent::classify
