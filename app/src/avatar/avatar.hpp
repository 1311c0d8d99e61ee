// app/src/avatar/avatar.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/avatar/picture.hpp"
#include "platform/src/channel.hpp"

namespace qov::avatar {

// The signed-in account's profile photo: one PNG per account folder, kept on
// this machine only. Choosing and removing run on worker threads that send
// one outcome; the process-wide cache reads the file on a loader thread.

// Success with an empty text: the dialog was cancelled.
struct AvatarOutcome {
    bool ok = false;
    std::string text;
    bool operator==(const AvatarOutcome&) const = default;
};

// The data folder's "accounts" / `folder` / "avatar.png".
std::filesystem::path avatar_path(std::string_view folder);
// The folder of the account signed in now ("local" while signed out).
std::string current_avatar_folder();

// Checks, crops to the centred square, shrinks to at most 256² and writes
// the PNG over the account's photo; the earlier photo stays on any failure.
AvatarOutcome save_avatar_image(const std::filesystem::path& source, std::string_view folder);
// Absent already counts as removed.
AvatarOutcome remove_avatar_file(const std::filesystem::path& photo);
// The decoded photo; none when missing, unreadable or not a picture.
std::optional<Picture> load_avatar_image(const std::filesystem::path& photo);

// The worker bodies: the path QOV_TEST_AVATAR names (trimmed), else the file
// dialog's choice, saved for `folder`; the removal. Each invalidates the
// cache when it succeeded.
AvatarOutcome choose_avatar(std::string_view folder);
AvatarOutcome remove_avatar(std::string_view folder);
// The same on threads of their own, for the account signed in now.
platform::Receiver<AvatarOutcome> start_choose_avatar();
platform::Receiver<AvatarOutcome> start_remove_avatar();

// What the photo row shows under its buttons. Takes a finished operation's
// outcome: a cancelled dialog clears the line, a worker gone without a word
// reads "The photo picker stopped unexpectedly.". True while one runs.
bool take_avatar_outcome(std::optional<platform::Receiver<AvatarOutcome>>& rx,
                         std::optional<AvatarOutcome>& status);

// ---- The cache

// One frame's look at the cache for the account signed in now.
struct AvatarShown {
    std::string texture_name;                  // "avatar:" followed by the folder
    std::shared_ptr<const Picture> picture;    // set only while Loaded
    bool has_texture = false;                  // made from this picture already
};

// UI thread, every frame: a change of account folder empties the cache;
// nothing read yet starts the loader. Never touches the disk.
AvatarShown avatar_for_frame();
// The texture of `picture` exists now; ignored when the cache moved on.
void note_avatar_texture(const std::shared_ptr<const Picture>& picture);
// Any thread: the next frame reads the photo again.
void invalidate_avatar_cache();

} // namespace qov::avatar
