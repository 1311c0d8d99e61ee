// app/src/core/dotenv.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::core {

// The .env file loaded at start-up, before the working directory is settled.
// Main thread only (a trusted file changes the process environment).

using DotenvEntries = std::vector<std::pair<std::string, std::string>>;

// The assignments of a .env text in file order: `KEY=value` lines, optional
// "export " prefixes, '#' comments, single quotes (literal), double quotes
// (escapes \n \r \t \" \\, may span lines), unquoted values trimmed and cut at
// " #". Lines that are not assignments are skipped. No variable expansion.
DotenvEntries parse_dotenv(std::string_view text);

// ".env" in `start` or the nearest parent that has one.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Names a .env file outside the trusted folders may not set: they would move
// the configuration and data folders, redirect credentials, the update
// source, proxies and certificates, or change the programs and start-up
// scripts the app runs. Proxy names match in either case, as curl reads both.
bool is_protected_env_name(std::string_view name);

struct DotenvLoad {
    std::optional<std::filesystem::path> file;  // none: no .env found
    bool is_trusted = false;                    // in one of the trusted folders
    std::vector<std::string> applied;           // set from the file
    std::vector<std::string> ignored;           // protected names the file held
};

// Finds and reads the .env from `start`; a variable already set in the
// environment keeps its value (the file's last assignment of a name wins
// otherwise). A file in one of `trusted_dirs` sets the program's own
// environment and may set protected names. Any other file is a project's:
// its values go only to the commands the user and the agent run
// (shell::set_project_env), never into this process, and its protected
// names are skipped. A value over 32 KiB, and whatever would take the
// file's additions past 256 KiB, are skipped too; one notice names all that
// was skipped. A missing or unreadable file loads nothing, silently. Linear
// in the file's size.
DotenvLoad load_dotenv(const std::filesystem::path& start, const std::vector<std::filesystem::path>& trusted_dirs);

} // namespace qov::core
