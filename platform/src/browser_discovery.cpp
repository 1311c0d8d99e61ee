// platform/src/browser_discovery.cpp
#include "platform/src/browser_discovery.hpp"

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/text.hpp"

namespace qov::platform {
namespace {

// Tried along PATH, in this order, when QOV_BROWSER is not set.
constexpr const char* kBrowserCandidates[] = {"chromium", "chromium-browser", "google-chrome-stable",
                                              "google-chrome", "microsoft-edge-stable"};

// A variable set to the empty string comes back as an empty value, not as absent; find_browser_in
// treats the two differently.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The regular-file test is needed because X_OK also succeeds on a folder that may be entered. stat
// follows links, so a link to a program counts.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Only a "~" followed by a slash or backslash is expanded; "~name/x" stays as it is. USERPROFILE
// counts only when HOME is absent: an empty HOME leaves the candidate unexpanded.
std::string expand_home(const std::string& candidate, const BrowserLookupEnv& env) {
    if (candidate.rfind("~/", 0) != 0 && candidate.rfind("~\\", 0) != 0) return candidate;
    const std::optional<std::string>& home = env.home ? env.home : env.userprofile;
    if (!home || home->empty()) return candidate;
    return (std::filesystem::path(*home) / candidate.substr(2)).string();
}

} // namespace

BrowserLookupEnv read_browser_lookup_env() {
    return {env_value("QOV_BROWSER"), env_value("HOME"), env_value("USERPROFILE"), env_value("PATH")};
}

std::optional<std::filesystem::path> resolve_browser_path(const std::string& candidate, const BrowserLookupEnv& env) {
    const std::filesystem::path expanded = expand_home(candidate, env);
    if (expanded.empty()) return std::nullopt;
    if (expanded.is_absolute()) {
        if (is_executable_file(expanded)) return expanded;
        return std::nullopt;
    }
    if (!env.path) return std::nullopt;
    std::size_t start = 0;
    const std::string& path = *env.path;
    // With "/a:/b" the entries start at 0 and 3, then start becomes 6, past the size of 5, and the
    // loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        // An empty entry would mean the current folder, which is never searched.
        if (!folder.empty()) {
            // A candidate with several parts, such as "bin/tool", is joined whole to each PATH
            // folder.
            std::filesystem::path joined = std::filesystem::path(folder) / expanded;
            if (is_executable_file(joined)) return joined;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_browser_in(const BrowserLookupEnv& env) {
    // A chosen browser that does not resolve is final too: the result is none, with no fallback to
    // the candidates.
    if (env.qov_browser) {
        const std::string chosen(trim_ascii(*env.qov_browser));
        if (chosen.empty()) return std::nullopt;
        return resolve_browser_path(chosen, env);
    }
    for (const char* candidate : kBrowserCandidates)
        if (auto found = resolve_browser_path(candidate, env)) return found;
    return std::nullopt;
}

const std::optional<std::filesystem::path>& find_browser() {
    // A lookup that found nothing is kept as well, so a browser installed or a variable changed
    // later is not noticed.
    static const std::optional<std::filesystem::path> browser = find_browser_in(read_browser_lookup_env());
    return browser;
}

} // namespace qov::platform
