/*
 * Collects the environment and shell set-up that started commands should see, and assembles the
 * variable list each one gets. A background thread first runs the login shell to capture its
 * environment, then runs the user's interactive shell to dump functions, aliases and changed
 * exports into files in a private folder. Both results live in process-wide objects that are
 * filled under a lock and published through atomics, so readers on other threads need no lock. The
 * login environment has to come first, because the interactive capture is started with it. Until a
 * capture has succeeded, callers get an empty map or an empty list.
 */
#include "shell/src/base_env.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"
#include "shell/src/shell_quote.hpp"

namespace qov::shell {

namespace {

using namespace std::chrono_literals;

// A login shell that reads slow rc files still finishes well within this;
// one that waits for input or hangs is killed at it.
constexpr auto kCaptureTimeout = 3000ms;
// The pauses after the first, second and third failed attempt.
constexpr std::array<std::chrono::milliseconds, kMaxEnvCaptureAttempts> kCapturePauses = {2000ms, 4000ms, 6000ms};
// Printed before the environment so that whatever the rc files print first
// is skipped.
constexpr std::string_view kEnvMarker = "__qov_env_begin__";
// Variables that describe the capturing shell, not the user's environment.
constexpr std::array<std::string_view, 4> kShellOwnVariables = {"PWD", "OLDPWD", "SHLVL", "_"};

// What only the program itself may see.
constexpr std::array<std::string_view, 1> kWithheldNames = {"QOV_TOKEN"};

// Guards only the pointer: the map behind it is const, so a reader copies the pointer under the
// lock and reads the map after releasing it.
std::mutex project_env_lock;
std::shared_ptr<const EnvMap> project_env;  // under project_env_lock

// An empty value counts as unset at each step: SHELL, then the password entry, then /bin/sh. The
// returned string is a copy, which matters because getpwuid hands out storage that a later call
// may overwrite.
std::string login_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && *shell != '\0') return shell;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_shell != nullptr && *entry->pw_shell != '\0') return entry->pw_shell;
    return "/bin/sh";
}

bool is_shell_own(std::string_view name) {
    for (std::string_view own : kShellOwnVariables) {
        if (name == own) return true;
    }
    return false;
}

// Gives nothing only when the marker is absent; an empty environment after it is a valid result.
// Entries are split at the first '=', so values may contain more of them, and a repeated name
// keeps its last value. For example "hi\n", the marker, NUL, "A=x=y", NUL, "PWD=/t", NUL gives
// just A with the value "x=y".
std::optional<EnvMap> parse_env_output(std::string_view out) {
    std::string marker(kEnvMarker);
    marker += '\0';
    std::size_t start = out.find(marker);
    if (start == std::string_view::npos) return std::nullopt;
    out.remove_prefix(start + marker.size());
    EnvMap env;
    while (!out.empty()) {
        std::size_t end = out.find('\0');
        std::string_view entry = out.substr(0, end);
        std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos && equals > 0 && !is_shell_own(entry.substr(0, equals))) {
            env[std::string(entry.substr(0, equals))] = std::string(entry.substr(equals + 1));
        }
        // A last entry without its NUL has been taken by now. The loop must stop here, as npos + 1
        // wraps to 0 and would remove nothing, repeating the same entry forever.
        if (end == std::string_view::npos) break;
        out.remove_prefix(end + 1);
    }
    return env;
}

// Slow rc files (a version manager's set-up) take a second or two; an rc
// file that waits or loops is killed at this.
constexpr auto kSetupTimeout = 4000ms;
// The check that a plain shell loads the written definitions.
constexpr auto kSetupCheckTimeout = 4000ms;
// These three split the dump into its parts, so setup_dump_command and parse_setup_dump must agree
// on their order: functions, aliases, exports.
constexpr std::string_view kFunctionsMarker = "__qov_setup_functions__";
constexpr std::string_view kAliasesMarker = "__qov_setup_aliases__";
constexpr std::string_view kExportsMarker = "__qov_setup_exports__";

enum class SetupShell : std::uint8_t { Bash, Zsh, Other };

