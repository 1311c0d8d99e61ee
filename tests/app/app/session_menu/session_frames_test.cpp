// tests/app/app/session_menu/session_frames_test.cpp
// The new-tab menu, the parameter dialog, Ctrl+T and the last tab closed,
// through whole frames of the real window over real git repositories.
#include <gtest/gtest.h>

#include "app/src/app/frame/commands.hpp"
#include "app/src/app/session_menu/config_launch_overlay.hpp"
#include "app/src/app/frame/session_overlays.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/session_menu/new_tab_menu.hpp"
#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/app/session_menu/refresh.hpp"
#include "app/src/app/tab_colours.hpp"
#include "app/src/app/tab_ops.hpp"
#include "platform/src/paths.hpp"
#include "app/src/repos/repos.hpp"
#include "app/src/tab_configs/store.hpp"
#include "tests/app/frame/frame_window.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;

// Shared helpers for tests that need configuration files. The temporary folder and the config path
// come from the base fixture, so each test works on real files under its own folder.
class SessionFrames : public ::qov::test::ReposTest {
protected:
    // A configuration file in the store, loaded into the window's lists.
    fs::path put_config(test::Window& w, const std::string& name, const std::string& text) {
        // Writing a name that exists replaces that file. The whole list is then reloaded, so an
        // index taken earlier may no longer fit; look it up again with config_index. The returned
        // path serves tests that make the file the default.
        const fs::path file = temp.write("appdata/qov/config/tab_configs/" + name, text);
        w.app.ws.tab_configs = tab_configs::load_tab_configs().configs;
        return file;
    }
    // Finds a configuration by its name because its place among the built-ins is up to the loader.
    // A missing name fails the test without stopping it, and 0 is returned just to give the caller
    // a value.
    std::size_t config_index(test::Window& w, const std::string& name) {
        for (std::size_t i = 0; i < w.app.ws.tab_configs.size(); ++i)
            if (w.app.ws.tab_configs[i].config.name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(SessionFrames, StartUpWritesTheBuiltInsAndTheFirstFrameRefreshes) {
    test::Window w;
    // The two built-ins are present before any frame has run.
    EXPECT_EQ(w.app.ws.tab_configs.size(), 2u);
    EXPECT_TRUE(fs::exists(config / "tab_configs" / "agent_session.toml"));
    w.frame();
    // The refresh runs beside the frames and may have ended within this one, so either a running
    // or a finished refresh counts.
    EXPECT_TRUE(w.app.repos.repo_refresh || w.app.refreshed_dir) << "one refresh started";
    ASSERT_TRUE(w.frames_until([&] { return w.app.refreshed_dir.has_value(); }));
    // Compared as paths on disk, since one folder can be spelled in more than one way.
    EXPECT_TRUE(platform::same_path(*w.app.refreshed_dir, w.pane().cwd));
}

TEST_F(SessionFrames, TheTitleBarPlusOpensTheMenuAndItsFirstRowOpensATab) {
    test::Window w;
    w.frame();
    const ImVec2 anchor(200, 60);
    w.app.new_session_menu = MenuAt{true, {anchor.x, anchor.y}};
    w.frame();
    const ui::Rect menu = w.area("new_tab_menu");
    // An empty area would mean the menu wasn't drawn, and the click below would be aimed at
    // nothing.
    ASSERT_FALSE(menu.is_empty());
    EXPECT_FLOAT_EQ(menu.width(), kNewTabMenuWidth);
    w.click(ImVec2(menu.min.x + 40, menu.min.y + 6 + 13));  // "New tab"
    EXPECT_FALSE(w.app.new_session_menu.open);
    EXPECT_EQ(w.app.ws.tabs.size(), 2u);

    // Only the flag is set again; the anchor is still the one given above.
    w.app.new_session_menu.open = true;
    w.frame();
    w.click(ImVec2(900, 600));  // beside the panel
    EXPECT_FALSE(w.app.new_session_menu.open);
    EXPECT_EQ(w.app.ws.tabs.size(), 2u) << "an outside click does nothing else";
}

// A refresh that brings a configuration while the menu is open: the frames
// the idle window runs by itself show the new row whole, with no pointer move.
TEST_F(SessionFrames, TheOpenMenuGrowsWhenARefreshBringsARow) {
    test::Window w;
    // The start-up refresh has to end first. Otherwise it could pick up the file written below,
    // and the menu would not be seen growing through a refresh asked for while it is open.
    ASSERT_TRUE(w.frames_until([&] { return w.app.refreshed_dir && !w.app.repos.repo_refresh; }));
    w.app.new_session_menu = MenuAt{true, {200, 60}};
    w.frames(5);
    const float before = test::Window::drawn_area("new_tab_menu").height();
    ASSERT_GT(before, 0);
    temp.write("appdata/qov/config/tab_configs/added.toml", "name = \"Added\"\n[[panes]]\nid = \"a\"\n");
    // Asks the following frames for a refresh, which reads the new file from disk. The two
    // built-ins and this one make the three waited for.
    w.app.repos.refresh_repos = true;
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.tab_configs.size() == 3; }));
    w.idle_frames();
    // The growth must be exactly one row: a panel still at its old height would cut the new row
    // off.
    EXPECT_FLOAT_EQ(test::Window::drawn_area("new_tab_menu").height(), before + kNewTabRowHeight);
}

