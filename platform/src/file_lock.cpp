// platform/src/file_lock.cpp
#include "platform/src/file_lock.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qov::platform {
namespace {

// A pid is at most this many digits; anything longer is not a pid.
constexpr std::size_t kPidTextMax = 24;

// Parses the digits at the start of the file and stops at the first other character. An empty
// file, a non-number or a value of zero or less gives 0, which also covers a holder that has the
// lock but has not written its pid yet.
long read_pid(int fd) {
    std::array<char, kPidTextMax> text{};
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    if (got <= 0) return 0;
    long pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + got, pid);
    return error == std::errc() && pid > 0 ? pid : 0;
}

} // namespace

FileLockAttempt try_lock_file(const std::filesystem::path& path) {
    // O_CLOEXEC matters for the lock itself: a program started with this descriptor would share
    // the lock and keep it held after this process let go.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.is_open()) return fail(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(ErrorKind::InvalidInput, path.string() + ": not a regular file");
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return LockHeldElsewhere{read_pid(fd.get())};
        return fail(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
    }
    const std::string pid = std::to_string(::getpid());
    // Emptied first, since a shorter pid would leave old digits behind: 987 written over 12345
    // would read as 98745.
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        return fail(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
    return HeldFileLock{std::move(fd)};
}

} // namespace qov::platform
