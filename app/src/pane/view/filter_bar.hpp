// app/src/pane/view/filter_bar.hpp
#pragma once
#include <cstdint>

#include "app/src/block_filter/filter.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// A block's filter bar, its right edge at `right` on the row at the cursor,
// its query field narrowed so the bar starts at `left` or after it:
// the case and regular-expression toggles, the clear button, the match
// count and the query field. The query field takes the keyboard focus when
// the filter asks for it (the flag is then cleared). True when Escape in
// the field asks for the bar to close.
bool block_filter_frame(ui::Frame& f, block_filter::BlockFilter& filter, std::uint64_t count, ImU32 accent,
                        std::uint64_t block_id, float left, float right);

} // namespace qov::pane::view
