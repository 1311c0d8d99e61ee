// shell/src/shell_state.cpp
#include "shell/src/shell_state.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qov::shell {
namespace {

constexpr std::array<std::string_view, 6> kPosixShells{"sh", "bash", "zsh", "dash", "ksh", "mksh"};
// Variables shells keep for themselves (zsh exports LOGNAME on start).
constexpr std::array<std::string_view, 5> kShellBookkeeping{"PWD", "OLDPWD", "SHLVL", "_", "LOGNAME"};

std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::map<std::string, std::string, std::less<>> env_map(const platform::EnvList& env) {
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [name, value] : env) out[name] = value;
    return out;
}

bool is_bookkeeping(std::string_view name) {
    return std::find(kShellBookkeeping.begin(), kShellBookkeeping.end(), name) != kShellBookkeeping.end();
}

} // namespace

bool is_posix_shell(std::string_view program) {
    const std::string name = std::filesystem::path(program).filename().string();
    return std::find(kPosixShells.begin(), kPosixShells.end(), name) != kPosixShells.end();
}

namespace {

// The trap that records the state into `file`.
std::string exit_trap(const std::filesystem::path& file) {
    // dash reaches only descriptors 0-9, which commands use themselves, so
    // the record goes to a path; errors (a full disk) stay out of the output.
    const std::string inner = "__qov_status=$?; { printf '%s\\0' \"$__qov_status\" \"$PWD\"; command -p env -0; } "
                              "2>/dev/null >" + single_quoted(file.string());
    return "trap " + single_quoted(inner) + " EXIT";
}

std::optional<std::string> env_value(const platform::EnvList& env, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& [key, entry] : env)
        if (key == name) value = entry;
    return value;
}

// Job control puts the jobs a command starts with `&` in groups of their
// own, out of the terminal's foreground group, which the kernel hangs up as
// the shell (the session's leader) exits: so they run on after the command.
// zsh is left without it: run with -c it then keeps the terminal's
// foreground to itself, so Ctrl+C no longer reaches the command it waits
// for, and it prints a job line for each `&`.
std::string job_control(std::string_view shell) { return shell == "zsh" ? "" : "set -m"; }

// bash expands BASH_ENV's value before it reads the file, so the user's
// value is expanded the same way here.
std::string bash_startup(const ShellStateFile& file) {
    std::string text = job_control("bash") + "\n";
    if (const std::optional<std::string> own = env_value(file.started_env(), "BASH_ENV"))
        text += "BASH_ENV=" + single_quoted(*own) + "\nif [ -n \"$BASH_ENV\" ]; then eval '. \"'\"$BASH_ENV\"'\"'; fi\n";
    else
        text += "unset BASH_ENV\n";
    return text + exit_trap(file.path()) + "\n";
}

bool write_private_file(const std::filesystem::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = true;
    for (std::size_t at = 0; at < text.size() && written;) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return written;
}

} // namespace

void record_state_on_exit(platform::SpawnOptions& options, const ShellStateFile& file) {
    if (options.argv.size() < 3) return;
    const std::string shell = std::filesystem::path(options.argv[0]).filename().string();
    if (shell == "bash" && write_private_file(file.startup_path(), bash_startup(file))) {
        options.env.emplace_back("BASH_ENV", file.startup_path().string());
        return;
    }
    const std::string jobs = job_control(shell);
    options.argv[2] = (jobs.empty() ? "" : jobs + "; ") + exit_trap(file.path()) + "; " + options.argv[2];
}

std::shared_ptr<ShellStateFile> ShellStateFile::create(platform::EnvList started_env) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qov-state-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
    return std::shared_ptr<ShellStateFile>(new ShellStateFile(pattern, std::move(started_env)));
}

ShellStateFile::ShellStateFile(std::filesystem::path folder, platform::EnvList started_env)
    : folder_(std::move(folder)), file_(folder_ / "state"), started_env_(std::move(started_env)) {}

ShellStateFile::~ShellStateFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<ShellState> read_shell_state(const ShellStateFile& file) {
    std::ifstream in(file.path(), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = record.find('\0', at);
        if (end == std::string::npos) break;  // a record cut short: its last field is not trusted
        fields.push_back(std::string_view(record).substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 2) return std::nullopt;
    ShellState state;
    state.cwd = std::string(fields[1]);
    const auto started = env_map(file.started_env());
    std::map<std::string, std::string, std::less<>> ended;
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const std::size_t eq = fields[i].find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string name(fields[i].substr(0, eq));
        if (is_bookkeeping(name)) continue;
        std::string value(fields[i].substr(eq + 1));
        const auto was = started.find(name);
        if (was == started.end() || was->second != value) state.set.emplace_back(name, value);
        ended[std::move(name)] = std::move(value);
    }
    for (const auto& [name, value] : started)
        if (!is_bookkeeping(name) && !ended.contains(name)) state.unset.push_back(name);
    return state;
}

} // namespace qov::shell
