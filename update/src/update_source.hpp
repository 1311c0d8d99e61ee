// update/src/update_source.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qov::update {

inline constexpr std::uint64_t kDownloadSizeCap = 419'430'400;  // 400 MiB
inline constexpr std::chrono::seconds kCheckTimeout{30};
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{600};
inline constexpr std::string_view kUserAgent = "qov-updater";

// Where releases come from and what this program accepts from there. The
// program builds one from its build settings; tests bring their own server,
// key pair and folders.
struct UpdateSource {
    std::string manifest_url;
    // The release key: Ed25519, as the one base64 line between the markers of
    // `openssl pkey -pubout`.
    std::string public_key;
    std::string machine;          // uname -m, e.g. "x86_64"
    std::string running_version;  // "0.1.23"
    std::filesystem::path scratch_root;  // downloads go to a private folder inside
    // The program that fetches the manifest in a process of its own (this
    // one, run as the fetcher), so the HTTP client and its TLS libraries are
    // not kept by a window that only checked once; empty: fetched here.
    std::filesystem::path fetcher;
    std::uint64_t size_cap = kDownloadSizeCap;
    std::chrono::milliseconds check_timeout = kCheckTimeout;
    std::chrono::milliseconds connect_timeout = kConnectTimeout;
    std::chrono::milliseconds download_timeout = kDownloadTimeout;
};

// The machine's architecture as uname -m gives it.
std::string machine_architecture();

// "qov" under XDG_CACHE_HOME when that is an absolute path, else ~/.cache/qov.
std::filesystem::path default_scratch_root();

// The program's own source: the built-in manifest address unless
// QOV_UPDATE_API replaces it, the given key, this machine, this version.
UpdateSource default_update_source(std::string_view built_in_manifest_url, std::string_view public_key);

} // namespace qov::update