// Only the file name decides: "/usr/bin/zsh" is Zsh, while a name such as "bash-static" is Other
// and gets no set-up at all.
SetupShell setup_shell(std::string_view program) {
    const std::string name = std::filesystem::path(program).filename().string();
    if (name == "bash") return SetupShell::Bash;
    if (name == "zsh") return SetupShell::Zsh;
    return SetupShell::Other;
}

std::optional<std::string> env_value(const platform::EnvList& env, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& [key, text] : env)
        if (key == name) value = text;  // a later entry wins
    return value;
}

// Printed by the interactive shell after its rc files: each function's name
// and definition, the aliases, then the environment, each part after a
// marker so that what the rc files print is skipped.
std::string setup_dump_command(SetupShell shell) {
    // Each function is written as name, NUL, definition, NUL. Definitions span many lines, so a
    // line feed could not serve as the separator.
    const std::string functions =
        shell == SetupShell::Bash
            ? "while IFS= read -r __qov_f; do printf '%s\\0' \"$__qov_f\"; declare -f -- \"$__qov_f\"; printf '\\0'; "
              "done < <(compgen -A function)"
            : "for __qov_f in ${(k)functions}; do printf '%s\\0' \"$__qov_f\"; functions -- \"$__qov_f\"; printf '\\0'; done";
    // In zsh, global aliases are listed by a command of their own; alias_names accepts the "-g"
    // this puts in the lines.
    const std::string aliases = shell == SetupShell::Bash ? "alias -p" : "alias -L; alias -gL";
    // The alias text has no terminator of its own, so the exports marker is printed with a NUL in
    // front to close it. `command -p` finds env on the system's default path and passes over a
    // function of that name from the rc files.
    return "printf '%s\\0' " + std::string(kFunctionsMarker) + "; " + functions + "; printf '%s\\0' " +
           std::string(kAliasesMarker) + "; " + aliases + "; printf '\\0%s\\0' " + std::string(kExportsMarker) +
           "; command -p env -0";
}

// The dump as it was read: `env` still holds the shell's own variables and unchanged values, and
// function names are unchecked. capture_shell_setup does the filtering.
struct SetupDump {
    std::vector<std::pair<std::string, std::string>> functions;  // name, definition
    std::string aliases;
    EnvMap env;
};

// A missing marker or an unterminated function field rejects the whole dump, so output cut short
// there does not become a partial set-up. The exports that follow the last marker are read to the
// end of the output as they come.
std::optional<SetupDump> parse_setup_dump(std::string_view out) {
    const std::string functions_marker = std::string(kFunctionsMarker) + '\0';
    const std::size_t start = out.find(functions_marker);
    if (start == std::string_view::npos) return std::nullopt;
    out.remove_prefix(start + functions_marker.size());
    SetupDump dump;
    // Names and definitions hold no NUL: fields come in pairs up to the marker.
    for (;;) {
        const std::size_t name_end = out.find('\0');
        if (name_end == std::string_view::npos) return std::nullopt;
        const std::string_view name = out.substr(0, name_end);
        out.remove_prefix(name_end + 1);
        // The marker stands where the next function name would, so it has to be tested before a
        // definition is looked for. With no functions it is the first field read.
        if (name == kAliasesMarker) break;
        const std::size_t body_end = out.find('\0');
        if (body_end == std::string_view::npos) return std::nullopt;
        dump.functions.emplace_back(name, out.substr(0, body_end));
        out.remove_prefix(body_end + 1);
    }
    const std::string exports_marker = '\0' + std::string(kExportsMarker) + '\0';
    const std::size_t aliases_end = out.find(exports_marker);
    if (aliases_end == std::string_view::npos) return std::nullopt;
    dump.aliases = std::string(out.substr(0, aliases_end));
    std::string_view env = out.substr(aliases_end + exports_marker.size());
    while (!env.empty()) {
        const std::size_t end = env.find('\0');
        const std::string_view entry = env.substr(0, end);
        const std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos && equals > 0)
            dump.env[std::string(entry.substr(0, equals))] = std::string(entry.substr(equals + 1));
        if (end == std::string_view::npos) break;
        env.remove_prefix(end + 1);
    }
    return dump;
}

