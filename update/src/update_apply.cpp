// update/src/update_apply.cpp
#include "update/src/update_apply.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/src/base64.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "update/src/http_get.hpp"
#include "update/src/release_check.hpp"

namespace qov::update {
namespace {

// Local names, used whatever the manifest calls the files: a checksum asset ending in ".sha256" is
// also saved under this one.
constexpr std::string_view kChecksumFile = "SHA256SUMS";
constexpr std::string_view kSignatureFile = "SHA256SUMS.sig";
// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr std::size_t kDigestDigits = 64;
// Scratch folders are "update-{pid of the run}-XXXXXX"; earlier versions
// made "update-XXXXXX".
constexpr std::string_view kScratchPrefix = "update-";
// A folder changed this recently may hold an installer that is still
// running (launching touches it), whoever made it.
constexpr std::chrono::minutes kScratchInUse{10};

std::string os_error(int code) { return std::strerror(code); }

// The scratch folder of this process: made once with mkdtemp (0700, a name
// nobody could have planted) and reused by later installations while it
// exists. Leaked: a detached install thread may still use it at exit.
struct ScratchFolder {
    // Guards folder, which installations on different threads may read or replace.
    std::mutex mutex;
    std::filesystem::path folder;
};
ScratchFolder& scratch() {
    static auto* const memo = new ScratchFolder;
    return *memo;
}

Result<std::filesystem::path> make_scratch_folder(const std::filesystem::path& root) {
    ScratchFolder& memo = scratch();
    std::lock_guard lock(memo.mutex);
    std::error_code error;
    // The remembered folder is reused only under the same root and while it is still a real
    // directory. symlink_status doesn't follow links, so a link put in its place is not accepted
    // and a new folder is made.
    if (!memo.folder.empty() && memo.folder.parent_path() == root &&
        std::filesystem::symlink_status(memo.folder, error).type() == std::filesystem::file_type::directory)
        return memo.folder;
    std::filesystem::create_directories(root, error);
    if (error) return fail(ErrorKind::Io, error.message());
    // mkdtemp overwrites the six X's in place, so it needs a writable string. Process 4321 might
    // get "update-4321-a1B2c3", and scratch_maker later reads the 4321 back.
    std::string pattern = (root / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail(ErrorKind::Io, os_error(errno));
    memo.folder = pattern;
    return memo.folder;
}

void remove_scratch_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ScratchFolder& memo = scratch();
    std::lock_guard lock(memo.mutex);
    // Forgets the folder only if it is still the remembered one, so a folder made for another root
    // stays known.
    if (memo.folder == folder) memo.folder.clear();
}

// The run a scratch folder's name names, when it names one.
std::optional<pid_t> scratch_maker(std::string_view name) {
    // The caller must have checked the prefix. "update-4321-a1B2c3" becomes "4321-a1B2c3" and
    // yields 4321, while the older form "update-a1B2c3" has no second dash and names no maker.
    name.remove_prefix(kScratchPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    // Zero and negative numbers are refused because kill would take them as process groups, not as
    // one process.
    if (error != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means that it does, but
// belongs to someone this process may not signal.
bool is_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A folder of ours that no run uses: made by this user, not a link, its
// maker gone and nothing changed in it for a while.
bool is_stale_scratch(const std::filesystem::path& folder, std::string_view name) {
    struct stat info {};
    // lstat looks at the entry itself, so a link to a directory fails the directory test.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    // A name without a maker passes on to the age test, which is then the only sign of use.
    if (const std::optional<pid_t> maker = scratch_maker(name); maker && is_running(*maker)) return false;
    // A directory's time changes when entries are added or removed, not when a file inside grows.
    // During a long download it is therefore the maker test that protects the folder; after
    // launch_update it is this time.
    const auto changed = std::chrono::system_clock::from_time_t(info.st_mtime);
    return std::chrono::system_clock::now() - changed > kScratchInUse;
}

// The part of a manifest name after its last "/" or "\", so a name can never
// place the file outside the folder.
std::string file_name_part(std::string_view name) {
    // Both separators count: "a/b\c.run" becomes "c.run". A name without either is used whole.
    const std::size_t slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool is_hex_digest(std::string_view digest) {
    if (digest.size() != kDigestDigits) return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Ignores case because sha256_file writes lower-case digits while a checksum file may use upper
// case. The casts are needed since tolower is undefined for negative char values.
bool same_digest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> tokens;
    constexpr std::string_view kSpace = " \t\v\f\r";
    for (std::size_t at = line.find_first_not_of(kSpace); at != std::string_view::npos;
         at = line.find_first_not_of(kSpace, at)) {
        // On the last token find_first_of returns npos, and the minimum turns that into the end of
        // the line. The tokens are views into the line, so its text must outlive them.
        const std::size_t end = std::min(line.find_first_of(kSpace, at), line.size());
        tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// Steps 1–12 of an installation; `created` names the scratch folder once it
// exists, so the caller can remove it after a failure.
Result<std::filesystem::path> download_and_verify(const UpdateSource& source, const ProgressCallback& progress,
                                                  std::filesystem::path& created) {
    progress(UpdateProgress{UpdateProgress::Kind::Checking, 0, std::nullopt});
    const UpdateCheck check = check_for_update(source);
    if (const auto* error = std::get_if<UpdateCheckError>(&check))
        return fail(ErrorKind::Io, "could not check for updates: " + display(*error));
    const auto* release = std::get_if<ReleaseInfo>(&check);
    // With the error case handled above, a variant that holds no release means this program is up
    // to date.
    if (!release) return fail(ErrorKind::NotFound, "no update is available");
    // The asset and both addresses are required before the scratch folder is made, so a release
    // that can't be verified costs no download and leaves nothing to remove.
    if (!release->asset) return fail(ErrorKind::NotFound, "no downloadable build for this platform — use the release page");
    if (!release->checksum_url)
        return fail(ErrorKind::NotFound, "this release doesn't publish checksums — update from the release page instead");
    if (!release->signature_url)
        return fail(ErrorKind::NotFound, "this release isn't signed — update from the release page instead");

    Result<std::filesystem::path> folder = make_scratch_folder(source.scratch_root);
    if (!folder) return folder.error();
    // Set before the first download, so prepare_update can remove the folder whichever later step
    // fails.
    created = *folder;
    const std::filesystem::path installer = *folder / file_name_part(release->asset->name);
    const std::filesystem::path checksums = *folder / kChecksumFile;
    const std::filesystem::path signature = *folder / kSignatureFile;
    const ProgressCallback quiet = [](const UpdateProgress&) {};
    // Only the installer reports progress; the two small files use the quiet callback, so the byte
    // count shown doesn't start over.
    if (auto got = download_to_file(release->asset->browser_download_url, installer, source, progress); !got) return got.error();
    if (auto got = download_to_file(*release->checksum_url, checksums, source, quiet); !got) return got.error();
    if (auto got = download_to_file(*release->signature_url, signature, source, quiet); !got) return got.error();
    progress(UpdateProgress{UpdateProgress::Kind::Verifying, 0, std::nullopt});

    // The signature first: until it holds, nothing in the checksum file is
    // worth reading.
    Result<std::string> checksum_text = platform::read_file_text(checksums);
    if (!checksum_text) return checksum_text.error();
    Result<std::string> signature_bytes = platform::read_file_text(signature);
    if (!signature_bytes) return signature_bytes.error();
    // Runs on the exact bytes read from disk, before the text is decoded or searched. Moving the
    // digest lookup above it would let unsigned text decide what is accepted.
    if (!is_signed_by(*checksum_text, *signature_bytes, source.public_key))
        return fail(ErrorKind::InvalidInput, "the release signature doesn't match — refusing to apply this download");
    if (!platform::is_valid_utf8(*checksum_text)) return fail(ErrorKind::InvalidInput, os_error(EILSEQ));
    // Looks up the name as the manifest has it, not the shortened one used for the local file.
    const std::optional<std::string> expected = find_checksum_line(*checksum_text, release->asset->name);
    if (!expected) return fail(ErrorKind::NotFound, "the release checksums don't cover this download");
    // Hashes the file as it stands on disk, so a fault in writing it shows up as well as one in
    // the transfer.
    Result<std::string> actual = sha256_file(installer);
    if (!actual) return actual.error();
    if (!same_digest(*actual, *expected))
        return fail(ErrorKind::InvalidInput, "checksum mismatch — refusing to apply a corrupt download");
    return installer;
}

} // namespace

Result<PreparedUpdate> prepare_update(const UpdateSource& source, const ProgressCallback& progress) {
    std::filesystem::path created;
    Result<std::filesystem::path> installer = download_and_verify(source, progress, created);
    if (!installer) {
        // Empty when the failure came before a folder existed, for example when no update was
        // found. Otherwise the whole folder goes, so no unverified installer stays behind.
        if (!created.empty()) remove_scratch_folder(created);
        return installer.error();
    }
    progress(UpdateProgress{UpdateProgress::Kind::Applying, 0, std::nullopt});
    // Ready means that a verified installer is on disk; nothing has been run until launch_update
    // is called.
    progress(UpdateProgress{UpdateProgress::Kind::Ready, 0, std::nullopt});
    return PreparedUpdate{std::move(*installer)};
}

Result<void> download_to_file(const std::string& url, const std::filesystem::path& file, const UpdateSource& source,
                              const ProgressCallback& progress) {
    platform::Fd out;
    std::optional<std::uint64_t> announced;
    std::uint64_t written = 0;
    BodySink sink{
        [&](long status, std::optional<std::uint64_t> length) -> StopText {
            if (status < 200 || status > 299) return "download failed (HTTP " + std::to_string(status) + ")";
            if (length && *length > source.size_cap) return "update file is implausibly large — aborting";
            announced = length;
            // Opened only once the status and announced length are accepted, so a refused answer
            // doesn't touch the disk. Truncation matters because a reused folder may hold a file
            // of this name from an earlier installation. The mode gives no execute right;
            // launch_update adds it.
            out = platform::Fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            if (!out.is_open()) return "cannot write temp file: " + os_error(errno);
            return std::nullopt;
        },
        [&](std::string_view chunk) -> StopText {
            written += chunk.size();
            // Counted before writing, so the file never grows past the cap even when the server
            // announced no length or a smaller one.
            if (written > source.size_cap) return "download exceeded the size cap — aborting";
            if (!platform::write_all(out, chunk)) return os_error(errno);
            // Reports the running total, not the size of this chunk. The announced length stays
            // empty if the server gave none, so a percentage isn't always possible.
            progress(UpdateProgress{UpdateProgress::Kind::Downloading, written, announced});
            return std::nullopt;
        },
    };
    return http_get(url, GetLimits{source.connect_timeout, source.download_timeout}, sink);
}

// Returns the digest from the first line that has both the exact name and a well-formed digest. A
// line with the right name but a malformed digest is passed over, and the search goes on.
std::optional<std::string> find_checksum_line(std::string_view text, std::string_view file_name) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may have no line break; end is then the size of the text, and end + 1
        // would remove more than there is.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string_view> tokens = tokens_of(line);
        if (tokens.size() < 2) continue;
        // sha256sum marks files read in binary mode with a "*" before the name, which is not part
        // of it.
        std::string_view name = tokens[1];
        while (name.starts_with('*')) name.remove_prefix(1);
        if (name == file_name && is_hex_digest(tokens[0])) return std::string(tokens[0]);
    }
    return std::nullopt;
}

Result<std::string> sha256_file(const std::filesystem::path& file) {
    const platform::Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) return fail(ErrorKind::Io, os_error(errno));
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return fail(ErrorKind::Other, "SHA-256 is not available");
    std::vector<unsigned char> buffer(kChunkBytes);
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(ErrorKind::Io, os_error(errno));
        if (count == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte gives its high half first: 0xAF becomes "af". The 32 bytes make the 64 digits that
    // same_digest expects.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

bool is_signed_by(std::string_view message, std::string_view signature, std::string_view public_key) {
    const std::optional<std::string> der = platform::base64_decode(public_key);
    if (!der) return false;
    // d2i_PUBKEY moves the pointer it is given, so it gets a separate one and der keeps owning the
    // bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der->size())), &EVP_PKEY_free);
    // Other key types are refused even when they decode well, so the kind of key in the
    // configuration can't change the scheme.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument has to be null for Ed25519, which does its own hashing and is verified
    // over the whole message in one call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; 0 and negative results both count as not signed. The signature is
    // passed as raw bytes, without any text decoding.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

void remove_stale_scratch_folders(const std::filesystem::path& root) {
    std::error_code error;
    // Collected first and deleted after the loop, so the directory isn't changed while it is being
    // iterated.
    std::vector<std::filesystem::path> stale;
    // A root that doesn't exist sets the error, and the loop then has no passes. The error is also
    // tested after each step, so a failed increment ends the scan.
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The prefix test must come first, because scratch_maker cuts off that many characters
        // unchecked.
        if (name.starts_with(kScratchPrefix) && is_stale_scratch(it->path(), name)) stale.push_back(it->path());
    }
    for (const std::filesystem::path& folder : stale) std::filesystem::remove_all(folder, error);
}

Result<void> launch_update(const PreparedUpdate& prepared) {
    // The download was created without the execute right, so starting it would fail without this
    // step.
    if (::chmod(prepared.path.c_str(), 0700) != 0) return fail(ErrorKind::Io, os_error(errno));
    // Marks the folder in use for a later start while the installer runs.
    (void)::utimensat(AT_FDCWD, prepared.path.parent_path().c_str(), nullptr, 0);
    platform::SpawnOptions options;
    // The installer gets this process's id, so that it can tell which program to wait for.
    options.argv = {prepared.path.string(), "--silent", "--wait-pid=" + std::to_string(::getpid())};
    options.stdin_mode = options.stdout_mode = options.stderr_mode = platform::StdioMode::Null;
    Result<platform::Process> started = platform::spawn_process(options);
    // Success means only that the installer was started; its exit code is not collected here.
    if (!started) return started.error();
    return {};
}

} // namespace qov::update
