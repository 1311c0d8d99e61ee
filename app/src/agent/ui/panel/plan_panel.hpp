// app/src/agent/ui/panel/plan_panel.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/markdown_view/markdown.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::panel {

// The plan written in plan mode, shown beside the transcript.

// "• Awaiting your approval", "In progress", "✓ Completed", "Abandoned".
std::string plan_status_line(records::PlanStatus status);
// "for: {prompt}" with white space collapsed and cut to 160 characters and
// "…"; none for a blank prompt.
std::optional<std::string> plan_for_line(std::string_view prompt);

// Draws the panel in `region` of the current area; its close button drops the
// plan, "Exit plan mode" leaves plan mode.
void draw_plan_panel(::qov::ui::Frame& f, session::AgentSession& session, markdown_view::MarkdownCache& markdown, ::qov::ui::Rect region,
                     bool light);

} // namespace qov::agent::ui::panel
