// app/src/chips/view/dir_picker_view.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/src/chips/dir_picker.hpp"
#include "ui/src/ui.hpp"

namespace qov::chips::view {

// The directory picker popup above a chip: a filter field, the
// subdirectories, the parent row and "Reveal in file manager".
using chips::DirPickerResult;

// Reloads a stale listing first; Escape or a click beside the popup closes.
DirPickerResult show_dir_picker(ui::Frame& f, std::uint64_t pane_id, const ui::Rect& anchor,
                                const std::filesystem::path& working_directory, chips::DirPickerState& state,
                                bool light);

} // namespace qov::chips::view
