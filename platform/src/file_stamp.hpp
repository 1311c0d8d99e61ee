// platform/src/file_stamp.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace qov::platform {

// What tells one version of a file from the next without reading it: the
// file (links followed), its size and its modification time. A file replaced
// by a rename is another file even when size and time agree.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// None when the path names nothing (or cannot be looked at). Never opens the
// file, so a FIFO or a device does not block.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Whether what was read at `read_at` is told from any later content by the
// stamp alone. Times advance in coarse steps, so a file modified just before
// it was read may be written again without its stamp changing: such a read
// is taken again next time.
bool is_settled(const FileStamp& stamp, std::chrono::system_clock::time_point read_at);

} // namespace qov::platform
