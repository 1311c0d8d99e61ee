// tests/support/signed_release.hpp
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"
#include "update/src/update_source.hpp"

namespace qov::test {

// A release as the maker publishes it, on a loopback server started by the
// test: a key pair from `openssl genpkey -algorithm ed25519`, the installer,
// "SHA256SUMS" written by `sha256sum -b` and its signature from
// `openssl pkeyutl -sign -rawin`. Files are served under "/files/"; the
// manifest at "/latest.json" lists every file in `assets`.
class SignedRelease {
public:
    static constexpr const char* kInstaller = "qov-linux-x86_64-setup.run";

    // `installer` is the installer file's content.
    explicit SignedRelease(std::string installer = "#!/bin/sh\nexit 0\n", std::string tag = "v9.9.9");

    TestRelay server;
    TempDir dir;
    std::string public_key;          // base64 DER, as UpdateSource takes it
    std::vector<std::string> assets; // file names in manifest order
    std::string tag;

    std::string url(const std::string& path) const { return server.base_url() + path; }
    // Serves (again) every file of `dir` named in `assets` and the manifest.
    void publish();
    // Writes a file into the release folder (not yet served).
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    // Rewrites "SHA256SUMS" with `sha256sum -b` over `names` and signs it
    // with `key` (this release's own unless given).
    void checksum(const std::vector<std::string>& names, const std::filesystem::path& key = {});
    // Signs "SHA256SUMS" as it stands into "SHA256SUMS.sig".
    void sign(const std::filesystem::path& key = {}) const;
    std::filesystem::path key_file() const { return dir / "release.pem"; }
    // A second key pair nobody trusts.
    std::filesystem::path foreign_key() const;

    // A source for this server and key, downloading under `scratch_root`.
    update::UpdateSource source(const std::filesystem::path& scratch_root) const;
};

// Runs argv (no shell) in `cwd`; fails the test unless it exits with 0.
std::string run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

} // namespace qov::test
