// update/src/release_check.cpp
#include "update/src/release_check.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "update/src/http_get.hpp"

namespace qov::update {
namespace {

using Json = nlohmann::json;

// A manifest is a few kilobytes; a server sending more is not one.
constexpr std::size_t kManifestByteCap = 1'048'576;
// Both size checks in fetch_manifest_here return this text, so an announced oversize and an actual
// one read the same.
constexpr std::string_view kManifestTooLarge = "the release manifest is larger than 1 MiB";

// ASCII digits with at most one leading "+"; no sign "-", no space, no overflow.
std::optional<std::uint64_t> parse_piece(std::string_view piece) {
    // Only one sign is dropped: "+7" reads as 7, while "++7" leaves "+7", which from_chars refuses
    // because it accepts no plus sign.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Both tests are needed. The error code catches text without leading digits and values beyond
    // 64 bits, while the end pointer catches a tail: on "3-rc1" from_chars succeeds with 3 and
    // stops at the dash.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// Absent and wrongly typed members both come back as an empty string, so a caller can't tell the
// two apart.
std::string string_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The match is exact and case-sensitive, and the first of several equal names wins. The result is
// a copy, so it doesn't depend on the list staying alive.
std::optional<ReleaseAsset> asset_named(const std::vector<ReleaseAsset>& assets, std::string_view name) {
    for (const ReleaseAsset& asset : assets)
        if (asset.name == name) return asset;
    return std::nullopt;
}

} // namespace

std::string display(const UpdateCheckError& error) {
    switch (error.kind) {
    case UpdateCheckError::Kind::Network: return "network error: " + error.network_error;
    case UpdateCheckError::Kind::Status: return "update server answered HTTP " + std::to_string(error.status);
    case UpdateCheckError::Kind::Parse: return "the release manifest could not be parsed";
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

std::string manifest_url(std::string_view built_in) {
    const char* value = std::getenv("QOV_UPDATE_API");
    // getenv returns null for an unset variable, so the pointer test has to come before the two
    // that read through it.
    if (value && *value != '\0' && platform::is_valid_utf8(value)) return value;
    return std::string(built_in);
}

std::optional<ReleaseManifest> parse_manifest(std::string_view body) {
    // The parser itself takes white space after the value and refuses anything else.
    const Json value = Json::parse(body, nullptr, false);
    // The parse call has exceptions turned off, so malformed text arrives here as a discarded
    // value. The same line refuses well-formed JSON of another type, such as an array.
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto tag = value.find("tag_name");
    if (tag == value.end() || !tag->is_string()) return std::nullopt;
    ReleaseManifest manifest{tag->get<std::string>(), string_member(value, "html_url"), {}};
    const auto assets = value.find("assets");
    // A manifest without a usable asset list still counts, so a newer release can be reported even
    // when there is nothing to download.
    if (assets == value.end() || !assets->is_array()) return manifest;
    for (const Json& entry : *assets) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        const auto url = entry.find("browser_download_url");
        if (name == entry.end() || url == entry.end() || !name->is_string() || !url->is_string()) continue;
        // The manifest's order is kept, which matters because the pick and find functions take the
        // first match.
        manifest.assets.push_back(ReleaseAsset{name->get<std::string>(), url->get<std::string>()});
    }
    return manifest;
}

std::optional<VersionTriple> parse_release_version(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    std::vector<std::string_view> pieces;
    // Splits at each dot and keeps empty pieces: "1.4.2" gives "1", "4" and "2", and "1..2" gives
    // an empty middle piece that parse_piece refuses. Text without a dot gives one piece and fails
    // the size test below.
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    const auto major = parse_piece(pieces[0]);
    const auto minor = parse_piece(pieces[1]);
    if (!major || !minor) return std::nullopt;
    VersionTriple version{*major, *minor, 0};
    // A missing patch stays 0, so "1.4" equals "1.4.0". One that is present must be a plain
    // number: "1.4.0-rc1" is refused whole, because its third piece is "0-rc1".
    if (pieces.size() > 2) {
        const auto patch = parse_piece(pieces[2]);
        if (!patch) return std::nullopt;
        version.patch = *patch;
    }
    return version;
}

bool is_newer_release(std::string_view tag, std::string_view running) {
    const auto release = parse_release_version(tag);
    const auto ours = parse_release_version(running);
    // The defaulted comparison goes by major, then minor, then patch, as numbers, so 1.10.0 is
    // above 1.9.9. If either text can't be read the answer is false, and release_from_manifest
    // then reports no update, not an error.
    return release && ours && *release > *ours;
}

std::optional<ReleaseAsset> pick_platform_asset(const std::vector<ReleaseAsset>& assets, std::string_view machine) {
    for (const ReleaseAsset& asset : assets) {
        const std::string_view name = asset.name;
        // The test for an empty machine matters because searching for an empty string succeeds in
        // every name, so any Linux installer would match.
        if (name.find("linux") != std::string_view::npos && !machine.empty() &&
            name.find(machine) != std::string_view::npos && name.ends_with("setup.run"))
            return asset;
    }
    return std::nullopt;
}

std::optional<ReleaseAsset> find_checksum_asset(const std::vector<ReleaseAsset>& assets, std::string_view asset_name) {
    // A checksum file made for this one asset is preferred over the list that covers the whole
    // release.
    if (auto own = asset_named(assets, std::string(asset_name) + ".sha256")) return own;
    return asset_named(assets, "SHA256SUMS");
}

// Works from the name of the checksum file that was actually chosen, so the signature belongs to
// that file: "SHA256SUMS" leads to "SHA256SUMS.sig".
std::optional<ReleaseAsset> find_signature_asset(const std::vector<ReleaseAsset>& assets, std::string_view checksum_name) {
    return asset_named(assets, std::string(checksum_name) + ".sig");
}

UpdateCheck release_from_manifest(const ReleaseManifest& manifest, const UpdateSource& source) {
    if (!is_newer_release(manifest.tag_name, source.running_version)) return std::monostate{};
    ReleaseInfo info{manifest.tag_name, manifest.html_url, pick_platform_asset(manifest.assets, source.machine), {}, {}};
    // The release is still reported without an asset, so the caller can show its version and page.
    if (!info.asset) return info;
    if (auto checksum = find_checksum_asset(manifest.assets, info.asset->name)) {
        info.checksum_url = checksum->browser_download_url;
        // Nested in the checksum branch, so signature_url is never set without checksum_url.
        if (auto signature = find_signature_asset(manifest.assets, checksum->name))
            info.signature_url = signature->browser_download_url;
    }
    return info;
}

namespace {

// What one GET of the manifest came to, here or in the fetching process.
struct ManifestFetch {
    enum class Kind : std::uint8_t { Answered, Refused, Failed };
    Kind kind = Kind::Failed;
    long status = 0;     // Refused: the server's status
    std::string text;    // Answered: the body; Failed: why
};

ManifestFetch fetch_manifest_here(const std::string& url, std::chrono::milliseconds timeout) {
    std::string body;
    std::optional<long> refused_status;
    BodySink sink{
        [&](long status, std::optional<std::uint64_t> length) -> StopText {
            if (status < 200 || status > 299) {
                // Kept outside the sink because the returned text only stops the transfer and
                // would otherwise look like an ordinary failure.
                refused_status = status;
                return "status";
            }
            // Refuses before the first byte when the length is announced. The length may be
            // absent, so the chunk callback counts as well.
            if (length && *length > kManifestByteCap) return std::string(kManifestTooLarge);
            return std::nullopt;
        },
        [&](std::string_view chunk) -> StopText {
            // Compares with the room left, which can't wrap because body never grows past the cap:
            // with 1,000,000 bytes held, a chunk may bring at most 48,576 more.
            if (chunk.size() > kManifestByteCap - body.size()) return std::string(kManifestTooLarge);
            body.append(chunk);
            return std::nullopt;
        },
    };
    const Result<void> got = http_get(url, GetLimits{timeout, timeout}, sink);
    // Must be tested before the result, since stopping on a refused status makes http_get fail
    // too.
    if (refused_status) return {ManifestFetch::Kind::Refused, *refused_status, {}};
    if (!got) return {ManifestFetch::Kind::Failed, 0, got.error().detail};
    return {ManifestFetch::Kind::Answered, 0, std::move(body)};
}

// The fetching process writes one line saying how the GET went, then the
// body or the failure's text.
constexpr std::string_view kAnsweredLine = "answered\n", kRefusedLine = "refused ", kFailedLine = "failed\n";
// Beyond the fetch's own time-out, for the process to start and end.
constexpr std::chrono::seconds kFetcherGrace{10};

// The counterpart of decode_fetch; the two must change together, as they run in different
// processes.
std::string encode_fetch(const ManifestFetch& fetch) {
    switch (fetch.kind) {
    case ManifestFetch::Kind::Answered: return std::string(kAnsweredLine) + fetch.text;
    case ManifestFetch::Kind::Refused: return std::string(kRefusedLine) + std::to_string(fetch.status) + "\n";
    case ManifestFetch::Kind::Failed: return std::string(kFailedLine) + fetch.text;
    }
    return {};
}

std::optional<ManifestFetch> decode_fetch(std::string_view out) {
    // Only the first line is interpreted. The rest is taken unchanged, so a body may hold line
    // breaks of its own.
    if (out.starts_with(kAnsweredLine)) return ManifestFetch{ManifestFetch::Kind::Answered, 0, std::string(out.substr(kAnsweredLine.size()))};
    if (out.starts_with(kFailedLine)) return ManifestFetch{ManifestFetch::Kind::Failed, 0, std::string(out.substr(kFailedLine.size()))};
    // The closing line break shows that the number is complete; "refused 40" cut off before it is
    // not taken as a status.
    if (!out.starts_with(kRefusedLine) || !out.ends_with('\n')) return std::nullopt;
    // In "refused 404\n" the 12 characters less the 8 of the prefix and the line break leave 3,
    // "404". The two tests above guarantee at least 9 characters, so the subtraction can't wrap.
    const std::string_view number = out.substr(kRefusedLine.size(), out.size() - kRefusedLine.size() - 1);
    long status = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), status);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return ManifestFetch{ManifestFetch::Kind::Refused, status, {}};
}

ManifestFetch fetch_manifest_in(const std::filesystem::path& fetcher, const std::string& url, std::chrono::milliseconds timeout) {
    platform::SpawnOptions options;
    options.argv = {fetcher.string(), std::string(kManifestFetchArgument), url, std::to_string(timeout.count())};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Null;
    // The body is capped by the fetcher; the first line comes on top.
    constexpr std::size_t kOutputCap = kManifestByteCap + 4096;
    std::string out;
    const Result<platform::CapturedRun> ran = platform::run_streamed(
        std::move(options), timeout + kFetcherGrace, [&out](std::string_view piece) {
            // The piece is appended before the test, so out can exceed the cap by part of one
            // piece.
            out.append(piece);
            return out.size() <= kOutputCap;
        });
    if (!ran) return {ManifestFetch::Kind::Failed, 0, "the update check could not start: " + ran.error().detail};
    if (ran->is_timed_out) return {ManifestFetch::Kind::Failed, 0, "the update check timed out"};
    // Output counts only with exit code 0, because run_manifest_fetch returns 1 when it couldn't
    // write everything and the text may then be cut short.
    std::optional<ManifestFetch> fetched = ran->exit_code == 0 ? decode_fetch(out) : std::nullopt;
    if (!fetched) return {ManifestFetch::Kind::Failed, 0, "the update check ended without an answer"};
    return std::move(*fetched);
}

} // namespace

UpdateCheck check_for_update(const UpdateSource& source) {
    const ManifestFetch fetched = source.fetcher.empty()
                                      ? fetch_manifest_here(source.manifest_url, source.check_timeout)
                                      : fetch_manifest_in(source.fetcher, source.manifest_url, source.check_timeout);
    switch (fetched.kind) {
    case ManifestFetch::Kind::Refused:
        return UpdateCheckError{UpdateCheckError::Kind::Status, {}, static_cast<std::uint16_t>(fetched.status)};
    // Covers more than transport trouble: an oversized manifest or a fetcher that didn't start
    // also ends here as a network error.
    case ManifestFetch::Kind::Failed: return UpdateCheckError{UpdateCheckError::Kind::Network, fetched.text, 0};
    case ManifestFetch::Kind::Answered: break;
    }
    const std::optional<ReleaseManifest> manifest = parse_manifest(fetched.text);
    if (!manifest) return UpdateCheckError{UpdateCheckError::Kind::Parse, {}, 0};
    return release_from_manifest(*manifest, source);
}

// Returns the exit code: 2 for bad arguments, 1 when the output couldn't be written, otherwise 0.
// A refused or failed GET also gives 0, since its outcome is in the text.
int run_manifest_fetch(int argc, const char* const* argv) {
    if (argc != 4) return 2;
    long timeout_ms = 0;
    const std::string_view timeout(argv[3]);
    const auto [end, error] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), timeout_ms);
    if (error != std::errc() || end != timeout.data() + timeout.size() || timeout_ms <= 0) return 2;
    const std::string out = encode_fetch(fetch_manifest_here(argv[2], std::chrono::milliseconds(timeout_ms)));
    // The flush has to succeed before 0 is returned, because fwrite may only have filled the
    // buffer.
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace qov::update
