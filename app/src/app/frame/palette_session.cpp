// app/src/app/frame/palette_session.cpp
#include "app/src/app/frame/palette_session.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/tools_session.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/palette/project_scan.hpp"
#include "app/src/palette/view/palette_view.hpp"
#include "platform/src/clock.hpp"

namespace qov::app {

namespace {

// Runs the command palette for a frame and routes its pick to the part of the app that handles it.
// Drawing returns a choice, and the choice's variant type selects the route. A file pick ends
// here, where its relative path is joined to the focused pane's directory, or to the process's
// when no pane has focus.
void open_file_in_review(App& app, const std::string& relative) {
    // Passing an error code makes current_path return an empty path on failure instead of
    // throwing.
    std::error_code error;
    std::filesystem::path base;
    if (const pane::Pane* pane = focused_pane(app)) base = pane->cwd;
    else base = std::filesystem::current_path(error);
    open_file_beside_panes(app.ws, base, base / relative, 1);
}

} // namespace

void run_palette(App& app, ui::Frame& f) {
    if (!app.palette.open) return;
    if (refresh_palette_conversations(app.palette)) f.request_repaint();
    if (std::optional<palette::PaletteChoice> choice = palette::view::draw_palette(f, app.palette)) apply_palette_choice(app, *choice);
}

void apply_palette_choice(App& app, const palette::PaletteChoice& choice) {
    if (const auto* command = std::get_if<palette::CommandChoice>(&choice)) {
        run_command(app, command->code);
    } else if (const auto* conversation = std::get_if<palette::ConversationChoice>(&choice)) {
        open_conversation_in_tab(app.ws, conversation->path);
    } else if (const auto* object = std::get_if<palette::DriveObjectChoice>(&choice)) {
        tools::show_tools_view(app.tools_panel, tools::ToolsView::Drive);
        // Opening an object may yield a follow-up action, which is carried out at once.
        if (std::optional<tools::ToolsAction> action =
                tools::open_drive_object(app.tools_panel.drive, object->path, platform::steady_clock().now()))
            apply_tools_action(app, *action);
    } else {
        // std::get throws on a mismatch, so a new kind of choice needs its own branch above.
        open_file_in_review(app, std::get<palette::FileChoice>(choice).path);
    }
}

} // namespace qov::app
