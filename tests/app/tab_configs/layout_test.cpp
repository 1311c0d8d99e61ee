// tests/app/tab_configs/layout_test.cpp
#include "app/src/tab_configs/layout.hpp"

#include <gtest/gtest.h>

#include "app/src/tab_configs/store.hpp"
#include "tests/app/scoped_env.hpp"

namespace qov::tab_configs {
namespace {
namespace fs = std::filesystem;
using records::PaneNode;
using records::PaneType;
using records::SplitDirection;

// A failed parse is recorded with its detail, and an empty config is returned because a fatal
// assertion cannot be used in a function that returns a value. The caller goes on with a config
// without panes, which resolves to no layout.
records::TabConfig parse(std::string_view text) {
    Result<records::TabConfig> config = records::parse_tab_config_toml(text);
    EXPECT_TRUE(config) << (config ? "" : config.error().detail);
    return config ? *config : records::TabConfig{};
}

// Builds an expected leaf. The defaults describe what a pane with nothing but an id resolves to,
// apart from the directory: an unfocused terminal without a command.
LayoutNode leaf(fs::path dir, std::optional<std::string> command = std::nullopt, bool focused = false,
                PaneType type = PaneType::Terminal) {
    return LayoutNode{LayoutLeaf{std::move(dir), std::move(command), focused, type}};
}
LayoutNode split(SplitDirection direction, std::vector<LayoutNode> children) {
    return LayoutNode{LayoutSplit{direction, std::move(children)}};
}

// With no directory set, such a pane resolves to the session's directory, hence the many
// leaf(session) expectations below.
PaneNode pane(std::string id) { return PaneNode{.id = std::move(id)}; }
// A config holds its panes as a flat list, and a split names its children by id. The children
// therefore have to be added to the list separately, and an id without an entry is a missing
// child.
PaneNode split_pane(std::string id, std::vector<std::string> children, SplitDirection d = SplitDirection::Vertical) {
    return PaneNode{.id = std::move(id), .split = d, .children = std::move(children)};
}

// Counts leaves by position in the tree, so a pane that is reached twice counts twice.
std::size_t count_leaves(const LayoutNode& node) {
    if (std::holds_alternative<LayoutLeaf>(node.node)) return 1;
    std::size_t n = 0;
    for (const LayoutNode& child : std::get<LayoutSplit>(node.node).children) n += count_leaves(child);
    return n;
}

// Fixes the home directory for each test, so that "~" resolves the same on any machine.
// USERPROFILE is removed because it is the fallback when HOME cannot be used.
class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", "/home/dev");
        env.unset("USERPROFILE");
    }
    test::ScopedEnv env;
    // Lies outside the home directory, so an expected path shows which of the two a pane was
    // resolved against.
    const fs::path session{"/work/session"};
};

TEST_F(Layout, TheBuiltInsAndTheTemplate) {
    const std::optional<ResolvedTabLayout> server = resolve_tab_layout(parse(kAgentLocalServerBuiltin), session, {});
    ASSERT_TRUE(server);
    // The agent pane comes first and holds the focus. Both panes open in the home directory
    // although a session directory is passed.
    EXPECT_EQ(server->root, split(SplitDirection::Horizontal,
                                  {leaf("/home/dev", std::nullopt, true, PaneType::Agent), leaf("/home/dev")}));
    EXPECT_FALSE(server->title);
    EXPECT_FALSE(server->color);

    const std::optional<ResolvedTabLayout> agent = resolve_tab_layout(parse(kAgentSessionBuiltin), session, {});
    ASSERT_TRUE(agent);
    // A lone agent pane is not given the focus flag: the leaf only carries what its entry asks
    // for.
    EXPECT_EQ(agent->root, leaf("/home/dev", std::nullopt, false, PaneType::Agent));

    const std::optional<ResolvedTabLayout> plain = resolve_tab_layout(parse(kNewTabConfigTemplate), session, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->root, leaf("/home/dev"));
}

