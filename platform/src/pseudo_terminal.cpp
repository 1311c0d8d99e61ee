/*
 * Opens pseudo-terminal pairs, moves bytes through the master, and reads or changes the terminal's
 * settings. The master has two modes of use: the plain read blocks, while the calls that take a
 * stopper expect make_stoppable to have run first. Those calls sleep in one shared wait that polls
 * the master together with the stopper's event, so a stop from another thread wakes them. Nothing
 * here reads that event back, so one stop also ends later waits. Failed opens and resizes come
 * back as Result errors, while failed reads look like the end of output.
 */
#include "platform/src/pseudo_terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qov::platform {

namespace {
winsize window_size(std::uint16_t cols, std::uint16_t rows) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    return size;
}
} // namespace

Result<PtyPair> open_pty(std::uint16_t cols, std::uint16_t rows) {
    int master = -1;
    int slave = -1;
    // The size goes in with the open, so the terminal already has it before a program starts on
    // it.
    winsize size = window_size(cols, rows);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) < 0) {
        return fail(ErrorKind::Io, std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
    PtyPair pair{Fd(master), Fd(slave)};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    return pair;
}

std::string take_unread_input(const Fd& slave, std::size_t limit) {
    if (!slave.is_open()) return {};
    // Raw and silent, so that a half-typed line can be read and nothing
    // typed is echoed into the finished program's screen.
    termios mode{};
    bool never_waits = false;
    if (::tcgetattr(slave.get(), &mode) == 0) {
        // With ISIG and IEXTEN off, control keys such as Ctrl+C arrive as plain bytes instead of
        // being acted on.
        mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
        // VMIN and VTIME both 0 make a read return at once, with 0 when nothing is queued.
        mode.c_cc[VMIN] = 0;
        mode.c_cc[VTIME] = 0;
        never_waits = ::tcsetattr(slave.get(), TCSANOW, &mode) == 0;
    }
    std::string unread;
    char buffer[4096];
    while (unread.size() < limit) {
        // Bytes written to the other side reach this side's queue a moment
        // later, which its count does not show yet; a read that cannot wait
        // takes them in first.
        int pending = 0;
        // If the mode could not be set, a read might block for ever, so it is tried only when the
        // queue reports bytes.
        if (!never_waits && (::ioctl(slave.get(), FIONREAD, &pending) != 0 || pending <= 0)) break;
        // Capped by what is left of the limit: with a limit of 5000, a full first read takes 4096
        // bytes and the next asks for at most 904.
        ssize_t n = ::read(slave.get(), buffer, std::min(sizeof buffer, limit - unread.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        unread.append(buffer, static_cast<std::size_t>(n));
    }
    return unread;
}

// `capacity` must not be 0, since a read of nothing returns 0 and would pass for the end.
std::size_t read_pty(const Fd& master, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(master.get(), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;  // EIO: every slave is closed
    }
}

Result<PtyStopper> PtyStopper::create() {
    // Non-blocking, so that stop() cannot hang on a full counter.
    int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event < 0) return fail(ErrorKind::Io, std::string("cannot create an event: ") + std::strerror(errno));
    return PtyStopper(Fd(event));
}

void PtyStopper::stop() const {
    std::uint64_t one = 1;
    (void)!::write(event_.get(), &one, sizeof one);  // a full counter is still stopped
}

bool PtyStopper::is_stopped() const {
    pollfd event{event_.get(), POLLIN, 0};
    // A zero timeout only looks at the event; it neither waits nor resets it.
    return ::poll(&event, 1, 0) > 0;
}

Result<void> make_stoppable(const Fd& master) {
    int flags = ::fcntl(master.get(), F_GETFL);
    // The flag is added to the current ones, which F_SETFL would otherwise replace.
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        return fail(ErrorKind::Io, std::string("cannot prepare the pseudo-terminal: ") + std::strerror(errno));
    }
    return {};
}

namespace {
enum class Readiness : std::uint8_t { Ready, TimedOut, Stopped };

// Waits until the master has `events` (or hangs up), the stopper fires or
// the timeout passes; a negative timeout waits for ever.
Readiness wait_for(const Fd& master, short events, const PtyStopper& stopper, int timeout_ms) {
    pollfd fds[2] = {{master.get(), events, 0}, {stopper.fd(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        // The stopper is checked before the master, so a stop wins even while output keeps coming.
        // A failed poll counts as stopped too, which makes the callers give up rather than spin.
        if (n < 0 || fds[1].revents != 0) return Readiness::Stopped;
        if (n == 0) return Readiness::TimedOut;
        // A hang-up lands here as well; the read that follows then finds the end.
        return Readiness::Ready;
    }
}
} // namespace

PtyRead read_pty(const Fd& master, char* buffer, std::size_t capacity, const PtyStopper& stopper,
                 std::chrono::milliseconds timeout) {
    const int timeout_ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    for (;;) {
        Readiness ready = wait_for(master, POLLIN, stopper, timeout_ms);
        if (ready == Readiness::Stopped) return {};
        if (ready == Readiness::TimedOut) return {.is_timed_out = true};
        ssize_t n = ::read(master.get(), buffer, capacity);
        if (n > 0) return {.bytes = static_cast<std::size_t>(n)};
        // EAGAIN means the bytes were gone by the time of the read, so the loop waits again.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) return {};  // EIO: every slave is closed
    }
}

// Needs the master in non-blocking mode: otherwise the read after the last byte would wait for
// more output.
std::size_t read_pty_waiting(const Fd& master, char* buffer, std::size_t capacity) {
    std::size_t taken = 0;
    while (taken < capacity) {
        ssize_t n = ::read(master.get(), buffer + taken, capacity - taken);
        if (n > 0) taken += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;  // nothing more now (EAGAIN), or the end
    }
    return taken;
}

std::optional<std::size_t> write_pty_some(const Fd& master, std::string_view bytes, const PtyStopper& stopper,
                                          std::chrono::milliseconds timeout) {
    // Answered before the write, because a write that returns 0 is treated below as an error.
    if (bytes.empty()) return 0;
    for (;;) {
        const ssize_t n = ::write(master.get(), bytes.data(), bytes.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return std::nullopt;
        // Reached only when the terminal refused the bytes for lack of room; once it is ready, the
        // loop tries the write again.
        const Readiness ready = wait_for(master, POLLOUT, stopper, static_cast<int>(timeout.count()));
        if (ready == Readiness::Stopped) return std::nullopt;
        if (ready == Readiness::TimedOut) return 0;
    }
}

bool is_echo_off(const Fd& master) {
    termios settings{};
    if (tcgetattr(master.get(), &settings) != 0) return false;
    // Programs that edit their own input line, as readline does, turn echo off too, so this alone
    // does not prove a password prompt.
    return (settings.c_lflag & ECHO) == 0;
}

bool is_line_editing_off(const Fd& master) {
    termios settings{};
    if (tcgetattr(master.get(), &settings) != 0) return false;
    return (settings.c_lflag & ICANON) == 0;
}

Result<void> resize_pty(const Fd& master, std::uint16_t cols, std::uint16_t rows) {
    winsize size = window_size(cols, rows);
    if (::ioctl(master.get(), TIOCSWINSZ, &size) < 0) {
        return fail(ErrorKind::Io, std::string("cannot resize the pseudo-terminal: ") + std::strerror(errno));
    }
    return {};
}

} // namespace qov::platform
