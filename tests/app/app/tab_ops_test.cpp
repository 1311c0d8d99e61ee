// tests/app/app/tab_ops_test.cpp
#include "app/src/app/tab_ops.hpp"

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/records/conversation.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::app {
namespace {

pane::Pane& pane_of(Workspace& ws, std::size_t tab) { return first_leaf(ws.tabs[tab].root); }

// One id per tab, in tab order. A split tab would show only its first leaf.
std::vector<std::uint64_t> tab_pane_ids(Workspace& ws) {
    std::vector<std::uint64_t> ids;
    for (pane::Tab& tab : ws.tabs) ids.push_back(first_leaf(tab.root).id);
    return ids;
}

TEST(TabOps, IdsAreNeverReused) {
    // The workspace starts with one tab whose pane took id 0, so the counter already stands at 1.
    Workspace ws = new_workspace();
    EXPECT_EQ(ws.next_pane_id, 1u);
    EXPECT_EQ(pane_of(ws, 0).id, 0u);
    ws.tabs[0].focused_pane = 77;  // a split whose target is missing
    EXPECT_FALSE(split_focused_pane(ws, pane::SplitDir::Right));
    EXPECT_EQ(ws.next_pane_id, 2u) << "a failed split still consumes its id";
    ws.tabs[0].focused_pane = 0;
    // The failed split used up id 1, so the new pane is 2, and it takes the focus.
    EXPECT_TRUE(split_focused_pane(ws, pane::SplitDir::Down));
    EXPECT_EQ(ws.tabs[0].focused_pane, 2u);
    // A pane can carry its own split request, which apply_split_request finds and carries out
    // later. Pane 2 is split, pane 3 gets the focus and the request is cleared, so the second call
    // does nothing and consumes no id.
    find_pane(ws.tabs[0].root, 2)->split_request = pane::SplitDir::Right;
    EXPECT_TRUE(apply_split_request(ws));
    EXPECT_EQ(ws.tabs[0].focused_pane, 3u);
    EXPECT_FALSE(find_pane(ws.tabs[0].root, 2)->split_request);
    EXPECT_FALSE(apply_split_request(ws));
    EXPECT_EQ(ws.next_pane_id, 4u);
    // The result is neither an index nor a pane id: the new tab sits at index 1 and its pane has
    // id 4.
    EXPECT_EQ(new_terminal_tab(ws), 2u);
    EXPECT_EQ(pane_of(ws, 1).id, 4u);
    EXPECT_EQ(ws.active_tab, 1u);
}

// Closing the last pane of a tab: (tabs as foreground/background, closed tab,
// active before) → (pane ids of the tabs left, active after, status set).
TEST(TabOps, CloseTable) {
    struct Case {
        const char* name;
        std::vector<bool> background;  // one entry per tab
        std::size_t close_tab;
        std::size_t active;
        std::vector<std::uint64_t> left;
        std::size_t active_after;
        bool status;
    };
    // With three tabs and the last one active, closing tab 0 moves the active index from 2 to 1,
    // which is still pane 2. In the last case the background tab may not become the active one, so
    // pane 2 is made in a new tab after it, at index 1.
    const Case cases[] = {
        {"only tab is replaced", {false}, 0, 0, {1}, 0, true},
        {"tab before the active one", {false, false, false}, 0, 2, {1, 2}, 1, false},
        {"active last tab", {false, false, false}, 2, 2, {0, 1}, 1, false},
        {"background tab with one other", {false, true}, 1, 0, {0}, 0, false},
        {"last foreground tab beside a background one", {false, true}, 0, 0, {1, 2}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike new_workspace, a bare Workspace has no tabs and counts from 0, so each pane's id
        // equals its tab's index.
        Workspace ws;
        for (bool background : c.background) {
            new_terminal_tab(ws);
            ws.tabs.back().background = background;
        }
        // Set once the tabs exist, so the case's value holds whatever opening them did to it.
        ws.active_tab = c.active;
        close_pane(ws, pane_of(ws, c.close_tab).id);
        EXPECT_EQ(tab_pane_ids(ws), c.left);
        EXPECT_EQ(ws.active_tab, c.active_after);
        EXPECT_EQ(ws.status.has_value(), c.status);
        if (c.status) {
            EXPECT_EQ(*ws.status, "Session closed — a fresh one took its place");
        }
        // Whichever tab ends up active, its focused_pane must name a pane that exists, and that
        // pane's prompt must be asked to take the keys.
        pane::Tab& active = ws.tabs[ws.active_tab];
        EXPECT_TRUE(find_pane(active.root, active.focused_pane)->focus_prompt);
    }
}

TEST(TabOps, CloseInsideASplitAndDefaultConfig) {
    Workspace ws = new_workspace();
    split_focused_pane(ws, pane::SplitDir::Right);  // 0 | 1, focus 1
    split_focused_pane(ws, pane::SplitDir::Right);  // 0 | (1 | 2), focus 2
    // Pane 1 sits inside the nested split. Removing it leaves 0 | 2.
    close_pane(ws, 1);
    EXPECT_EQ(ws.tabs[0].focused_pane, 2u) << "closing an unfocused pane keeps the focus";
    close_pane(ws, 2);
    EXPECT_EQ(ws.tabs[0].focused_pane, 0u) << "the first leaf takes the focus";

    // A rename is under way on pane 0. Closing that pane has to drop it, or the text would belong
    // to a pane that is gone.
    ws.renaming = 0;
    ws.rename_text = "x";
    int opened = 0;
    bool opens = true;
    // Both variables are captured by reference, so the test can count the calls and later make the
    // same hook refuse.
    ws.open_config = [&](Workspace& w, const tab_configs::LoadedTabConfig& config) {
        ++opened;
        if (!opens) return false;
        new_terminal_tab(w);
        w.tabs.back().title = config.config.name;
        return true;
    };
    tab_configs::LoadedTabConfig with_params{"/cfg/a.toml", {}};
    with_params.config.name = "Params";
    // One parameter, even without any settings of its own, is enough for the default to be passed
    // over in favour of a plain terminal tab.
    with_params.config.params["env"] = {};
    ws.tab_configs = {with_params};
    ws.default_tab_config_path = "/cfg/a.toml";
    close_pane(ws, 0);
    EXPECT_FALSE(ws.renaming);
    EXPECT_TRUE(ws.rename_text.empty());
    ASSERT_EQ(ws.tabs.size(), 1u);
    EXPECT_EQ(opened, 0) << "a configuration with parameters is not opened";
    EXPECT_FALSE(ws.tabs[0].title);

    tab_configs::LoadedTabConfig plain{"/cfg/b.toml", {}};
    plain.config.name = "Build";
    ws.tab_configs = {plain};
    // The "./" drops out by text alone, so the file need not exist on disk.
    ws.default_tab_config_path = "/cfg/./b.toml";
    ASSERT_NE(default_tab_config(ws), nullptr) << "paths compare after lexical normalisation";
    // A path that matches no loaded configuration gives null, not some other configuration.
    ws.default_tab_config_path = "/cfg/c.toml";
    EXPECT_EQ(default_tab_config(ws), nullptr);
    ws.default_tab_config_path = "/cfg/b.toml";
    // The pane's id is looked up because each replacement has taken a new one.
    close_pane(ws, pane_of(ws, 0).id);
    ASSERT_EQ(ws.tabs.size(), 1u);
    EXPECT_EQ(opened, 1);
    // The title is set only by the hook, so this tab came from the configuration, and the size of
    // 1 shows that no terminal tab was added beside it.
    EXPECT_EQ(ws.tabs[0].title, "Build");

    opens = false;  // a layout that resolves to nothing: a terminal tab all the same
    close_pane(ws, pane_of(ws, 0).id);
    ASSERT_EQ(ws.tabs.size(), 1u);
    // The hook was asked again, and its false return is what led to the terminal tab.
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(ws.tabs[0].title);
    EXPECT_EQ(ws.status, "Session closed — a fresh one took its place");
}

TEST(TabOps, ClosingAPaneClosesItsAgentFirst) {
    test::TempDir data;
    // The hook holds `data` by reference, so the hooks are reset at the end of the test, before
    // the directory goes out of scope.
    agent::convo::set_store_hooks({.data_dir = [&] { return data.path(); }});
    Workspace ws = new_workspace();
    new_terminal_tab(ws);
    pane::Pane& pane = pane_of(ws, 1);
    pane.agent = agent::session::new_agent_session("/", std::nullopt, pane.id);
    pane.agent->file_path = "/convos/kept.json";
    // Being busy must not keep the agent from being closed along with its pane.
    pane.agent->busy = true;
    // Emptied first, so the path found below can only have been recorded by close_pane.
    agent::convo::clear_last_conversation();
    // `pane` refers into the tab that is closed here and must not be used after this call.
    close_pane(ws, pane.id);
    EXPECT_EQ(ws.tabs.size(), 1u);
    EXPECT_EQ(agent::convo::cached_last_conversation(), std::filesystem::path("/convos/kept.json"));
    agent::convo::set_store_hooks({});
}

// However a pane is made, the agents it starts get the window's services,
// so that their prompts run as turns: a pane without them is the fault.
TEST(TabOps, EveryNewPaneLendsTheWorkspacesAgentServices) {
    // The pointers are compared, so each pane must share this very object, not hold an equal copy.
    const auto services = std::make_shared<const agent::session::SessionServices>();
    Workspace ws = new_workspace(services);
    EXPECT_EQ(pane_of(ws, 0).agent_services, services);
    new_terminal_tab(ws);
    EXPECT_EQ(pane_of(ws, 1).agent_services, services);
    ASSERT_TRUE(split_focused_pane(ws, pane::SplitDir::Right));
    EXPECT_EQ(find_pane(ws.tabs[1].root, ws.tabs[1].focused_pane)->agent_services, services) << "a split";
    const std::uint64_t background = open_background_pane(ws, std::nullopt);
    EXPECT_EQ(find_pane(ws.tabs.back().root, background)->agent_services, services) << "a worker's pane";
    new_agent_tab(ws);
    const pane::Pane& agent_pane = *find_pane(ws.tabs.back().root, ws.tabs.back().focused_pane);
    // The agent made with the tab has the services from the start, not only the pane around it.
    ASSERT_TRUE(agent_pane.agent);
    EXPECT_EQ(agent_pane.agent->services, services);
}

TEST(TabOps, ResolveReplacedIds) {
    Workspace ws;
    EXPECT_EQ(resolve_pane_id(ws, 1), (std::pair<std::uint64_t, bool>{1, false}));
    ws.replaced_panes = {{1, 5}, {5, 9}};
    // The look-up follows the chain from 1 to 5 to 9, and the flag says that the id was replaced.
    EXPECT_EQ(resolve_pane_id(ws, 1), (std::pair<std::uint64_t, bool>{9, true}));
    // The chain runs on to 20, but five steps from 10 end at 15. The limit also means that a loop
    // in the map cannot hang the look-up.
    for (std::uint64_t i = 10; i < 20; ++i) ws.replaced_panes[i] = i + 1;
    EXPECT_EQ(resolve_pane_id(ws, 10).first, 15u) << "at most five look-ups";
}

TEST(TabOps, FocusAndRename) {
    Workspace ws = new_workspace();
    new_terminal_tab(ws);
    // Cleared so that the flag checked below can only come from focus_pane.
    pane_of(ws, 0).focus_prompt = false;
    focus_pane(ws, 0, 0);
    EXPECT_EQ(ws.active_tab, 0u);
    EXPECT_TRUE(pane_of(ws, 0).focus_prompt);
    // The pane id is stored without being looked up, so focused_pane may name no pane, and code
    // that uses it has to allow for find_pane giving null.
    focus_pane(ws, 1, 42);
    EXPECT_EQ(ws.tabs[1].focused_pane, 42u);
    // A tab index out of range changes nothing: tab 1 stays active.
    focus_pane(ws, 9, 0);
    EXPECT_EQ(ws.active_tab, 1u);

    ws.tabs[0].title = "Deploy";
    begin_rename_pane(ws, 0);
    EXPECT_EQ(ws.rename_text, "Deploy");
    EXPECT_TRUE(ws.rename_focus);
    // An unknown pane empties the text, so "Deploy" does not linger from the rename before.
    begin_rename_pane(ws, 1234);
    EXPECT_EQ(ws.rename_text, "");
    EXPECT_EQ(pane_dir_label(ws.tabs[0]), "Deploy");
    // Replaces the 42 from above, so that the tab's focused pane is one that exists and can hold
    // the agent whose title becomes the label.
    ws.tabs[1].focused_pane = 1;
    pane_of(ws, 1).agent = agent::session::new_agent_session("/", std::nullopt, 1);
    pane_of(ws, 1).agent->title = "Fix bug";
    EXPECT_EQ(pane_dir_label(ws.tabs[1]), "Fix bug");
}

TEST(TabOps, OpenConversations) {
    test::TempDir dir;
    std::filesystem::path convo = dir.write("c.json", records::serialize_saved_conversation({.title = "c"}));
    Workspace ws = new_workspace();
    open_conversation_in_tab(ws, convo);
    EXPECT_EQ(ws.tabs.size(), 1u) << "an idle terminal pane shows it";
    ASSERT_TRUE(pane_of(ws, 0).agent);
    EXPECT_FALSE(ws.status);

    // Opening the conversation again must bring this view back to the foreground. The extra tab
    // gives the call a second place where it could wrongly open a copy.
    pane_of(ws, 0).agent->background_view = true;
    new_terminal_tab(ws);
    open_conversation_in_tab(ws, convo);
    EXPECT_EQ(ws.tabs.size(), 2u) << "found where it is shown";
    EXPECT_EQ(ws.active_tab, 0u);
    EXPECT_FALSE(pane_of(ws, 0).agent->background_view);

    std::filesystem::path other = dir.write("d.json", records::serialize_saved_conversation({.title = "d"}));
    open_conversation_in_tab(ws, other);  // the focused pane has an agent: a new tab
    EXPECT_EQ(ws.tabs.size(), 3u);
    EXPECT_EQ(ws.status, "Opened “d” in a new tab");

    // With tab 0 passed over, the conversation is opened a second time, in a split of tab 1, which
    // goes from one pane to two.
    ws.tabs[0].background = true;  // a conversation in a background tab is not found there
    ws.active_tab = 1;
    open_conversation_in_split(ws, convo);
    EXPECT_EQ(count_panes(ws.tabs[1].root), 2u);
    EXPECT_EQ(find_pane(ws.tabs[1].root, ws.tabs[1].focused_pane)->agent->file_path, convo);
}

// The root is found on a worker; the frame's poll applies it.
void settle_review_opening(Workspace& ws) {
    // The poll returns true while the search is still running. The deadline turns a stuck worker
    // into a failed check instead of a test that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (poll_code_review_opening(ws) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ws.review_opening);
}

TEST(TabOps, CodeReviewNeedsARepository) {
    test::TempDir dir;
    test::ScopedEnv env;
    // The temporary directory becomes the home, which is why the message below can show the folder
    // as ~/plain.
    env.set("HOME", dir.path().string());
    Workspace ws = new_workspace();
    std::filesystem::create_directory(dir / "plain");
    pane_of(ws, 0).cwd = dir / "plain";
    toggle_code_review(ws);
    // Nothing is open yet: the call only starts the search, and the outcome arrives through the
    // poll.
    EXPECT_FALSE(ws.review);
    settle_review_opening(ws);
    EXPECT_FALSE(ws.review);
    EXPECT_EQ(ws.status, "No git repository in ~/plain — cd into your project, then try again");

    open_code_review(ws, dir / "plain", std::nullopt, NoRepository::OpenPlain);  // a new file's folder: a page that never loads
    settle_review_opening(ws);
    ASSERT_TRUE(ws.review);
    EXPECT_FALSE(ws.review->is_repo);
    // Closed by hand so that the next check sees the page opened by the next call, not this one.
    ws.review.reset();

    dir.write("plain/notes.txt", "a note\n");
    open_file_beside_panes(ws, dir / "plain", dir / "plain" / "notes.txt", 1);  // from the tools panel
    settle_review_opening(ws);
    ASSERT_TRUE(ws.review) << "a file outside any repository opens on the plain page";
    EXPECT_FALSE(ws.review->is_repo);
    EXPECT_TRUE(ws.review->editor_read_rx);
    ws.review.reset();

    ASSERT_EQ(std::system(("git init -q " + (dir / "repo").string()).c_str()), 0);
    std::filesystem::create_directory(dir / "repo" / "src");
    // The review starts from a subfolder but must settle on the repository's top. The file a.cpp
    // is never created, and its read is started all the same.
    open_code_review(ws, dir / "repo" / "src", dir / "repo" / "src" / "a.cpp");
    settle_review_opening(ws);
    ASSERT_TRUE(ws.review);
    EXPECT_TRUE(ws.review->is_repo);
    // Both sides are resolved, since the temporary directory may be reached through a symbolic
    // link and the same folder would then have two spellings.
    EXPECT_EQ(std::filesystem::canonical(ws.review->root), std::filesystem::canonical(dir / "repo"));
    EXPECT_TRUE(ws.review->editor_read_rx) << "the file is being read for the editor";
    // With a review open, the toggle closes it at once, with no worker to wait for.
    toggle_code_review(ws);
    EXPECT_FALSE(ws.review);

    // This comes last because the `git init` above needs the real PATH. The folder named here was
    // never created, so git cannot be found.
    env.set("PATH", (dir / "empty").string());
    open_code_review(ws, dir / "repo");
    settle_review_opening(ws);
    // The folder is a repository, so the message must blame the missing program, not a missing
    // repository.
    EXPECT_EQ(ws.status, "Code review needs git, which isn't installed or isn't on PATH");
}

} // namespace
} // namespace qov::app
