// app/src/palette/palette_state.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/channel.hpp"

namespace qov::palette {

// The command palette's state, one per window, refilled when it opens.
// UI thread only.

struct PaletteConversation {
    std::filesystem::path path;
    std::string title;
    std::string subtitle;  // its age, e.g. "5 mins ago"
};

struct PaletteDriveItem {
    std::filesystem::path path;
    std::string name;  // the file name without its kind suffix
    std::string kind;  // "workflow", "prompt", "notebook", "env" or "rules"
};

// What the palette searches: everything, or (for "/open-file") only the
// scanned project files.
enum class PaletteScope : std::uint8_t { Everything, ProjectFiles };

struct PaletteState {
    bool open = false;
    PaletteScope scope = PaletteScope::Everything;
    bool focus_query = false;  // one-shot: put the keyboard focus on the query
    std::string query;
    std::size_t selected = 0;
    // While set only that category's commands are offered; the next opening clears it.
    std::optional<std::string_view> category;
    std::vector<PaletteConversation> conversations;
    std::vector<PaletteDriveItem> drive_objects;
    std::vector<std::string> project_files;  // relative to the scanned directory
    // The running project-file scan; the palette takes the list when it comes.
    std::optional<platform::Receiver<std::vector<std::string>>> project_scan;
};

} // namespace qov::palette
