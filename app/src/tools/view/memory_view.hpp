// app/src/tools/view/memory_view.hpp
#pragma once

#include "app/src/tools/memory_jobs.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// The memory tab in `body`: the consent notice until the user agrees, then
// the header (switch, "Export", "Clear all"), the status line, "Search
// notes", the recalled notes and the project's notes with pin, edit and
// delete, and the "Delete all my data?" dialog. Jobs start from here; their
// results are taken by step_memory.
void draw_memory_tab(ui::Frame& f, tools::MemoryTab& tab, const ui::Rect& body, bool& focus_search, platform::SteadyTime now);

} // namespace qov::tools::view
