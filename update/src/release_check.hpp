// update/src/release_check.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "update/src/update_source.hpp"

namespace qov::update {

// Which release is the latest, whether it is newer than this program, and the
// files of it that this machine would install. One blocking call with no state
// of its own; worker threads only.

// One downloadable file of a release.
struct ReleaseAsset {
    std::string name;
    std::string browser_download_url;
};

// The manifest's members that are read; the others are ignored.
struct ReleaseManifest {
    std::string tag_name;
    std::string html_url;  // empty when absent or not a string
    std::vector<ReleaseAsset> assets;
};

// A newer release. The checksum and signature addresses are present only
// with the asset they cover.
struct ReleaseInfo {
    std::string version;  // tag_name as written
    std::string html_url;
    std::optional<ReleaseAsset> asset;
    std::optional<std::string> checksum_url;
    std::optional<std::string> signature_url;
};

struct VersionTriple {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const VersionTriple&) const = default;
};

struct UpdateCheckError {
    enum class Kind : std::uint8_t { Network, Status, Parse };
    Kind kind = Kind::Network;
    std::string network_error;  // Network: the HTTP client's text
    std::uint16_t status = 0;   // Status
};
// "network error: {}", "update server answered HTTP {}" or
// "the release manifest could not be parsed".
std::string display(const UpdateCheckError& error);

// Up to date (nothing), a newer release, or why the check failed.
using UpdateCheck = std::variant<std::monostate, ReleaseInfo, UpdateCheckError>;

// QOV_UPDATE_API when set, valid UTF-8 and not empty, used as written; else
// `built_in`.
std::string manifest_url(std::string_view built_in);

// GETs the manifest (user agent "qov-updater", 30 s for the whole exchange)
// and compares its tag with the running version. With a fetcher, the GET
// runs in that program's process.
UpdateCheck check_for_update(const UpdateSource& source);

// The program's first argument that makes it the manifest's fetcher:
// `<program> <this> <url> <time-out in ms>` GETs the address and writes how
// that went to standard output, then ends.
inline constexpr std::string_view kManifestFetchArgument = "--fetch-release-manifest";
int run_manifest_fetch(int argc, const char* const* argv);

// One JSON value (trailing white space only) that is an object with a string
// `tag_name`; bad assets are skipped, a bad page address reads as empty.
std::optional<ReleaseManifest> parse_manifest(std::string_view body);

// Leading lower-case "v"s dropped; major.minor[.patch], further pieces ignored.
std::optional<VersionTriple> parse_release_version(std::string_view text);
// Both texts read as versions and the release's is strictly greater.
bool is_newer_release(std::string_view tag, std::string_view running);

// The first asset whose name holds "linux" and `machine` (as uname -m says
// it) and ends with "setup.run". An archive is never chosen: nothing here
// could unpack it.
std::optional<ReleaseAsset> pick_platform_asset(const std::vector<ReleaseAsset>& assets, std::string_view machine);
// "{asset}.sha256" anywhere in the list, else "SHA256SUMS".
std::optional<ReleaseAsset> find_checksum_asset(const std::vector<ReleaseAsset>& assets, std::string_view asset_name);
// "{checksum asset}.sig": the Ed25519 signature over the checksum file.
std::optional<ReleaseAsset> find_signature_asset(const std::vector<ReleaseAsset>& assets, std::string_view checksum_name);

// What check_for_update concludes from a manifest already read.
UpdateCheck release_from_manifest(const ReleaseManifest& manifest, const UpdateSource& source);

} // namespace qov::update
