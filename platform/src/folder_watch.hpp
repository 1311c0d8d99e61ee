// platform/src/folder_watch.hpp
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace qov::platform {

// Tells which of a set of folders had an entry added, removed or renamed
// (inotify). The owner's thread changes the set and takes the changes; a
// thread of the watch's own waits for the kernel and calls `on_change` after
// each batch, so the owner can wake up and look. Stops with the object.
class FolderWatch {
public:
    explicit FolderWatch(std::function<void()> on_change);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False when the folder cannot be watched (gone, not a folder, or the
    // system's limit on watches reached); it is then simply not watched.
    bool watch(const std::filesystem::path& folder);
    void unwatch(const std::filesystem::path& folder);
    std::set<std::filesystem::path> watched() const;
    // The watched folders that changed since the last call. When the kernel
    // lost events, every watched folder.
    std::set<std::filesystem::path> take_changed();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace qov::platform