// "New Tab Config" writes the template into the store and opens it in the
// review page's editor.
TEST_F(SessionFrames, NewTabConfigOpensTheNewFileInTheReviewEditor) {
    test::Window w;
    w.frame();
    ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::NewTabConfig, 0}));
    // The editor isn't there as soon as the action returns, so frames are run until the review
    // page has it.
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.review && w.app.ws.review->editor; }));
    const review::OpenFile& file = *w.app.ws.review->editor;
    EXPECT_EQ(file.path.parent_path(), config / "tab_configs");
    EXPECT_EQ(file.text, tab_configs::kNewTabConfigTemplate);
    // The editor's text is checked against the template and against the disk, so the file was
    // really written and not just shown.
    EXPECT_EQ(file.text, ::qov::test::read_file(file.path));
}

TEST_F(SessionFrames, CtrlTOpensTheDefaultAndClosingTheLastTabFollowsItsKind) {
    test::Window w;
    // The root pane r splits into a, which has two commands, and b, which asks for the focus. The
    // tests below rely on a being the first leaf.
    const fs::path plain = put_config(w, "split.toml",
                                      "name = \"Split\"\ncolor = 1\n[[panes]]\nid = \"r\"\nsplit = \"vertical\"\n"
                                      "children = [\"a\", \"b\"]\n[[panes]]\nid = \"a\"\ncommands = [\"echo one\", \"echo two\"]\n"
                                      "[[panes]]\nid = \"b\"\nis_focused = true\n");
    // On disk too: the refresh of the first frame reloads the lists.
    tab_configs::set_default_tab_config(plain);
    // Set in memory as well, so that Ctrl+T finds the default whether or not the refresh has ended
    // by then.
    w.app.ws.default_tab_config_path = plain;
    w.frame();
    w.press(ui::kCtrl, ImGuiKey_T);
    ASSERT_EQ(w.app.ws.tabs.size(), 2u);
    const pane::Tab& opened = w.app.ws.tabs[1];
    EXPECT_EQ(opened.title, "Split");
    EXPECT_EQ(count_panes(opened.root), 2u);
    // "color = 1" is an index into the current theme's row of tab colours, not a colour value.
    EXPECT_EQ(opened.colour, tab_colours(widgets::light_theme())[1]);
    // The two leaves get consecutive ids, so the first leaf's id plus one is b, the pane marked as
    // focused.
    EXPECT_EQ(opened.focused_pane, first_leaf(const_cast<pane::PaneTree&>(opened.root)).id + 1) << "the focused leaf";
    // The palette's row of Ctrl+T does what the key does.
    run_command(w.app, palette::CommandCode::NewTab);
    ASSERT_EQ(w.app.ws.tabs.size(), 3u);
    EXPECT_EQ(w.app.ws.tabs[2].title, "Split");
    // The tab has two panes: the first close leaves one and the second takes the tab with it. The
    // leaf is looked up anew each time because the closed one is gone.
    close_pane(w.app.ws, first_leaf(w.app.ws.tabs[2].root).id);
    close_pane(w.app.ws, first_leaf(w.app.ws.tabs[2].root).id);
    ASSERT_EQ(w.app.ws.tabs.size(), 2u);

    // The terminal leaf runs the joined commands in a real pty.
    ASSERT_TRUE(w.frames_until([&] {
        pane::Pane& p = first_leaf(w.app.ws.tabs[1].root);
        return !p.blocks.empty() && p.blocks.front().status != shell::BlockStatus::Running;
    }));
    const shell::Block& block = first_leaf(w.app.ws.tabs[1].root).blocks.front();
    // The pane's list of commands runs as one line joined by &&, so it makes a single block, and a
    // later command depends on the earlier ones succeeding.
    EXPECT_EQ(block.command, "echo one && echo two");
    EXPECT_NE(block.output.find("one"), std::string::npos);
    EXPECT_NE(block.output.find("two"), std::string::npos);

    // Closing every tab: the last one is replaced by the default.
    while (w.app.ws.tabs.size() > 1) close_pane(w.app.ws, first_leaf(w.app.ws.tabs[0].root).id);
    // Brings the remaining tab down to one pane. The pointer is fetched again after each close, as
    // the pane it named no longer exists.
    for (pane::Pane* p = &first_leaf(w.app.ws.tabs[0].root); count_panes(w.app.ws.tabs[0].root) > 1; p = &first_leaf(w.app.ws.tabs[0].root))
        close_pane(w.app.ws, p->id);
    // This closes the last pane of the last tab. The count stays at one because a tab from the
    // default configuration takes its place.
    close_pane(w.app.ws, first_leaf(w.app.ws.tabs[0].root).id);
    ASSERT_EQ(w.app.ws.tabs.size(), 1u);
    EXPECT_EQ(w.app.ws.tabs[0].title, "Split");

    // A default with parameters, or one that opens nothing, leaves a terminal tab.
    const fs::path asks = put_config(w, "asks.toml", "name = \"Asks\"\n[[panes]]\nid = \"a\"\n[params.x]\n");
    const fs::path empty = put_config(w, "empty.toml", "name = \"Empty\"\n");
    // Each round trims the window to one tab with one pane, so the final close is again that of
    // the last pane. "Asks" would need a dialog for its parameter and "Empty" has no panes; both
    // must end in an untitled tab with no dialog open.
    for (const fs::path& file : {asks, empty}) {
        tab_configs::set_default_tab_config(file);
        w.app.ws.default_tab_config_path = file;
        while (w.app.ws.tabs.size() > 1) close_pane(w.app.ws, first_leaf(w.app.ws.tabs[1].root).id);
        while (count_panes(w.app.ws.tabs[0].root) > 1) close_pane(w.app.ws, first_leaf(w.app.ws.tabs[0].root).id);
        close_pane(w.app.ws, first_leaf(w.app.ws.tabs[0].root).id);
        ASSERT_EQ(w.app.ws.tabs.size(), 1u) << file;
        EXPECT_FALSE(w.app.ws.tabs[0].title) << file;
        EXPECT_FALSE(w.app.config_launch) << file;
    }
}

