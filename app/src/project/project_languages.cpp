// app/src/project/project_languages.cpp
#include "app/src/project/project_languages.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include "app/src/core/text_helpers.hpp"
#include "app/src/project/git_runner.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "shell/src/base_env.hpp"

namespace qov::project {

namespace fs = std::filesystem;

namespace {

// Finds out which languages a directory uses from marker files in it or its parents, then asks the
// installed tools for their versions. detect_project_languages calls find_markers first and looks
// into a toolchain only when its marker was found. The detectors go through run_probe, which
// locates a program with find_login_program and runs it with login_path as its PATH. Toolchain
// results already known for the same directory are reused, while git is asked again. Missing
// answers become empty optionals or fallback values, not errors.
constexpr std::chrono::seconds kProbeTimeout{5};

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string_view::npos) {
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Keeps empty lines, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

fs::path home_folder() {
    if (const char* home = std::getenv("HOME")) return home;
    if (const char* profile = std::getenv("USERPROFILE")) return profile;
    return {};
}

// A folder that is missing or unreadable gives an empty list, and an error midway ends the walk
// with the names so far. The order is the file system's, so callers sort where it matters.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(core::lossy_utf8(it->path().filename().string()));
    return names;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as present; an entry
    // that cannot be examined counts as absent.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

constexpr std::array<const char*, 5> kPythonMarkers = {"pyproject.toml", "requirements.txt", "setup.py", ".python-version",
                                                       "Pipfile"};

struct Markers {
    bool node = false, python = false, rust = false, go = false;
};

Markers find_markers(const fs::path& directory) {
    for (fs::path dir = directory;; dir = dir.parent_path()) {
        Markers m;
        m.node = entry_exists(dir / "package.json");
        m.python = std::any_of(kPythonMarkers.begin(), kPythonMarkers.end(), [&](const char* name) { return entry_exists(dir / name); });
        m.rust = entry_exists(dir / "Cargo.toml");
        m.go = entry_exists(dir / "go.mod");
        // The nearest folder with any marker decides alone: from /a/b/c, a package.json in /a/b
        // hides a Cargo.toml in /a.
        if (m.node || m.python || m.rust || m.go) return m;
        // The root is its own parent, and a relative path runs out to an empty one; either ends
        // the walk after that folder has been checked.
        if (dir == dir.parent_path() || dir.empty()) return {};
    }
}

// The current version is the one given, else what node reports, else the newest one installed
// under .nvm.
std::optional<NodeInfo> detect_node(const std::optional<std::string>& given) {
    std::vector<std::string> installed;
    for (std::string& name : folder_names(home_folder() / ".nvm" / "versions" / "node"))
        if (!name.empty() && name.front() == 'v') installed.push_back(std::move(name));
    // Compared as numbers, so v20.1.0 comes before v9.9.0; compared as text, v9.9.0 would come
    // first.
    std::stable_sort(installed.begin(), installed.end(),
                     [](const std::string& a, const std::string& b) { return parse_version(a) > parse_version(b); });
    std::optional<std::string> current = given;
    if (!current) current = run_probe("node", "--version");
    if (!current && !installed.empty()) current = installed.front();
    if (!current) return std::nullopt;
    // A current version that is not among the installed folders is put in front, so the list holds
    // it.
    if (std::find(installed.begin(), installed.end(), *current) == installed.end()) installed.insert(installed.begin(), *current);
    return NodeInfo{*current, std::move(installed)};
}

std::optional<PythonInfo> detect_python() {
    // The name chosen here serves both the version probe and `which`, so version and path belong
    // to the same command.
    const std::string interpreter = run_probe("python3", "--version") ? "python3" : "python";
    std::optional<std::string> out = run_probe(interpreter, "--version");
    if (!out) return std::nullopt;
    // "Python 3.12.1" loses its first 6 characters and then the blank. The view points into `out`,
    // which must outlive it.
    std::string_view version = *out;
    while (version.starts_with("Python")) version.remove_prefix(6);
    PythonInfo info{std::string(platform::trim_ascii(version)), run_probe("which", interpreter).value_or(interpreter), std::nullopt};
    if (const char* venv = std::getenv("VIRTUAL_ENV")) info.venv = core::lossy_utf8(venv);
    return info;
}

std::optional<RustInfo> detect_rust() {
    const std::vector<std::string> out = words(run_probe("rustc", "--version").value_or(""));
    // The version is the second word of "rustc 1.75.0 (...)"; a failed probe gives no words and so
    // no Rust.
    if (out.size() < 2) return std::nullopt;
    RustInfo info{out[1], folder_names(home_folder() / ".rustup" / "toolchains"), {}};
    std::sort(info.toolchains.begin(), info.toolchains.end());
    std::string toolchain = run_probe("rustup", "default").value_or("");
    // "stable (default)" becomes "stable " by erasing 9 characters, and the trim below removes the
    // blank. Without an answer from rustup the name stays empty, but Rust is still reported.
    for (std::size_t at; (at = toolchain.find("(default)")) != std::string::npos;) toolchain.erase(at, 9);
    info.default_toolchain = platform::trim_ascii(toolchain);
    return info;
}

std::optional<GoInfo> detect_go() {
    const std::vector<std::string> out = words(run_probe("go", "version").value_or(""));
    // "go version go1.22.0 linux/amd64" holds the version as its third word, which becomes
    // "1.22.0".
    if (out.size() < 3) return std::nullopt;
    std::string_view version = out[2];
    while (version.starts_with("go")) version.remove_prefix(2);
    return GoInfo{std::string(version), run_probe("which", "go").value_or("go")};
}

std::optional<GitInfo> detect_git(const fs::path& directory) {
    bool found = false;
    for (fs::path dir = directory; !found; dir = dir.parent_path()) {
        // In a linked worktree .git is a file, so any kind of entry will do.
        found = entry_exists(dir / ".git");
        if (dir == dir.parent_path() || dir.empty()) break;
    }
    if (!found) return std::nullopt;
    std::optional<std::string> branch = git_output(directory, {"symbolic-ref", "--short", "HEAD"});
    // With a detached HEAD there is no symbolic ref to name, so the short commit id stands in for
    // the branch.
    if (!branch) branch = git_output(directory, {"rev-parse", "--short", "HEAD"});
    if (!branch) return std::nullopt;
    GitInfo info{*branch, {}, 0};
    // Uses run_git because git_output gives nothing both for a failure and for the empty status of
    // an unchanged tree. If status fails, `changes` stays 0.
    GitRun status = run_git(directory, {"status", "--porcelain"}, kGitTimeout);
    if (status.started && status.exit_code == 0)
        for (const std::string& line : lines(status.out))
            if (!platform::trim_ascii(line).empty()) ++info.changes;
    if (std::optional<std::string> refs = git_output(directory, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}))
        info.branches = lines(*refs);
    return info;
}

} // namespace

