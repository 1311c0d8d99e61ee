// ui/src/system_theme.cpp
#include "ui/src/system_theme.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"

namespace qov::ui {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Theme names mark their dark variant as "Adwaita-dark" or "Adwaita:dark".
bool names_dark(std::string_view theme_name) { return lower(theme_name).find("dark") != std::string::npos; }

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr std::chrono::milliseconds kPortalTimeout(1000);
constexpr std::chrono::seconds kFollowPeriod(3);

// ReadOne is the portal's current call; older portals only have Read.
std::optional<std::string> portal_reply(const char* method) {
    platform::SpawnOptions options;
    options.argv = {"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                    "--object-path", "/org/freedesktop/portal/desktop",
                    "--method", std::string("org.freedesktop.portal.Settings.") + method,
                    "org.freedesktop.appearance", "color-scheme"};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), kPortalTimeout);
    if (!run || run->exit_code != 0) return std::nullopt;
    return run->out;
}

SystemTheme gtk_theme() {
    const char* gtk_theme = std::getenv("GTK_THEME");
    std::optional<std::string_view> env = gtk_theme ? std::optional<std::string_view>(gtk_theme) : std::nullopt;
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) config = std::filesystem::path(home) / ".config";
    SystemTheme theme = theme_from_gtk(env, std::nullopt);
    for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
        if (theme != SystemTheme::Unknown || config.empty()) break;
        std::optional<std::string> ini = read_text(config / folder / "settings.ini");
        if (ini) theme = theme_from_gtk(env, *ini);
    }
    return theme;
}

std::atomic<SystemTheme> g_followed{SystemTheme::Unknown};
std::mutex g_follow_mutex;
std::function<void()> g_on_change;  // guarded by g_follow_mutex
bool g_following = false;            // guarded by g_follow_mutex

void follow_forever() {
    for (;;) {
        SystemTheme theme = read_system_theme();
        if (g_followed.exchange(theme) != theme) {
            std::lock_guard lock(g_follow_mutex);
            if (g_on_change) g_on_change();
        }
        std::this_thread::sleep_for(kFollowPeriod);
    }
}

} // namespace

SystemTheme theme_from_portal(std::string_view reply) {
    constexpr std::string_view kType = "uint32 ";
    std::size_t at = reply.find(kType);
    if (at == std::string_view::npos) return SystemTheme::Unknown;
    std::string_view rest = reply.substr(at + kType.size());
    std::string_view value = rest.substr(0, std::min(rest.find_first_not_of("0123456789"), rest.size()));
    if (value == "1") return SystemTheme::Dark;
    if (value == "2") return SystemTheme::Light;
    return SystemTheme::Unknown;
}

SystemTheme read_system_theme() {
    for (const char* method : {"ReadOne", "Read"}) {
        std::optional<std::string> reply = portal_reply(method);
        if (!reply) continue;
        if (SystemTheme theme = theme_from_portal(*reply); theme != SystemTheme::Unknown) return theme;
        break;  // the portal answered: no preference
    }
    return gtk_theme();
}

void follow_system_theme(std::function<void()> on_change) {
    std::lock_guard lock(g_follow_mutex);
    g_on_change = std::move(on_change);
    if (g_following) return;
    g_following = true;
    platform::spawn_detached(follow_forever);
}

SystemTheme followed_system_theme() { return g_followed.load(); }

void publish_system_theme(SystemTheme theme) { g_followed.store(theme); }

SystemTheme theme_from_gtk(std::optional<std::string_view> gtk_theme, std::optional<std::string_view> settings_ini) {
    if (gtk_theme && !trim(*gtk_theme).empty()) return names_dark(*gtk_theme) ? SystemTheme::Dark : SystemTheme::Light;
    if (!settings_ini) return SystemTheme::Unknown;
    SystemTheme theme = SystemTheme::Unknown;
    std::string_view rest = *settings_ini;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key = lower(trim(line.substr(0, eq)));
        std::string value = lower(trim(line.substr(eq + 1)));
        if (key == "gtk-application-prefer-dark-theme" && (value == "1" || value == "true")) return SystemTheme::Dark;
        if (key == "gtk-theme-name") theme = names_dark(value) ? SystemTheme::Dark : SystemTheme::Light;
    }
    return theme;
}

} // namespace qov::ui
