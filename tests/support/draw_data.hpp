// tests/support/draw_data.hpp
// Questions a test asks of the frame just rendered.
#pragma once
#include "imgui.h"

namespace qov::test {

// Whether any vertex of the frame's draw data has this colour.
inline bool painted_in(ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour) return true;
    return false;
}

} // namespace qov::test