// The names `alias -p` / `alias -L` lines define ("alias [-g] NAME=…").
std::set<std::string, std::less<>> alias_names(std::string_view aliases) {
    // The line "alias -g G='| wc'" yields G. Further lines of a multi-line alias value are skipped
    // unless they too begin with "alias ". The transparent comparator lets names_any look up a
    // string_view without building a string.
    std::set<std::string, std::less<>> names;
    while (!aliases.empty()) {
        const std::size_t end = aliases.find('\n');
        std::string_view line = aliases.substr(0, end);
        if (line.starts_with("alias ")) {
            line.remove_prefix(6);
            if (line.starts_with("-g ")) line.remove_prefix(3);
            if (line.starts_with("-- ")) line.remove_prefix(3);
            const std::size_t equals = line.find('=');
            if (equals != std::string_view::npos && equals > 0) names.emplace(line.substr(0, equals));
        }
        if (end == std::string_view::npos) break;
        aliases.remove_prefix(end + 1);
    }
    return names;
}

// Parsing every definition costs each command milliseconds (a completion
// package defines hundreds of functions): a function is a one-line stub
// that loads its own file the first time it is called. Functions come before
// the aliases, so that no alias rewrites a stub; aliases expand in a -c
// shell only when asked.
std::string definitions_file(SetupShell shell, const SetupDump& dump, const platform::EnvList& env,
                             const std::filesystem::path& folder) {
    std::string text;
    if (shell == SetupShell::Bash) {
        // Read by this shell only: scripts it starts must not load the set-up.
        const std::optional<std::string> own = env_value(env, "BASH_ENV");
        // BASH_ENV pointed bash at this file, displacing any value the command's environment had.
        // That value is restored and its file sourced here, as bash would have done by itself.
        text += own ? "export BASH_ENV=" + shell_quote_word(*own) + "; . \"$BASH_ENV\"\n" : "unset BASH_ENV\n";
    } else {
        // zsh's own default aliases (run-help) would turn the definitions of
        // functions of those names into errors; the aliases follow them.
        text += "unalias -m '*'\n";
    }
    // The stub for function 3, named ll, removes itself, sources functions/3 and, if that
    // succeeds, calls ll again with the same arguments. The second call reaches the real
    // definition, and later calls in that shell go straight to it.
    const std::string_view forget = shell == SetupShell::Bash ? "unset -f -- " : "unfunction -- ";
    for (std::size_t i = 0; i < dump.functions.size(); ++i) {
        const std::string& name = dump.functions[i].first;  // a plain word: checked when read
        // The number is the position in dump.functions. capture_shell_setup names the definition
        // files by the same positions, so the list must not be filtered or reordered between the
        // two.
        text += "function " + name + " { " + std::string(forget) + name + "; . " +
                shell_quote_word((folder / "functions" / std::to_string(i)).string()) + " && " + name + " \"$@\"; }\n";
    }
    text += dump.aliases + "\n";
    if (shell == SetupShell::Bash) text += "shopt -s expand_aliases\n";
    return text;
}

// zsh reads this file because ZDOTDIR names the set-up folder. It first puts the original ZDOTDIR
// back, or unsets it, then runs the user's own .zshenv that was passed over, and loads the
// definitions last so that they win.
std::string zsh_env_file(const platform::EnvList& env, const std::filesystem::path& definitions) {
    const std::optional<std::string> own = env_value(env, "ZDOTDIR");
    std::string text = own ? "export ZDOTDIR=" + shell_quote_word(*own) + "\n" : "unset ZDOTDIR\n";
    // The readability test keeps a missing .zshenv silent; an error message here would make the
    // load check in capture_shell_setup drop the set-up.
    text += "[[ -r \"${ZDOTDIR:-$HOME}/.zshenv\" ]] && . \"${ZDOTDIR:-$HOME}/.zshenv\"\n";
    return text + ". " + shell_quote_word(definitions.string()) + "\n";
}

// Creates a new file that only its owner can read or write; a path that already exists is a
// failure, not overwritten. Short writes are continued, while a write that returns an error or 0
// ends the loop and gives false, leaving the partial file for the caller to remove.
bool write_private(const std::filesystem::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after an
    // incomplete write, and an error it reports counts as failure.
    return ::close(fd) == 0 && done == text.size();
}

