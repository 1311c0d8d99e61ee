// app/src/app/walks.cpp
#include "app/src/agent/session/session_store.hpp"
#include "app/src/app/walks.hpp"

#include <algorithm>

#include "app/src/agent/session/actions.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/core/lazy_values.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/pane/run_loop.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {
namespace {

// Walks over the panes of a tree, each one a single pass through for_each_pane. Some collect rows
// or text for the tab bar and other lists, some move pending requests out of the panes so the
// frame can act on them, and others change every pane, as on sign-in or sign-out. Most results go
// into an output argument that is added to or left alone, so a caller can run the same walk over
// several tabs and gather one result.
constexpr float kDropMargin = 6.0f;

// Reads and clears in one step, so a request raised once is reported once.
bool take(bool& flag) { return std::exchange(flag, false); }

// A dropped absolute path named from the pane's own folder: relative inside
// it, else absolute, so the pane's shell finds the file. Other text is kept.
std::string named_from(const std::string& text, const std::filesystem::path& cwd) {
    // The comparison works on the path text alone and doesn't touch the disk, so links aren't
    // resolved. From /work/app, "/work/app/src/a.cpp" becomes "src/a.cpp".
    const std::filesystem::path path = std::filesystem::path(text).lexically_normal();
    if (!path.is_absolute() || cwd.empty()) return text;
    const std::filesystem::path relative = path.lexically_relative(cwd.lexically_normal());
    // The result is empty when no relative form exists, for instance across Windows drives. A
    // leading ".." means outside the folder, and "." is the folder itself; these keep the dropped
    // text as it was.
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return text;
    return relative.generic_string();
}

// A pane that has neither run nor been given anything. A prompt holding only blanks still counts
// as untouched.
bool is_untouched(const pane::Pane& pane) {
    return pane.blocks.empty() && !pane.session && !pane.agent && !pane.interactive && pane.conversations.empty() &&
           platform::trim_unicode(pane.prompt).empty() && !pane.title && !pane.pending_command && pane.env.empty() &&
           !pane.node_version;
}

std::string row_status(const agent::session::AgentSession& session) {
    // Checked before `busy`, so a session that waits for the user says so even while it is marked
    // busy. The fixed text stands in when there is no summary.
    if (agent::session::needs_attention(session)) return agent::session::approval_summary(session).value_or("Needs your approval");
    if (session.busy) return session.background_view ? "Working in background…" : "Working…";
    return session.background_view ? "Finished in background · click to open" : "Idle · ready";
}

// Searches from the newest block back to the first one no longer running and judges that one
// alone. A failed block followed by a running one still gives true; a pane with no finished block
// gives false.
bool last_finished_failed(const pane::Pane& pane) {
    for (auto block = pane.blocks.rbegin(); block != pane.blocks.rend(); ++block) {
        if (block->status == shell::BlockStatus::Running) continue;
        return block->status == shell::BlockStatus::Failed;
    }
    return false;
}

std::string pane_kind(const pane::Pane& pane) {
    // The order sets priority: an interactive program outranks an agent, and an agent outranks a
    // plain running session.
    if (pane.interactive) {
        const pane::InteractiveKind& kind = pane.interactive->kind;
        if (std::holds_alternative<pane::HarnessKind>(kind)) return "cli-agent";
        if (std::holds_alternative<pane::SshTarget>(kind)) return "ssh";
        return "interactive";
    }
    if (pane.agent) return "qov-agent";
    return pane.session ? "running" : "terminal";
}

} // namespace

// Returns 2 when the agent needs attention, 1 when something is running and 0 otherwise. An agent
// that is neither waiting nor busy falls through to the last test, so a live session or
// interactive program in its pane still gives 1.
std::uint8_t pane_activity(const pane::Pane& pane) {
    if (pane.agent) {
        if (agent::session::needs_attention(*pane.agent)) return 2;
        if (pane.agent->busy) return 1;
    }
    return pane.session || pane.interactive ? 1 : 0;
}

void pump_panes(pane::PaneTree& tree, pane::FrameContext& ctx, std::optional<std::uint64_t> details_pane) {
    for_each_pane(tree, [&](pane::Pane& pane) { pane::pane_run_loop(pane, ctx, details_pane); });
}

