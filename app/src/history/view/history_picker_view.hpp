// app/src/history/view/history_picker_view.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/history/history_picker.hpp"
#include "ui/src/ui.hpp"

namespace qov::history::view {

// The history picker above an input: tabs, the entries with their ages, a
// preview of the selected prompt on the Prompts tab, and a footer of keys.
// The keys are the input's own; this draws and takes the pointer. A clicked
// tab becomes the tab; a clicked row is picked and closes the picker.
std::optional<std::string> draw_history_picker(ui::Frame& f, history::HistoryPicker& picker, const ui::Rect& anchor,
                                               std::uint64_t salt, float font_size, bool light);

} // namespace qov::history::view
