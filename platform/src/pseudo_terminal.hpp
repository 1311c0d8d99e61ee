// platform/src/pseudo_terminal.hpp
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// What was written to the child's input that it never read, taken out of the
// terminal through the caller's own slave once the child has exited (each
// command has a terminal of its own, so without this the keys typed as a
// program quits would die with its terminal). At most `limit` bytes.
std::string take_unread_input(const Fd& slave, std::size_t limit);

// Blocks for the child's output: the byte count, or 0 at the end of output
// (the slave closed everywhere, reported by Linux as EIO) or on an error.
std::size_t read_pty(const Fd& master, char* buffer, std::size_t capacity);

// Ends the blocking calls below for good, even while a process that left the
// session (a daemon) still holds the slave open: once stopped they return as
// at the end of output. Thread-safe; stop() may be called any number of times.
class PtyStopper {
public:
    static Result<PtyStopper> create();
    void stop() const;
    bool is_stopped() const;
    int fd() const { return event_.get(); }

private:
    explicit PtyStopper(Fd event) : event_(std::move(event)) {}
    Fd event_;
};

// Puts the master in non-blocking mode, which the stoppable calls need so
// that a write never hangs halfway; plain read_pty no longer waits after it.
Result<void> make_stoppable(const Fd& master);

// One wait for output on a stoppable master: data, a timeout (when
// `timeout` is not negative), or the end (end of output, an error, stopped).
struct PtyRead {
    std::size_t bytes = 0;
    bool is_timed_out = false;
    bool has_ended() const { return bytes == 0 && !is_timed_out; }
};
PtyRead read_pty(const Fd& master, char* buffer, std::size_t capacity, const PtyStopper& stopper,
                 std::chrono::milliseconds timeout);

// What a stoppable master holds already, up to `capacity` bytes, without
// waiting: the terminal hands over a few kilobytes per read, so a reader
// taking a flood in large chunks reads again until none is left. 0 when
// nothing waits (the end of output included: the next wait reports it).
std::size_t read_pty_waiting(const Fd& master, char* buffer, std::size_t capacity);

// Writes what the terminal takes of `bytes` once it has room, waiting at
// most `timeout` for that: the count written, 0 when no room came, none on
// an error or once stopped. For a writer that must know what landed.
std::optional<std::size_t> write_pty_some(const Fd& master, std::string_view bytes, const PtyStopper& stopper,
                                          std::chrono::milliseconds timeout);

// Sets the terminal size the child sees (pixel sizes 0); it gets SIGWINCH.
Result<void> resize_pty(const Fd& master, std::uint16_t cols, std::uint16_t rows);

// Whether the child has turned the terminal's echo off (a password prompt,
// `read -s`): the line discipline's settings, read through the master. False
// when they cannot be read.
bool is_echo_off(const Fd& master);

// Whether the child reads single keys rather than lines (canonical mode off:
// `read -n 1`, a menu that moves with the arrows). False when unreadable.
bool is_line_editing_off(const Fd& master);

} // namespace qov::platform
