// platform/src/file_lock.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <variant>

#include "platform/src/fd.hpp"
#include "platform/src/result.hpp"

namespace qov::platform {

// An exclusive lock between processes (and between holders in one process)
// on a small lock file that names its holder's pid. The kernel lets go of it
// when its holder ends, so a lock left by a dead process is simply taken.
// The file is opened without following links and is never removed: removing
// it while another opener waits on the old file would let two hold it.

struct HeldFileLock {
    Fd fd;  // closing it lets go
};

// The lock is held by a live holder: its pid as its file says, 0 when unread.
struct LockHeldElsewhere {
    long pid = 0;
};

using FileLockAttempt = std::variant<HeldFileLock, LockHeldElsewhere, Failure>;

// Never waits. Creates the file (mode 0600) when missing; a link or a
// non-regular file at `path` is a Failure.
FileLockAttempt try_lock_file(const std::filesystem::path& path);

} // namespace qov::platform
