// platform/src/mapped_file.hpp
#pragma once
#include <filesystem>
#include <memory>
#include <span>

namespace qov::platform {

// A whole file mapped read-only into memory: its pages are read from the
// disk when first touched and shared with every other reader of the file.
// The bytes stay valid while any copy of the MappedFile lives. None for a
// missing, unreadable or empty file.
class MappedFile {
public:
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const unsigned char> bytes() const { return {data_, size_}; }
    // Lets go of the pages read so far: they leave this process's resident
    // memory and are read again, from the page cache or the disk, when next
    // touched. For bytes read in bursts (a font at each atlas build).
    void release_pages() const;

private:
    MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    const unsigned char* data_;
    std::size_t size_;
};

} // namespace qov::platform