// Prefers the user's runtime directory when it exists and falls back to the system's temporary
// one. mkdtemp creates the folder for its owner alone and writes the final name into `pattern`,
// which is why that string is not const.
std::optional<std::filesystem::path> private_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    const std::filesystem::path base = runtime != nullptr && *runtime != '\0' && std::filesystem::is_directory(runtime, error)
                                           ? std::filesystem::path(runtime)
                                           : std::filesystem::temp_directory_path(error);
    std::string pattern = (base / "qov-shell-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(pattern);
}

enum class LoadDefinitions : bool { No, Yes };

// The exports are given in either case; the choice is only whether the shell also loads functions
// and aliases. The loading variable makes a non-interactive shell read a file at start: BASH_ENV
// names the file itself, ZDOTDIR the folder holding .zshenv. It goes last so that it overrides an
// export of the same name wherever later entries win, as in env_value.
platform::EnvList setup_env_of(const ShellSetup& setup, LoadDefinitions load) {
    platform::EnvList env(setup.exports.begin(), setup.exports.end());
    if (load == LoadDefinitions::No) return env;
    if (setup_shell(setup.program) == SetupShell::Bash) env.emplace_back("BASH_ENV", (setup.folder / "setup.bash").string());
    else env.emplace_back("ZDOTDIR", setup.folder.string());
    return env;
}

// Whether a word of the command (split where the shell splits words or
// starts a new command) is an alias or a function name. A command naming
// none of them runs without loading any: most commands then start as fast
// as without a set-up.
bool names_any(std::string_view command, const std::set<std::string, std::less<>>& names) {
    // None of the characters allowed in a kept function name is a break, so such a name is not
    // split. Quotes are breaks too, so "echo 'll'" counts as naming ll; a match of that kind only
    // costs the loading time.
    constexpr std::string_view kBreaks = " \t\n;|&()<>{}$`'\"=\\!";
    for (std::size_t at = 0; at < command.size();) {
        const std::size_t start = command.find_first_not_of(kBreaks, at);
        if (start == std::string_view::npos) break;
        // For the last word the search gives npos; min turns it into the command's size, which
        // also ends the loop.
        const std::size_t end = std::min(command.find_first_of(kBreaks, start), command.size());
        if (names.contains(command.substr(start, end - start))) return true;
        at = end;
    }
    return false;
}

// Used only as wording for the notice; the file is not opened here, and the shell finds its rc
// files by its own rules.
std::string rc_name(SetupShell shell, const platform::EnvList& env) {
    if (shell == SetupShell::Bash) return "~/.bashrc";
    if (const std::optional<std::string> own = env_value(env, "ZDOTDIR")) return *own + "/.zshrc";
    return "~/.zshrc";
}

SetupOutcome setup_failure(SetupStatus status, const std::string& rc, const std::string& why) {
    return {status, "Shell set-up from " + rc + " not loaded (" + why +
                        "): commands run without its aliases, functions and exports"};
}

// `outcome` remembers success and failure alike and makes the capture run once. `ready` is set
// only on success, and lets shell_setup_env read the finished set-up without waiting for `lock`.
struct ProcessSetup {
    std::mutex lock;
    std::optional<SetupOutcome> outcome;  // under `lock`; set once
    std::atomic<const ShellSetup*> ready{nullptr};
};

ProcessSetup& process_setup() {
    // Leaked: commands may start while the program exits.
    static auto* setup = new ProcessSetup;
    return *setup;
}

EnvCapture& process_capture() {
    // Leaked: the capture thread may still run during exit.
    static auto* capture = new EnvCapture{.step = [] { return capture_login_env(kCaptureTimeout); }};
    return *capture;
}

} // namespace

// Standard input is empty, so an rc file that asks a question reads end of file. A failed start, a
// timeout, a non-zero exit status or a missing marker all give nothing, which ensure_env counts as
// a used attempt.
std::optional<EnvMap> capture_login_env(std::chrono::milliseconds timeout) {
    const std::string command = "printf '%s\\0' " + std::string(kEnvMarker) + "; env -0";
    auto run = platform::run_captured(
        {.argv = {login_shell(), "-l", "-c", command}, .stdin_mode = platform::StdioMode::Null}, timeout);
    if (!run || run->is_timed_out || run->exit_code != 0) return std::nullopt;
    return parse_env_output(run->out);
}

