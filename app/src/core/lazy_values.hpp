// app/src/core/lazy_values.hpp
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace qov::core {

// Process-wide values built the first time any thread needs them and never
// rebuilt; concurrent first users wait for the one build. Any thread.

// The names of every entry of every folder listed in the captured PATH (else
// the process's own PATH; empty when neither is set). Built on first use.
const std::set<std::string>& path_command_names();

// The entries of the folders of one PATH value (':'-separated, pieces used
// unchanged; a folder that cannot be listed is skipped).
std::set<std::string> command_names_in_path(std::string_view path_value);

// Where new panes open: the working directory at first use, else the home
// folder, else "/".
const std::filesystem::path& start_directory();

} // namespace qov::core
