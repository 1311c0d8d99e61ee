// app/src/core/directories.cpp
#include "app/src/core/directories.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/src/core/environment.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"

namespace qov::core {
namespace fs = std::filesystem;
namespace {

// The list has two uses in migrate_legacy_config_dir: any one of these names in the new folder
// stops the migration, and otherwise these are the files copied. Adding a name changes both.
constexpr std::array<std::string_view, 6> kConfigFiles = {"keys.json",          "repos.json",   "tab_settings.json",
                                                           "default_tab_config", "settings.json", "permissions_ack"};
constexpr std::array<std::string_view, 3> kDataFiles = {"auth_token", "auth_email", "device_id"};

// A once-per-process step: the first caller runs it under the lock, callers
// arriving meanwhile wait on the lock, later callers skip it without locking.
struct OnceGate {
    std::mutex mutex;
    std::atomic<bool> done{false};
    std::atomic<int> runs{0};

    template <class Step>
    void run(Step&& step) {
        // This acquire load pairs with the release store after the step, so a caller that skips
        // the lock still sees everything the step wrote.
        if (done.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex);
        // Checked again because another thread may have finished the step while this one waited
        // for the mutex, whose lock already gives the ordering.
        if (done.load(std::memory_order_relaxed)) return;
        ++runs;
        // The mutex is not recursive, so a step that reaches its own gate again would block on
        // itself. If the step throws, `done` stays false and the next caller runs it again.
        step();
        done.store(true, std::memory_order_release);
    }
};

OnceGate g_config_gate, g_data_gate, g_conversations_gate;

std::mutex g_migration_mutex;
ConversationMigration g_conversation_migration;

ConversationMigration conversation_migration() {
    // Returns a copy, so data_dir calls the function after this lock is released.
    std::lock_guard lock(g_migration_mutex);
    return g_conversation_migration;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling symlink counts as an entry and is never
    // copied over.
    return fs::exists(fs::symlink_status(path, error));
}

// Copies every entry of `from` into `to` that `to` lacks; entries that fail
// (sub-folders among them) are skipped.
void copy_missing_entries(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::directory_iterator entries(from, error);
    if (error) return;
    (void)platform::create_private_folders(to);
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error) return;
        const fs::path target = to / it->path().filename();
        // A separate error object keeps a failed copy from ending the loop, which stops on
        // `error`.
        std::error_code copy_error;
        if (!entry_exists(target)) fs::copy_file(it->path(), target, copy_error);
    }
}

// Sign-in secrets: written whole and readable by the owner only from the
// first byte, whatever the older copy's mode was; replaces the target.
void copy_private_file(const fs::path& from, const fs::path& to) {
    Result<std::string> bytes = platform::read_file_text(from);
    // An older folder may lack some of the files; then the target is left as it is.
    if (!bytes) return;
    platform::AtomicWriteOptions options;
    options.access = platform::FileAccess::OwnerOnly;
    (void)platform::write_file_atomic(to, *bytes, options);
}

// The working directory's own legacy folder could be a cloned repository's;
// it is trusted only when the user has no home at all.
bool has_home(const DirEnv& env) { return env.home || env.userprofile; }

} // namespace

// Has to happen before the first data_dir call: that call marks the conversations gate done even
// when no function is set, and one set later would not run.
void set_conversation_migration(ConversationMigration migrate) {
    std::lock_guard lock(g_migration_mutex);
    g_conversation_migration = std::move(migrate);
}

DirEnv read_dir_env() {
    return DirEnv{env_var("APPDATA"), env_var("HOME"), env_var("USERPROFILE"), env_var("XDG_DATA_HOME")};
}

fs::path resolve_config_dir(const DirEnv& env) {
    // With APPDATA=/a and no XDG_DATA_HOME, this gives /a/qov/config while resolve_data_dir gives
    // /a/qov, so the configuration lies inside the data folder.
    if (env.appdata) return fs::path(*env.appdata) / "qov" / "config";
    if (env.home) return fs::path(*env.home) / ".qov";
    if (env.userprofile) return fs::path(*env.userprofile) / ".qov";
    return fs::path(".") / ".qov";
}

