// app/src/tools/view/drive_ink.hpp
#pragma once
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::tools::view::drive_ink {

// The colours of the Drive tab and its editor column, light then dark.
inline const widgets::Themed kStrong = widgets::theme_pair(widgets::Token::text_primary);
inline const widgets::Themed kRowText = widgets::theme_pair(widgets::Token::text_row);
inline const widgets::Themed kGrey = widgets::theme_pair(widgets::Token::text_secondary);
inline const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
inline const widgets::Themed kWarning = widgets::theme_pair(widgets::Token::warning);
inline const widgets::Themed kDanger = widgets::theme_pair(widgets::Token::danger_drive);
inline const widgets::Themed kSelectedFill = widgets::theme_pair(widgets::Token::fill_header_blue);
inline const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_highlight);
inline const widgets::Themed kEditorFill = widgets::theme_pair(widgets::Token::surface_card);
inline const widgets::Themed kEditorHeader = widgets::theme_pair(widgets::Token::surface_bar);
inline const widgets::Themed kDivider = widgets::theme_pair(widgets::Token::border);
inline const widgets::Themed kPillFill = widgets::theme_pair(widgets::Token::fill_band);
// Shares its token with kMenuHover below, so a change to that token's colours shows in box borders
// and menu rows alike.
inline const widgets::Themed kBoxBorder = widgets::theme_pair(widgets::Token::fill_hover_blue);
inline const widgets::Themed kBoxFill = widgets::theme_pair(widgets::Token::surface_block);
inline const widgets::Themed kChipFill = widgets::theme_pair(widgets::Token::fill_accent_tint);
inline const widgets::Themed kChipText = widgets::theme_pair(widgets::Token::text_drive_chip);
// Shares its token with kTitleRule, so the two cannot differ in colour unless one gets another
// token.
inline const widgets::Themed kMenuFill = widgets::theme_pair(widgets::Token::surface_popup);
inline const widgets::Themed kMenuBorder = widgets::theme_pair(widgets::Token::border_popup);
inline const widgets::Themed kMenuHover = widgets::theme_pair(widgets::Token::fill_hover_blue);
inline const widgets::Themed kCardText = widgets::theme_pair(widgets::Token::text_output);
inline const widgets::Themed kCommandInk = widgets::theme_pair(widgets::Token::text_shell_output);
inline const widgets::Themed kFooterFill = widgets::theme_pair(widgets::Token::fill_drive_footer);
// The line under the editor's title.
inline const widgets::Themed kTitleRule = widgets::theme_pair(widgets::Token::surface_popup);
// "Save" and "Create", and the shade laid over them under the pointer.
inline const widgets::Themed kAccentButton = widgets::theme_pair(widgets::Token::accent_button);
inline const widgets::Themed kAccentHover = widgets::theme_pair(widgets::Token::accent_button_hover);

// Paints `text` with its top left corner at `at`. It goes straight to the draw list, so the ImGui
// cursor does not move and callers must claim the space themselves. The end pointer is passed
// because a string_view need not end in a null character.
inline void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
                    ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

// Measures first, then hands text_at the top left corner: a 20 by 12 text centred on (100, 50)
// starts at (90, 44). The measuring family must stay the same as text_at's default, Proportional,
// or the text would sit off centre.
inline void centred_text(ui::Frame& f, ImDrawList& draw, ImVec2 centre, float size, ImU32 ink, std::string_view text) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, ink, text);
}

} // namespace qov::tools::view::drive_ink
