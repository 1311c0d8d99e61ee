// app/src/core/trash.cpp
#include "app/src/core/trash.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/src/file_io.hpp"

namespace qov::core {
namespace fs = std::filesystem;
namespace {

// A ".trashinfo" is a few lines; anything larger is not one GLib wrote.
constexpr std::uint64_t kMaxInfoBytes = 64 * 1024;
// File times and the clock may disagree by a tick of the file system.
constexpr std::chrono::seconds kInfoTimeSlack{2};
constexpr std::string_view kInfoSuffix = ".trashinfo";

// The "Path=" of a trash info file, unescaped.
std::optional<std::string> original_path_in(const fs::path& info) {
    Result<std::string> text = platform::read_file_text(info, kMaxInfoBytes);
    if (!text) return std::nullopt;
    for (std::size_t at = 0; at < text->size();) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        const std::string_view line = std::string_view(*text).substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("Path=")) continue;
        const std::string escaped(line.substr(5));
        char* path = g_uri_unescape_string(escaped.c_str(), nullptr);
        if (!path) return std::nullopt;
        std::string out(path);
        g_free(path);
        return out;
    }
    return std::nullopt;
}

// The newest info file written since `since` that names `original`.
std::optional<TrashedEntry> find_in_user_trash(const fs::path& original, fs::file_time_type since) {
    const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
    std::optional<TrashedEntry> found;
    fs::file_time_type newest = since - kInfoTimeSlack;
    std::error_code error;
    for (fs::directory_iterator it(trash / "info", error), end; !error && it != end; it.increment(error)) {
        const fs::path& info = it->path();
        const std::string name = info.filename().string();
        if (!name.ends_with(kInfoSuffix)) continue;
        std::error_code time_error;
        const fs::file_time_type written = fs::last_write_time(info, time_error);
        if (time_error || written < newest || original_path_in(info) != original.string()) continue;
        newest = written;
        const fs::path copy = trash / "files" / name.substr(0, name.size() - kInfoSuffix.size());
        found = TrashedEntry{original, copy, info};
    }
    if (found && !fs::exists(fs::symlink_status(found->trashed, error))) return std::nullopt;
    return found;
}

} // namespace

Result<std::optional<TrashedEntry>> move_to_trash(const fs::path& path) {
    std::error_code error;
    fs::path original = fs::absolute(path, error).lexically_normal();
    if (error) return fail(ErrorKind::Io, error.message());
    if (original.filename().empty()) original = original.parent_path();
    const fs::file_time_type started = fs::file_time_type::clock::now();
    GFile* file = g_file_new_for_path(original.c_str());
    GError* failure = nullptr;
    const bool moved = g_file_trash(file, nullptr, &failure);
    g_object_unref(file);
    if (!moved) {
        const ErrorKind kind =
            failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ? ErrorKind::NotFound : ErrorKind::Io;
        std::string why = failure ? failure->message : "the trash refused it";
        g_clear_error(&failure);
        return fail(kind, std::move(why));
    }
    return find_in_user_trash(original, started);
}

Result<void> restore_from_trash(const TrashedEntry& entry, TrashRestore mode) {
    const unsigned flags = mode == TrashRestore::KeepNewer ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, entry.trashed.c_str(), AT_FDCWD, entry.original.c_str(), flags) != 0)
        return fail(errno == ENOENT ? ErrorKind::NotFound : ErrorKind::Io, std::strerror(errno));
    std::error_code ignored;
    fs::remove(entry.info, ignored);
    return {};
}

} // namespace qov::core
