// ui/src/pointer_events.cpp
#include "ui/src/pointer_events.hpp"

#include <cfloat>

#include "imgui_internal.h"

namespace qov::ui {

void scale_pointer_events(ImGuiContext& context, float pixels_per_point, int first_new_event) {
    ImVector<ImGuiInputEvent>& queue = context.InputEventsQueue;
    // Starts from the position the toolkit last took in, then follows the carried-over events,
    // which are already in points and must not be divided again.
    ImVec2 last = context.IO.MousePos;
    for (int i = 0; i < first_new_event && i < queue.Size; ++i)
        if (queue[i].Type == ImGuiInputEventType_MousePos) last = ImVec2(queue[i].MousePos.PosX, queue[i].MousePos.PosY);
    for (int i = first_new_event; i < queue.Size;) {
        ImGuiInputEvent& e = queue[i];
        if (e.Type != ImGuiInputEventType_MousePos) {
            ++i;
            continue;
        }
        // -FLT_MAX marks a pointer outside the window; scaled, it could lose that meaning.
        if (e.MousePos.PosX != -FLT_MAX) {
            // Floored like the toolkit's own positions, so equal ones compare equal.
            e.MousePos.PosX = ImFloor(e.MousePos.PosX / pixels_per_point);
            e.MousePos.PosY = ImFloor(e.MousePos.PosY / pixels_per_point);
        }
        // At 1.5 pixels per point, x 300 and 301 both become 200, so with equal y the second goes.
        if (e.MousePos.PosX == last.x && e.MousePos.PosY == last.y) {
            // The next event moves into slot i, hence no increment.
            queue.erase(queue.Data + i);
            continue;
        }
        last = ImVec2(e.MousePos.PosX, e.MousePos.PosY);
        ++i;
    }
}

} // namespace qov::ui
