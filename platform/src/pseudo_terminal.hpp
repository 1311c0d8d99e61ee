// platform/src/pseudo_terminal.hpp
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/src/fd.hpp"
#include "platform/src/process.hpp"
#include "platform/src/result.hpp"

namespace qov::platform {

// A pseudo-terminal pair; both ends are close-on-exec in this program.
struct PtyPair {
    Fd master;
    Fd slave;
};

Result<PtyPair> open_pty(std::uint16_t cols, std::uint16_t rows);

// Starts options.argv with the slave as its controlling terminal and as its
// stdin, stdout and stderr (the stdio modes are not used). The caller closes
// its slave afterwards so that the master sees the end of output once every
// process holding the slave has gone.
Result<Process> spawn_on_pty(const Fd& slave, const SpawnOptions& options);

// Blocks for the child's output: the byte count, or 0 at the end of output
// (the slave closed everywhere, reported by Linux as EIO) or on an error.
std::size_t read_pty(const Fd& master, char* buffer, std::size_t capacity);

// Sets the terminal size the child sees (pixel sizes 0); it gets SIGWINCH.
Result<void> resize_pty(const Fd& master, std::uint16_t cols, std::uint16_t rows);

} // namespace qov::platform