fs::path resolve_data_dir(const DirEnv& env) {
    const fs::path local_share = fs::path(".local") / "share" / "qov";
    if (env.xdg_data_home) return fs::path(*env.xdg_data_home) / "qov";
    if (env.appdata) return fs::path(*env.appdata) / "qov";
    if (env.home) return fs::path(*env.home) / local_share;
    if (env.userprofile) return fs::path(*env.userprofile) / local_share;
    return fs::path(".") / local_share;
}

fs::path config_dir() {
    fs::path dir = resolve_config_dir(read_dir_env());
    // Only the folder resolved by the first call is migrated. If the environment changes later,
    // the returned path follows it, but nothing is copied there.
    g_config_gate.run([&] { migrate_legacy_config_dir(dir); });
    return dir;
}

fs::path data_dir() {
    fs::path dir = resolve_data_dir(read_dir_env());
    g_data_gate.run([&] {
        // Every prompt, answer and sign-in is under it: the user's alone,
        // also when an older version left it readable by others.
        (void)platform::keep_folder_private(dir);
        migrate_legacy_data_dir(dir);
    });
    // A second gate, entered after the data gate is released, so the function finds the older
    // conversations already copied into `dir`.
    g_conversations_gate.run([&] {
        if (ConversationMigration migrate = conversation_migration()) migrate(dir);
    });
    return dir;
}

void migrate_legacy_config_dir(const fs::path& config) {
    // One existing file is enough to stop: a folder holding only permissions_ack receives neither
    // keys.json nor anything else.
    for (std::string_view name : kConfigFiles)
        if (entry_exists(config / name)) return;
    const DirEnv env = read_dir_env();
    std::vector<fs::path> candidates;
    if (env.home) candidates.push_back(fs::path(*env.home) / ".qov");
    if (env.userprofile) candidates.push_back(fs::path(*env.userprofile) / ".qov");
    if (!has_home(env)) candidates.push_back(fs::path(".") / ".qov");

    std::error_code error;
    for (const fs::path& source : candidates) {
        // With HOME=/home/u and no APPDATA, the configuration folder is /home/u/.qov itself, so
        // that candidate is passed over and USERPROFILE's is tried next.
        if (platform::same_path(source, config) || !fs::is_directory(source, error)) continue;
        fs::create_directories(config, error);
        for (std::string_view name : kConfigFiles)
            if (!entry_exists(config / name)) fs::copy_file(source / name, config / name, error);
        copy_missing_entries(source / "tab_configs", config / "tab_configs");
        // The first folder that exists supplies everything; later candidates are not merged in,
        // even when this one lacked some files.
        return;
    }
}

void migrate_legacy_data_dir(const fs::path& data) {
    // Only auth_token marks the folder as in use, so one that holds just conversations still goes
    // on to the copy.
    if (entry_exists(data / "auth_token")) return;
    const DirEnv env = read_dir_env();
    const fs::path local_share = fs::path(".local") / "share" / "qov";
    std::vector<fs::path> candidates;
    if (env.home) candidates.push_back(fs::path(*env.home) / local_share);
    if (!has_home(env)) candidates.push_back(fs::path(".") / local_share);

    std::error_code error;
    for (const fs::path& source : candidates) {
        // With XDG_DATA_HOME=/x and HOME=/home/u, `data` is /x/qov and the source is
        // /home/u/.local/share/qov. A source without auth_token is not used, whatever else it
        // holds.
        if (platform::same_path(source, data) || !entry_exists(source / "auth_token")) continue;
        (void)platform::create_private_folders(data);
        for (std::string_view name : kDataFiles) copy_private_file(source / name, data / name);
        copy_missing_entries(source / "conversations", data / "conversations");
        return;
    }
}

MigrationRuns migration_runs() {
    // The three counts are read one after another, not as one snapshot. A run whose step threw is
    // counted too.
    return MigrationRuns{g_config_gate.runs.load(), g_data_gate.runs.load(), g_conversations_gate.runs.load()};
}

void reset_migration_guards() {
    for (OnceGate* gate : {&g_config_gate, &g_data_gate, &g_conversations_gate}) {
        // Waits for a step in progress to finish, so calling this from inside a step would block
        // forever.
        std::lock_guard lock(gate->mutex);
        gate->done.store(false);
        gate->runs.store(0);
    }
}

} // namespace qov::core
