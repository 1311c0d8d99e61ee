// platform/src/file_io.cpp
#include "platform/src/file_io.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/fd.hpp"

namespace qov::platform {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
constexpr mode_t kOwnerOnlyMode = 0600;
constexpr mode_t kOwnerOnlyFolderMode = 0700;
constexpr std::size_t kReadChunk = 64 * 1024;
// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;
// A name clash with another writer is already unlikely; a few more draws
// make it impossible in practice.
constexpr int kTempNameAttempts = 16;
constexpr int kMaxBackups = 1000;

// The error comes in as a number because errno may change while the message is being built. Only
// ENOENT becomes NotFound; every other error is Io.
Failure io_failure(std::string_view what, const fs::path& path, int error) {
    const ErrorKind kind = error == ENOENT ? ErrorKind::NotFound : ErrorKind::Io;
    return fail(kind, std::string(what) + " " + path.string() + ": " + std::generic_category().message(error));
}

// The mode the new file takes: an existing target's, so that replacing a
// file does not change who may read it.
mode_t target_mode(const fs::path& target, FileAccess access, bool& keep_existing) {
    keep_existing = false;
    if (access == FileAccess::OwnerOnly) return kOwnerOnlyMode;
    struct stat info {};
    // stat fails for a target that does not exist yet, which then gets the mode of a new file.
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        keep_existing = true;
        return info.st_mode & 07777;
    }
    return kNewFileMode;
}

// A temporary file that did not exist before: no other writer can be
// writing into it, and a stale leftover is never reused.
Result<Fd> create_temp_file(const fs::path& target, std::string_view suffix, mode_t mode, fs::path& temp) {
    // Starting at EEXIST lets the first attempt run. After that only a name clash leads to another
    // draw; any other error ends the loop at once.
    int error = EEXIST;
    for (int attempt = 0; attempt < kTempNameAttempts && error == EEXIST; ++attempt) {
        // The name extends the target's own path, so both lie in one folder and the later rename
        // does not have to move data between file systems.
        temp = target;
        temp += std::string(suffix) + unique_temp_tail();
        // O_EXCL already refuses any entry there, a planted link too;
        // O_NOFOLLOW says so on its own.
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.is_open()) return fd;
        error = errno;
    }
    Failure failure = io_failure("cannot create", temp, error);
    temp.clear();  // nothing of ours to remove
    return failure;
}

// Takes the descriptor by value, so an early return closes it. Removing the half-written file is
// left to the caller, who knows it by its path.
Result<void> write_and_sync(Fd fd, const fs::path& temp, std::string_view bytes, mode_t mode, bool set_exact_mode) {
    // The umask may have narrowed the mode the file was created with.
    if (set_exact_mode && ::fchmod(fd.get(), mode) != 0) return io_failure("cannot set the mode of", temp, errno);
    if (!write_all(fd, bytes)) return io_failure("cannot write", temp, errno);
    // Must come before the caller's rename: otherwise a crash could leave the new name on a file
    // whose bytes never reached the disk.
    if (::fsync(fd.get()) != 0) return io_failure("cannot flush", temp, errno);
    // Released first so that the destructor does not close the same number again; by then another
    // thread may have been given it. close is checked because some file systems report a failed
    // write only there.
    const int raw = fd.release();
    if (::close(raw) != 0) return io_failure("cannot close", temp, errno);
    return {};
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void sync_folder(const fs::path& folder) {
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.is_open()) ::fsync(fd.get());
}

Result<void> create_parent_folders(const fs::path& file, FileAccess access) {
    const fs::path folder = file.parent_path();
    // A bare file name has no parent part and lies in the current folder, so there is nothing to
    // create.
    if (folder.empty()) return {};
    if (access == FileAccess::OwnerOnly) return create_private_folders(folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return io_failure("cannot create the folder", folder, error.value());
    return {};
}

struct PrivateRoots {
    std::mutex mutex;
    std::vector<fs::path> roots;
};

PrivateRoots& private_roots() {
    static auto* roots = new PrivateRoots;  // leaked: writes may run during exit
    return *roots;
}

// Compares the paths as text, without following links. With the root /a/b, /a/b/c gives "c" and is
// inside, while /a/bc gives "../bc" and is not; the root itself gives "." and counts as inside.
// The root is returned as a copy because the list may be replaced once the lock is gone.
std::optional<fs::path> private_root_of(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    PrivateRoots& all = private_roots();
    std::lock_guard lock(all.mutex);
    for (const fs::path& root : all.roots) {
        const fs::path relative = normal.lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..") return root;
    }
    return std::nullopt;
}

// Each folder from `folder` up to `root`, both included, made 0700 where
// group or others could reach it.
void keep_folders_private_up_to(fs::path folder, const fs::path& root) {
    for (;;) {
        struct stat info {};
        // lstat, so a link on the way up is passed over and the folder it points to keeps its
        // mode. Only group and other access goes: 0755 becomes 0700, 0550 becomes 0500.
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
            (void)::chmod(folder.c_str(), info.st_mode & 0700);
        // The tests after the first end the climb when there is no parent left to go to.
        if (folder == root || !folder.has_relative_path() || folder.parent_path() == folder) return;
        folder = folder.parent_path();
    }
}

// 1048576 gives "1 MiB", but 1500000 gives "1500000 bytes": only whole multiples are shortened, so
// the number shown is exact.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1u << 20;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

// Replaces the whole list instead of adding to it. The roots are normalised here because
// private_root_of normalises only the path it is asked about.
void set_private_roots(std::vector<fs::path> roots) {
    for (fs::path& root : roots) root = root.lexically_normal();
    PrivateRoots& all = private_roots();
    std::lock_guard lock(all.mutex);
    all.roots = std::move(roots);
}

bool is_under_private_root(const fs::path& path) { return private_root_of(path).has_value(); }

void make_tree_private(const fs::path& folder) {
    // Links and special files are left alone; chmod on a link would change the file it points to.
    const auto strip = [](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return;
        if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) (void)::chmod(path.c_str(), info.st_mode & 0700);
    };
    std::error_code error;
    // Does not follow a link: when the folder itself is one, nothing is touched.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return;
    // The top folder comes first, which shuts others out of the tree before the walk through it
    // begins.
    strip(folder);
    // The walk does not enter linked folders. An error ends it early without a report, so the rest
    // of the tree may keep its old modes.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        strip(it->path());
}

