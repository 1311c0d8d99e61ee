// update/src/update_apply.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"
#include "update/src/update_source.hpp"

namespace qov::update {

// Downloading a release, proving it came from the maker and is whole, and
// starting its installer. Blocking; the install thread only.

struct UpdateProgress {
    enum class Kind : std::uint8_t { Checking, Downloading, Verifying, Applying, Ready };
    Kind kind = Kind::Checking;
    std::uint64_t done = 0;              // Downloading: bytes written so far
    std::optional<std::uint64_t> total;  // Downloading: the announced length
};
// Called on the install thread between chunks; must return promptly.
using ProgressCallback = std::function<void(const UpdateProgress&)>;

// A verified installer in the scratch folder.
struct PreparedUpdate {
    std::filesystem::path path;
};

// Reads the manifest again, downloads the installer, the checksum file and
// its signature into this process's scratch folder, checks the signature with
// the source's key and then the installer's digest. Any failure removes the
// folder and comes back as one line of text; success keeps it.
Result<PreparedUpdate> prepare_update(const UpdateSource& source, const ProgressCallback& progress);

// Writes the body of a GET on `url` to `file`, at most `size_cap` bytes,
// reporting Downloading after every chunk.
Result<void> download_to_file(const std::string& url, const std::filesystem::path& file, const UpdateSource& source,
                              const ProgressCallback& progress);

// The digest the checksum text gives for `file_name`: lines split at line
// feeds (a carriage return before one dropped), blank lines skipped, the
// first token the digest (64 hexadecimal digits, either case), the second
// the name with any leading "*" removed.
std::optional<std::string> find_checksum_line(std::string_view text, std::string_view file_name);

// 64 lower-case hexadecimal digits, or the OS error text.
Result<std::string> sha256_file(const std::filesystem::path& file);

// Whether `signature` (64 raw bytes) is the Ed25519 signature of `message`
// under `public_key` (base64 DER, as in UpdateSource).
bool is_signed_by(std::string_view message, std::string_view signature, std::string_view public_key);

// Removes from `root` the scratch folders of earlier runs: each "update-…"
// folder of this user whose run has ended and that nothing changed for ten
// minutes (an installer started from one may still be reading it). Links and
// files are left alone; failures are ignored. Blocking: start-up runs it on a
// worker.
void remove_stale_scratch_folders(const std::filesystem::path& root);

// Makes the installer executable by its owner only and starts it in a session
// of its own with its standard streams on /dev/null and the switches
// "--silent" and "--wait-pid={this process}"; never waits for it.
Result<void> launch_update(const PreparedUpdate& prepared);

} // namespace qov::update
