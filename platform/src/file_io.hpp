// platform/src/file_io.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"

namespace qov::platform {

enum class FileAccess : std::uint8_t {
    Default,    // a new file gets the usual mode less the umask; an existing target keeps its mode
    OwnerOnly,  // 0600, for files that hold secrets
};

enum class ParentFolders : std::uint8_t { MustExist, Create };

struct AtomicWriteOptions {
    // The temporary file sits beside the target, named target + suffix, so
    // that the final rename stays on one file system.
    std::string temp_suffix = ".tmp";
    FileAccess access = FileAccess::Default;
    ParentFolders parents = ParentFolders::MustExist;
};

// Replaces the whole file: writes the bytes to the temporary file, flushes
// them to disk, then renames it over the target. Readers see the old
// contents or the new ones, never a truncated file, even if the program is
// interrupted. On failure the temporary file is removed and the target is
// untouched. Blocking; one writer per target and suffix at a time.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options = {});

// The whole file's bytes. A missing file fails with ErrorKind::NotFound.
Result<std::string> read_file_text(const std::filesystem::path& path);

} // namespace qov::platform