// A file already there counts as success and keeps both its content and its mode.
Result<void> create_private_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyMode));
    if (!fd.is_open() && errno != EEXIST) return io_failure("cannot create", path, errno);
    return {};
}

// Creates one level after another, "a", "a/b", "a/b/c", so that each new folder gets the private
// mode. Folders that already exist keep theirs.
Result<void> create_private_folders(const fs::path& folder) {
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), kOwnerOnlyFolderMode) == 0) continue;
        int error = errno;
        std::error_code ignored;
        // is_directory follows links, so a link to a folder is accepted as a level.
        if (error == EEXIST && fs::is_directory(built, ignored)) continue;
        // Something other than a folder is in the way; ENOTDIR makes the message say so.
        if (error == EEXIST) error = ENOTDIR;
        return io_failure("cannot create the folder", folder, error);
    }
    return {};
}

// Unlike create_private_folders, this also corrects the mode of a folder that already exists, but
// only of the last one in the path.
Result<void> keep_folder_private(const fs::path& folder) {
    if (Result<void> made = create_private_folders(folder); !made) return made;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return io_failure("cannot read the folder's mode", folder, errno);
    if ((info.st_mode & 07777) == kOwnerOnlyFolderMode) return {};
    if (::chmod(folder.c_str(), kOwnerOnlyFolderMode) != 0)
        return io_failure("cannot make the folder private", folder, errno);
    return {};
}

