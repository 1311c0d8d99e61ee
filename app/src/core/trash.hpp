// app/src/core/trash.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/src/result.hpp"

namespace qov::core {

// The desktop's trash (GLib's, as file managers use it), so that a delete
// from the program can be taken back. Blocking: run on a worker.

// Where an entry went in the trash of the user's data folder: its copy in
// "files" and the ".trashinfo" that records where it came from.
struct TrashedEntry {
    std::filesystem::path original;
    std::filesystem::path trashed;
    std::filesystem::path info;
    bool operator==(const TrashedEntry&) const = default;
};

// Moves a file or a folder with everything in it to the trash; a link goes
// itself, never what it points to. A file system without a trash refuses,
// and then nothing is removed. The entry is given back when it landed in the
// user's own trash, the one place this looks for it; none when it went to a
// trash of another disk, where it can only be restored from a file manager.
Result<std::optional<TrashedEntry>> move_to_trash(const std::filesystem::path& path);

enum class TrashRestore : std::uint8_t { KeepNewer, ReplaceNewer };
// Puts the entry back where it was. KeepNewer never goes over one that took
// its place; ReplaceNewer goes over a file put there since (a discarded
// edit's restored copy, which git still holds).
Result<void> restore_from_trash(const TrashedEntry& entry, TrashRestore mode = TrashRestore::KeepNewer);

} // namespace qov::core
