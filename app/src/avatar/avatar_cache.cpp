// app/src/avatar/avatar_cache.cpp
#include <mutex>

#include "app/src/avatar/avatar.hpp"
#include "app/src/core/background.hpp"
#include "platform/src/thread.hpp"

namespace qov::avatar {

namespace {

enum class AvatarLoadState : std::uint8_t { NotStarted, Loading, Missing, Loaded };

// The photo of one account folder, shared by the UI thread and the loader.
struct AvatarCache {
    std::mutex mutex;
    std::string key;  // the account folder; empty at start
    AvatarLoadState state = AvatarLoadState::NotStarted;
    std::shared_ptr<const Picture> picture;  // Loaded only
    bool has_texture = false;
    // Bumped by every reset: a loader started before one is not heard.
    std::uint64_t generation = 0;
};

AvatarCache& cache() {
    static auto* shared = new AvatarCache;  // outlives the detached loaders
    return *shared;
}

void load_avatar_thread(std::string folder, std::uint64_t generation) {
    std::optional<Picture> picture = load_avatar_image(avatar_path(folder));
    {
        AvatarCache& c = cache();
        std::lock_guard lock(c.mutex);
        // A load for another account, or one overtaken by an invalidation,
        // is never shown.
        if (c.generation != generation) return;
        c.state = picture ? AvatarLoadState::Loaded : AvatarLoadState::Missing;
        c.picture = picture ? std::make_shared<const Picture>(std::move(*picture)) : nullptr;
        c.has_texture = false;
    }
    core::request_repaint();
}

} // namespace

AvatarShown avatar_for_frame() {
    const std::string folder = current_avatar_folder();
    AvatarCache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.key != folder) {
        c.key = folder;
        c.picture.reset();
        c.has_texture = false;
        c.state = AvatarLoadState::NotStarted;
        ++c.generation;
    }
    if (c.state == AvatarLoadState::NotStarted) {
        c.state = AvatarLoadState::Loading;
        platform::spawn_detached([folder, generation = c.generation] { load_avatar_thread(folder, generation); },
                                 "avatar-load");
    }
    AvatarShown shown;
    shown.texture_name = "avatar:" + folder;
    if (c.state == AvatarLoadState::Loaded) shown.picture = c.picture, shown.has_texture = c.has_texture;
    return shown;
}

void note_avatar_texture(const std::shared_ptr<const Picture>& picture) {
    AvatarCache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.picture == picture) c.has_texture = true;
}

void invalidate_avatar_cache() {
    AvatarCache& c = cache();
    std::lock_guard lock(c.mutex);
    c.state = AvatarLoadState::NotStarted;
    c.picture.reset();
    c.has_texture = false;
    ++c.generation;
}

} // namespace qov::avatar
