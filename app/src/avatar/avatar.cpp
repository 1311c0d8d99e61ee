// app/src/avatar/avatar.cpp
#include "app/src/avatar/avatar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "app/src/agent/attachments/file_dialog.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/directories.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::avatar {

namespace fs = std::filesystem;

namespace {

// Takes a picture the user picks, checks it, crops it to a square and stores it as the account's
// PNG; it also loads and removes that photo. The start functions run the choice or the removal as
// a background job, and take_avatar_outcome polls for the result. Errors travel as text in an
// AvatarOutcome, ready to be shown. The cached avatar is invalidated only after a save or removal
// succeeds.
constexpr std::uint64_t kMaxFileBytes = 5'242'880;  // 5 MiB; exactly this passes
// Compared with width times height from the header: 8000 by 6000 is 48,000,000 and passes.
constexpr std::uint64_t kMaxPixels = 50'000'000;
constexpr int kStoredSide = 256;
constexpr const char* kExtensions[] = {"png", "jpg", "jpeg", "webp", "gif"};

AvatarOutcome failed(std::string text) { return {false, std::move(text)}; }

std::string cannot_read(const std::string& reason) { return "Couldn't read that file (" + reason + ")"; }

// Divides by 1,048,576, so 5,767,168 bytes read as "5.5 MB", the same unit as the limit.
std::string too_large(std::uint64_t bytes) {
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1'048'576.0);
    return std::string("That image is ") + megabytes + " MB — the limit is 5 MB.";
}

// Only a cheap check on the name; the content is checked later. "a.PNG" passes, while "photo" and
// a file named just ".png" have no extension and fail.
bool has_picture_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* allowed : kExtensions)
        if (extension == allowed) return true;
    return false;
}

struct ReadFailure {
    std::string reason;
};

// At most `limit` + 1 bytes of a regular file, so that a file grown since it
// was measured shows as too large. Opened without blocking: a FIFO named
// like a picture must never hold the worker waiting for a writer.
Result<std::string, ReadFailure> read_regular_file(const fs::path& path, std::uint64_t limit) {
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return ReadFailure{std::strerror(errno)};
    struct stat info {};
    // Asks about the open descriptor and not the path, so the file checked is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) return ReadFailure{std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return ReadFailure{"not a regular file"};
    std::string bytes;
    char buffer[64 * 1024];
    while (bytes.size() <= limit) {
        // The size is at most the limit here, so at least one byte is always requested and a
        // result of 0 can only mean the end of the file.
        const ssize_t got = ::read(fd.get(), buffer, std::min<std::uint64_t>(sizeof buffer, limit + 1 - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadFailure{std::strerror(errno)};
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The atomic writer's detail is "what path: reason"; the line shows the reason.
std::string system_reason(const Failure& failure) {
    const std::size_t cut = failure.detail.rfind(": ");
    return cut == std::string::npos ? failure.detail : failure.detail.substr(cut + 2);
}

// A usable value takes the place of the file dialog in choose_avatar. Unset, blank or not valid
// UTF-8 counts as none, and the dialog opens.
std::optional<fs::path> test_avatar_path() {
    const char* value = std::getenv("QOV_TEST_AVATAR");
    if (!value || !platform::is_valid_utf8(value)) return std::nullopt;
    const std::string_view trimmed = platform::trim_unicode(value);
    if (trimmed.empty()) return std::nullopt;
    return fs::path(std::string(trimmed));
}

} // namespace

fs::path avatar_path(std::string_view folder) { return core::data_dir() / "accounts" / std::string(folder) / "avatar.png"; }

std::string current_avatar_folder() { return agent::convo::account_folder_name(agent::convo::current_account_id()); }

// Every check, the decoding and the encoding come before the first write, so a refused picture
// leaves the present photo as it was.
AvatarOutcome save_avatar_image(const fs::path& source, std::string_view folder) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return failed(cannot_read(std::strerror(errno)));
    // The size means something only for a regular file; others pass on to read_regular_file, which
    // refuses them.
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
        return failed(too_large(static_cast<std::uint64_t>(info.st_size)));
    if (!has_picture_extension(source)) return failed("Unsupported format — use png, jpg, webp or gif.");
    Result<std::string, ReadFailure> read = read_regular_file(source, kMaxFileBytes);
    if (!read) return failed(cannot_read(read.error().reason));
    const std::string& bytes = *read;
    // The file may have grown since stat measured it. The reader stops one byte past the limit,
    // and that extra byte shows here.
    if (bytes.size() > kMaxFileBytes) return failed(too_large(bytes.size()));
    // The header first: a small file can claim a picture far too big to decode.
    const std::optional<PictureSize> header = read_picture_size(bytes);
    if (!header) return failed("That isn't a valid image.");
    // Widened to 64 bits before multiplying: 100,000 by 100,000 would overflow a 32-bit int.
    if (static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height) > kMaxPixels)
        return failed("That image is too large to open.");
    // A zero side makes the product 0, which passes the limit above, so it needs its own check.
    if (header->width <= 0 || header->height <= 0) return failed("That image is empty.");
    std::optional<Picture> picture = decode_picture(bytes);
    if (!picture) return failed("That isn't a valid image.");

    Picture square = centre_square(*picture);
    // Frees the full-size picture before the resize and encoding, which need only the square.
    picture.reset();
    // Only ever shrinks: a side of 1000 becomes 256, a side of 120 stays 120.
    if (square.width > kStoredSide) square = lanczos3_resize(square, kStoredSide, kStoredSide);
    const std::optional<std::string> png = encode_png(square);
    if (!png) return failed("Couldn't encode the photo (the PNG writer failed)");

    const fs::path target = avatar_path(folder);
    if (Result<void> made = platform::create_private_folders(target.parent_path()); !made)
        return failed("Couldn't create " + target.parent_path().string() + " (" + system_reason(made.error()) + ")");
    // The atomic write keeps a failed save from leaving a half-written photo, and only the owner
    // may read the file.
    if (Result<void> written = platform::write_file_atomic(target, *png, {.access = platform::FileAccess::OwnerOnly});
        !written)
        return failed("Couldn't save the photo (" + system_reason(written.error()) + ")");
    return {true, "Photo updated"};
}

AvatarOutcome remove_avatar_file(const fs::path& photo) {
    std::error_code error;
    fs::remove(photo, error);
    // A photo that is already gone counts as removed, so removing twice succeeds.
    if (error && error != std::errc::no_such_file_or_directory)
        return failed("Couldn't remove the photo (" + error.message() + ")");
    return {true, "Photo removed"};
}

// Gives none for every failure, without a reason. The pixel limit is checked again from the
// header, before decoding, because the stored file may have changed since it was saved.
std::optional<Picture> load_avatar_image(const fs::path& photo) {
    Result<std::string, ReadFailure> bytes = read_regular_file(photo, kMaxFileBytes);
    if (!bytes) return std::nullopt;
    const std::optional<PictureSize> header = read_picture_size(*bytes);
    if (!header || static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height) > kMaxPixels)
        return std::nullopt;
    return decode_picture(*bytes);
}

