// platform/src/folder_watch.cpp
#include "platform/src/folder_watch.hpp"
#include "platform/src/thread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qov::platform {
namespace fs = std::filesystem;

namespace {

// What changes a folder's listing: names coming and going, and the folder
// itself going away.
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// Shared by the owner's thread and the reader thread. `lock` guards the two maps and `changed`;
// the callback and both descriptors are set before the reader starts and stay as they are until it
// has been joined.
struct FolderWatch::State {
    std::function<void()> on_change;
    int inotify = -1;
    int wake = -1;
    mutable std::mutex lock;
    // Two paths to one folder (a link) share the kernel's watch.
    std::map<int, std::set<fs::path>> paths_of;
    std::map<fs::path, int> watch_of;
    std::set<fs::path> changed;
    std::thread reader;

    void note_events(const char* bytes, std::size_t size) {
        std::lock_guard guard(lock);
        // Records vary in length: a 16-byte header, then `len` bytes of padded name. A name padded
        // to 16 bytes puts the next record 32 bytes on.
        for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(bytes + at);
            at += sizeof(inotify_event) + event->len;
            // Checked before the lookup, because an overflow record carries watch descriptor -1
            // and would match no folder.
            if (event->mask & IN_Q_OVERFLOW) {
                for (const auto& [path, wd] : watch_of) changed.insert(path);
                continue;
            }
            const auto found = paths_of.find(event->wd);
            // Events queued before unwatch() removed the watch can still arrive here, as does the
            // kernel's own notice of that removal.
            if (found == paths_of.end()) continue;
            changed.insert(found->second.begin(), found->second.end());
            // The kernel dropped the watch (the folder went): forget it too.
            if (event->mask & IN_IGNORED) {
                for (const fs::path& path : found->second) watch_of.erase(path);
                paths_of.erase(found);
            }
        }
    }

    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the events, so that once a stop is seen no further callback runs.
            if (fds[1].revents) return;
            bool any = false;
            // The descriptor does not block, so this reads until the queue is empty and the whole
            // burst costs one callback.
            while (true) {
                const ssize_t got = ::read(inotify, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                note_events(buffer, static_cast<std::size_t>(got));
                any = true;
            }
            // Called with `lock` released, so the callback may itself call take_changed() or
            // watch().
            if (any && on_change) on_change();
        }
    }
};

FolderWatch::FolderWatch(std::function<void()> on_change) : state_(std::make_shared<State>()) {
    state_->on_change = std::move(on_change);
    state_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state_->inotify < 0 || state_->wake < 0) return;
    // The raw pointer stays good because the destructor joins the thread before `state_` is let
    // go.
    state_->reader = start_thread([state = state_.get()] { state->run(); }, "folder watch");
}

FolderWatch::~FolderWatch() {
    if (state_->reader.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(state_->wake, &one, sizeof one);
        // Joined before the descriptors are closed, or the reader could poll a number that has
        // since been given to another file.
        state_->reader.join();
    }
    if (state_->inotify >= 0) ::close(state_->inotify);
    if (state_->wake >= 0) ::close(state_->wake);
}

bool FolderWatch::watch(const fs::path& folder) {
    // Held across the kernel call as well: an event that arrives at once waits in note_events
    // until the new descriptor is in the maps.
    std::lock_guard guard(state_->lock);
    if (state_->watch_of.contains(folder)) return true;
    if (!state_->reader.joinable()) return false;
    // A folder already watched through another path gives the same descriptor again, so both paths
    // gather under one entry.
    const int wd = ::inotify_add_watch(state_->inotify, folder.c_str(), kEvents);
    if (wd < 0) return false;
    state_->paths_of[wd].insert(folder);
    state_->watch_of[folder] = wd;
    return true;
}

void FolderWatch::unwatch(const fs::path& folder) {
    std::lock_guard guard(state_->lock);
    const auto found = state_->watch_of.find(folder);
    if (found == state_->watch_of.end()) return;
    const int wd = found->second;
    state_->watch_of.erase(found);
    std::set<fs::path>& paths = state_->paths_of[wd];
    paths.erase(folder);
    // Another path still relies on the kernel's watch, so it stays.
    if (!paths.empty()) return;
    state_->paths_of.erase(wd);
    ::inotify_rm_watch(state_->inotify, wd);
}

std::set<fs::path> FolderWatch::watched() const {
    std::lock_guard guard(state_->lock);
    std::set<fs::path> out;
    for (const auto& [path, wd] : state_->watch_of) out.insert(path);
    return out;
}

std::set<fs::path> FolderWatch::take_changed() {
    std::lock_guard guard(state_->lock);
    return std::exchange(state_->changed, {});
}

} // namespace qov::platform
