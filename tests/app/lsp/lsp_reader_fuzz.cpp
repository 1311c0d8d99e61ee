#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/src/lsp/lsp_client.hpp"

// Any bytes as a server's output: the reader neither crashes nor hangs, and
// always ends with its "stopped" event.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("lsp-output", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    if (qov::lsp::detail::run_lsp_reader(qov::platform::Fd(fd)) == 0) std::abort();
    return 0;
}
