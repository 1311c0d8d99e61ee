// app/src/tools/view/drive_ink.hpp
#pragma once
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::app::drive_ink {

// The colours of the Drive tab and its editor column, light then dark.
inline const Themed kStrong{rgb(23, 24, 27), rgb(225, 225, 225)};
inline const Themed kRowText{rgb(61, 64, 70), rgb(184, 190, 202)};
inline const Themed kGrey{rgb(95, 97, 103), rgb(128, 128, 128)};
inline const Themed kAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
inline const Themed kWarning{rgb(125, 88, 0), rgb(232, 180, 76)};
inline const Themed kDanger{rgb(179, 36, 47), rgb(204, 80, 80)};
inline const Themed kSelectedFill{rgb(221, 226, 236), rgb(36, 42, 56)};
inline const Themed kHoverFill{rgb(237, 239, 244), rgb(26, 30, 40)};
inline const Themed kEditorFill{rgb(255, 255, 255), rgb(22, 22, 22)};
inline const Themed kEditorHeader{rgb(240, 241, 242), rgb(13, 13, 13)};
inline const Themed kDivider{rgb(216, 217, 220), rgb(36, 36, 36)};
inline const Themed kPillFill{rgb(242, 243, 246), rgb(20, 24, 33)};
inline const Themed kBoxBorder{rgb(234, 238, 247), rgb(40, 48, 68)};
inline const Themed kBoxFill{rgb(255, 255, 255), rgb(14, 17, 24)};
inline const Themed kChipFill{rgb(228, 237, 255), rgb(28, 44, 68)};
inline const Themed kChipText{rgb(18, 87, 201), rgb(127, 179, 255)};
inline const Themed kMenuFill{rgb(0xFF, 0xFF, 0xFF), rgb(0x1E, 0x22, 0x2E)};
inline const Themed kMenuBorder{rgb(0xCD, 0xD2, 0xDD), rgb(0x30, 0x38, 0x50)};
inline const Themed kMenuHover{rgb(0xEA, 0xEE, 0xF7), rgb(0x28, 0x30, 0x44)};
inline const Themed kCardText{rgb(0x55, 0x58, 0x5F), rgb(0x9A, 0xA2, 0xB2)};
inline const Themed kCommandInk{rgb(0x33, 0x35, 0x3B), rgb(0xC2, 0xC8, 0xD4)};
inline const Themed kFooterFill{rgb(0xF3, 0xF6, 0xF9), rgb(0x18, 0x1C, 0x26)};
// The line under the editor's title.
inline const Themed kTitleRule{rgb(0xFF, 0xFF, 0xFF), rgb(0x1E, 0x22, 0x2E)};
// "Save" and "Create", and the shade laid over them under the pointer.
inline const Themed kAccentButton{rgb(0x1A, 0x52, 0xB0), rgb(0x32, 0x68, 0xC8)};
inline const Themed kAccentHover{rgb(20, 69, 155, 89), rgb(63, 120, 221, 89)};

inline void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
                    ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

inline void centred_text(ui::Frame& f, ImDrawList& draw, ImVec2 centre, float size, ImU32 ink, std::string_view text) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, ink, text);
}

} // namespace qov::app::drive_ink
