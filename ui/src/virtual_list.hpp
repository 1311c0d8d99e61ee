// ui/src/virtual_list.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::ui {

// One row of a virtualised list: `key` names it for as long as it exists,
// `version` changes whenever its content (and so maybe its height) does.
struct ListRow {
    std::uint64_t key = 0;
    std::uint64_t version = 0;
};

// Where short content sits in the list's region.
enum class ListAnchor : std::uint8_t { Top, Bottom };

// The scroll position and the rows' heights of one list, kept by its owner
// across frames. A new list starts stuck to the bottom: it follows content
// that grows until the user scrolls up, and sticks again once the user
// scrolls back to the end.
struct VirtualListState {
    float scroll = 0;  // points from the top of the content
    bool stuck_to_bottom = true;
    std::optional<std::uint64_t> scroll_target;  // a row key to bring into view

    struct Measured {
        std::uint64_t key = 0, version = 0;
        float width = 0, height = 0;
        bool is_known = false;  // the height belongs to this version and width
        bool measured = false;  // false: an estimate until the row is drawn
    };
    std::vector<Measured> rows;  // in the order of the last draw
    // The rows and width the heights were last reconciled with, and the
    // rows' tops from them: a list at rest compares one block of memory
    // instead of walking every row each frame.
    std::vector<ListRow> reconciled;
    float reconciled_width = -1;
    std::vector<float> tops;  // rows.size() + 1 entries, valid unless empty
};

// Brings the row into view on the next draw (its top, when it is taller
// than the region); the list then follows growth only if that is its end.
inline void scroll_to_row(VirtualListState& state, std::uint64_t key) { state.scroll_target = key; }
inline void scroll_to_bottom(VirtualListState& state) {
    state.scroll_target.reset();
    state.stuck_to_bottom = true;
}

// A row's height before it is drawn. An exact one (a row whose drawn height
// is known ahead, such as a block whose output grew by known rows) is taken
// however far it moved, so the frame lays out right without a second one.
struct RowEstimate {
    RowEstimate(float estimate, bool exact = false) : height(estimate), is_exact(exact) {}
    float height;
    bool is_exact;
};
// The height of row `index` at `width`, for a row not drawn at this width
// and version yet; the drawn height replaces it.
using EstimateRowHeight = std::function<RowEstimate(std::size_t index, float width)>;
// Draws row `index` at the layout cursor, top-down; the height it takes is
// where it leaves the cursor. Widget ids inside are salted with the key.
using DrawRow = std::function<void(std::size_t index, float width)>;

struct VirtualListResult {
    std::size_t first_drawn = 0, end_drawn = 0;  // rows [first, end) were drawn
    float content_height = 0;
};

// Draws, in a child region of `size` at the layout cursor, only the rows
// that meet the region, with their own scroll bar and mouse wheel. Rows get
// the region's width less the scroll bar's.
VirtualListResult draw_virtual_list(Frame& f, std::string_view id, ImVec2 size, std::span<const ListRow> rows,
                                    VirtualListState& state, ListAnchor anchor, const EstimateRowHeight& estimate,
                                    const DrawRow& draw_row);

} // namespace qov::ui
