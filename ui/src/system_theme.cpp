// ui/src/system_theme.cpp
#include "ui/src/system_theme.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace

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

SystemTheme system_theme() {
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

} // namespace qov::ui