// Gives tails like ".4711-3-0a1b2c3d". The process id separates processes, the counter separates
// calls within one, and the random part helps where two systems with equal process ids share a
// folder. The generator is per thread and so needs no lock. The longest tail takes 52 bytes with
// its end mark.
std::string unique_temp_tail() {
    static std::atomic<std::uint64_t> count{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld-%llu-%08x", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(++count), static_cast<unsigned>(random()));
    return tail;
}

Result<void> append_to_file(const fs::path& path, std::string_view bytes, FileAccess access, ParentFolders parents) {
    const std::optional<fs::path> private_root = private_root_of(path);
    // Decided before any folder is created, so that missing parents are made private as well.
    if (private_root) access = FileAccess::OwnerOnly;
    if (parents == ParentFolders::Create) {
        if (Result<void> made = create_parent_folders(path, access); !made) return made;
    }
    const mode_t mode = access == FileAccess::OwnerOnly ? kOwnerOnlyMode : kNewFileMode;
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps a FIFO without
    // a reader from blocking the open. Such special files are then turned away by the check on the
    // open descriptor.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
    if (!fd.is_open()) return io_failure("cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return io_failure("cannot read the mode of", path, errno);
    if (!S_ISREG(info.st_mode)) return io_failure("cannot append to", path, EINVAL);
    // An older file with wider access is narrowed before the new bytes go in.
    if (access == FileAccess::OwnerOnly && (info.st_mode & 07777) != kOwnerOnlyMode &&
        ::fchmod(fd.get(), kOwnerOnlyMode) != 0)
        return io_failure("cannot set the mode of", path, errno);
    if (!write_all(fd, bytes)) return io_failure("cannot write", path, errno);
    if (private_root) keep_folders_private_up_to(path.parent_path(), *private_root);
    return {};
}

Result<fs::path> follow_symlinks(const fs::path& path) {
    fs::path current = path;
    // Allows 40 links: the extra round only checks that the last one led to something that is not
    // a link. A ring of links ends in ELOOP.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        std::error_code error;
        // A missing entry is not a link either, so a dangling link yields the path it names, which
        // the caller can then create.
        if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
        fs::path next = fs::read_symlink(current, error);
        if (error) return io_failure("cannot read the link", current, error.value());
        // A relative link counts from the folder holding it: /a/x pointing to "../b/y" becomes
        // /a/../b/y.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return io_failure("cannot follow the link", path, ELOOP);
}

// Writes the bytes to a temporary file beside the target, flushes them and renames it over the
// target, so a reader finds either the old content or the new. A failure before the rename leaves
// the target as it was.
Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const AtomicWriteOptions& options) {
    if (options.parents == ParentFolders::Create) {
        if (Result<void> made = create_parent_folders(path, options.access); !made) return made;
    }
    // Renaming over a link would put a plain file in its place and leave the
    // file it pointed at unchanged.
    Result<fs::path> resolved = options.link == LinkAtTarget::Replace ? Result<fs::path>(path) : follow_symlinks(path);
    if (!resolved) return resolved.error();
    const fs::path& target = *resolved;
    // A followed link may lead into a folder that does not exist yet.
    if (options.parents == ParentFolders::Create && target != path) {
        if (Result<void> made = create_parent_folders(target, options.access); !made) return made;
    }

    // Asked about the resolved target, since that is where the bytes end up; a link from outside
    // into a private root is covered too.
    const std::optional<fs::path> private_root = private_root_of(target);
    const FileAccess access = private_root ? FileAccess::OwnerOnly : options.access;
    bool keep_existing = false;
    const mode_t mode = target_mode(target, access, keep_existing);
    // A new ordinary file is left to the umask. An existing 0664 file needs the exact mode, or a
    // umask of 022 would turn it into 0644.
    const bool set_exact_mode = keep_existing || access == FileAccess::OwnerOnly;
    fs::path temp;
    Result<Fd> fd = create_temp_file(target, options.temp_suffix, mode, temp);
    if (!fd) return fd.error();
    if (Result<void> written = write_and_sync(std::move(*fd), temp, bytes, mode, set_exact_mode); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        return io_failure("cannot replace", target, error);
    }
    sync_folder(target.parent_path());
    if (private_root) keep_folders_private_up_to(target.parent_path(), *private_root);
    return {};
}

// Reads the whole file before creating anything, so an unreadable file leaves no empty backup. For
// "notes" it tries "notes.bak", then "notes.bak.1" and on to "notes.bak.999"; O_EXCL makes sure an
// earlier backup is never overwritten.
Result<fs::path> keep_backup_copy(const fs::path& file) {
    Result<std::string> bytes = read_file_text(file);
    if (!bytes) return bytes.error();
    for (int n = 0; n < kMaxBackups; ++n) {
        fs::path backup = file;
        backup += n == 0 ? std::string(".bak") : ".bak." + std::to_string(n);
        Fd fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
        if (!fd.is_open() && errno == EEXIST) continue;
        if (!fd.is_open()) return io_failure("cannot create", backup, errno);
        if (Result<void> written = write_and_sync(std::move(fd), backup, *bytes, kNewFileMode, false); !written) {
            ::unlink(backup.c_str());
            return written.error();
        }
        return backup;
    }
    return io_failure("cannot create a backup of", file, EEXIST);
}

// Refuses a file above the limit instead of cutting it short; one of exactly max_bytes is still
// accepted.
Result<std::string> read_file_text(const fs::path& path, std::uint64_t max_bytes) {
    const auto refused = [&](std::string_view why) {
        return fail(ErrorKind::InvalidInput, "cannot read " + path.string() + ": " + std::string(why));
    };
    const auto too_large = [&] { return refused("larger than " + size_text(max_bytes)); };
    // Looked at before opening: opening a device can itself do something.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return io_failure("cannot open", path, errno);
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
    // O_NONBLOCK: a path swapped for a FIFO since the look opens at once.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.is_open()) return io_failure("cannot open", path, errno);
    // Checked again on the open descriptor, because the path may have come to name something else
    // since the first look.
    if (::fstat(fd.get(), &info) != 0) return io_failure("cannot read", path, errno);
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    std::string text;
    std::string chunk(kReadChunk, '\0');
    while (true) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure("cannot read", path, errno);
        if (n == 0) return text;
        // A file still growing, or one of /proc's that report no size.
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

// Unlike read_file_text, a longer file is no error: only its first max_bytes are returned.
Result<std::string> read_file_head(const fs::path& path, std::uint64_t max_bytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return io_failure("cannot open", path, errno);
    const auto not_regular = [&] {
        return fail(ErrorKind::InvalidInput, "cannot read " + path.string() + ": not a regular file");
    };
    if (!S_ISREG(info.st_mode)) return not_regular();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.is_open()) return io_failure("cannot open", path, errno);
    if (::fstat(fd.get(), &info) != 0) return io_failure("cannot read", path, errno);
    if (!S_ISREG(info.st_mode)) return not_regular();
    // The full max_bytes are allocated at once, whatever the file's size, so the limit should be
    // modest.
    std::string text(static_cast<std::size_t>(max_bytes), '\0');
    std::size_t got = 0;
    // One read may bring less than asked for, so it repeats until the buffer is full or the file
    // ends.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure("cannot read", path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

} // namespace qov::platform