// Works in stages: dump the interactive shell's state, keep what the rc files changed, write it to
// a private folder, then load it in a plain shell as a test. A set-up is returned only with Ready;
// the caller then owns its folder and must remove it, while failures after the folder is made
// remove it here.
std::pair<SetupOutcome, std::optional<ShellSetup>> capture_shell_setup(const std::string& program,
                                                                      const platform::EnvList& env,
                                                                      std::chrono::milliseconds timeout) {
    const SetupShell shell = setup_shell(program);
    if (shell == SetupShell::Other) return {{SetupStatus::Skipped}, std::nullopt};
    const std::string rc = rc_name(shell, env);
    // The "-i" flag is what makes the shell read its interactive rc files. The exact environment
    // lets the comparison with `env` below show what those files changed.
    auto run = platform::run_captured({.argv = {program, "-i", "-c", setup_dump_command(shell)},
                                       .env_mode = platform::EnvMode::Exact,
                                       .env = env,
                                       .stdin_mode = platform::StdioMode::Null},
                                      timeout);
    if (!run) return {setup_failure(SetupStatus::Failed, rc, run.error().detail), std::nullopt};
    if (run->is_timed_out) {
        // Whole seconds, rounded down: 4000 ms reads as 4 s, and 1500 ms would read as 1 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
        return {setup_failure(SetupStatus::TimedOut, rc, "still running after " + std::to_string(seconds) + " s"),
                std::nullopt};
    }
    // The exit status alone rejects nothing: a complete dump is used even if the shell ended with
    // an error, and the status only serves to explain an unreadable one.
    std::optional<SetupDump> dump = parse_setup_dump(run->out);
    if (!dump) return {setup_failure(SetupStatus::Failed, rc, "exit status " + std::to_string(run->exit_code)), std::nullopt};

    // Names that are not plain words are no command a user types: left out.
    std::erase_if(dump->functions, [](const auto& function) {
        // definitions_file puts these names into shell code without quoting them, so the check has
        // to come before it. It also has to precede the numbering of the definition files.
        return function.first.empty() || !std::all_of(function.first.begin(), function.first.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_.:+@%/-").find(c) != std::string_view::npos;
        });
    });
    ShellSetup setup{program, {}, {}, alias_names(dump->aliases)};
    for (const auto& function : dump->functions) setup.names.insert(function.first);
    const std::map<std::string, std::string> started(env.begin(), env.end());
    for (auto& [name, value] : dump->env) {
        if (is_shell_own(name)) continue;
        const auto was = started.find(name);
        // Only variables that the rc files added or changed are kept. If the shell was started
        // with PATH=/bin and HOME=/h and the dump has PATH=/opt:/bin and HOME=/h, just PATH is
        // exported.
        if (was == started.end() || was->second != value) setup.exports.emplace(name, std::move(value));
    }
    std::optional<std::filesystem::path> folder = private_folder();
    if (!folder) return {setup_failure(SetupStatus::Failed, rc, "no private folder for its definitions"), std::nullopt};
    setup.folder = *folder;
    const std::filesystem::path definitions = setup.folder / (shell == SetupShell::Bash ? "setup.bash" : "setup.zsh");
    const std::filesystem::path functions = setup.folder / "functions";
    bool written = ::mkdir(functions.c_str(), 0700) == 0 &&
                   write_private(definitions, definitions_file(shell, *dump, env, setup.folder));
    // File i receives the definition that stub i sources. The first failed write ends the loop,
    // and the failure branch below removes whatever was written.
    for (std::size_t i = 0; written && i < dump->functions.size(); ++i)
        written = write_private(functions / std::to_string(i), dump->functions[i].second + "\n");
    if (written && shell == SetupShell::Zsh) written = write_private(setup.folder / ".zshenv", zsh_env_file(env, definitions));

    // Definitions that a plain shell cannot load would put an error before
    // a command: they are dropped whole.
    platform::EnvList check_env = env;
    const platform::EnvList added = setup_env_of(setup, LoadDefinitions::Yes);
    check_env.insert(check_env.end(), added.begin(), added.end());
    // Starting the shell loads only the stubs, so the files behind them are sourced one by one to
    // bring out errors that would otherwise wait for a first call. In bash a pattern without
    // matches stays as it is, and the existence test skips it.
    const std::string load_all = "for __qov_f in " + shell_quote_word(functions.string()) +
                                 "/*; do [ -e \"$__qov_f\" ] || continue; . \"$__qov_f\" || exit 1; done";
    auto check = written ? platform::run_captured({.argv = {program, "-c", load_all},
                                                   .env_mode = platform::EnvMode::Exact,
                                                   .env = std::move(check_env),
                                                   .stdin_mode = platform::StdioMode::Null},
                                                  kSetupCheckTimeout)
                         : Result<platform::CapturedRun>(Failure{ErrorKind::Io, "could not write its definitions"});
    // Text on standard error fails the check even when the exit status is 0, since a command
    // loading the set-up would show the same text. Failed writes arrive here as well, as an error
    // result, so one branch cleans up for both.
    if (!check || check->is_timed_out || check->exit_code != 0 || !check->err.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(setup.folder, ignored);
        const std::string why = !check ? check.error().detail
                                : check->err.empty() ? std::string("its definitions do not load")
                                                     : "its definitions do not load: " +
                                                           std::string(platform::trim_unicode(check->err.substr(0, check->err.find('\n'))));
        return {setup_failure(SetupStatus::Failed, rc, why), std::nullopt};
    }
    return {{SetupStatus::Ready}, std::move(setup)};
}

