// platform/src/file_io.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/result.hpp"

namespace qov::platform {

enum class FileAccess : std::uint8_t {
    Default,    // a new file gets the usual mode less the umask; an existing target keeps its mode
    OwnerOnly,  // 0600, for files that hold secrets
};

enum class ParentFolders : std::uint8_t { MustExist, Create };

enum class LinkAtTarget : std::uint8_t {
    Follow,   // the file a symbolic link points at is replaced; the link stays
    Replace,  // the link itself gives way to the file: for the program's own files, which a link must not redirect
};

struct AtomicWriteOptions {
    // The temporary file sits beside the target, named target + suffix and a
    // tail unique to this write, so that the final rename stays on one file
    // system and two writers never share a temporary file.
    std::string temp_suffix = ".tmp";
    FileAccess access = FileAccess::Default;
    ParentFolders parents = ParentFolders::MustExist;  // created 0700 for an OwnerOnly file
    LinkAtTarget link = LinkAtTarget::Follow;
};

// The program's own folders (configuration, data): every file written under
// one is the owner's alone (0600) whatever FileAccess says, and so is every
// folder from the file up to the root (0700). Paths are compared as given,
// after a written file's links are followed: a settings file linked into
// the user's own folders keeps its mode. Set once at start; any thread.
void set_private_roots(std::vector<std::filesystem::path> roots);
bool is_under_private_root(const std::filesystem::path& path);

// Takes group and other permissions from every file and folder under
// `folder` and from `folder` itself, without following links: what an older
// version left readable to others. Blocking; for a worker at start.
void make_tree_private(const std::filesystem::path& folder);

// An empty file 0600 when none is there (a link is not followed), so that
// a library writing it later keeps that mode. Blocking.
Result<void> create_private_file(const std::filesystem::path& path);

// Creates the folder and its missing ancestors, each readable by the owner
// alone (0700); folders that exist keep their mode. Blocking.
Result<void> create_private_folders(const std::filesystem::path& folder);

// Creates the folders as above, and makes the last one the owner's alone
// (0700) when an older version left it otherwise. A folder already so is
// left unwritten: setting its mode anyway would write its inode to disk on
// every call. Blocking.
Result<void> keep_folder_private(const std::filesystem::path& folder);

// Replaces the whole file: writes the bytes to a new temporary file, flushes
// them to disk, then renames it over the target. Readers see the old
// contents or the new ones, never a truncated file, even if the program is
// interrupted or another process saves the same file at the same time (the
// last rename wins). A symbolic link is followed through every hop and its
// final target replaced, so the link stays a link (unless options.link says
// Replace). On failure the temporary
// file is removed and the target is untouched. Blocking.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options = {});

// Appends the bytes to the end of the file, creating it (and, with Create,
// its folders) when missing. With OwnerOnly the file is 0600 afterwards,
// also when it existed with a wider mode. A link is not followed: appending
// through one fails. Blocking.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access,
                            ParentFolders parents = ParentFolders::MustExist);

// ".{pid}-{count}-{random}": a temporary file name's tail unique among the
// writers of this process and of any other process sharing the folder.
std::string unique_temp_tail();

// `path` with every symbolic link along the chain of its last component
// followed (relative links against their own folder); the path itself when it
// is no link. A dangling link gives the path it points at. Fails on a loop.
Result<std::filesystem::path> follow_symlinks(const std::filesystem::path& path);

// Copies the file's bytes to the first of file + ".bak", ".bak.1", ".bak.2", …
// that does not exist yet (created exclusively, so an earlier backup is never
// overwritten) and returns that path.
Result<std::filesystem::path> keep_backup_copy(const std::filesystem::path& file);

// Most files the program reads are small; one past this is refused whole
// rather than read into memory.
inline constexpr std::uint64_t kMaxTextFileBytes = 8u << 20;

// The whole file's bytes, read only when the path (links followed) is a
// regular file of at most `max_bytes`. A FIFO, a device or a socket is
// refused without blocking and without being opened, a larger file without
// being read (both ErrorKind::InvalidInput); a missing file fails with
// ErrorKind::NotFound.
Result<std::string> read_file_text(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxTextFileBytes);

// The first `max_bytes` of a regular file (links followed), whatever its
// size; refused as read_file_text refuses what is not a regular file.
Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

} // namespace qov::platform