// Turns one-shot flags on panes and their agents into a single set of requests, clearing each flag
// it reads. Fields are only ever set, not reset, so results from several trees add up. Where two
// panes ask for the same kind of thing, such as a review folder, the pane visited last wins.
void take_pane_flags(pane::PaneTree& tree, PaneRequests& requests) {
    for_each_pane(tree, [&](pane::Pane& pane) {
        if (take(pane.review_request)) requests.review_dir = pane.cwd;
        if (take(pane.explorer_request)) requests.show_explorer = true;
        if (take(pane.open_file_request)) requests.open_file = true;
        if (take(pane.prompts_request)) requests.show_prompts = true;
        if (take(pane.details_request)) requests.details_pane = pane.id;
        if (take(pane.adoption_request)) requests.adoption = true;
        if (!pane.agent) return;
        if (take(pane.agent->memory_requested)) requests.memory_dir = pane.cwd;
        if (take(pane.agent->open_permissions_requested)) requests.open_settings = true;
        // The review page shows this machine's repository, not an SSH host's.
        if (take(pane.agent->open_review_requested) && !agent::session::session_host(*pane.agent)) requests.review_dir = pane.cwd;
        if (take(pane.agent->signin_requested)) requests.sign_in = true;
        if (take(pane.agent->signout_requested)) requests.sign_out = true;
    });
}

void take_agent_requests(pane::PaneTree& tree, std::vector<CollectedRequest>& out) {
    for_each_pane(tree, [&](pane::Pane& pane) {
        if (!pane.agent) return;
        // The whole list is swapped for an empty one before the loop, so each request is handed
        // over once. The pane's id travels with it, as the request alone doesn't say where it came
        // from.
        for (agent::turn::PaneRequest& request : std::exchange(pane.agent->pane_requests, {})) {
            out.push_back(CollectedRequest{std::move(request.op), pane.id, std::move(request.reply)});
        }
    });
}

void take_open_requests(pane::PaneTree& tree, std::vector<OpenRequest>& out) {
    for_each_pane(tree, [&](pane::Pane& pane) {
        // Emptying the optional here keeps the same conversation from being opened again in the
        // next frame.
        if (auto request = std::exchange(pane.open_conversation, std::nullopt))
            out.push_back(OpenRequest{std::move(request->first), request->second, pane.id});
    });
}

// Adds to the set without clearing it, so ids from several trees can be joined before
// prune_agent_pane_refs is given the set.
void collect_pane_ids(const pane::PaneTree& tree, std::set<std::uint64_t>& ids) {
    for_each_pane(tree, [&](const pane::Pane& pane) { ids.insert(pane.id); });
}

void prune_agent_pane_refs(pane::PaneTree& tree, const std::set<std::uint64_t>& ids) {
    for_each_pane(tree, [&](pane::Pane& pane) {
        if (pane.agent) agent::session::prune_workers(*pane.agent, ids);
    });
}

// Appends the tab bar rows of one tab. context.tab must point to a tab, as it is dereferenced
// unchecked, and the count covers the whole tree even when just one row is made.
void collect_session_rows(const pane::PaneTree& tree, const RowContext& context, std::vector<TabRow>& rows) {
    const pane::Tab& tab = *context.tab;
    std::size_t count = count_panes(tree);
    for_each_pane(tree, [&](const pane::Pane& pane) {
        // In the one-row view the focused pane stands for its tab; if no pane has that id, the tab
        // gets no row.
        if (context.one_row_per_tab && pane.id != tab.focused_pane) return;
        TabRow row;
        row.title = session_title(tab, pane).value_or("New session");
        if (context.one_row_per_tab && context.summary_rows && count >= 2) row.title = std::to_string(count) + " sessions";
        row.directory = pane_cwd_label(pane);
        if (pane.project && pane.project->git) row.branch = pane.project->git->branch;
        row.tab_index = context.tab_index;
        row.pane_id = pane.id;
        row.pane_count = count;
        row.colour = tab.colour;
        // Each tab has a focused pane of its own, so the active tab must be checked as well, or
        // several rows would be marked.
        row.focused = context.is_active && pane.id == tab.focused_pane;
        row.is_agent = pane.agent.has_value();
        row.activity = pane_activity(pane);
        if (pane.agent) row.status = row_status(*pane.agent);
        row.last_failed = last_finished_failed(pane);
        // A session is lone when it is the single pane of the only foreground tab. It is raised
        // from 1 to 2 if the tab has no title or colour, no_instant_default is set, and the pane
        // is untouched and still in the start directory.
        if (!tab.background && count < 2 && context.foreground_tabs <= 1) {
            row.lone = 1;
            if (context.plain_tab && context.no_instant_default && is_untouched(pane) &&
                pane.cwd == core::start_directory()) {
                row.lone = 2;
            }
        }
        rows.push_back(std::move(row));
    });
}

