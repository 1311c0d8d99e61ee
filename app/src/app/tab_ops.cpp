// app/src/app/tab_ops.cpp
#include "app/src/app/tab_ops.hpp"

#include <algorithm>

#include "app/src/app/pane_tree.hpp"
#include "app/src/core/lazy_values.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/review/language_support.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {
namespace {

// Carries out the operations on a workspace's tabs, panes, conversations and code review page.
// Panes are addressed by number and looked up again in the tab trees for each operation, since
// tabs and splits come and go. Operations that change the tab list also keep the active tab and
// the focused pane in step with it. Opening a code review takes two stages: open_code_review looks
// for the repository on another thread, and poll_code_review_opening has to be called until it has
// taken the result. Messages for the user go into the workspace's status.
constexpr int kMaxReplacementHops = 5;
constexpr std::size_t kTitleChars = 40;
constexpr std::string_view kSessionReplaced = "Session closed — a fresh one took its place";

pane::Tab tab_with(pane::Pane pane, bool background) {
    pane::Tab tab;
    // The id is read before the pane is moved into the tree on the next line.
    tab.focused_pane = pane.id;
    tab.root = leaf(std::move(pane));
    tab.background = background;
    return tab;
}

// Focuses through locate_pane: the tab's focused id, the prompt, and the
// agent's input unless it runs in the background.
void focus_in_tab(pane::Tab& tab, std::uint64_t pane_id) {
    tab.focused_pane = pane_id;
    pane::Pane* pane = locate_pane(tab.root, pane_id);
    if (pane == nullptr) return;
    pane->focus_prompt = true;
    if (pane->agent && !pane->agent->background_view) pane->agent->focus_input = true;
}

// A dropped pane's agent is closed first, so its turn and draft are kept.
void close_agents(pane::PaneTree& tree) {
    for_each_pane(tree, [](pane::Pane& pane) { pane::close_agent_session(pane); });
}

void remove_tab(Workspace& ws, std::size_t index) {
    // Must come before the erase, which destroys the panes and their agents.
    close_agents(ws.tabs[index].root);
    ws.tabs.erase(ws.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // Keeps the same tab active when one before it goes: with tab 3 active, removing tab 1 makes
    // it tab 2. Removing the active tab itself leaves the index alone, so the tab after it takes
    // over.
    if (index < ws.active_tab) --ws.active_tab;
    // Applies when the active tab was the last one: of three tabs with index 2 active, removing it
    // leaves two and index 1. For an empty list the index is left as it is, so callers check for
    // that case.
    if (ws.active_tab >= ws.tabs.size() && !ws.tabs.empty()) ws.active_tab = ws.tabs.size() - 1;
}

void focus_active_prompt(Workspace& ws) {
    if (ws.tabs.empty()) return;
    pane::Tab& tab = ws.tabs[ws.active_tab];
    if (pane::Pane* pane = locate_pane(tab.root, tab.focused_pane)) pane->focus_prompt = true;
}

std::optional<std::string> agent_title(const pane::Pane& pane) {
    return pane.agent ? std::optional(pane.agent->title) : std::nullopt;
}

} // namespace

Workspace new_workspace(agent::session::SessionServicesPtr agent_services) {
    Workspace ws;
    // Set before the first tab is made, because new_terminal_tab hands these services to its pane.
    ws.agent_services = std::move(agent_services);
    new_terminal_tab(ws);
    return ws;
}

std::uint64_t take_pane_id(Workspace& ws) { return ws.next_pane_id++; }

std::pair<std::uint64_t, bool> resolve_pane_id(const Workspace& ws, std::uint64_t id) {
    bool replaced = false;
    // Follows a chain of replacements: with 3 to 7 and 7 to 9 recorded, 3 resolves to 9 and the
    // flag is true, while an id that was not replaced comes back unchanged with false. The limit
    // of five hops also ends the walk if the records form a loop.
    for (int hop = 0; hop < kMaxReplacementHops; ++hop) {
        auto next = ws.replaced_panes.find(id);
        if (next == ws.replaced_panes.end()) break;
        id = next->second;
        replaced = true;
    }
    return {id, replaced};
}

std::size_t new_terminal_tab(Workspace& ws) {
    ws.tabs.push_back(tab_with(new_pane(take_pane_id(ws), ws.agent_services), false));
    ws.active_tab = ws.tabs.size() - 1;
    // This is the number of tabs and not an index: the new tab's index is one less.
    return ws.tabs.size();
}

void new_agent_tab(Workspace& ws) {
    // The new conversation works where the user is working now.
    std::optional<std::filesystem::path> cwd;
    // The directory is copied before new_terminal_tab runs, since that call makes the new tab
    // active and can move the tabs in memory. The bounds check also covers a workspace with no
    // tabs.
    if (ws.active_tab < ws.tabs.size())
        if (const pane::Pane* focused = find_pane(ws.tabs[ws.active_tab].root, ws.tabs[ws.active_tab].focused_pane))
            cwd = focused->cwd;
    new_terminal_tab(ws);
    pane::Tab& tab = ws.tabs.back();
    pane::Pane* pane = locate_pane(tab.root, tab.focused_pane);
    if (pane == nullptr) return;
    if (cwd) pane->cwd = *cwd;
    qov::pane::start_agent_in_pane(*pane, std::nullopt);
}

std::uint64_t open_background_pane(Workspace& ws, const std::optional<std::filesystem::path>& cwd) {
    pane::Pane pane = new_pane(take_pane_id(ws), ws.agent_services);
    if (cwd) pane.cwd = *cwd;
    // Saved before the pane is moved away. The active tab is not changed, so the user stays where
    // they were.
    std::uint64_t id = pane.id;
    ws.tabs.push_back(tab_with(std::move(pane), true));
    return id;
}

pane::Pane* find_pane_anywhere(Workspace& ws, std::uint64_t id, std::size_t* tab_index) {
    for (std::size_t i = 0; i < ws.tabs.size(); ++i) {
        if (pane::Pane* pane = find_pane(ws.tabs[i].root, id)) {
            // Written only on a hit. Callers that start their index at 0 must test the returned
            // pointer before using it, as 0 is also a valid tab.
            if (tab_index != nullptr) *tab_index = i;
            return pane;
        }
    }
    return nullptr;
}

void focus_pane(Workspace& ws, std::size_t tab_index, std::uint64_t pane_id) {
    // An index that is out of date is ignored, and the active tab stays the same.
    if (tab_index >= ws.tabs.size()) return;
    ws.active_tab = tab_index;
    focus_in_tab(ws.tabs[tab_index], pane_id);
}

void open_session_details(Workspace& ws, std::uint64_t pane_id) {
    std::size_t index = 0;
    if (!find_pane_anywhere(ws, pane_id, &index)) return;
    focus_pane(ws, index, pane_id);
    // Reached only when the pane exists, and after focusing has brought its tab to the front.
    ws.details_pane = pane_id;
}

void close_pane(Workspace& ws, std::uint64_t pane_id) {
    // A rename in progress on this pane is dropped first, or its text would later be committed to
    // a pane that is gone.
    if (ws.renaming == pane_id) {
        ws.renaming.reset();
        ws.rename_text.clear();
        ws.rename_focus = false;
    }
    std::size_t index = 0;
    pane::Pane* pane = find_pane_anywhere(ws, pane_id, &index);
    if (pane == nullptr) return;
    pane::Tab& tab = ws.tabs[index];
    // With two or more panes the tab survives and only this pane is taken out. A lone pane takes
    // its whole tab with it.
    if (count_panes(tab.root) >= 2) {
        qov::pane::close_agent_session(*pane);
        // Copied before the removal to decide whether focus must move. Closing a pane that was not
        // focused leaves the focus alone; otherwise the first leaf of the remaining tree gets it.
        std::uint64_t focused = tab.focused_pane;
        remove_pane(tab.root, pane_id);
        if (focused == pane_id) tab.focused_pane = first_leaf(tab.root).id;
    } else {
        // Background tabs do not count as tabs the user can return to. With one terminal tab and
        // two background tabs the count is 1, so closing the terminal tab takes the replacement
        // path, while closing a background tab simply removes it.
        auto foreground = std::count_if(ws.tabs.begin(), ws.tabs.end(), [](const pane::Tab& t) { return !t.background; });
        if (foreground > 1 || tab.background) {
            remove_tab(ws, index);
        } else {
            ws.status = std::string(kSessionReplaced);
            // From here on `tab` and `pane` refer to something already destroyed and must not be
            // used.
            remove_tab(ws, index);
            // A default that asks for parameters, or opens nothing, leaves a
            // plain terminal tab: the tab list is never empty.
            const tab_configs::LoadedTabConfig* config = default_tab_config(ws);
            // The order of the tests matters: the config must exist before its parameters are
            // read, and the callback must be set before it is called.
            const bool opened = config != nullptr && config->config.params.empty() && ws.open_config &&
                                ws.open_config(ws, *config);
            if (!opened) new_terminal_tab(ws);
        }
    }
    focus_active_prompt(ws);
}

void close_focused_pane(Workspace& ws) {
    if (ws.tabs.empty()) return;
    close_pane(ws, ws.tabs[ws.active_tab].focused_pane);
}

bool split_focused_pane(Workspace& ws, pane::SplitDir dir) {
    // The id is taken before anything is checked, so a split that fails still uses up a number.
    std::uint64_t id = take_pane_id(ws);
    if (ws.tabs.empty()) return false;
    pane::Tab& tab = ws.tabs[ws.active_tab];
    if (!split_pane(tab.root, tab.focused_pane, dir, id)) return false;
    tab.focused_pane = id;
    return true;
}

bool apply_split_request(Workspace& ws) {
    if (ws.tabs.empty()) return false;
    pane::Tab& tab = ws.tabs[ws.active_tab];
    pane::Pane* pane = find_pane(tab.root, tab.focused_pane);
    if (pane == nullptr || !pane->split_request) return false;
    // Clears the request as it is read, so a split that cannot be made is not tried again on the
    // next call.
    const pane::SplitDir dir = *std::exchange(pane->split_request, std::nullopt);
    return split_focused_pane(ws, dir);
}

std::optional<std::string> session_title(const pane::Tab& tab, const pane::Pane& pane) {
    // The pane's own title wins here, then the tab's, then the agent's. pane_dir_label asks the
    // tab first instead, because it names the tab as a whole.
    if (pane.title) return pane.title;
    if (tab.title) return tab.title;
    return agent_title(pane);
}

void begin_rename_pane(Workspace& ws, std::uint64_t pane_id) {
    std::string text;
    std::size_t index = 0;
    if (pane::Pane* pane = find_pane_anywhere(ws, pane_id, &index)) {
        pane::Tab& tab = ws.tabs[index];
        // The starting text matches what commit_rename will change: a tab with one pane is renamed
        // as a tab, while in a split tab the pane gets the name.
        if (count_panes(tab.root) == 1) {
            text = pane_dir_label(tab);
        } else {
            text = session_title(tab, *pane).value_or(pane_cwd_label(*pane));
        }
    }
    ws.renaming = pane_id;
    ws.rename_text = std::move(text);
    ws.rename_focus = true;
}

void commit_rename(Workspace& ws) {
    const std::string_view trimmed = platform::trim_unicode(ws.rename_text);
    // Blank input gives no label, which removes the custom title and lets the automatic one show
    // again. The label must be copied before rename_text is cleared below, because `trimmed` is
    // only a view into it.
    const std::optional<std::string> label = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    ws.rename_text.clear();
    ws.rename_focus = false;
    // The rename ends here whether or not the pane can still be found.
    const std::optional<std::uint64_t> pane_id = std::exchange(ws.renaming, std::nullopt);
    std::size_t index = 0;
    if (!pane_id) return;
    if (pane::Pane* pane = find_pane_anywhere(ws, *pane_id, &index)) {
        if (count_panes(ws.tabs[index].root) == 1) ws.tabs[index].title = label;
        else pane->title = label;
    }
}

const tab_configs::LoadedTabConfig* default_tab_config(const Workspace& ws) {
    // Null means either that no default is set or that its path matches none of the loaded
    // configs. A pointer that is returned points into ws.tab_configs and lasts only until that
    // list changes.
    if (!ws.default_tab_config_path) return nullptr;
    for (const tab_configs::LoadedTabConfig& config : ws.tab_configs)
        if (platform::same_path(config.path, *ws.default_tab_config_path)) return &config;
    return nullptr;
}

bool find_conversation_pane(Workspace& ws, const std::filesystem::path& file) {
    for (std::size_t i = 0; i < ws.tabs.size(); ++i) {
        if (ws.tabs[i].background) continue;
        pane::Pane* found = nullptr;
        // The walk visits every pane, so the `found == nullptr` tests keep the first match. They
        // also keep return_to_left_agent from being called on further panes once one has been
        // found.
        for_each_pane(ws.tabs[i].root, [&](pane::Pane& pane) {
            if (found == nullptr && pane.agent && pane.agent->file_path == file) found = &pane;
            // A conversation whose view was left is still alive in its pane.
            if (found == nullptr && !pane.interactive && pane::return_to_left_agent(pane, file)) found = &pane;
        });
        if (found == nullptr) continue;
        ws.active_tab = i;
        focus_in_tab(ws.tabs[i], found->id);
        // focus_in_tab skips the agent's input while the agent is in background view, so the flag
        // is cleared here and the input is focused explicitly.
        found->agent->background_view = false;
        found->agent->focus_input = true;
        return true;
    }
    return false;
}

void open_conversation_in_tab(Workspace& ws, const std::filesystem::path& file) {
    // A conversation that is already open is brought to the front instead of being opened a second
    // time. The other two ways of opening one start with the same check.
    if (find_conversation_pane(ws, file)) return;
    if (!ws.tabs.empty()) {
        pane::Tab& tab = ws.tabs[ws.active_tab];
        pane::Pane* focused = find_pane(tab.root, tab.focused_pane);
        // The focused pane is reused only when it holds no agent and is not interactive; otherwise
        // the conversation gets a tab of its own.
        if (focused != nullptr && !focused->agent && !focused->interactive) {
            qov::pane::open_conversation_in_pane(*focused, file);
            return;
        }
    }
    new_terminal_tab(ws);
    pane::Tab& tab = ws.tabs.back();
    pane::Pane* pane = find_pane(tab.root, tab.focused_pane);
    qov::pane::open_conversation_in_pane(*pane, file);
    // Whether the pane now has an agent shows if the conversation opened. The new tab stays in
    // either case, and the status says which it was.
    if (pane->agent) {
        ws.status = "Opened “" + platform::ellipsize(pane->agent->title, kTitleChars) + "” in a new tab";
    } else {
        ws.status = "Could not open that conversation — a new tab was added";
    }
}

void open_conversation_in_place(Workspace& ws, std::uint64_t pane_id, const std::filesystem::path& file) {
    if (find_conversation_pane(ws, file)) return;
    for (pane::Tab& tab : ws.tabs)
        if (pane::Pane* pane = locate_pane(tab.root, pane_id)) {
            pane::open_conversation_in_pane(*pane, file);
            return;
        }
    open_conversation_in_tab(ws, file);  // the pane closed meanwhile
}

void open_conversation_in_split(Workspace& ws, const std::filesystem::path& file) {
    if (find_conversation_pane(ws, file)) return;
    std::uint64_t id = take_pane_id(ws);
    if (!ws.tabs.empty()) {
        pane::Tab& tab = ws.tabs[ws.active_tab];
        // If the focused pane cannot be split, control falls through and the conversation opens by
        // way of open_conversation_in_tab.
        if (split_pane(tab.root, tab.focused_pane, pane::SplitDir::Right, id)) {
            tab.focused_pane = id;
            if (pane::Pane* pane = locate_pane(tab.root, id)) qov::pane::open_conversation_in_pane(*pane, file);
            return;
        }
    }
    open_conversation_in_tab(ws, file);
}

void toggle_code_review(Workspace& ws) {
    if (ws.review) {
        close_code_review(ws);
        return;
    }
    if (ws.tabs.empty()) return;
    pane::Tab& tab = ws.tabs[ws.active_tab];
    // The review is opened for the focused pane's directory, which may lie deep inside a
    // repository; the root is looked up later.
    if (pane::Pane* pane = find_pane(tab.root, tab.focused_pane)) open_code_review(ws, pane->cwd);
}

void open_code_review(Workspace& ws, const std::filesystem::path& directory, std::optional<std::filesystem::path> file,
                      NoRepository no_repository, std::uint32_t line) {
    const bool plain_fallback = no_repository == NoRepository::OpenPlain;
    auto [tx, rx] = platform::make_channel<ReviewOpening>();
    // Replacing the receiver abandons an opening that is still pending, so the latest request is
    // the one that counts.
    ws.review_opening = std::move(rx);
    // The repository lookup runs on its own thread so that the caller does not wait for it. The
    // thread works on its own copies and reports through the channel, without touching the
    // workspace.
    platform::spawn_detached(
        [tx = std::move(tx), directory, file = std::move(file), plain_fallback, line]() {
            tx.send(ReviewOpening{project::repo_root(directory), directory, file, line, plain_fallback});
        },
        "review-root");
}

void open_file_beside_panes(Workspace& ws, const std::filesystem::path& directory, const std::filesystem::path& file,
                            std::uint32_t line) {
    if (!ws.review) {
        // A file outside any repository still opens, on a page that never loads.
        open_code_review(ws, directory, file, NoRepository::OpenPlain, line);
        return;
    }
    // A review that is already open takes the file as it is: `directory` matters only when a page
    // has to be opened first.
    review::open_review_file(*ws.review, file, line);
    ws.review->editor_only = false;
}

void open_file_in_review_editor(Workspace& ws, const std::filesystem::path& directory, const std::filesystem::path& file) {
    if (!ws.review) {
        open_code_review(ws, directory, file, NoRepository::OpenPlain);
        return;
    }
    review::open_review_file(*ws.review, file, 1);
    ws.review->editor_only = false;
}

void close_code_review(Workspace& ws) {
    // Remembers that language support was on for this root, so that reopening the same repository
    // turns it on again. This has to happen before the reset destroys the page.
    if (ws.review && ws.review->lsp_enabled) ws.review_language_roots.insert(ws.review->root);
    ws.review.reset();
}

bool poll_code_review_opening(Workspace& ws) {
    if (!ws.review_opening) return false;
    platform::RecvResult<ReviewOpening> got = ws.review_opening->try_recv();
    // True means that an answer is still awaited; every other path returns false.
    if (got.status == platform::RecvStatus::Empty) return true;
    // The opening is over from here on, whether a result came or the sender went away without one.
    // `got` owns its value, so dropping the receiver does not affect it.
    ws.review_opening.reset();
    if (!got) return false;
    const ReviewOpening& opening = *got;
    if (const auto* root = std::get_if<std::filesystem::path>(&opening.root)) {
        // Closes the old page through the function instead of just overwriting it, so its language
        // support is recorded before the check below. Reopening the same repository therefore
        // keeps the support on.
        close_code_review(ws);
        ws.review = review::new_review_page(*root, review::PageRoot::Repository);
        if (ws.review_language_roots.contains(*root)) review::enable_language_support(*ws.review);
    } else if (opening.plain_fallback) {
        // Without a repository, a page that is open by now is kept and the file is shown there. A
        // plain folder page is made only when there is none.
        if (!ws.review) ws.review = review::new_review_page(opening.directory, review::PageRoot::PlainFolder);
    } else if (std::holds_alternative<project::GitMissing>(opening.root)) {
        ws.status = "Code review needs git, which isn't installed or isn't on PATH";
        return false;
    } else {
        // The other alternatives have been ruled out above, so only NotARepository can remain;
        // std::get would throw on anything else.
        std::filesystem::path dir = std::get<project::NotARepository>(opening.root).directory;
        ws.status = "No git repository in " + shell::tilde_path(dir.string()) + " — cd into your project, then try again";
        return false;
    }
    // Both failure branches have returned, so a review page exists at this point and can be
    // dereferenced.
    if (opening.file) {
        review::open_review_file(*ws.review, *opening.file, opening.line);
        ws.review->editor_only = false;  // opened from elsewhere: the panes stay beside it
    }
    return false;
}

std::string pane_dir_label(pane::Tab& tab) {
    // The first name that exists wins: tab title, pane title, agent title, then the working
    // directory. A focused id that matches no pane gives "~".
    if (tab.title) return *tab.title;
    pane::Pane* pane = find_pane(tab.root, tab.focused_pane);
    if (pane == nullptr) return "~";
    if (pane->title) return *pane->title;
    if (auto title = agent_title(*pane)) return *title;
    return pane_cwd_label(*pane);
}

} // namespace qov::app
