// shell/src/base_env.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/src/process.hpp"

namespace qov::shell {

// The base environment: the user's login environment, captured at most once,
// which every spawned command receives on top of the program's own. While no
// capture has succeeded (and for good once every attempt has failed) it is an
// empty map. All functions are safe from any thread; a failed capture is
// reported nowhere.

using EnvMap = std::map<std::string, std::string>;

// Starts the detached capture thread: an attempt at once, again after 2 s
// and after 6 s, then 6 s more before the thread ends. Once the login
// environment is settled the same thread reads the interactive shell's
// set-up (ensure_shell_setup) and hands a failure's one-line notice to
// `notify`. Called once by the program entry before the window opens.
void start_env_capture(std::function<void(std::string)> notify);

// True once the base environment is captured. May make one attempt itself,
// blocking for at most the capture time-out.
bool ensure_base_env();

// "PATH" of the base environment in use, or none.
std::optional<std::string> captured_path();

// The base environment in use: the capture when it is ready, else the empty
// map. When no attempt has been made yet, one is made first.
const EnvMap& base_environment();

// The variables a project's .env gives the commands the user runs (pane
// shells, the agent's commands); they never enter the program's own
// environment, where its libraries would read them. Replaced whole by each
// call; safe from any thread.
void set_project_env(EnvMap env);

// The exact environment of a command the user or the agent runs: the
// program's own, the project's .env for the names that one lacks, then
// `over` (a later entry wins). The program's own secrets (QOV_TOKEN) are
// left out: a command that prints its environment would hand them on.
platform::EnvList command_env(const platform::EnvList& over);

// Runs the user's login shell ($SHELL, else the account's shell, else
// /bin/sh) as "-l -c" with a command that prints the environment separated by
// NUL bytes; stdin is /dev/null. None on a start failure, a non-zero exit, a
// missing environment in the output, or the time-out (the shell's process
// tree is killed). Entries describing the capturing shell itself (PWD,
// OLDPWD, SHLVL, _) are left out.
std::optional<EnvMap> capture_login_env(std::chrono::milliseconds timeout);

// The user's interactive shell set-up: what bash's or zsh's rc files give an
// interactive shell and a `-c` shell never reads (aliases, functions,
// exports). Read once by an interactive shell under a time limit; the
// shell of a command naming an alias or function then loads the definitions
// from a private file before the command (bash through BASH_ENV, zsh through
// a ZDOTDIR whose .zshenv puts the user's own ZDOTDIR and .zshenv back
// first), and the exports travel in every command's environment.
struct ShellSetup {
    std::string program;           // the shell whose rc files were read, as SHELL names it
    EnvMap exports;                // variables the rc files exported with a new value
    std::filesystem::path folder;  // private (0700), holds the definitions; removed at exit
    std::set<std::string, std::less<>> names;  // the aliases and functions defined
};

enum class SetupStatus : std::uint8_t { Ready, Skipped, Failed, TimedOut };
struct SetupOutcome {
    SetupStatus status = SetupStatus::Skipped;
    std::string notice{};  // Failed, TimedOut: the one line the user is shown
};

// Reads the set-up of `program` (bash or zsh; any other shell is Skipped)
// by running it as "-i -c" with stdin /dev/null in `env`, then checks that a
// `-c` shell loads the written definitions silently. `home_rc` names the rc
// file in notices. The rc files may print, loop or exit: the time-out kills
// the shell's tree, and a failure writes nothing.
std::pair<SetupOutcome, std::optional<ShellSetup>> capture_shell_setup(const std::string& program,
                                                                      const platform::EnvList& env,
                                                                      std::chrono::milliseconds timeout);

// The process-wide set-up, read once (a broken rc file does not mend itself
// between attempts) in the login environment; later calls return the first
// outcome at once. Blocks for at most the time-out; safe from any thread.
SetupOutcome ensure_shell_setup();

// What `command` run by `program` adds to its environment for the set-up:
// the exports, and the loading of the definitions when a word of the
// command names an alias or a function (loading them costs each command
// its time). Nothing until the set-up is read, or for another shell.
platform::EnvList shell_setup_env(std::string_view program, std::string_view command);

// The machinery behind the functions above, on an instance of its own so
// tests can supply the capture step and the sleeps.
struct EnvCapture {
    std::function<std::optional<EnvMap>()> step{};
    std::atomic<bool> is_ready{false};
    EnvMap captured{};              // written once under `lock`, before is_ready
    std::atomic<int> attempts{0};   // only grows; at kMaxEnvCaptureAttempts no attempt follows
    std::mutex lock{};              // one attempt at a time
};

constexpr int kMaxEnvCaptureAttempts = 3;

bool ensure_env(EnvCapture& capture);
const EnvMap& env_in_use(EnvCapture& capture);
// The capture thread's schedule; `sleep` is called for each pause.
void run_env_capture(EnvCapture& capture, const std::function<void(std::chrono::milliseconds)>& sleep);

} // namespace qov::shell
