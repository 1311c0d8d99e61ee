// tests/support/outside_files.hpp
// Entries a repository or a user's folder may hold that a reader must not
// trust: a FIFO (an open blocks until a writer comes), a link to an endless
// device and a file larger than any the program reads whole.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qov::test {

enum class OutsideEntry : std::uint8_t { Fifo, EndlessDevice, OverCap };

struct OutsideCase {
    const char* name;
    OutsideEntry entry;
};
inline const std::vector<OutsideCase> kOutsideCases = {
    {"a FIFO", OutsideEntry::Fifo},
    {"a link to /dev/zero", OutsideEntry::EndlessDevice},
    {"a file past the 8 MiB cap", OutsideEntry::OverCap},
};

// Makes the entry at `path` (its folder must exist).
inline void make_outside_entry(const std::filesystem::path& path, OutsideEntry entry) {
    switch (entry) {
    case OutsideEntry::Fifo: ::mkfifo(path.c_str(), 0600); break;
    case OutsideEntry::EndlessDevice: std::filesystem::create_symlink("/dev/zero", path); break;
    case OutsideEntry::OverCap: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(1 << 20, '#');
        for (int i = 0; i < 9; ++i) (void)!::write(fd, block.data(), block.size());
        ::close(fd);
        break;
    }
    }
}

// Whether `work` ends within `limit`. On a timeout the worker is left
// behind, holding only what it owns, and any FIFO it waits on stays.
inline bool returns_within(std::function<void()> work, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}

} // namespace qov::test
