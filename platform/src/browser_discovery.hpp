// platform/src/browser_discovery.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qov::platform {

// Finds a Chromium-family browser for the headless browser tools.

// The environment the lookup reads; an unset variable is absent.
struct BrowserLookupEnv {
    std::optional<std::string> qov_browser;  // QOV_BROWSER
    std::optional<std::string> home;         // HOME
    std::optional<std::string> userprofile;  // USERPROFILE
    std::optional<std::string> path;         // PATH
};

BrowserLookupEnv read_browser_lookup_env();

// QOV_BROWSER when set (trimmed; blank finds nothing, and the usual names are
// then not tried), else the first of the usual Chromium-family program names
// found along PATH.
std::optional<std::filesystem::path> find_browser_in(const BrowserLookupEnv& env);

// Computed on first use from the process environment and kept for the life
// of the process; any thread.
const std::optional<std::filesystem::path>& find_browser();

// A candidate with a leading "~/" expanded (HOME, else USERPROFILE); an
// absolute path resolves when it is an executable file, a bare name or a
// relative path is looked up along PATH only (never the current folder).
std::optional<std::filesystem::path> resolve_browser_path(const std::string& candidate, const BrowserLookupEnv& env);

} // namespace qov::platform
