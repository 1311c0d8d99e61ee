// app/src/app/session_menu/runs_dashboard.hpp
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
#include "app/src/records/conversation.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The agent-runs page ("Runs") that takes the panes' place while open: the
// live agent panes, then the saved conversations, both narrowed by a search
// over titles and the saved ones by their source. UI thread; the rows are
// rebuilt by the caller every frame.

struct RunsDashboard {
    std::string query;  // "Search runs"
    bool focus_query = true;  // each opening types into the search
    std::optional<records::ConversationSource> source_filter;  // none: every source
};

struct DashboardAction {
    enum class Kind : std::uint8_t { Close, OpenConversation, Focus, NewAgent };
    Kind kind = Kind::Close;
    std::filesystem::path conversation{};  // OpenConversation
    std::size_t tab_index = 0;           // Focus
    std::uint64_t pane_id = 0;           // Focus
};

// "blocked — waiting for approval", "running", "failed — {error}" or "idle",
// then " · " and the model when there is one.
std::string agent_run_subtitle(const AgentPaneRow& row);

// The search text trimmed and lower-cased in full Unicode.
std::string run_needle(std::string_view query);
// Whether a lower-cased title holds the needle; an empty needle passes all.
bool run_title_matches(std::string_view needle, std::string_view title);

// "App", "Orchestrator", "Worker", "Remote".
std::string_view conversation_source_label(records::ConversationSource source);

// "Source: App · ~/src · fast · 3 turns · 12.5k tokens · 1.2s": the
// directory and model when known, the turn pieces only after a turn; tokens
// in full up to 9999.
std::string saved_run_subtitle(const agent::convo::ConversationEntry& entry);

// Draws the page in `page`; Escape or the close button closes it.
std::optional<DashboardAction> show_agent_runs_dashboard(ui::Frame& f, const ui::Rect& page, RunsDashboard& state,
                                                         const std::vector<AgentPaneRow>& live,
                                                         const std::vector<agent::convo::ConversationEntry>& saved);

} // namespace qov::app