// The lock is held for the whole capture, so concurrent callers wait and then share one outcome. A
// failure is kept as well: nothing is tried again while the process lives. Without SHELL the
// default outcome is stored and no shell is run.
SetupOutcome ensure_shell_setup() {
    ProcessSetup& process = process_setup();
    std::lock_guard lock(process.lock);
    if (process.outcome) return *process.outcome;
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0') return *(process.outcome = SetupOutcome{});
    // The rc files see what a command sees: the login environment included.
    const EnvMap& base = base_environment();
    const platform::EnvList env = command_env(platform::EnvList(base.begin(), base.end()));
    auto [outcome, setup] = capture_shell_setup(shell, env, kSetupTimeout);
    if (setup) {
        static auto* const kept = new ShellSetup(std::move(*setup));  // leaked, as the capture itself
        // atexit takes a plain function pointer, so the lambda cannot capture; it reaches the
        // folder through the static pointer instead.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(kept->folder, ignored);
        });
        // The set-up is complete before this release store and is not changed after it. The
        // acquire load in shell_setup_env therefore sees whole contents.
        process.ready.store(kept, std::memory_order_release);
    }
    return *(process.outcome = std::move(outcome));
}

// Does not wait for a capture: until one is ready the list is empty. The program must equal the
// captured one as text, so "bash" gets nothing from a set-up made for "/bin/bash".
platform::EnvList shell_setup_env(std::string_view program, std::string_view command) {
    const ShellSetup* setup = process_setup().ready.load(std::memory_order_acquire);
    if (setup == nullptr || setup->program != program) return {};
    return setup_env_of(*setup, names_any(command, setup->names) ? LoadDefinitions::Yes : LoadDefinitions::No);
}

