// app/src/palette/palette_state.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/src/tools/drive.hpp"
#include "platform/src/channel.hpp"

namespace qov::palette {

// Placeholder until the palette is built: the state the application shell
// refills when the palette opens. UI thread only.

struct ConversationRow {
    std::string identity;  // the conversation file's path
    std::string title;
    std::string subtitle;  // its age, e.g. "5 mins ago"
};

struct PaletteState {
    bool open = false;
    bool focus_query = false;  // one-shot: put the keyboard focus on the query
    std::string query;
    std::size_t selected = 0;
    std::vector<ConversationRow> conversation_rows;
    std::vector<tools::DriveObjectRow> drive_rows;
    std::vector<std::string> project_files;
    // The running project-file scan; the palette takes the list when it comes.
    std::optional<platform::Receiver<std::vector<std::string>>> project_scan;
};

} // namespace qov::palette