TEST_F(SessionFrames, ADangerousBranchIsRefusedAndEscapeClosesTheDialog) {
    const fs::path repo = ::qov::test::make_repo(temp / "app");
    ::qov::test::git(repo, {"branch", "x;touch${IFS}pwned"});
    repos::track_repo(repo);
    test::Window w;
    w.app.tracked_repos = repos::load_tracked_repos();
    // The pane stands in the folder above the repository, so the dialog's preset value has to come
    // from the tracked list.
    w.pane().cwd = temp.path();
    put_config(w, "branchy.toml",
               "name = \"Branchy\"\n[[panes]]\nid = \"a\"\ndirectory = \"{{repo}}\"\ncommands = [\"git switch {{branch}}\"]\n"
               "[params.repo]\ntype = \"repo\"\n[params.branch]\ntype = \"branch\"\n");
    w.frame();
    // The configuration has parameters, so the action opens the dialog and no tab yet.
    ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::OpenConfig, config_index(w, "Branchy")}));
    ASSERT_TRUE(w.app.config_launch);
    ParamDialog& dialog = *w.app.config_launch;
    ASSERT_EQ(dialog.entries.size(), 2u);
    EXPECT_EQ(dialog.entries[0].name, "repo");
    EXPECT_EQ(dialog.entries[0].value, repo.string());
    EXPECT_EQ(dialog.entries[1].name, "branch");
    // The odd name is still offered beside main, but main is the preset, so the dialog starts with
    // nothing to object to.
    ASSERT_EQ(dialog.entries[1].choices.size(), 2u);
    EXPECT_EQ(dialog.entries[1].value, "main");
    EXPECT_EQ(next_param_prompt(dialog), std::nullopt);
    // Put into a shell line unquoted, the semicolon would end the git command and ${IFS} would act
    // as the space after touch, creating a file called pwned.
    dialog.entries[1].value = "x;touch${IFS}pwned";
    EXPECT_EQ(next_param_prompt(dialog),
              "The branch “x;touch${IFS}pwned” cannot be put into a command safely; choose another.");
    w.frame();
    // Goes past the dialog and asks for the tab directly: the refusal must also hold in the
    // function that opens it, not just in the prompt.
    EXPECT_FALSE(open_tab_from_config(w.app.ws, dialog.config, param_values_map(dialog), false));
    EXPECT_EQ(w.app.ws.tabs.size(), 1u);
    w.frames(5);
    // Both folders are checked, the one the window's pane stands in and the repository the
    // configured pane would start in.
    EXPECT_FALSE(fs::exists(temp / "pwned"));
    EXPECT_FALSE(fs::exists(repo / "pwned"));

    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_FALSE(w.app.config_launch);
    EXPECT_EQ(w.app.ws.tabs.size(), 1u);
}

