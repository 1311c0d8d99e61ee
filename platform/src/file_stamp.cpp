// platform/src/file_stamp.cpp
#include "platform/src/file_stamp.hpp"

#include <sys/stat.h>

namespace qov::platform {

// Builds a file's stamp from stat alone, joining seconds and nanoseconds into one count, and
// judges whether a stamp is old enough at the time of a read to be relied on.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool is_settled(const FileStamp& stamp, std::chrono::system_clock::time_point read_at) {
    // Wider than any local file system's step of its modification times.
    constexpr std::chrono::nanoseconds kTimeStep = std::chrono::seconds(2);
    const std::chrono::nanoseconds read_ns = read_at.time_since_epoch();
    // Strictly older than two seconds: read at 10 s, a file modified at 7.9 s is settled, one
    // modified at 8 s is not.
    return stamp.modified_ns < (read_ns - kTimeStep).count();
}

} // namespace qov::platform
