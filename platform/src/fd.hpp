// platform/src/fd.hpp
#pragma once
#include <string_view>
#include <utility>

namespace qov::platform {

// Sole owner of one open file descriptor; closes it when destroyed. Move-only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Writes every byte, retrying short writes and interruptions; false on error.
bool write_all(const Fd& fd, std::string_view bytes);

} // namespace qov::platform
