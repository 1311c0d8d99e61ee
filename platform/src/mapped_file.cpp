// platform/src/mapped_file.cpp
#include "platform/src/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qov::platform {

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* data = MAP_FAILED;
    // The size must be above zero because mmap refuses an empty range. When a check fails, data
    // stays MAP_FAILED, so the descriptor is still closed before null is returned.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED) return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<const MappedFile>(
        new MappedFile(static_cast<const unsigned char*>(data), static_cast<std::size_t>(info.st_size)));
}

// Read-only private pages were never written, so the file still holds them.
void MappedFile::release_pages() const { ::madvise(const_cast<unsigned char*>(data_), size_, MADV_DONTNEED); }

// No null check is needed, as open constructs the object only after a successful mapping.
MappedFile::~MappedFile() { ::munmap(const_cast<unsigned char*>(data_), size_); }

} // namespace qov::platform
