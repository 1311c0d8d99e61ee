// app/src/block_view/workflow_save.hpp
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/src/result.hpp"

namespace qov::block_view {

// Saving a block's command as a Drive workflow, on the UI thread. Unlike the
// Drive's own writers this one says when the save failed, so the pane can
// tell the user rather than claim success.

// "Saved from a terminal block"
inline constexpr std::string_view kSavedWorkflowDescription = "Saved from a terminal block";

// The first four words of the trimmed command, joined by single spaces.
std::string workflow_name_for(std::string_view command);

// The name as a file stem: characters no common file system allows (and
// control characters) become "_"; an empty or dot-only stem becomes "workflow".
std::string safe_file_stem(std::string_view name);

// Writes "Personal/<stem>.workflow.json" under `drive_dir` (folders created,
// an existing file of that name replaced through a temporary file). A blank
// command saves nothing and succeeds.
Result<void> save_block_as_workflow(std::string_view command, const std::filesystem::path& drive_dir);

// The Drive folder: "drive" in the data directory.
std::filesystem::path drive_folder();

} // namespace qov::block_view
