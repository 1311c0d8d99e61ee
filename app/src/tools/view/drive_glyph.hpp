// app/src/tools/view/drive_glyph.hpp
#pragma once
#include "app/src/tools/drive.hpp"
#include "ui/src/ui.hpp"

namespace qov::tools::view {

// A Drive row's kind glyph, painted from shapes centred on `centre` in the
// theme's colours.
void paint_drive_kind_glyph(ui::Frame& f, ImDrawList& d, tools::DriveKind kind, ImVec2 centre);

} // namespace qov::tools::view