// The first point down the column at x where the pointer takes `cursor`, one
// frame per step.
std::optional<ImVec2> find_pointer(test::Window& w, ImGuiMouseCursor cursor, float x, float top, float bottom) {
    // Steps of 3 can land up to 2 points below an item's upper edge, and an item lower than 3
    // points could be stepped over. Callers add a few points to the result to be well inside.
    for (float y = top; y < bottom; y += 3) {
        w.ui.mouse_move(ImVec2(x, y));
        ImGuiMouseCursor seen = ImGuiMouseCursor_Arrow;
        // Runs the frame by hand in order to read the pointer shape after the window's items have
        // set it; the toolkit resets it to the arrow when the next frame starts.
        w.ui.frame([&](ui::Frame& f) {
            update_frame(w.app, f, w.ctx);
            seen = ImGui::GetMouseCursor();
        });
        if (seen == cursor) return ImVec2(x, y);
    }
    return std::nullopt;
}

// A file that failed to parse shows the start of the reader's message in
// its row and the whole of it, line and column, while the pointer rests there.
TEST_F(SessionFrames, AParseFailureShowsItsWholeMessageOnHover) {
    // The raw control character inside the quoted title isn't allowed in TOML, so the reader
    // rejects the file.
    temp.write("appdata/qov/config/tab_configs/broken.toml", "name = \"Broken\"\ntitle = \"a\x01\"\n");
    test::Window w;
    ASSERT_TRUE(w.frames_until([&] { return !w.app.tab_config_errors.empty() && !w.app.repos.repo_refresh; }));
    const std::string message = w.app.tab_config_errors.at(0).message;
    ASSERT_GT(message.size(), 40u) << "a message the row cuts";
    // The error row lies below all the configuration rows, so its position depends on how many
    // loaded.
    const std::size_t configs = w.app.ws.tab_configs.size();
    w.app.new_session_menu = MenuAt{true, {200, 60}};
    w.frames(3);
    const ui::Rect menu = w.area("new_tab_menu");
    // "New tab", a separator block, the configurations, another block: the error row.
    const float row = menu.min.y + 6 + kNewTabRowHeight + 9 + kNewTabRowHeight * static_cast<float>(configs) + 9;
    w.ui.mouse_move(ImVec2(menu.min.x + 60, row + kNewTabErrorRowHeight / 2));
    // Keeps the pointer still for many frames, because the full message appears only after it has
    // rested there.
    w.frames(40);
    EXPECT_TRUE(test::Window::shows("broken.toml failed to parse:"));
    EXPECT_TRUE(test::Window::shows(message)) << message;
}

