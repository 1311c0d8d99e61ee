// update/src/update_source.cpp
#include "update/src/update_source.hpp"

#include <cstdlib>

#include <sys/utsname.h>

#include "platform/src/paths.hpp"
#include "platform/src/version.hpp"
#include "update/src/release_check.hpp"

namespace qov::update {

// Gathers what the program knows of itself and its machine into the UpdateSource that the updater
// works from. default_update_source combines its two arguments with the platform's version and
// executable path, the cache folder and the uname result. Fields it doesn't set keep the struct's
// size cap and timeouts. A failed uname leaves the machine empty.
std::string machine_architecture() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.machine;
}

std::filesystem::path default_scratch_root() {
    // XDG: a relative XDG_CACHE_HOME is invalid and ignored.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return std::filesystem::path(cache) / "qov";
    // Unset, empty and relative values all end here; without a home folder the temporary one
    // stands in.
    const std::filesystem::path home = platform::home_directory().value_or(platform::temp_directory());
    return home / ".cache" / "qov";
}

UpdateSource default_update_source(std::string_view built_in_manifest_url, std::string_view public_key) {
    UpdateSource source;
    source.manifest_url = manifest_url(built_in_manifest_url);
    source.public_key = public_key;
    source.machine = machine_architecture();
    source.running_version = platform::program_version();
    source.scratch_root = default_scratch_root();
    // An unknown executable path leaves the fetcher empty, so the manifest is fetched in this
    // process.
    source.fetcher = platform::executable_path().value_or(std::filesystem::path());
    return source;
}

} // namespace qov::update
