#include "platform/src/thread.hpp"

#include <cstdio>
#include <exception>

namespace qov::platform {

void fail_thread_spawn() {
    std::fputs("failed to spawn thread\n", stderr);
    // Through the terminate handler, so the crash report hook sees it.
    std::terminate();
}

} // namespace qov::platform
