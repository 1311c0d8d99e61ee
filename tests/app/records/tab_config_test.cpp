// tests/app/records/tab_config_test.cpp
#include "app/src/records/tab_config.hpp"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::records {
namespace {

// Tests parse_tab_config_toml, which turns TOML text into a TabConfig or one error, with tables of
// good and bad texts, the fixture files found beside this source, and texts built to reach its
// size limits. Most failures go through expect_error, which separates the message from the line
// and column after it. Good texts are compared as whole records, so fields that a text leaves out
// must keep their defaults.
const std::filesystem::path kTabConfigFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

// Every failure names its place in the file after the message; an empty
// message stands for the TOML parser's own wording of a syntax fault.
void expect_error(const Result<TabConfig>& result, std::string_view message) {
    // A fatal assertion in a helper leaves only the helper, so a table test that calls it goes on
    // with its next row.
    ASSERT_FALSE(result.ok()) << "expected: " << message;
    const std::string& detail = result.error().detail;
    if (message.empty()) {
        // The search is anchored at the end only: the parser's wording may be anything, but a
        // position has to close the text.
        EXPECT_TRUE(std::regex_search(detail, std::regex(" at line [0-9]+ column [0-9]+$"))) << detail;
        return;
    }
    // Asking for more characters than there are gives the whole text, so a short detail fails the
    // comparison without throwing.
    EXPECT_EQ(detail.substr(0, message.size()), message) << detail;
    // The rest must be the position and nothing else, so extra words after the expected message
    // fail here. The start is capped at the length because substr throws when it begins past the
    // end.
    EXPECT_TRUE(std::regex_match(detail.substr(std::min(message.size(), detail.size())),
                                 std::regex(" at line [0-9]+ column [0-9]+")))
        << detail;
}

// A pane with just an id; its other fields keep the defaults of PaneNode.
PaneNode pane(std::string id) { return PaneNode{.id = std::move(id)}; }

struct GoodTabConfig {
    const char* name;
    // Views a string literal, which lives as long as the program.
    std::string_view text;
    TabConfig expected;
};

// The array form gives fields by position and may stop early: `["a", "agent"]` is id and type, and
// `["d", "v", "repo"]` is description, default and type of a parameter. `[panes.split.vertical]`
// opens an empty table inside the latest pane, which makes it the same as `split = { vertical = {}
// }`. A colour of 9 is kept as it is, since reading checks only that the number is whole and not
// negative.
const GoodTabConfig kGoodTabConfigs[] = {
    {"only a name", "name = \"x\"", TabConfig{.name = "x"}},
    {"unknown keys at every level are skipped",
     "name = \"x\"\nsize = [1, {a = 2}]\n[[panes]]\nid = \"p\"\nwidth = 3\n[params.p]\nextra = {deep = [[1]]}\n",
     TabConfig{.name = "x", .panes = {pane("p")}, .params = {{"p", Param{}}}}},
    {"every key",
     "name = \"n\"\ntitle = \"{{branch}} work\"\ncolor = 3\n"
     "[[panes]]\nid = \"r\"\nsplit = \"vertical\"\nchildren = [\"a\", \"b\"]\n"
     "[[panes]]\nid = \"a\"\ntype = \"cloud\"\nis_focused = false\ndirectory = \"~/src\"\n"
     "commands = [\"make\", \"make test\"]\nshell = \"zsh\"\n"
     "[params.branch]\ndescription = \"Which branch?\"\ndefault = \"main\"\ntype = \"branch\"\n",
     TabConfig{.name = "n",
               .title = "{{branch}} work",
               .color = 3,
               .panes = {PaneNode{.id = "r", .split = SplitDirection::Vertical, .children = {{"a", "b"}}},
                         PaneNode{.id = "a",
                                  .type = PaneType::Cloud,
                                  .is_focused = false,
                                  .directory = "~/src",
                                  .commands = {{"make", "make test"}},
                                  .shell = "zsh"}},
               .params = {{"branch", Param{"Which branch?", "main", ParamType::Branch}}}}},
    {"a colour past the palette still reads", "name = \"x\"\ncolor = 9", TabConfig{.name = "x", .color = 9}},
    {"an empty parameter section is a text parameter", "name = \"x\"\n[params.branch]\n",
     TabConfig{.name = "x", .params = {{"branch", Param{}}}}},
    {"a split with no children reads", "name = \"x\"\n[[panes]]\nid = \"r\"\nsplit = \"horizontal\"\nchildren = []\n",
     TabConfig{.name = "x", .panes = {PaneNode{.id = "r", .split = SplitDirection::Horizontal, .children = {{}}}}}},
    {"an enumeration as a one-entry table", "name = \"x\"\n[[panes]]\nid = \"a\"\ntype = { agent = {} }\n",
     TabConfig{.name = "x", .panes = {PaneNode{.id = "a", .type = PaneType::Agent}}}},
    {"an enumeration as a section", "name = \"x\"\n[[panes]]\nid = \"a\"\n[panes.split.vertical]\n",
     TabConfig{.name = "x", .panes = {PaneNode{.id = "a", .split = SplitDirection::Vertical}}}},
    {"records in the array form", "name = \"x\"\npanes = [[\"a\", \"agent\"], [\"b\"]]\nparams = { p = [], q = [\"d\", \"v\", \"repo\"] }",
     TabConfig{.name = "x",
               .panes = {PaneNode{.id = "a", .type = PaneType::Agent}, pane("b")},
               .params = {{"p", Param{}}, {"q", Param{"d", "v", ParamType::Repo}}}}},
};

TEST(TabConfig, ReadsDocuments) {
    for (const GoodTabConfig& c : kGoodTabConfigs) {
        SCOPED_TRACE(c.name);
        const auto result = parse_tab_config_toml(c.text);
        // The result can be dereferenced below only after this has passed.
        ASSERT_TRUE(result.ok()) << result.error().detail;
        EXPECT_EQ(*result, c.expected);
    }
}

struct BadTabConfig {
    const char* name;
    std::string_view text;
    // Left empty where the fault is one of TOML syntax; expect_error then checks just the
    // position.
    std::string_view error;
};

const BadTabConfig kBadTabConfigs[] = {
    {"no name, even with good panes", "[[panes]]\nid = \"a\"\n", "missing field `name`"},
    {"a pane without id fails the file", "name = \"x\"\n[[panes]]\nid = \"a\"\n[[panes]]\ntype = \"agent\"\n",
     "missing field `id`"},
    {"negative colour", "name = \"x\"\ncolor = -1", "invalid value: integer `-1`, expected usize"},
    {"fractional colour", "name = \"x\"\ncolor = 1.5", "invalid type: floating point `1.5`, expected usize"},
    {"whole float colour", "name = \"x\"\ncolor = 2.0", "invalid type: floating point `2.0`, expected usize"},
    {"colour as text", "name = \"x\"\ncolor = \"1\"", "invalid type: string \"1\", expected usize"},
    {"control characters escaped as in JSON errors", "name = \"x\"\ncolor = \"a\\tb\\u0000\\u0001\"",
     "invalid type: string \"a\\tb\\0\\u{1}\", expected usize"},
    {"name as a number", "name = 5", "invalid type: integer `5`, expected a string"},
    {"focus as the text true", "name = \"x\"\n[[panes]]\nid = \"a\"\nis_focused = \"true\"\n",
     "invalid type: string \"true\", expected a boolean"},
    {"commands as one text", "name = \"x\"\n[[panes]]\nid = \"a\"\ncommands = \"ls\"\n",
     "invalid type: string \"ls\", expected a sequence"},
    {"a number among children", "name = \"x\"\n[[panes]]\nid = \"a\"\nchildren = [\"b\", 2]\n",
     "invalid type: integer `2`, expected a string"},
    {"panes as a table", "name = \"x\"\n[panes]\nid = \"a\"\n", "invalid type: map, expected a sequence"},
    {"a pane that is a number", "name = \"x\"\npanes = [1]", "invalid type: integer `1`, expected struct PaneNode"},
    {"params as a list", "name = \"x\"\nparams = []", "invalid type: sequence, expected a map"},
    {"a parameter that is a text", "name = \"x\"\nparams = { p = \"v\" }",
     "invalid type: string \"v\", expected struct Param"},
    {"capitalised pane type", "name = \"x\"\n[[panes]]\nid = \"a\"\ntype = \"Agent\"\n",
     "unknown variant `Agent`, expected one of `terminal`, `agent`, `cloud`"},
    {"unknown split", "name = \"x\"\n[[panes]]\nid = \"a\"\nsplit = \"diagonal\"\n",
     "unknown variant `diagonal`, expected `horizontal` or `vertical`"},
    {"unknown parameter type", "name = \"x\"\n[params.p]\ntype = \"number\"\n",
     "unknown variant `number`, expected one of `text`, `branch`, `repo`"},
    {"enumeration as a number", "name = \"x\"\n[[panes]]\nid = \"a\"\ntype = 1\n", "wanted string or table"},
    {"enumeration table with no entry", "name = \"x\"\n[[panes]]\nid = \"a\"\ntype = {}\n",
     "wanted exactly 1 element, found 0 elements"},
    {"split table with both directions", "name = \"x\"\n[[panes]]\nid = \"a\"\nsplit = { horizontal = {}, vertical = {} }\n",
     "wanted exactly 1 element, more than 1 element"},
    {"enumeration table with a value", "name = \"x\"\n[[panes]]\nid = \"a\"\ntype = { agent = 1 }\n",
     "expected empty table"},
    {"enumeration table with an unknown key", "name = \"x\"\n[[panes]]\nid = \"a\"\ntype = { Agent = {} }\n",
     "unknown variant `Agent`, expected one of `terminal`, `agent`, `cloud`"},
    {"empty pane array", "name = \"x\"\npanes = [[]]", "invalid length 0, expected struct PaneNode with 8 elements"},
    {"pane array too long", "name = \"x\"\npanes = [[\"a\", \"agent\", \"vertical\", [], true, \"d\", [], \"sh\", 1]]",
     "invalid length 9, expected struct PaneNode with 8 elements"},
    {"duplicate key is a syntax fault", "name = \"x\"\nname = \"y\"", ""},
    {"malformed document", "name = ", ""},
};

TEST(TabConfig, RejectsDocumentsWithOneText) {
    for (const BadTabConfig& c : kBadTabConfigs) {
        SCOPED_TRACE(c.name);
        expect_error(parse_tab_config_toml(c.text), c.error);
    }
}

TEST(TabConfig, ErrorNamesTheLineOfTheBadValue) {
    const auto result = parse_tab_config_toml("name = \"x\"\n\n[[panes]]\nid = \"a\"\ncolor = 1\ntype = \"Agent\"\n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().detail,
              "unknown variant `Agent`, expected one of `terminal`, `agent`, `cloud` at line 6 column 8");
}

TEST(TabConfig, FirstFaultInTextOrderIsReported) {
    // toml++ keeps keys sorted; the reader must still report the earlier line.
    const auto result = parse_tab_config_toml("name = \"x\"\n[[panes]]\nid = \"a\"\ntype = 3\ncommands = 1\n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().detail, "wanted string or table at line 4 column 8");
}

TEST(TabConfig, ReadsTheBuiltInFiles) {
    const auto session = parse_tab_config_toml(qov::test::read_file(kTabConfigFixtures / "agent_session.toml"));
    ASSERT_TRUE(session.ok()) << session.error().detail;
    // The extra parentheses keep the preprocessor from taking the commas inside the braces for
    // separators between macro arguments.
    EXPECT_EQ(*session, (TabConfig{.name = "New agent session",
                                   .panes = {PaneNode{.id = "main", .type = PaneType::Agent, .directory = "~"}}}));

    const auto server = parse_tab_config_toml(qov::test::read_file(kTabConfigFixtures / "agent_local_server.toml"));
    ASSERT_TRUE(server.ok()) << server.error().detail;
    // The file lists its panes flat: root names its two children by their ids, and they follow as
    // entries of their own. Only the agent pane sets is_focused; the others must be left with the
    // default.
    EXPECT_EQ(*server,
              (TabConfig{.name = "Agent + local server",
                         .panes = {PaneNode{.id = "root",
                                            .split = SplitDirection::Horizontal,
                                            .children = {{"agent", "server"}}},
                                   PaneNode{.id = "agent", .type = PaneType::Agent, .is_focused = true, .directory = "~"},
                                   PaneNode{.id = "server", .type = PaneType::Terminal, .directory = "~"}}}));

    const auto templ = parse_tab_config_toml(qov::test::read_file(kTabConfigFixtures / "my_tab_config.toml"));
    ASSERT_TRUE(templ.ok()) << templ.error().detail;
    EXPECT_EQ(*templ, (TabConfig{.name = "My Tab Config",
                                 .panes = {PaneNode{.id = "main",
                                                    .type = PaneType::Terminal,
                                                    .directory = "~",
                                                    .commands = {{}}}}}));
}

// Builds a key of `parts` parts joined by dots, so dotted(3) is `a.a.a`. Both 0 and 1 give a
// single `a`.
std::string dotted(std::size_t parts) {
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) key += ".a";
    return key;
}

// The parser recursed once per key part and overflowed the stack on 40,000
// of them; such files, and files over 1 MiB, are refused before parsing.
TEST(TabConfig, RefusesDeepKeysAndHugeFilesBeforeParsing) {
    // Far more than the 256 allowed separators, so a check that counted dots without regard to
    // strings and comments would refuse the text that uses it.
    const std::string dots(1000, '.');
    struct Case {
        const char* name;
        // Owns its text, unlike the views in the tables above, because these documents are put
        // together at run time.
        std::string text;
        const char* error;  // null: reads
    };
    // The limits are tried on both sides: 257 parts fail and 256 read. The text before the
    // padding, `name = "x"`, a line break and `#`, is 12 bytes, so padding of 1024 * 1024 - 12
    // makes exactly 1 MiB, which reads, while the full padding and a last line break go 13 bytes
    // over.
    const Case cases[] = {
        {"a 40,000-part key", "name = \"x\"\n" + dotted(40000) + " = 1\n",
         "a key or table header has more than 256 dotted parts at line 2"},
        {"a 40,000-part table header", "name = \"x\"\n\n[" + dotted(40000) + "]\n",
         "a key or table header has more than 256 dotted parts at line 3"},
        {"a 40,000-part array-of-tables header", "name = \"x\"\n[[" + dotted(40000) + "]]\n",
         "a key or table header has more than 256 dotted parts at line 2"},
        {"an inline table's key", "name = \"x\"\nt = { " + dotted(300) + " = 1 }\n",
         "a key or table header has more than 256 dotted parts at line 2"},
        {"257 parts", "name = \"x\"\n" + dotted(257) + " = 1\n",
         "a key or table header has more than 256 dotted parts at line 2"},
        {"256 parts read", "name = \"x\"\n" + dotted(256) + " = 1\n", nullptr},
        {"dots in strings, comments and numbers are no key parts",
         "name = \"" + dots + "\"\n# " + dots + "\n\"" + dots + "\" = 1\nv = '''\n" + dots +
             "\n'''\nw = \"\"\"\\\n" + dots + "\"\"\"\nf = [\n  1.5,\n  2.5 ]\n",
         nullptr},
        {"over 1 MiB", "name = \"x\"\n#" + std::string(1024 * 1024, ' ') + "\n", "the file is larger than 1 MiB"},
        {"1 MiB reads", "name = \"x\"\n#" + std::string(1024 * 1024 - 12, ' '), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<TabConfig> result = parse_tab_config_toml(c.text);
        if (c.error == nullptr) {
            // The detail is cut to 300 characters so that a failure on one of these huge texts
            // stays readable in the log.
            EXPECT_TRUE(result.ok()) << result.error().detail.substr(0, 300);
        } else {
            ASSERT_FALSE(result.ok());
            // Compared in full and not through expect_error, because these refusals come before
            // parsing and carry a line without a column, or no position at all.
            EXPECT_EQ(result.error().detail, c.error);
        }
    }
}

// A huge string in the wrong place gives a short message that still shows
// its start.
TEST(TabConfig, ErrorTextsCutQuotedValues) {
    // Must stay below 1 MiB, which is 1,048,576 bytes; a longer value would be refused for the
    // size of the file and never reach the messages tested here.
    const std::string huge(1'000'000, 'z');
    // Of the million characters 200 are kept, then an ellipsis inside the quotes, so the rest of
    // the message still follows.
    expect_error(parse_tab_config_toml("name = \"x\"\ncolor = \"" + huge + "\"\n"),
                 "invalid type: string \"" + std::string(200, 'z') + "…\", expected usize");
    // The same cut applies to a name that is not a known variant.
    expect_error(parse_tab_config_toml("name = \"x\"\n[[panes]]\nid = \"a\"\ntype = \"" + huge + "\"\n"),
                 "unknown variant `" + std::string(200, 'z') + "…`, expected one of `terminal`, `agent`, `cloud`");
    // A bare key of 500 characters without `=` is a syntax fault. Its wording belongs to the
    // parser, so only the length is checked: below 300, the key cannot have been quoted whole.
    const Result<TabConfig> syntax = parse_tab_config_toml("name = \"x\"\n" + std::string(500, 'k') + "\n");
    ASSERT_FALSE(syntax.ok());
    EXPECT_LT(syntax.error().detail.size(), 300u) << syntax.error().detail;
}

} // namespace
} // namespace qov::records
