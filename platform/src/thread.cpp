#include "platform/src/thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace qov::platform {

void fail_thread_spawn() {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
}

} // namespace qov::platform
