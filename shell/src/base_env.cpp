#include "shell/src/base_env.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <pwd.h>
#include <unistd.h>

#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"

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

std::mutex project_env_lock;
std::shared_ptr<const EnvMap> project_env;  // under project_env_lock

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
        if (end == std::string_view::npos) break;
        out.remove_prefix(end + 1);
    }
    return env;
}

EnvCapture& process_capture() {
    // Leaked: the capture thread may still run during exit.
    static auto* capture = new EnvCapture{.step = [] { return capture_login_env(kCaptureTimeout); }};
    return *capture;
}

} // namespace

std::optional<EnvMap> capture_login_env(std::chrono::milliseconds timeout) {
    const std::string command = "printf '%s\\0' " + std::string(kEnvMarker) + "; env -0";
    auto run = platform::run_captured(
        {.argv = {login_shell(), "-l", "-c", command}, .stdin_mode = platform::StdioMode::Null}, timeout);
    if (!run || run->is_timed_out || run->exit_code != 0) return std::nullopt;
    return parse_env_output(run->out);
}

bool ensure_env(EnvCapture& capture) {
    if (capture.is_ready.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(capture.lock);
    if (capture.is_ready.load(std::memory_order_acquire)) return true;
    if (capture.attempts.load() >= kMaxEnvCaptureAttempts) return false;
    ++capture.attempts;
    std::optional<EnvMap> env = capture.step();
    if (!env) return false;
    capture.captured = std::move(*env);
    capture.is_ready.store(true, std::memory_order_release);
    return true;
}

const EnvMap& env_in_use(EnvCapture& capture) {
    static const EnvMap empty_env;
    if (!capture.is_ready.load(std::memory_order_acquire) && capture.attempts.load() == 0) ensure_env(capture);
    return capture.is_ready.load(std::memory_order_acquire) ? capture.captured : empty_env;
}

void run_env_capture(EnvCapture& capture, const std::function<void(std::chrono::milliseconds)>& sleep) {
    for (std::chrono::milliseconds pause : kCapturePauses) {
        if (ensure_env(capture)) return;
        sleep(pause);
    }
}

void start_env_capture() {
    platform::spawn_detached(
        [] { run_env_capture(process_capture(), [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }); },
        "env-capture");
}

void set_project_env(EnvMap env) {
    auto shared = std::make_shared<const EnvMap>(std::move(env));
    std::lock_guard lock(project_env_lock);
    project_env = std::move(shared);
}

platform::EnvList command_env(const platform::EnvList& over) {
    std::shared_ptr<const EnvMap> project;
    {
        std::lock_guard lock(project_env_lock);
        project = project_env;
    }
    std::unordered_map<std::string, std::size_t> index_of;
    platform::EnvList env;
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
    std::erase_if(env, [](const auto& entry) {
        return std::find(kWithheldNames.begin(), kWithheldNames.end(), entry.first) != kWithheldNames.end();
    });
    return env;
}

bool ensure_base_env() { return ensure_env(process_capture()); }

std::optional<std::string> captured_path() {
    const EnvMap& env = base_environment();
    auto path = env.find("PATH");
    if (path == env.end()) return std::nullopt;
    return path->second;
}

const EnvMap& base_environment() { return env_in_use(process_capture()); }

} // namespace qov::shell