std::optional<std::string> session_failure(const agent::session::AgentSession& session) {
    // The error text counts only while the work state is Failed; in other states it is withheld.
    if (agent::session::session_work_state(session) != agent::session::WorkState::Failed) return std::nullopt;
    return session.last_turn_error;
}

void collect_agent_panes(const pane::Tab& tab, std::size_t tab_index, std::vector<AgentPaneRow>& rows) {
    const bool alone = count_panes(tab.root) == 1;
    for_each_pane(tab.root, [&](const pane::Pane& pane) {
        if (!pane.agent) return;
        const agent::session::AgentSession& session = *pane.agent;
        // The pane's own title comes first, then the tab's, then the session's. The tab's title is
        // used only when the tab has a single pane, since it couldn't tell several apart.
        const std::optional<std::string>& title = pane.title ? pane.title : alone && tab.title ? tab.title : session.title;
        rows.push_back(AgentPaneRow{title, session.model, tab_index, pane.id, session.busy,
                                    agent::session::needs_attention(session), session_failure(session)});
    });
}

// Adds a row for every agent pane, not just those waiting; the activity value of 2 marks the ones
// that need attention.
void collect_attention_items(const pane::PaneTree& tree, const std::string& label, std::size_t tab_index,
                             std::vector<AttentionRow>& rows) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        if (!pane.agent) return;
        rows.push_back(AttentionRow{label, agent::session::approval_summary(*pane.agent), pane.id, tab_index,
                                    pane.agent->background_view, pane_activity(pane), session_failure(*pane.agent)});
    });
}

// Appends one line per pane, such as "- id 7 | tab 0 | ssh | " followed by its folder.
void describe_panes(const pane::PaneTree& tree, std::size_t tab_index, std::string& text) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        text += "- id " + std::to_string(pane.id) + " | tab " + std::to_string(tab_index) + " | " + pane_kind(pane) +
                " | " + shell::tilde_path(pane.cwd.string()) + "\n";
    });
}

// Finds the pane that leads the group pane_id belongs to: either that pane itself, if it has
// workers, or the one listing it as a worker. Restored worker entries don't count as a match.
// Without a match `owner` keeps its value, so the search can go on through other tabs.
void find_worker_owner(const pane::PaneTree& tree, std::uint64_t pane_id, std::size_t tab_index,
                       std::optional<std::pair<std::size_t, std::uint64_t>>& owner) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        if (!pane.agent || pane.agent->workers.empty()) return;
        bool leads = pane.id == pane_id || std::any_of(pane.agent->workers.begin(), pane.agent->workers.end(),
                                                       [&](const agent::session::WorkerEntry& w) { return !w.restored && w.pane == pane_id; });
        if (leads) owner = std::pair{tab_index, pane.id};
    });
}

void focused_pane_cwd(const pane::PaneTree& tree, std::uint64_t focused, std::optional<std::filesystem::path>& cwd) {
    for_each_pane(tree, [&](const pane::Pane& pane) {
        if (pane.id == focused) cwd = pane.cwd;
    });
}

void drop_text_on_pane(pane::PaneTree& tree, float x, float y, const std::string& text) {
    for_each_pane(tree, [&](pane::Pane& pane) {
        const pane::Rect& r = pane.prompt_rect;
        // The margin widens the target on all sides, edges included: a prompt from x 100 to 300
        // accepts drops from 94 to 306.
        if (x >= r.min_x - kDropMargin && x <= r.max_x + kDropMargin && y >= r.min_y - kDropMargin &&
            y <= r.max_y + kDropMargin) {
            pane::drop_into_pane(pane, named_from(text, pane.cwd), pane.cwd);
        }
    });
}

void refresh_agents_after_sign_in(pane::PaneTree& tree) {
    for_each_pane(tree, [](pane::Pane& pane) {
        if (!pane.agent) return;
        // Clearing the pending request keeps take_pane_flags from asking for another sign-in after
        // this one.
        pane.agent->signin_requested = false;
        pane.agent->signin_gate = false;
        pane.agent->focus_input = true;
        agent::session::keep_signed_out_file_local(*pane.agent);
    });
}

void forget_pane_conversations(pane::PaneTree& tree) {
    for_each_pane(tree, [](pane::Pane& pane) { pane::forget_conversations(pane); });
}

// Goes further than forget_pane_conversations by also dropping the agent's file path; the agent
// itself stays in its pane.
void forget_conversations_on_sign_out(pane::PaneTree& tree) {
    for_each_pane(tree, [](pane::Pane& pane) {
        pane::forget_conversations(pane);
        if (pane.agent) pane.agent->file_path.reset();
    });
}

} // namespace qov::app
