// ui/src/pointer_events.hpp
#pragma once
#include "imgui.h"

namespace qov::ui {

// The window system reports pointer positions in pixels; the toolkit works in
// points. Divides the positions of the events queued from `first_new_event`
// on by `pixels_per_point`, and drops those that leave the pointer where it
// already was: the window backend repeats the position every frame while the
// window has the focus and the pointer is outside it, and a repeat must not
// count as input (it would keep the frame loop awake).
void scale_pointer_events(ImGuiContext& context, float pixels_per_point, int first_new_event);

} // namespace qov::ui