// The parameter dialog's drop-down ends where the text field below it does.
TEST_F(SessionFrames, TheBranchDropDownIsAsWideAsTheFieldBelow) {
    repos::track_repo(::qov::test::make_repo(temp / "src" / "app"));
    test::Window w;
    w.app.tracked_repos = repos::load_tracked_repos();
    put_config(w, "widths.toml",
               "name = \"Widths\"\n[[panes]]\nid = \"a\"\ncommands = [\"git switch {{branch}}\"]\n"
               "[params.branch]\ntype = \"branch\"\n[params.note]\ndescription = \"d\"\n");
    w.frame();
    ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::OpenConfig, config_index(w, "Widths")}));
    ASSERT_TRUE(w.app.config_launch);
    w.frames(3);
    const ui::Rect card = w.area("config_launch");
    const float left = card.min.x + kConfigLaunchPadX;
    // The hover is worked out while a frame runs, so the pointer is moved first and a frame
    // follows before it is read. Any item that takes the pointer counts, whatever its kind.
    const auto hovered_at = [&](ImVec2 at) {
        w.ui.mouse_move(at);
        w.frame();
        return ImGui::GetCurrentContext()->HoveredId != 0;
    };
    // Going down from the top of the card, the first item that takes the pointer is the drop-down.
    // The 4 added points move off its edge.
    std::optional<float> combo_y;
    for (float y = card.min.y; y < card.max.y && !combo_y; y += 3)
        if (hovered_at(ImVec2(left + 100, y))) combo_y = y + 4;
    ASSERT_TRUE(combo_y) << "no drop-down";
    // Starts 20 points further down to get clear of the drop-down, then looks for the text pointer
    // that marks an input field.
    const std::optional<ImVec2> field = find_pointer(w, ImGuiMouseCursor_TextInput, left + 100, *combo_y + 20, card.max.y);
    ASSERT_TRUE(field) << "no text field";
    // Walks right one point at a time and keeps the last position that still takes the pointer,
    // which is the item's right edge.
    const auto right_edge = [&](float y) {
        float right = 0;
        for (float x = left + 300; x < card.max.x; x += 1)
            if (hovered_at(ImVec2(x, y))) right = x;
        return right;
    };
    // One-point steps can put either edge off by a point, hence the tolerance of 1.5.
    EXPECT_NEAR(right_edge(*combo_y), right_edge(field->y + 4), 1.5f);
}

// A configuration with only a branch parameter and nothing tracked: adding a
// repository in the dialog fills the branch and lets the tab open.
TEST_F(SessionFrames, ABranchOnlyConfigurationOpensAfterAddingARepository) {
    const fs::path repo = ::qov::test::make_repo(temp / "src" / "app");
    test::Window w;
    w.pane().cwd = temp.path();
    put_config(w, "branch_only.toml",
               "name = \"Branch only\"\ntitle = \"Review {{branch}}\"\n[[panes]]\nid = \"a\"\n"
               "commands = [\"git switch {{branch}}\"]\n[params.branch]\ntype = \"branch\"\n");
    w.frame();
    ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::OpenConfig, config_index(w, "Branch only")}));
    ASSERT_TRUE(w.app.config_launch);
    w.frames(3);
    // With no repository there are no branches to choose from, so the prompt asks for one and the
    // tab can't be opened yet.
    EXPECT_EQ(next_param_prompt(*w.app.config_launch), "No repositories tracked yet — add one below to continue.");

    const ui::Rect card = w.area("config_launch");
    const float left = card.min.x + kConfigLaunchPadX;
    const std::optional<ImVec2> field = find_pointer(w, ImGuiMouseCursor_TextInput, left + 100, card.min.y, card.max.y);
    ASSERT_TRUE(field) << "no path field";
    w.click(ImVec2(field->x, field->y + 4));
    // Typed one character per frame, as a user would; the result is checked next because the Add
    // button acts on this text.
    w.type_per_frame("src/app");
    ASSERT_EQ(w.app.config_launch->path_text, "src/app");
    // The Add button is found by the hand pointer near the card's right edge, at the height of the
    // path field.
    const std::optional<ImVec2> add =
        find_pointer(w, ImGuiMouseCursor_Hand, card.max.x - kConfigLaunchPadX - 10, field->y, field->y + 30);
    ASSERT_TRUE(add) << "no Add button";
    w.click(*add);

    ASSERT_TRUE(w.app.config_launch);
    const ParamEntry& branch = w.app.config_launch->entries.at(0);
    EXPECT_EQ(branch.choices, (std::vector<ParamChoice>{{"main", "main"}})) << "the new repository's branches";
    EXPECT_EQ(branch.value, "main");
    EXPECT_EQ(next_param_prompt(*w.app.config_launch), std::nullopt);
    // The repository is also saved to the tracked list on disk, under its full path although a
    // relative one was typed.
    EXPECT_EQ(repos::load_tracked_repos(), std::vector<fs::path>{repo});

    // Starts below the Add button so as not to find it again. The card's area is read anew, since
    // its height may have changed once the repository was added.
    const std::optional<ImVec2> open = find_pointer(w, ImGuiMouseCursor_Hand, card.max.x - kConfigLaunchPadX - 8,
                                                    add->y + 20, w.area("config_launch").max.y);
    ASSERT_TRUE(open) << "\"Open Tab\" stayed off";
    w.click(*open);
    EXPECT_FALSE(w.app.config_launch);
    ASSERT_EQ(w.app.ws.tabs.size(), 2u);
    EXPECT_EQ(w.app.ws.tabs[1].title, "Review main");
}

