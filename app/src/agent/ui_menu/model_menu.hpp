// app/src/agent/ui_menu/model_menu.hpp
#pragma once
#include <cstdint>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui_menu {

// The open model menu of an agent pane, drawn on top of the window above the
// input; does nothing while `model_menu` is none. A choice changes the
// session's model fields, and a saving choice (Ctrl+Shift) of a model also
// stores it as the default of the shown slot.
void draw_model_menu(::qov::ui::Frame& f, session::AgentSession& session, ::qov::ui::Rect panel, float input_top, bool light);

// One tab of a two-way switch; a click sets `value` to `index`.
bool tab_toggle(::qov::ui::Frame& f, std::uint8_t& value, std::uint8_t index, const char* label, bool light);

} // namespace qov::agent::ui_menu
