// app/src/tools/panel_state.hpp
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "app/src/tools/memory_jobs.hpp"
#include "app/src/records/settings.hpp"
#include "app/src/tools/drive_panel.hpp"
#include "app/src/tools/project_files.hpp"

namespace qov::tools {

// The tools panel's open flag and tab as the window keeps them; the
// settings' `tools_open` and `tools_view` hold them between runs. UI thread.

enum class ToolsView : std::uint8_t { Conversations, Explorer, Search, Drive, Memory };
inline constexpr std::array<ToolsView, 5> kToolsViews = {ToolsView::Conversations, ToolsView::Explorer,
                                                         ToolsView::Search, ToolsView::Drive, ToolsView::Memory};

// "conversations", "explorer", "search", "drive", "memory".
std::string_view tools_view_text(ToolsView view);
// The stored text read back; empty or unknown texts select conversations.
ToolsView tools_view_from_text(std::string_view text);
// The tab's label in the panel: "Conversations", "Explorer", …
std::string_view tools_view_label(ToolsView view);
// Its feature card: "tools.conversations", "tools.explorer", …
std::string_view tools_view_feature_key(ToolsView view);

struct ToolsPanel {
    bool open = false;
    ToolsView view = ToolsView::Conversations;
    // A tab switch hands the keyboard to that tab's search box.
    bool focus_search = false;
    DrivePanel drive;
    ProjectFiles files;
    FileJobStarters file_jobs = worker_file_jobs();
    MemoryTab memory;
    std::string conversation_search;
};

ToolsPanel tools_panel_from_settings(const records::QovSettings& settings);

// Stores the panel's flag and tab in the settings when they differ from the
// stored ones; true when it saved. A failed write is reported by the
// settings store and the panel keeps its state either way.
bool save_tools_panel_state(const ToolsPanel& panel);

// Opens the panel on `view` (for shortcuts, commands and pane requests) and
// stores the choice.
void show_tools_view(ToolsPanel& panel, ToolsView view);

} // namespace qov::tools
