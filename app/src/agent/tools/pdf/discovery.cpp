// app/src/agent/tools/pdf/discovery.cpp
#include "app/src/agent/tools/pdf/discovery.hpp"

#include <unistd.h>

#include <cstdlib>

#include "app/src/agent/tools/pdf/fill.hpp"
#include "shell/src/base_env.hpp"

namespace qov::agent::tools::pdf {

// Looks through PATH folders for programs that can turn HTML into PDF and records each find, or a
// note about its absence, in one DiscoveredRenderers. Browsers are searched first, because the
// snap check examines the chrome path that search stored; the two converters follow independently.
// Browser lookups use the shell's PATH and then the process's, while converters use just one of
// them plus two fixed folders. The order of the names here is the order of preference.
const std::vector<std::string> kBrowserNames{
    "google-chrome-stable", "google-chrome", "microsoft-edge-stable", "microsoft-edge", "brave-browser",
    "vivaldi-stable",       "vivaldi",       "chromium",              "chromium-browser"};

namespace {

namespace fs = std::filesystem;

// Empty entries are dropped, so "/a::/b" gives /a and /b; the shell custom of reading an empty
// entry as the current folder does not apply. An unset list gives no folders.
std::vector<fs::path> split_path_list(const std::optional<std::string>& list) {
    std::vector<fs::path> folders;
    if (!list) return folders;
    std::string_view rest = *list;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) folders.emplace_back(std::string(entry));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

// Directories are excluded explicitly because they usually carry the execute bit too, and access
// would accept them. Symbolic links are followed.
bool is_executable_file(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> first_in(const std::vector<fs::path>& folders, const std::string& name) {
    for (const fs::path& folder : folders)
        if (is_executable_file(folder / name)) return folder / name;
    return std::nullopt;
}

// Compares whole path components, so /snap/bin/chromium matches and /snapshots/chromium does not.
bool starts_with_snap(const fs::path& path) {
    auto it = path.begin();
    return it != path.end() && *it == "/" && ++it != path.end() && *it == "snap";
}

std::vector<fs::path> both_path_lists(const DiscoveryEnv& env) {
    std::vector<fs::path> folders = split_path_list(env.captured_path);
    for (fs::path& folder : split_path_list(env.path)) folders.push_back(std::move(folder));
    return folders;
}

void find_browsers(const DiscoveryEnv& env, DiscoveredRenderers& found) {
    const std::vector<fs::path> folders = both_path_lists(env);
    // Names form the outer loop: a preferred name in the last folder beats a less preferred one in
    // the first folder.
    for (const std::string& name : kBrowserNames) {
        const std::optional<fs::path> hit = first_in(folders, name);
        if (!hit) continue;
        std::string lower = hit->string();
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Brave gets a field of its own and leaves the chrome slot open for another browser. A
        // filled slot is not overwritten by later names.
        if (lower.find("brave") != std::string::npos && !found.brave) found.brave = hit;
        else if (!found.chrome) found.chrome = hit;
    }
    if (!found.chrome)
        found.probe_notes.push_back(fill("chrome-family: {} candidate names on PATH \u2014 none present",
                                         {std::to_string(kBrowserNames.size())}));
}

void find_snap(DiscoveredRenderers& found) {
    if (!found.chrome) return;
    const fs::path& path = *found.chrome;
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    // Both forms are needed. A launcher in /snap/bin normally links to the snap program outside
    // /snap, so only the unresolved path shows it, while a link elsewhere may lead into /snap.
    const bool confined = starts_with_snap(path) || (!error && starts_with_snap(canonical));
    if (!confined) return;
    std::optional<std::string> name;
    const fs::path relative_to_bin = path.lexically_relative("/snap/bin");
    if (!relative_to_bin.empty() && *relative_to_bin.begin() != "..") {
        const std::string rest = relative_to_bin.string();
        // The snap's name ends at the first dot: /snap/bin/foo.bar gives foo.
        name = rest.substr(0, rest.find('.'));
    } else if (!error && starts_with_snap(canonical)) {
        auto it = canonical.begin();
        // Skips "/" and "snap", so /snap/foo/12/bin gives foo. The prefix test has shown that both
        // components exist, which keeps the advance in range.
        std::advance(it, 2);
        if (it != canonical.end()) name = it->string();
    }
    found.snap_confined = true;
    found.snap_name = name;
    found.probe_notes.push_back(
        fill("chrome is snap-confined ({}) \u2014 outputs staged in SNAP_USER_COMMON", {name ? *name : "?"}));
}

std::optional<fs::path> find_converter(const DiscoveryEnv& env, const std::string& name, DiscoveredRenderers& found) {
    // A captured PATH replaces the process's PATH here even when it is empty; the two are not
    // joined as they are for browsers.
    const std::vector<fs::path> folders = split_path_list(env.captured_path ? env.captured_path : env.path);
    if (std::optional<fs::path> hit = first_in(folders, name)) return hit;
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin"})
        if (is_executable_file(fs::path(folder) / name)) return fs::path(folder) / name;
    found.probe_notes.push_back(fill("{}: not on PATH (+ /opt/homebrew/bin, /usr/local/bin)", {name}));
    return std::nullopt;
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    // Keeps unset apart from set but empty, and copies the value out of the environment's own
    // storage.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

DiscoveryEnv read_discovery_env() { return {shell::captured_path(), env_value("PATH")}; }

std::optional<fs::path> find_on_path(const DiscoveryEnv& env, const std::string& name) {
    return first_in(both_path_lists(env), name);
}

DiscoveredRenderers find_pdf_backends(const DiscoveryEnv& env) {
    DiscoveredRenderers found;
    find_browsers(env, found);
    find_snap(found);
    found.wkhtmltopdf = find_converter(env, "wkhtmltopdf", found);
    found.weasyprint = find_converter(env, "weasyprint", found);
    return found;
}

} // namespace qov::agent::tools::pdf
