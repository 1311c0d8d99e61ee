// app/src/tools/panel_state.cpp
#include "app/src/tools/panel_state.hpp"

#include "app/src/core/settings_store.hpp"

namespace qov::tools {

namespace {

// Ties each tools view to its stored text, label and feature key, and moves the panel's open flag
// and view between the window and the settings. One table serves both directions: a view finds its
// row by index, a stored text by a search through the rows.
struct ViewNames {
    ToolsView view;
    std::string_view text, label, feature;
};
constexpr std::array<ViewNames, 5> kViewNames = {{
    {ToolsView::Conversations, "conversations", "Conversations", "tools.conversations"},
    {ToolsView::Explorer, "explorer", "Explorer", "tools.explorer"},
    {ToolsView::Search, "search", "Search", "tools.search"},
    {ToolsView::Drive, "drive", "Drive", "tools.drive"},
    {ToolsView::Memory, "memory", "Memory", "tools.memory"},
}};

// The enum value is the index, so kViewNames must keep the order of ToolsView; a row out of place
// would give a view another's names.
const ViewNames& names(ToolsView view) { return kViewNames[static_cast<std::size_t>(view)]; }

} // namespace

std::string_view tools_view_text(ToolsView view) { return names(view).text; }
std::string_view tools_view_label(ToolsView view) { return names(view).label; }
std::string_view tools_view_feature_key(ToolsView view) { return names(view).feature; }

ToolsView tools_view_from_text(std::string_view text) {
    for (const ViewNames& n : kViewNames)
        if (n.text == text) return n.view;
    return ToolsView::Conversations;
}

ToolsPanel tools_panel_from_settings(const records::QovSettings& settings) {
    ToolsPanel panel;
    panel.open = settings.tools_open;
    panel.view = tools_view_from_text(settings.tools_view);
    return panel;
}

bool save_tools_panel_state(const ToolsPanel& panel) {
    // Works on a copy of all the settings, so the save carries the other fields along as they
    // were.
    records::QovSettings settings = *core::current_settings();
    const std::string_view view = tools_view_text(panel.view);
    // Compared first so that showing the same view again costs no save.
    if (settings.tools_open == panel.open && settings.tools_view == view) return false;
    settings.tools_open = panel.open;
    settings.tools_view = std::string(view);
    core::save_settings(settings);
    return true;
}

void show_tools_view(ToolsPanel& panel, ToolsView view) {
    panel.open = true;
    panel.view = view;
    save_tools_panel_state(panel);
}

} // namespace qov::tools