// The login PATH first; the program's own after it, for what only that has.
std::string login_path() {
    std::string path = shell::captured_path().value_or("");
    // The colon is added only between two parts: an empty PATH entry would conventionally mean the
    // current directory.
    if (const char* own = std::getenv("PATH"); own && *own) path += path.empty() ? own : ":" + std::string(own);
    return path;
}

// The program's file on the login PATH.
std::optional<fs::path> find_login_program(const std::string& program) {
    const std::string path = login_path();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find(':', start), path.size());
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        // Empty entries are skipped, so the current directory is not searched through them.
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / program;
        std::error_code error;
        // Both tests are needed, since a directory can pass the X_OK check as well.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// "v20.11.1" gives {20, 11, 1} and "1.x" gives {1, 0, 0}; missing parts stay 0.
std::array<std::uint64_t, 3> parse_version(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    std::array<std::uint64_t, 3> parts{0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        std::uint64_t value = 0;
        // Reading stops at the first non-digit, so "1rc2" counts as 1. A piece without leading
        // digits, or one too large for 64 bits, gives an error and counts as 0.
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        parts[i] = error == std::errc() ? value : 0;
        (void)end;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

std::optional<std::string> run_probe(const std::string& program, const std::string& argument) {
    const std::optional<fs::path> file = find_login_program(program);
    if (!file) return std::nullopt;
    platform::SpawnOptions options;
    options.argv = {file->string(), argument};
    options.cwd = file->parent_path().string();
    options.env_mode = platform::EnvMode::InheritWithOverrides;
    // The child searches the same PATH the program was found on, which matters for scripts that
    // start their interpreter through env.
    options.env = {{"PATH", login_path()}};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Null;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), kProbeTimeout);
    if (!run || run->exit_code != 0 || run->is_timed_out) return std::nullopt;
    std::string out(platform::trim_ascii(core::lossy_utf8(run->out)));
    if (out.empty()) return std::nullopt;
    return out;
}

ProjectLanguages detect_project_languages(const fs::path& directory, const std::optional<std::string>& node_version,
                                          const std::optional<ProjectLanguages>& previous) {
    // A result for another directory is treated as none at all.
    const ProjectLanguages* before = previous && previous->directory == directory ? &*previous : nullptr;
    ProjectLanguages result;
    result.directory = directory;
    const Markers markers = find_markers(directory);
    // Markers are looked up anew on each call, so a language whose marker is gone disappears
    // despite an earlier result, and one that came back empty is probed again.
    if (markers.node) result.node = before && before->node ? before->node : detect_node(node_version);
    if (markers.python) result.python = before && before->python ? before->python : detect_python();
    if (markers.rust) result.rust = before && before->rust ? before->rust : detect_rust();
    if (markers.go) result.go = before && before->go ? before->go : detect_go();
    result.git = detect_git(directory);
    return result;
}

} // namespace qov::project
