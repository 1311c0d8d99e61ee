// app/src/agent/turn/leg_answer.cpp
#include "app/src/agent/turn/leg_answer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qov::agent::turn {

namespace {

// In a file, the answer is written in pieces this long, not a syscall a token.
constexpr std::size_t kFileWriteBytes = 256u << 10;

// Unnamed, so that it goes with the descriptor however the turn ends.
platform::Fd unnamed_temp_file() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    return platform::Fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

// The file's first `size` bytes, or none when they cannot all be read.
std::string read_back(const platform::Fd& file, std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t at = 0; at < size;) {
        const ssize_t got = ::pread(file.get(), text.data() + at, size - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        at += static_cast<std::size_t>(got);
    }
    return text;
}

} // namespace

void LegAnswer::append(std::string_view piece) {
    held_.append(piece);
    size_ += piece.size();
    const std::size_t bound = file_.is_open() ? kFileWriteBytes : kHeldAnswerBytes;
    if (is_file_refused_ || held_.size() <= bound) return;
    if (!file_.is_open()) file_ = unnamed_temp_file();
    if (file_.is_open() && platform::write_all(file_, held_)) {
        written_ += held_.size();
        held_.clear();
        return;
    }
    // No file, or the disk is full: memory holds it all after all.
    if (file_.is_open()) held_.insert(0, read_back(file_, written_));
    file_.reset();
    written_ = 0;
    is_file_refused_ = true;
}

std::string LegAnswer::take() {
    std::string text = file_.is_open() ? read_back(file_, written_) + held_ : std::move(held_);
    *this = LegAnswer();
    return text;
}

} // namespace qov::agent::turn