// A text value reaches a command as one word of plain text, wherever the
// template puts its placeholder: bare, in single or in double quotes. Each
// tab is opened with the dialog's "Open Tab", and its pane's command runs.
TEST_F(SessionFrames, TextValuesReachTheCommandsAsTypedAndRunNothing) {
    // The text is unescaped twice, by C++ and then by TOML. The third template thus reaches the
    // shell as "{{note}}" in double quotes, and the last has a single backslash right before the
    // placeholder.
    const char* templates[] = {"printf '%s' {{note}} > out", "printf '%s' '{{note}}' > out",
                               "printf '%s' \\\"{{note}}\\\" > out", "printf '%s' \\\\{{note}} > out"};
    // Each value holds something a shell would act on: a quote, a command substitution, a line
    // break, a semicolon, a backslash or a variable.
    const char* values[] = {"it's fine", "$(touch x)", "a\"b", "line one\nline two", "`touch y`; touch z", "back\\slash $HOME"};
    test::Window w;
    w.pane().cwd = temp.path();
    for (const char* command : templates) {
        put_config(w, "note.toml", std::string("name = \"Note\"\n[[panes]]\nid = \"a\"\ncommands = [\"") + command +
                                       "\"]\n[params.note]\ntype = \"text\"\ndefault = \"d\"\n");
        for (const char* value : values) {
            SCOPED_TRACE(std::string(command) + " with " + value);
            // An output file left by the round before could hide a command that wrote nothing.
            fs::remove(temp / "out");
            w.frame();
            ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::OpenConfig, config_index(w, "Note")}));
            ASSERT_TRUE(w.app.config_launch);
            w.app.config_launch->entries.at(0).value = value;
            w.frames(3);
            const ui::Rect card = w.area("config_launch");
            const std::optional<ImVec2> open =
                find_pointer(w, ImGuiMouseCursor_Hand, card.max.x - kConfigLaunchPadX - 8, card.max.y - 60, card.max.y);
            ASSERT_TRUE(open) << "no \"Open Tab\"";
            // Tabs from earlier rounds stay open, so the count is taken afresh and compared with
            // one more.
            const std::size_t tabs = w.app.ws.tabs.size();
            w.click(*open);
            ASSERT_FALSE(w.app.config_launch);
            ASSERT_EQ(w.app.ws.tabs.size(), tabs + 1);
            pane::Pane& pane = first_leaf(w.app.ws.tabs.back().root);
            ASSERT_TRUE(w.frames_until([&] { return !pane.blocks.empty() && !pane.session; }));
            EXPECT_EQ(pane.blocks.back().status, shell::BlockStatus::Succeeded) << pane.blocks.back().output;
            // printf '%s' adds no line break, so the file must equal the value byte for byte,
            // including the one that spans two lines.
            EXPECT_EQ(::qov::test::read_file(temp / "out"), value);
        }
    }
    // These are the files the touch commands inside the values would have made in the pane's
    // folder had the shell run them.
    for (const char* made : {"x", "y", "z"}) EXPECT_FALSE(fs::exists(temp / made)) << made;
}

