// app/src/core/directories.hpp
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qov::core {

// The two per-user directories. Computed from the environment on every call
// (so a value loaded from .env counts); neither creates a folder nor fails.
// The first call of each in the process runs its one-time copy of older
// layouts; concurrent first callers wait for it. Any thread.

// "config" in "qov" under APPDATA, else ".qov" under HOME, else under
// USERPROFILE, else ".qov" in the working directory.
std::filesystem::path config_dir();

// "qov" under XDG_DATA_HOME, else under APPDATA, else ".local/share/qov" under
// HOME, else under USERPROFILE, else in the working directory.
std::filesystem::path data_dir();

// The conversation store's one-time move of older conversations, run by the
// first data_dir call after the older data was copied. Set by the program
// entry; unset, nothing moves. Process-wide on purpose: it must run inside
// that first resolution, which concurrent callers wait for, and the store it
// belongs to is out of this layer's reach.
using ConversationMigration = std::function<void(const std::filesystem::path& data_dir)>;
void set_conversation_migration(ConversationMigration migrate);

// The variables the directories depend on, each set only when present, valid
// UTF-8 and not empty.
struct DirEnv {
    std::optional<std::string> appdata, home, userprofile, xdg_data_home;
};
DirEnv read_dir_env();
std::filesystem::path resolve_config_dir(const DirEnv& env);
std::filesystem::path resolve_data_dir(const DirEnv& env);

// One-time copies from older layouts into a new directory that holds no state
// yet; every file-system error is ignored. Folders relative to the working
// directory are candidates only when neither HOME nor USERPROFILE is set.
// One-time steps are given their directory and must not call config_dir or
// data_dir themselves (their caller holds the step's guard).
void migrate_legacy_config_dir(const std::filesystem::path& config);
void migrate_legacy_data_dir(const std::filesystem::path& data);

// For tests: how often each one-time step ran, and a reset of the guards.
struct MigrationRuns {
    int config = 0, data = 0, conversations = 0;
};
MigrationRuns migration_runs();
void reset_migration_guards();

} // namespace qov::core
