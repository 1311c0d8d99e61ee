// app/src/tools/drive.hpp
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qov::tools {

// Placeholder until the Drive is built: only what the application shell calls.

struct DriveObjectRow {
    std::filesystem::path path;
    std::string kind;  // "workflow", "prompt", "env", "folder", …
};

// Every Drive object under the Drive folder, folders two levels deep. Empty
// for now.
std::vector<DriveObjectRow> list_drive_objects();

} // namespace qov::tools
