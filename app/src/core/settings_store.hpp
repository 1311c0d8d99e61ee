// app/src/core/settings_store.hpp
#pragma once
#include <filesystem>
#include <memory>

#include "app/src/records/settings.hpp"

namespace qov::core {

// The process-wide settings snapshot. Readers on any thread take a shared
// handle to an immutable record, which stays consistent for as long as they
// hold it; saves (UI thread) write "settings.json" and then publish a new
// record. No file access happens under the snapshot's lock.

// Cheap: one read lock and one reference count; reads the file only on the
// first call in the process.
std::shared_ptr<const records::QovSettings> current_settings();

// Writes the file, then publishes a copy. A file that no longer reads is first
// copied to the first free "settings.json.bak", ".bak.1", …; one notice says
// what was kept and whether the save failed. The new record holds until the
// program ends either way.
void save_settings(const records::QovSettings& settings);

// The file's record, or the defaults on any failure (absent, unreadable, not
// UTF-8, one bad value). Leaves the snapshot alone.
records::QovSettings load_settings();

// Writes the record whole (temporary file, then a rename over the target; a
// linked file's target is replaced), creating the folder.
Result<void> write_settings_file(const records::QovSettings& settings);

// config_dir()/settings.json.
std::filesystem::path settings_path();

// The file's path; writes `settings` there first when no file exists.
std::filesystem::path settings_file_path(const records::QovSettings& settings);

// For tests: forget the snapshot so the next call loads the file again.
void reset_settings_snapshot();

} // namespace qov::core
