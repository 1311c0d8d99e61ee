// app/src/core/settings_store.cpp
#include "app/src/core/settings_store.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "app/src/core/directories.hpp"
#include "app/src/core/notices.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::core {
namespace fs = std::filesystem;
using records::QovSettings;
namespace {

struct Snapshot {
    std::shared_mutex lock;
    std::shared_ptr<const QovSettings> handle;
    std::mutex init_mutex;  // the one-time load, outside `lock`
    std::atomic<bool> is_ready{false};
};

Snapshot& snapshot() {
    static auto* instance = new Snapshot;  // leaked: workers read it during exit too
    return *instance;
}

void ensure_snapshot() {
    Snapshot& snap = snapshot();
    if (snap.is_ready.load(std::memory_order_acquire)) return;
    std::lock_guard init(snap.init_mutex);
    if (snap.is_ready.load(std::memory_order_relaxed)) return;
    auto loaded = std::make_shared<const QovSettings>(load_settings());
    {
        std::unique_lock lock(snap.lock);
        snap.handle = std::move(loaded);
    }
    snap.is_ready.store(true, std::memory_order_release);
}

enum class FileState { Missing, Readable, Unreadable };

struct LoadedFile {
    FileState state = FileState::Missing;
    QovSettings settings = records::default_settings();
};

LoadedFile read_settings_file(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return {};  // a link to nothing yet counts as no file
    Result<std::string> text = platform::read_file_text(path);
    if (!text || !platform::is_valid_utf8(*text)) return {FileState::Unreadable};
    records::ReadResult<QovSettings> read = records::settings_from_json(*text);
    if (!read) return {FileState::Unreadable};
    return {FileState::Readable, std::move(read).value()};
}

// A file that does not read would otherwise be replaced by this save, and
// every other value it held lost with it. It is copied, not moved, so that a
// linked settings file stays a link and a failed save still leaves it. The
// copy's name, or none when the file reads (or is absent).
Result<std::optional<fs::path>> keep_unreadable_file(const fs::path& path) {
    if (read_settings_file(path).state != FileState::Unreadable) return std::optional<fs::path>();
    Result<fs::path> backup = platform::keep_backup_copy(path);
    if (!backup) {
        return fail(ErrorKind::Io, "settings.json could not be read and could not be backed up (" +
                                       backup.error().detail + "); it was left as it is");
    }
    return std::optional<fs::path>(*backup);
}

// One line that says what the save did, or nothing when all went as usual.
std::optional<std::string> save_notice(const Result<std::optional<fs::path>>& backup, const Result<void>& written) {
    if (!backup) return "Couldn't save settings — " + backup.error().detail;
    const std::optional<fs::path>& kept = *backup;
    if (!kept) {
        if (written) return std::nullopt;
        return "Couldn't save settings — " + written.error().detail;
    }
    const std::string name = kept->filename().string();
    if (written) return "settings.json could not be read — kept it as " + name + " and saved fresh settings";
    return "settings.json could not be read — kept a copy as " + name + ", but couldn't save settings — " +
           written.error().detail;
}

} // namespace

fs::path settings_path() { return config_dir() / "settings.json"; }

QovSettings load_settings() { return read_settings_file(settings_path()).settings; }

Result<void> write_settings_file(const QovSettings& settings) {
    platform::AtomicWriteOptions options;
    options.parents = platform::ParentFolders::Create;
    return platform::write_file_atomic(settings_path(), records::settings_to_json(settings), options);
}

void save_settings(const QovSettings& settings) {
    const Result<std::optional<fs::path>> backup = keep_unreadable_file(settings_path());
    Result<void> written;
    if (backup) written = write_settings_file(settings);
    if (std::optional<std::string> notice = save_notice(backup, written)) push_notice(std::move(*notice));

    ensure_snapshot();
    auto published = std::make_shared<const QovSettings>(settings);
    Snapshot& snap = snapshot();
    std::unique_lock lock(snap.lock);
    snap.handle.swap(published);
    // `published` now holds the old record, released after the lock.
}

std::shared_ptr<const QovSettings> current_settings() {
    ensure_snapshot();
    Snapshot& snap = snapshot();
    std::shared_lock lock(snap.lock);
    return snap.handle;
}

fs::path settings_file_path(const QovSettings& settings) {
    const fs::path path = settings_path();
    std::error_code error;
    if (!fs::exists(path, error)) (void)write_settings_file(settings);
    return path;
}

void reset_settings_snapshot() {
    Snapshot& snap = snapshot();
    std::lock_guard init(snap.init_mutex);
    snap.is_ready.store(false);
}

} // namespace qov::core
