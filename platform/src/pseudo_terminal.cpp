#include "platform/src/pseudo_terminal.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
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
    winsize size = window_size(cols, rows);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) < 0) {
        return fail(ErrorKind::Io, std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
    PtyPair pair{Fd(master), Fd(slave)};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    return pair;
}

std::size_t read_pty(const Fd& master, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(master.get(), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;  // EIO: every slave is closed
    }
}

Result<void> resize_pty(const Fd& master, std::uint16_t cols, std::uint16_t rows) {
    winsize size = window_size(cols, rows);
    if (::ioctl(master.get(), TIOCSWINSZ, &size) < 0) {
        return fail(ErrorKind::Io, std::string("cannot resize the pseudo-terminal: ") + std::strerror(errno));
    }
    return {};
}

} // namespace qov::platform
