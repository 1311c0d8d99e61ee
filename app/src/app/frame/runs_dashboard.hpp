// app/src/app/frame/runs_dashboard.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/convo/store.hpp"
#include "app/src/app/walks.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The agent-runs page ("Runs") that takes the panes' place while open: the
// live agent panes, then the saved conversations, both narrowed by a search
// over titles. UI thread; the rows are rebuilt by the caller every frame.

struct RunsDashboard {
    std::string query;  // "Search runs"
};

struct DashboardAction {
    enum class Kind : std::uint8_t { Close, OpenConversation, Focus, NewAgent };
    Kind kind = Kind::Close;
    std::filesystem::path conversation{};  // OpenConversation
    std::size_t tab_index = 0;           // Focus
    std::uint64_t pane_id = 0;           // Focus
};

// "blocked — waiting for approval", "running" or "idle", then " · " and the
// model when there is one.
std::string agent_run_subtitle(const AgentPaneRow& row);

// Whether a title passes the search text (trimmed, case-insensitive); an
// empty search passes everything.
bool run_title_matches(std::string_view search, std::string_view title);

// Draws the page in `page`; Escape or the close button closes it.
std::optional<DashboardAction> show_agent_runs_dashboard(ui::Frame& f, const ui::Rect& page, RunsDashboard& state,
                                                         const std::vector<AgentPaneRow>& live,
                                                         const std::vector<convo::ConversationEntry>& saved);

} // namespace qov::app