// Makes at most one attempt per call and reports whether the environment is there. `captured` is
// written once, before is_ready is set with release order, so whoever sees the flag may read the
// map without the lock.
bool ensure_env(EnvCapture& capture) {
    if (capture.is_ready.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(capture.lock);
    // Another thread may have finished the capture while this one waited for the lock; without a
    // second look the map would be replaced under its readers.
    if (capture.is_ready.load(std::memory_order_acquire)) return true;
    if (capture.attempts.load() >= kMaxEnvCaptureAttempts) return false;
    // Counted before the step runs, so env_in_use can tell that an attempt is under way and return
    // without blocking on it.
    ++capture.attempts;
    std::optional<EnvMap> env = capture.step();
    if (!env) return false;
    capture.captured = std::move(*env);
    capture.is_ready.store(true, std::memory_order_release);
    return true;
}

// Captures in the calling thread only if nobody has tried yet. During a running attempt or after a
// failed one it returns the empty map, so a caller may see the empty map first and the captured
// one later. Both references stay valid as long as the capture object lives.
const EnvMap& env_in_use(EnvCapture& capture) {
    static const EnvMap empty_env;
    if (!capture.is_ready.load(std::memory_order_acquire) && capture.attempts.load() == 0) ensure_env(capture);
    return capture.is_ready.load(std::memory_order_acquire) ? capture.captured : empty_env;
}

// The pause follows each failed attempt, the last one included; leaving out that final wait is up
// to the `sleep` passed in.
void run_env_capture(EnvCapture& capture, const std::function<void(std::chrono::milliseconds)>& sleep) {
    for (std::chrono::milliseconds pause : kCapturePauses) {
        if (ensure_env(capture)) return;
        sleep(pause);
    }
}

// Returns at once. `notify` may be empty, and otherwise is called on the background thread, so it
// must be fit for use from there.
void start_env_capture(std::function<void(std::string)> notify) {
    platform::spawn_detached(
        [notify = std::move(notify)] {
            // The login environment comes first: the rc files run in it. Its
            // last attempt's pause is not waited for.
            EnvCapture& capture = process_capture();
            run_env_capture(capture, [&](std::chrono::milliseconds pause) {
                // If all three attempts fail here, this waits 2 s and 4 s and skips the 6 s pause,
                // going on to the shell set-up without a login environment.
                if (capture.attempts.load() < kMaxEnvCaptureAttempts) std::this_thread::sleep_for(pause);
            });
            SetupOutcome setup = ensure_shell_setup();
            if (!setup.notice.empty() && notify) notify(std::move(setup.notice));
        },
        "env-capture");
}

// The map is built before the lock is taken, so the lock covers only the pointer swap. A
// command_env call already under way keeps the old map alive through its own copy of the pointer.
void set_project_env(EnvMap env) {
    auto shared = std::make_shared<const EnvMap>(std::move(env));
    std::lock_guard lock(project_env_lock);
    project_env = std::move(shared);
}

// Layers three sources: the process environment, project values for names it lacks, and `over`,
// which replaces either. With A=1 in the process, A=2 and B=3 in the project and B=4 in `over`,
// the result is A=1 and B=4. The login environment is not added here; a caller passes it in
// `over`.
platform::EnvList command_env(const platform::EnvList& over) {
    std::shared_ptr<const EnvMap> project;
    {
        std::lock_guard lock(project_env_lock);
        project = project_env;
    }
    std::unordered_map<std::string, std::size_t> index_of;
    platform::EnvList env;
    // A name keeps its first position and takes the latest value, so the list holds no duplicates.
    // The stored positions hold only while nothing is erased, which is why the withheld names are
    // removed at the very end.
    const auto put = [&](std::string name, std::string value) {
        const auto [at, is_new] = index_of.try_emplace(name, env.size());
        if (is_new) env.emplace_back(std::move(name), std::move(value));
        else env[at->second].second = std::move(value);
    };
    for (char** entry = ::environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr) continue;
        put(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
    }
    if (project) {
        for (const auto& [name, value] : *project)
            if (!index_of.contains(name)) put(name, value);
    }
    for (const auto& [name, value] : over) put(name, value);
    // Runs after all layers are merged, so a withheld name is dropped whichever of them supplied
    // it.
    std::erase_if(env, [](const auto& entry) {
        return std::find(kWithheldNames.begin(), kWithheldNames.end(), entry.first) != kWithheldNames.end();
    });
    return env;
}

bool ensure_base_env() { return ensure_env(process_capture()); }

// Gives nothing both when no capture has succeeded and when the captured environment has no PATH.
std::optional<std::string> captured_path() {
    const EnvMap& env = base_environment();
    auto path = env.find("PATH");
    if (path == env.end()) return std::nullopt;
    return path->second;
}

// The first call may run the login shell in the calling thread and so block up to the capture
// timeout.
const EnvMap& base_environment() { return env_in_use(process_capture()); }

} // namespace qov::shell
