// app/src/project/project_languages.hpp
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qov::project {

// What a directory's project files and installed toolchains say; filled on a
// pane's detection thread, shown by its chip bar.

struct NodeInfo {
    std::string current;                 // as node --version prints it ("v20.11.1")
    std::vector<std::string> installed;  // newest first, holds `current`
    friend bool operator==(const NodeInfo&, const NodeInfo&) = default;
};
struct PythonInfo {
    std::string version;  // "3.12.1"
    std::string path;     // where the interpreter is, else its command name
    std::optional<std::string> venv;
    friend bool operator==(const PythonInfo&, const PythonInfo&) = default;
};
struct RustInfo {
    std::string version;
    std::vector<std::string> toolchains;  // ascending
    std::string default_toolchain;        // empty when rustup did not answer
    friend bool operator==(const RustInfo&, const RustInfo&) = default;
};
struct GoInfo {
    std::string version;  // without the leading "go"
    std::string path;
    friend bool operator==(const GoInfo&, const GoInfo&) = default;
};
struct GitInfo {
    std::string branch;  // never empty: the branch, or the short commit id
    std::vector<std::string> branches;
    std::uint64_t changes = 0;  // non-blank lines of git status --porcelain
    friend bool operator==(const GitInfo&, const GitInfo&) = default;
};

struct ProjectLanguages {
    std::filesystem::path directory;  // what was detected
    std::optional<NodeInfo> node;
    std::optional<PythonInfo> python;
    std::optional<RustInfo> rust;
    std::optional<GoInfo> go;
    std::optional<GitInfo> git;
    friend bool operator==(const ProjectLanguages&, const ProjectLanguages&) = default;
};

// Major, minor, patch of "v20.11.1", "3.12.1rc2", "1.x".
std::array<std::uint64_t, 3> parse_version(std::string_view text);

// The captured login PATH, then the program's own after it.
std::string login_path();
// The program's file on the login PATH.
std::optional<std::filesystem::path> find_login_program(const std::string& program);

// A probe's trimmed standard output when it exited 0 with some; run in the
// program's own folder (a project's files can start toolchain downloads),
// found on the login PATH, killed after 5 s.
std::optional<std::string> run_probe(const std::string& program, const std::string& argument);

// Runs programs one after another: only on a thread of its own. The previous
// result of the same directory lets the toolchain probes be skipped; git is
// always read again.
ProjectLanguages detect_project_languages(const std::filesystem::path& directory,
                                          const std::optional<std::string>& node_version,
                                          const std::optional<ProjectLanguages>& previous);

} // namespace qov::project
