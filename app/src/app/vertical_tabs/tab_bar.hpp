// app/src/app/vertical_tabs/tab_bar.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/app/walks.hpp"
#include "app/src/app/workspace.hpp"
#include "app/src/records/tab_settings.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The vertical tab bar: every session of every tab that is not a background
// tab, under "A G E N T S" and "T E R M I N A L S", with a search field, the
// view options and the new-tab button. A frame of the bar draws from state
// and returns at most one action, which the frame carries out. UI thread.

// The bar's view state, held by the App under its own names.
struct TabBarState {
    std::string& search;
    std::optional<std::uint64_t>& hovered;  // the row the pointer was last over
    bool& options_open;
};

struct TabBarAction {
    enum class Kind : std::uint8_t { NoAction, OpenNewTabMenu, SettingsChanged, Select, Close, Rename, OpenSessionMenu };
    Kind kind = Kind::NoAction;
    std::size_t tab_index = 0;  // Select
    std::uint64_t pane_id = 0;  // Select, Close, Rename, OpenSessionMenu
    ImVec2 position{};          // OpenNewTabMenu, OpenSessionMenu
};

struct RenameArgs {
    std::optional<std::uint64_t> pane_id;  // rename mode is on for this pane
    std::string& text;
    bool focus = false;      // the frame after the rename began
    bool committed = false;  // out: Enter or focus lost
};

// The rows of every tab that is not a background tab, in tab order, as the
// settings ask (one per pane, or one per tab).
std::vector<TabRow> collect_bar_rows(const Workspace& ws, const records::TabSettings& settings);

// Whether the row's title, directory and branch joined by blanks, lower-cased,
// hold the lower-cased query; an empty query matches every row.
bool tab_row_matches(const TabRow& row, std::string_view lowered_query);

// The rows that match, split into agent and terminal sessions in order. The
// headers show only when there is an agent row; an empty section draws
// nothing.
struct TabSections {
    std::vector<const TabRow*> agents;
    std::vector<const TabRow*> terminals;
    bool headers = false;
};
TabSections tab_sections(const std::vector<TabRow>& rows, std::string_view lowered_query);

// 66 for expanded density, 52 for compact.
float tab_row_height(records::Density density);

// Whether the options panel closes after this frame: Escape, or a click
// outside its rectangle that was not the click on the button that toggles it.
bool options_panel_closes(bool escape, bool clicked, bool pointer_inside_panel, bool sliders_clicked);

// One frame of the bar in `bar_rect`. `holds_keys` is set while the search
// field has the keyboard.
TabBarAction show_vertical_tab_bar(ui::Frame& f, const ui::Rect& bar_rect, const std::vector<TabRow>& rows,
                                   TabBarState state, records::TabSettings& settings, RenameArgs& rename,
                                   bool& holds_keys);

} // namespace qov::app
