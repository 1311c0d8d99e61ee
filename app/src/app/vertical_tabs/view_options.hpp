// app/src/app/vertical_tabs/view_options.hpp
#pragma once
#include "app/src/records/tab_settings.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The tab bar's view options panel and its widgets; every change goes
// straight into the settings and is reported so the frame saves them. UI
// thread.

// The panel's content, 255 wide, inside the popup the bar opens; true when a
// setting changed this frame.
bool show_tab_view_options_area(ui::Frame& f, records::TabSettings& settings, bool no_split, bool has_branch);

} // namespace qov::app