AvatarOutcome choose_avatar(std::string_view folder) {
    std::optional<fs::path> chosen = test_avatar_path();
    if (!chosen) {
        agent::attachments::FileDialog dialog{.title = "Choose a profile picture", .stand_in_variable = "QOV_TEST_AVATAR"};
        dialog = agent::attachments::add_file_filter(std::move(dialog), "Images", {"png", "jpg", "jpeg", "webp", "gif"});
        Result<std::vector<fs::path>> picked = agent::attachments::choose_files(dialog);
        if (!picked) return failed(picked.error().detail);
        // Success with empty text means the user cancelled; take_avatar_outcome then clears the
        // status line.
        if (picked->empty()) return {true, ""};
        chosen = picked->front();
    }
    AvatarOutcome outcome = save_avatar_image(*chosen, folder);
    if (outcome.ok) invalidate_avatar_cache();
    return outcome;
}

AvatarOutcome remove_avatar(std::string_view folder) {
    AvatarOutcome outcome = remove_avatar_file(avatar_path(folder));
    if (outcome.ok) invalidate_avatar_cache();
    return outcome;
}

platform::Receiver<AvatarOutcome> start_choose_avatar() {
    // The folder is read now, at the call, and not inside the job, so switching accounts while the
    // dialog is open does not send the photo to the other account.
    return core::spawn_job([folder = current_avatar_folder()] { return choose_avatar(folder); }, "avatar-choose");
}

platform::Receiver<AvatarOutcome> start_remove_avatar() {
    return core::spawn_job([folder = current_avatar_folder()] { return remove_avatar(folder); }, "avatar-remove");
}

// True means the job is still running and should be polled again. Once a result or a disconnect
// arrives the receiver is dropped, so each outcome is handled once.
bool take_avatar_outcome(std::optional<platform::Receiver<AvatarOutcome>>& rx, std::optional<AvatarOutcome>& status) {
    if (!rx) return false;
    platform::RecvResult<AvatarOutcome> got = rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return true;
    rx.reset();
    // The job ended without sending a result, so an error is shown in place of waiting forever.
    if (got.status == platform::RecvStatus::Disconnected) status = AvatarOutcome{false, "The photo picker stopped unexpectedly."};
    else if (got->ok && got->text.empty()) status.reset();
    else status = std::move(*got);
    return false;
}

} // namespace qov::avatar
