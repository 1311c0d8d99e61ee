// platform/src/file_io.cpp
#include "platform/src/file_io.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/fd.hpp"

namespace qov::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
constexpr mode_t kOwnerOnlyMode = 0600;
constexpr std::size_t kReadChunk = 64 * 1024;

Failure io_failure(std::string_view what, const std::filesystem::path& path, int error) {
    const ErrorKind kind = error == ENOENT ? ErrorKind::NotFound : ErrorKind::Io;
    return fail(kind, std::string(what) + " " + path.string() + ": " + std::generic_category().message(error));
}

// The mode the new file takes: an existing target's, so that replacing a
// file does not change who may read it.
mode_t target_mode(const std::filesystem::path& target, FileAccess access, bool& keep_existing) {
    keep_existing = false;
    if (access == FileAccess::OwnerOnly) return kOwnerOnlyMode;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        keep_existing = true;
        return info.st_mode & 07777;
    }
    return kNewFileMode;
}

Result<void> write_and_sync(const std::filesystem::path& temp, std::string_view bytes, mode_t mode,
                            bool set_exact_mode) {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.is_open()) return io_failure("cannot create", temp, errno);
    // A leftover temporary file keeps its old mode through O_CREAT; set it.
    if (set_exact_mode && ::fchmod(fd.get(), mode) != 0) return io_failure("cannot set the mode of", temp, errno);
    if (!write_all(fd, bytes)) return io_failure("cannot write", temp, errno);
    if (::fsync(fd.get()) != 0) return io_failure("cannot flush", temp, errno);
    const int raw = fd.release();
    if (::close(raw) != 0) return io_failure("cannot close", temp, errno);
    return {};
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.is_open()) ::fsync(fd.get());
}

} // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options) {
    const std::filesystem::path folder = target.parent_path();
    if (options.parents == ParentFolders::Create && !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return io_failure("cannot create the folder", folder, error.value());
    }
    std::filesystem::path temp = target;
    temp += options.temp_suffix;
    bool keep_existing = false;
    const mode_t mode = target_mode(target, options.access, keep_existing);
    const bool set_exact_mode = keep_existing || options.access == FileAccess::OwnerOnly;
    if (Result<void> written = write_and_sync(temp, bytes, mode, set_exact_mode); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return io_failure("cannot replace", target, error);
    }
    sync_folder(folder);
    return {};
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return io_failure("cannot open", path, errno);
    std::string text;
    std::string chunk(kReadChunk, '\0');
    while (true) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure("cannot read", path, errno);
        if (n == 0) return text;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

} // namespace qov::platform
