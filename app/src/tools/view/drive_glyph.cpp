// app/src/tools/view/drive_glyph.cpp
#include "app/src/tools/view/drive_glyph.hpp"

#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "imgui.h"

namespace qov::tools::view {

// Paints the small mark that stands for a Drive row's kind, picked by one switch. Folder, Prompt
// and Notebook are stroked as lines on the draw list, while Workflow, Env and Rules are short
// texts centred on the same point. Coordinates are offsets from `c`, and nothing is kept between
// calls. There is no default case, so a kind without a case paints nothing.
void paint_drive_kind_glyph(ui::Frame& f, ImDrawList& d, tools::DriveKind kind, ImVec2 c) {
    const ImU32 grey = widgets::theme_colour(widgets::Token::text_secondary);
    switch (kind) {
    case tools::DriveKind::Folder: {
        const ImVec2 outline[] = {{c.x - 6.5f, c.y + 5.5f}, {c.x - 6.5f, c.y - 4.5f}, {c.x - 2.5f, c.y - 4.5f},
                                  {c.x - 1, c.y - 2.5f},    {c.x + 6.5f, c.y - 2.5f}, {c.x + 6.5f, c.y + 5.5f}};
        // The closed flag joins the sixth point back to the first, which draws the folder's bottom
        // edge.
        d.AddPolyline(outline, 6, grey, ImDrawFlags_Closed, 1.1f);
        break;
    }
    case tools::DriveKind::Workflow: widgets::centred_text(f, d, c, ui::FontFamily::Monospace, 9.5f, theme_colour(widgets::Token::workflow), "$_"); break;
    case tools::DriveKind::Prompt:
        d.AddRect(ImVec2(c.x - 6, c.y - 5), ImVec2(c.x + 6, c.y + 2.5f), grey, 2.5f, 0, 1.1f);
        d.AddLine(ImVec2(c.x - 3, c.y + 2.5f), ImVec2(c.x - 4.5f, c.y + 5), grey, 1.1f);
        break;
    case tools::DriveKind::Notebook:
        d.AddRect(ImVec2(c.x - 5.5f, c.y - 6), ImVec2(c.x + 5.5f, c.y + 6), grey, 1.5f, 0, 1.1f);
        d.AddLine(ImVec2(c.x - 3, c.y - 2), ImVec2(c.x + 3, c.y - 2), grey, 1.0f);
        d.AddLine(ImVec2(c.x - 3, c.y + 1), ImVec2(c.x + 3, c.y + 1), grey, 1.0f);
        break;
    case tools::DriveKind::Env: widgets::centred_text(f, d, c, ui::FontFamily::Monospace, 8.5f, grey, "(x)"); break;
    case tools::DriveKind::Rules: widgets::centred_text(f, d, c, ui::FontFamily::Monospace, 11, grey, "\u00a7"); break;
    }
}

} // namespace qov::tools::view
