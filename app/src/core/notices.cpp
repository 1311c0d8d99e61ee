// app/src/core/notices.cpp
#include "app/src/core/notices.hpp"

#include <mutex>

namespace qov::core {
namespace {

// Starts empty at program start; no lazy set-up.
std::mutex g_notice_mutex;
std::vector<std::string> g_notices;
// Separate from g_notices, so drain_notices never hands these out; one mutex guards both lists.
std::vector<std::string> g_kept_notices;

} // namespace

void push_notice(std::string text) {
    std::lock_guard lock(g_notice_mutex);
    g_notices.push_back(std::move(text));
}

std::vector<std::string> drain_notices() {
    std::vector<std::string> taken;
    {
        std::lock_guard lock(g_notice_mutex);
        // The swap empties the shared list and takes its contents in one step under the lock, so
        // each notice is handed out once and none pushed meanwhile is lost.
        taken.swap(g_notices);
    }
    return taken;
}

void push_kept_notice(std::string text) {
    std::lock_guard lock(g_notice_mutex);
    g_kept_notices.push_back(std::move(text));
}

std::vector<std::string> drain_kept_notices() {
    std::vector<std::string> taken;
    {
        std::lock_guard lock(g_notice_mutex);
        taken.swap(g_kept_notices);
    }
    return taken;
}

} // namespace qov::core
