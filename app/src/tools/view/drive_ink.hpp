// app/src/tools/view/drive_ink.hpp
#pragma once
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::app::drive_ink {

// The colours of the Drive tab and its editor column, light then dark.
inline const Themed kStrong = theme_pair(Token::text_primary);
inline const Themed kRowText = theme_pair(Token::text_row);
inline const Themed kGrey = theme_pair(Token::text_secondary);
inline const Themed kAccent = theme_pair(Token::accent);
inline const Themed kWarning = theme_pair(Token::warning);
inline const Themed kDanger = theme_pair(Token::danger_drive);
inline const Themed kSelectedFill = theme_pair(Token::fill_header_blue);
inline const Themed kHoverFill = theme_pair(Token::fill_highlight);
inline const Themed kEditorFill = theme_pair(Token::surface_card);
inline const Themed kEditorHeader = theme_pair(Token::surface_bar);
inline const Themed kDivider = theme_pair(Token::border);
inline const Themed kPillFill = theme_pair(Token::fill_band);
inline const Themed kBoxBorder = theme_pair(Token::fill_hover_blue);
inline const Themed kBoxFill = theme_pair(Token::surface_block);
inline const Themed kChipFill = theme_pair(Token::fill_accent_tint);
inline const Themed kChipText = theme_pair(Token::text_drive_chip);
inline const Themed kMenuFill = theme_pair(Token::surface_popup);
inline const Themed kMenuBorder = theme_pair(Token::border_popup);
inline const Themed kMenuHover = theme_pair(Token::fill_hover_blue);
inline const Themed kCardText = theme_pair(Token::text_output);
inline const Themed kCommandInk = theme_pair(Token::text_shell_output);
inline const Themed kFooterFill = theme_pair(Token::fill_drive_footer);
// The line under the editor's title.
inline const Themed kTitleRule = theme_pair(Token::surface_popup);
// "Save" and "Create", and the shade laid over them under the pointer.
inline const Themed kAccentButton = theme_pair(Token::accent_button);
inline const Themed kAccentHover = theme_pair(Token::accent_button_hover);

inline void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
                    ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

inline void centred_text(ui::Frame& f, ImDrawList& draw, ImVec2 centre, float size, ImU32 ink, std::string_view text) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, ink, text);
}

} // namespace qov::app::drive_ink