// Blank commands are dropped after substitution as well: "{{empty}}" turns into an empty string
// and leaves no dangling "&&". Of the five commands two remain, giving "git fetch && git switch
// main". A placeholder without a value stays in the title as written.
TEST_F(Layout, CommandsJoinWithoutBlanksAndPlaceholdersSubstitute) {
    const records::TabConfig config = parse(
        "name = \"n\"\ntitle = \"{{branch}} in {{repo}} {{unknown}}\"\ncolor = 3\n[[panes]]\nid = \"a\"\n"
        "commands = [\"git fetch\", \"   \", \"\", \"git switch {{branch}}\", \"{{empty}}\"]\n"
        "directory = \"~/{{repo}}\"\n");
    const ParamValues values{{"branch", "main"}, {"repo", "app"}, {"empty", ""}};
    const std::optional<ResolvedTabLayout> layout = resolve_tab_layout(config, session, values);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->root, leaf("/home/dev/app", "git fetch && git switch main"));
    EXPECT_EQ(layout->title, "main in app {{unknown}}");
    EXPECT_EQ(layout->color, 3u);
}

TEST_F(Layout, DirectoriesResolve) {
    struct Case {
        const char* configured;
        fs::path expected;
    };
    // Blanks around the text are trimmed, and nothing left means the session's directory. Only "~"
    // alone or before a slash stands for home: "~x" and "~\src" are ordinary relative names.
    // "C:\Users" is relative as well, since these are POSIX paths. The slash after home in the
    // "~/" case matters, because fs::path compares "/home/dev/" and "/home/dev" as different.
    const Case cases[] = {
        {"", "/work/session"},          {"   ", "/work/session"},       {" ~ ", "/home/dev"},
        {"~/", "/home/dev/"},           {"~/src/app", "/home/dev/src/app"}, {"~\\src", "/work/session/~\\src"},
        {"~x", "/work/session/~x"},     {"/abs/path", "/abs/path"},     {"rel/dir", "/work/session/rel/dir"},
        {"C:\\Users", "/work/session/C:\\Users"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_pane_dir(c.configured, session), c.expected) << c.configured;
}

// Substitution comes before the directory is resolved, so the empty value acts like a directory
// left empty. In the other order the text "{{dir}}" would be taken for a relative name.
TEST_F(Layout, ALonePlaceholderWithAnEmptyValueIsTheSessionDirectory) {
    const records::TabConfig config = parse("name = \"n\"\n[[panes]]\nid = \"a\"\ndirectory = \"{{dir}}\"\n");
    EXPECT_EQ(resolve_tab_layout(config, session, {{"dir", ""}})->root, leaf(session));
}

TEST_F(Layout, HomeFallsBackToUserProfileThenDot) {
    env.unset("HOME");
    EXPECT_EQ(home_dir_or_dot(), fs::path("."));
    env.set("USERPROFILE", "/profile");
    EXPECT_EQ(home_dir_or_dot(), fs::path("/profile"));
    env.set("HOME", "");
    EXPECT_EQ(home_dir_or_dot(), fs::path("")) << "an empty HOME is taken as it is";
    // A lone 0xE9 byte is not UTF-8, so HOME is passed over and the USERPROFILE set above answers.
    // An empty HOME is not passed over in this way.
    env.set("HOME", "/caf\xe9");
    EXPECT_EQ(home_dir_or_dot(), fs::path("/profile")) << "not valid UTF-8";
}

// Both children ask for the focus, and the second request is dropped, so the resolved tree never
// has two focused leaves here.
TEST_F(Layout, OnlyTheFirstFocusedLeafIsFocused) {
    records::TabConfig config;
    config.panes = {split_pane("root", {"a", "b"}), pane("a"), pane("b")};
    config.panes[1].is_focused = true;
    config.panes[2].is_focused = true;
    const LayoutNode root = resolve_tab_layout(config, session, {})->root;
    EXPECT_EQ(root, split(SplitDirection::Vertical, {leaf(session, std::nullopt, true), leaf(session)}));
}

TEST_F(Layout, SplitsNeedTwoUsableChildren) {
    records::TabConfig config;
    // Unknown children are left out, and a split with a single child left yields nothing at all:
    // it is not replaced by that child.
    config.panes = {split_pane("root", {"a", "missing"}), pane("a")};
    EXPECT_FALSE(resolve_tab_layout(config, session, {})) << "one existing child and one missing";

    // The inner split lists one child and so disappears, but the root still has a and b and
    // stands. A failed branch does not take its parent with it while two others remain.
    config.panes = {split_pane("root", {"a", "inner", "b"}), pane("a"), split_pane("inner", {"a"}), pane("b")};
    EXPECT_EQ(resolve_tab_layout(config, session, {})->root,
              split(SplitDirection::Vertical, {leaf(session), leaf(session)}));

    // Here the list of children is not set at all, which differs from a list whose ids lead
    // nowhere: the entry counts as a pane in its own right.
    config.panes = {PaneNode{.id = "root", .split = SplitDirection::Vertical}, pane("a")};
    EXPECT_EQ(resolve_tab_layout(config, session, {})->root, leaf(session)) << "split without children is a leaf";
    config.panes.clear();
    EXPECT_FALSE(resolve_tab_layout(config, session, {}));
}

TEST_F(Layout, ALaterDuplicateIdAnswersChildReferencesWhileTheFirstEntryStaysTheRoot) {
    records::TabConfig config;
    // Looking up x finds the last entry of that id, so "/second" wins over "/first".
    config.panes = {split_pane("root", {"x", "y"}), PaneNode{.id = "x", .directory = "/first"}, pane("y"),
                    PaneNode{.id = "x", .directory = "/second"}};
    EXPECT_EQ(resolve_tab_layout(config, session, {})->root, split(SplitDirection::Vertical, {leaf("/second"), leaf(session)}));

    // The root is taken by position, as the first entry, not looked up by id. A lookup would give
    // "/later".
    config.panes = {PaneNode{.id = "root", .directory = "/root"}, PaneNode{.id = "root", .directory = "/later"}};
    EXPECT_EQ(resolve_tab_layout(config, session, {})->root, leaf("/root"));
}

TEST_F(Layout, ACycleEndsWhereAnIdIsAlreadyOnThePath) {
    records::TabConfig config;
    // Under root, the child "root" is skipped as its own ancestor. Under a, both "root" and "a"
    // are skipped, leaving c and d. The result is a split of c and d beside b.
    config.panes = {split_pane("root", {"a", "root", "b"}), split_pane("a", {"root", "c", "a", "d"}), pane("b"),
                    pane("c"), pane("d")};
    EXPECT_EQ(resolve_tab_layout(config, session, {})->root,
              split(SplitDirection::Vertical,
                    {split(SplitDirection::Vertical, {leaf(session), leaf(session)}), leaf(session)}));
    // Both references point back to the split itself, so no child is left and there is no layout.
    config.panes = {split_pane("self", {"self", "self"})};
    EXPECT_FALSE(resolve_tab_layout(config, session, {}));
}

// Only the ids on the way down from the root block a repeat. Here a and b are finished under s1
// before s2 uses them again, so each appears twice. A set of all ids seen so far would wrongly
// empty s2.
TEST_F(Layout, AnIdListedUnderTwoSplitsYieldsTwoLeaves) {
    records::TabConfig config;
    config.panes = {split_pane("root", {"s1", "s2"}), split_pane("s1", {"a", "b"}), split_pane("s2", {"a", "b"}),
                    pane("a"), pane("b")};
    EXPECT_EQ(count_leaves(resolve_tab_layout(config, session, {})->root), 4u);
}

// A chain s0 → s1 → … whose every split lists the next one twice: the
// leaves double at each level.
records::TabConfig doubling_chain(std::size_t depth) {
    records::TabConfig config;
    for (std::size_t i = 0; i < depth; ++i) {
        // The last split points to the closing leaf. For a depth of 2, s0 lists s1 twice and s1
        // lists "leaf" twice: 4 leaves from 3 entries, in general 2^depth from depth + 1.
        const std::string next = i + 1 == depth ? "leaf" : "s" + std::to_string(i + 1);
        config.panes.push_back(split_pane("s" + std::to_string(i), {next, next}));
    }
    config.panes.push_back(pane("leaf"));
    return config;
}

// A chain of `splits` nested splits, each with one leaf beside the next:
// splits + 1 levels deep, splits + 1 leaves.
records::TabConfig deep_chain(std::size_t splits) {
    records::TabConfig config;
    for (std::size_t i = 0; i < splits; ++i) {
        // For 2 splits, s0 holds l0 and s1, and s1 holds l1 and "end": 3 leaves on 3 levels.
        const std::string next = i + 1 == splits ? "end" : "s" + std::to_string(i + 1);
        config.panes.push_back(split_pane("s" + std::to_string(i), {"l" + std::to_string(i), next}));
        config.panes.push_back(pane("l" + std::to_string(i)));
    }
    config.panes.push_back(pane("end"));
    return config;
}

TEST_F(Layout, TheCapsStopRunawayLayouts) {
    // The chain is 31 levels deep, within the depth cap, so it is the leaf cap that refuses it.
    // The cap has to act while the tree is being built, since counting afterwards would mean
    // building about a billion leaves first.
    EXPECT_FALSE(resolve_tab_layout(doubling_chain(30), session, {})) << "2^30 leaves";
    ASSERT_TRUE(resolve_tab_layout(doubling_chain(6), session, {}));
    // 2^6 is 64, exactly the leaf cap, which is still allowed; one more doubling goes over it.
    EXPECT_EQ(count_leaves(resolve_tab_layout(doubling_chain(6), session, {})->root), kMaxLayoutLeaves);
    EXPECT_FALSE(resolve_tab_layout(doubling_chain(7), session, {})) << "128 leaves";

    // These chains have 32 and 33 leaves, well below the leaf cap of 64, so only the depth
    // decides.
    ASSERT_TRUE(resolve_tab_layout(deep_chain(kMaxLayoutDepth - 1), session, {})) << "exactly 32 levels";
    EXPECT_FALSE(resolve_tab_layout(deep_chain(kMaxLayoutDepth), session, {})) << "33 levels";

    records::TabConfig wide;
    // The empty list still counts as set, which lets the loop append through children. The root is
    // reached by index each time, because push_back may move the panes and leave a kept reference
    // dangling.
    wide.panes.push_back(split_pane("root", {}));
    for (std::size_t i = 0; i < kMaxLayoutLeaves + 1; ++i) {
        wide.panes[0].children->push_back("p" + std::to_string(i));
        wide.panes.push_back(pane("p" + std::to_string(i)));
    }
    EXPECT_FALSE(resolve_tab_layout(wide, session, {})) << "65 leaves";
    // Only the reference goes; the entry p64 stays in the list. Panes that no split reaches do not
    // count towards the cap.
    wide.panes[0].children->pop_back();
    EXPECT_EQ(count_leaves(resolve_tab_layout(wide, session, {})->root), kMaxLayoutLeaves);
}

TEST(SubstituteParams, Table) {
    struct Case {
        const char* text;
        ParamValues values;
        const char* expected;
    };
    // Names match exactly, blanks and case included, and even an empty name works. In "{{{a}}}"
    // the inner "{{a}}" is replaced and the outer braces stay. A value holding its own placeholder
    // is not scanned again, so the replacement ends.
    const Case cases[] = {
        {"{{a}}{{a}}", {{"a", "x"}}, "xx"},
        {"{{ a }}{{A}}", {{"a", "x"}}, "{{ a }}{{A}}"},
        {"{{{a}}}", {{"a", "x"}}, "{x}"},
        {"{{a}}", {{"a", "{{a}}"}}, "{{a}}"},  // one pass per parameter
        {"{{a}}-{{b}}", {{"a", "1"}, {"b", "2"}}, "1-2"},
        {"no placeholders", {{"a", "x"}}, "no placeholders"},
        {"{{}}", {{"", "empty name"}}, "empty name"},
    };
    for (const Case& c : cases) EXPECT_EQ(substitute_params(c.text, c.values), c.expected) << c.text;
}

TEST(BranchSafety, OrdinaryNamesPassAndShellSyntaxDoesNot) {
    // Letters beyond ASCII pass when they are valid UTF-8, as in the last name here; the bare 0xE9
    // byte in the list below is refused.
    for (const char* ok : {"main", "feature/x-1", "v1.2.3", "user@host", "a+b,c=d%e_f", "fix-\xC3\xBC"})
        EXPECT_TRUE(is_command_safe_branch(ok)) << ok;
    for (const char* bad : {"x;touch${IFS}pwned", "a|b", "a`b`", "$(x)", "a b", "a'b", "a\"b", "a\\b", "a&b", "a>b",
                            "a\nb", "a*", "~x", "caf\xe9"})
        EXPECT_FALSE(is_command_safe_branch(bad)) << bad;
}

// The same value is tried in different places: it is refused for a branch parameter when a command
// uses it, and accepted when only a directory does or when the parameter is plain text.
TEST(BranchSafety, RefusedOnlyWhereTheValueCanReachACommand) {
    records::TabConfig config;
    config.params["branch"] = records::Param{.type = records::ParamType::Branch};
    config.params["note"] = records::Param{};
    config.panes = {PaneNode{.id = "a", .directory = "~/{{branch}}", .commands = std::vector<std::string>{"ls"}}};
    const ParamValues bad{{"branch", "x;touch${IFS}pwned"}, {"note", "n"}};
    EXPECT_FALSE(unsafe_param_message(config, bad)) << "only a directory holds it";

    config.panes[0].commands = std::vector<std::string>{"git switch {{branch}}"};
    EXPECT_EQ(unsafe_param_message(config, bad),
              "The branch “x;touch${IFS}pwned” cannot be put into a command safely; choose another.");
    EXPECT_FALSE(unsafe_param_message(config, {{"branch", "main"}, {"note", "n"}}));

    config.panes[0].commands = std::vector<std::string>{"echo {{note}}"};
    // The command names only note, but note's value holds the branch placeholder. Looking for
    // "{{branch}}" in the command text alone would miss this.
    EXPECT_TRUE(unsafe_param_message(config, {{"branch", "a;b"}, {"note", "{{branch}}"}})) << "through another value";

    config.params["branch"].type = records::ParamType::Text;
    config.panes[0].commands = std::vector<std::string>{"echo {{branch}}"};
    EXPECT_FALSE(unsafe_param_message(config, bad)) << "text parameters are the user's own words";
}

// A repository's folder name comes from its URL: its path is held to the
// branch characters where it reaches a command, blanks allowed only where
// the template quotes the placeholder.
TEST(BranchSafety, RepositoryValuesThatReachACommand) {
    struct Case {
        const char* name;
        const char* command;
        const char* value;
        bool refused;
    };
    // Quotes are followed from the start of the command: in "echo 'x' {{repo}}" the pair is
    // already closed, so the placeholder is bare. A backslash before a quote keeps it from opening
    // one. Every use must be quoted for a blank to pass, and quoting excuses only the space: a tab
    // is refused, and so is "$(", which a shell expands inside double quotes.
    const Case cases[] = {
        {"plain path", "cd {{repo}} && ls", "/home/u/src/app", false},
        {"command after a semicolon", "cd {{repo}} && ls", "/home/u/src/app;touch ${HOME}/pwned", true},
        {"in double quotes still expands", "cd \"{{repo}}\"", "/home/u/$(touch pwned)", true},
        {"a quote to break out", "cd '{{repo}}'", "/home/u/a'b", true},
        {"backquotes", "ls {{repo}}", "/home/`id`", true},
        {"blank unquoted", "cd {{repo}} && ls", "/home/u/My Projects/app", true},
        {"blank in double quotes", "cd \"{{repo}}\" && ls", "/home/u/My Projects/app", false},
        {"blank in single quotes", "cd '{{repo}}'", "/home/u/My Projects/app", false},
        {"quoted once, bare once", "cd '{{repo}}' && ls {{repo}}", "/home/u/My Projects/app", true},
        {"quote closed before it", "echo 'x' {{repo}}", "/home/u/My Projects/app", true},
        {"escaped quote is no quote", "echo \\\"{{repo}}\\\"", "/home/u/My Projects/app", true},
        {"tab is no blank", "cd '{{repo}}'", "/home/u/My\tProjects", true},
        {"only the directory", "ls", "/home/u/a;b c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::TabConfig config;
        config.params["repo"] = records::Param{.type = records::ParamType::Repo};
        // The directory uses the value in every case, so the last one, whose command does not,
        // shows that a directory alone is no reason to refuse.
        config.panes = {PaneNode{.id = "a", .directory = "{{repo}}", .commands = std::vector<std::string>{c.command}}};
        const std::optional<std::string> message = unsafe_param_message(config, {{"repo", c.value}});
        if (c.refused) {
            EXPECT_EQ(message, "The repository “" + std::string(c.value) + "” cannot be put into a command safely; choose another.");
        } else {
            // The message is read only when the expectation fails, which is when it holds a value.
            EXPECT_FALSE(message) << *message;
        }
    }
}

} // namespace
} // namespace qov::tab_configs