// A branch named "fix##2" shows whole in the drop-down, not cut where the
// toolkit's id syntax starts: it draws as much as any six-letter name.
TEST_F(SessionFrames, ABranchLabelHoldingHashesShowsWhole) {
    test::Window w;
    put_config(w, "hashes.toml", "name = \"Hashes\"\ntitle = \"{{branch}}\"\n[[panes]]\nid = \"a\"\n[params.branch]\ntype = \"branch\"\n");
    w.frame();
    ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::OpenConfig, config_index(w, "Hashes")}));
    ASSERT_TRUE(w.app.config_launch);
    // Each visible letter is drawn as a quad of 4 vertices. Were "fix##2" cut to "fix", three
    // letters or 12 vertices would be missing from the frame's total.
    int vertices[2] = {0, 0};
    const char* names[2] = {"fix##2", "fixab2"};
    for (int i = 0; i < 2; ++i) {
        // Value and choice are both replaced by hand, so no repository is needed and the name is
        // the one thing that differs between the two measurements.
        w.app.config_launch->entries.at(0).value = names[i];
        w.app.config_launch->entries.at(0).choices = {{names[i], names[i]}};
        w.frames(3);
        vertices[i] = ImGui::GetDrawData()->TotalVtxCount;
    }
    EXPECT_EQ(vertices[0], vertices[1]);
}

TEST_F(SessionFrames, AWorktreeRowOpensAnAgentTabInAFreshWorktree) {
    const fs::path repo = ::qov::test::make_repo(temp / "src" / "app");
    repos::track_repo(repo);
    test::Window w;
    w.app.tracked_repos = repos::load_tracked_repos();
    w.frame();
    ASSERT_TRUE(carry_out_new_tab_action(session_refs(w.app), {NewTabAction::Kind::CreateWorktree, 0}));
    EXPECT_TRUE(w.app.worktree_job);
    // A second request while the first job runs is turned down with a status text. The job already
    // under way goes on and opens the tab awaited below.
    start_worktree_creation(session_refs(w.app), repo);
    EXPECT_EQ(w.app.ws.status, "Already creating a worktree…");
    ASSERT_TRUE(w.frames_until([&] { return w.app.ws.tabs.size() == 2; }, std::chrono::seconds(30)));
    const pane::Tab& tab = w.app.ws.tabs[1];
    ASSERT_TRUE(tab.title);
    EXPECT_TRUE(tab.title->starts_with("app · ")) << *tab.title;
    const pane::Pane& pane = first_leaf(w.app.ws.tabs[1].root);
    EXPECT_TRUE(pane.agent.has_value());
    // What follows "app · " in the title is also the name of the worktree's folder, so title and
    // path must agree.
    EXPECT_EQ(pane.cwd, config / "worktrees" / "app" / tab.title->substr(std::string("app · ").size()));
    // The new worktree calls for a refresh; by now it may be merely requested or already running.
    EXPECT_TRUE(w.app.repos.refresh_repos || w.app.repos.repo_refresh);
}

TEST_F(SessionFrames, AFocusChangeDuringARefreshStartsExactlyOneMore) {
    test::Window w;
    fs::create_directories(temp / "a");
    fs::create_directories(temp / "b");
    // The window's own first refresh, of the folder it started in, ends first:
    // ending during the changes below it would start one more of its own.
    ASSERT_TRUE(w.frames_until([&] { return w.app.refreshed_dir && !w.app.repos.repo_refresh; }));
    // Refreshes taken are counted from here, in every frame: the one for a
    // may end during the changes on a fast machine.
    int taken = 0;
    std::optional<fs::path> last = w.app.refreshed_dir;
    // Counts a finished refresh whenever the refreshed folder changes, which works here because
    // the folder alternates between a and b.
    auto counted_frame = [&] {
        w.frame();
        if (w.app.refreshed_dir != last) ++taken, last = w.app.refreshed_dir;
    };
    w.pane().cwd = temp / "a";
    counted_frame();
    ASSERT_TRUE(w.app.repos.repo_refresh || taken == 1);
    w.pane().cwd = temp / "b";
    counted_frame();
    // The folder goes back to a and then to b while the first refresh may still be running. These
    // changes must not queue up one refresh each.
    w.pane().cwd = temp / "a";
    counted_frame();
    w.pane().cwd = temp / "b";
    // frames_until runs frames of its own, so the condition has to do the counting as well or a
    // refresh ending there would be missed.
    ASSERT_TRUE(w.frames_until([&] {
        if (w.app.refreshed_dir != last) ++taken, last = w.app.refreshed_dir;
        return last && platform::same_path(*last, temp / "b") && !w.app.repos.repo_refresh;
    }));
    EXPECT_EQ(taken, 2) << "the first refresh for a, then exactly one for b";
    // Extra frames give a needless further refresh the chance to show itself.
    w.frames(3);
    EXPECT_FALSE(w.app.repos.repo_refresh) << "nothing more once the directory is refreshed";
}

} // namespace
} // namespace qov::app
