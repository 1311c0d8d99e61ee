// app/src/chips/view/chip_pickers.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/project/project_languages.hpp"
#include "ui/src/ui.hpp"

namespace qov::chips::view {

// The popups of the chip bar above their chips: a titled list with the
// current row ticked, the searchable branch list, and a read-only card.
// Each answers for one frame; Escape or a click beside it closes it.

struct ListPickerResult {
    enum class Kind : std::uint8_t { None, Closed, Chosen } kind = Kind::None;
    std::size_t index = 0;
};

// Choosing the current row does nothing.
ListPickerResult show_list_picker(ui::Frame& f, std::uint64_t pane_id, std::string_view list_name, const ui::Rect& anchor,
                                  std::string_view title, const std::vector<std::string>& rows,
                                  std::optional<std::size_t> current, std::size_t& selected, float width);

struct BranchPickerResult {
    enum class Kind : std::uint8_t { None, Closed, Chosen } kind = Kind::None;
    std::string branch;
};

BranchPickerResult show_branch_picker(ui::Frame& f, std::uint64_t pane_id, const ui::Rect& anchor,
                                      const project::GitInfo& git, std::string& search, bool& focus,
                                      std::size_t& selected);

// True when closed.
bool show_chip_menu(ui::Frame& f, std::uint64_t pane_id, const ui::Rect& anchor, std::string_view title,
                    const std::vector<std::string>& rows);

// The branch glyph: three rings joined by a trunk and a fork.
void paint_branch_icon(ImDrawList& d, const ui::Rect& square);

} // namespace qov::chips::view
