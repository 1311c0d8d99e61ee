// app/src/app/walks.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"
#include "platform/src/channel.hpp"

namespace qov::app {

// The frame's walks over one tab's tree, in tree order, UI thread only; the
// frame calls each for every tab in tab order. None of them waits.

struct TabRow {
    std::string title;
    std::string directory;
    std::optional<std::string> branch;
    std::optional<std::string> status;
    std::size_t tab_index = 0;
    std::uint64_t pane_id = 0;
    std::size_t pane_count = 0;
    bool last_failed = false;
    std::optional<pane::Rgba> colour;
    bool focused = false;
    bool is_agent = false;
    std::uint8_t activity = 0;  // 0 idle, 1 working, 2 needs attention
    std::uint8_t lone = 0;
};

struct AgentPaneRow {
    std::optional<std::string> title;
    std::string model;
    std::size_t tab_index = 0;
    std::uint64_t pane_id = 0;
    bool busy = false;
    bool needs_attention = false;
    std::optional<std::string> failure{};  // its last turn's error when that turn failed
};

// The error of a session whose last turn failed; none otherwise.
std::optional<std::string> session_failure(const agent::session::AgentSession& session);

struct AttentionRow {
    std::string tab_label;
    std::optional<std::string> summary;
    std::uint64_t pane_id = 0;
    std::size_t tab_index = 0;
    bool background = false;
    std::uint8_t activity = 0;
    std::optional<std::string> failure{};  // as on AgentPaneRow
};

struct PaneRequests {
    std::optional<std::filesystem::path> review_dir;
    bool show_explorer = false;
    bool open_file = false;
    bool show_prompts = false;
    std::optional<std::uint64_t> details_pane;
    bool adoption = false;
    std::optional<std::filesystem::path> memory_dir;
    bool open_settings = false;
    bool sign_in = false;
    bool sign_out = false;
};

// A pane request taken from an agent, with the pane whose agent made it.
struct CollectedRequest {
    agent::turn::PaneOp op;
    std::uint64_t requester = 0;
    platform::Sender<std::string> reply;
};

// What collect_session_rows needs besides the tree.
struct RowContext {
    bool one_row_per_tab = false;  // tab bar `view_as` is "tabs"
    bool summary_rows = false;     // `tab_item` is "summary"
    const pane::Tab* tab = nullptr;
    std::size_t tab_index = 0;
    bool is_active = false;
    bool plain_tab = false;             // neither title nor colour
    bool no_instant_default = false;    // no default configuration that opens without parameters
    std::size_t foreground_tabs = 1;    // tabs that are not background tabs
};

void pump_panes(pane::PaneTree& tree, pane::FrameContext& ctx, std::optional<std::uint64_t> details_pane);
void take_pane_flags(pane::PaneTree& tree, PaneRequests& requests);
void take_agent_requests(pane::PaneTree& tree, std::vector<CollectedRequest>& out);
// A saved conversation a pane asked to open, and how (the pane's bits).
struct OpenRequest {
    std::filesystem::path file;
    std::uint8_t mode = 0;
    std::uint64_t pane_id = 0;
};
void take_open_requests(pane::PaneTree& tree, std::vector<OpenRequest>& out);
void collect_pane_ids(const pane::PaneTree& tree, std::set<std::uint64_t>& ids);
void prune_agent_pane_refs(pane::PaneTree& tree, const std::set<std::uint64_t>& ids);
void collect_session_rows(const pane::PaneTree& tree, const RowContext& context, std::vector<TabRow>& rows);
// Each agent pane's row, named as its tab row names it: the pane's own title,
// else the tab's when the pane is alone in it, else the conversation's.
void collect_agent_panes(const pane::Tab& tab, std::size_t tab_index, std::vector<AgentPaneRow>& rows);
void collect_attention_items(const pane::PaneTree& tree, const std::string& label, std::size_t tab_index,
                             std::vector<AttentionRow>& rows);
void describe_panes(const pane::PaneTree& tree, std::size_t tab_index, std::string& text);
void find_worker_owner(const pane::PaneTree& tree, std::uint64_t pane_id, std::size_t tab_index,
                       std::optional<std::pair<std::size_t, std::uint64_t>>& owner);
void focused_pane_cwd(const pane::PaneTree& tree, std::uint64_t focused, std::optional<std::filesystem::path>& cwd);
// An absolute path reaches each pane named from that pane's folder.
void drop_text_on_pane(pane::PaneTree& tree, float x, float y, const std::string& text);
void refresh_agents_after_sign_in(pane::PaneTree& tree);
void forget_pane_conversations(pane::PaneTree& tree);
void forget_conversations_on_sign_out(pane::PaneTree& tree);

// 0 idle, 1 working, 2 needs attention, as the tab bar and worker reports see it.
std::uint8_t pane_activity(const pane::Pane& pane);

} // namespace qov::app
