// tests/app/tab_configs/migration_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/tab_configs/migration.hpp"

#include <gtest/gtest.h>

#include "app/src/records/tab_config.hpp"
#include "app/src/tab_configs/store.hpp"
#include "tests/app/tab_configs/config_home.hpp"
#include "tests/app/tab_configs/python_toml.hpp"

namespace qov::tab_configs {
namespace {
namespace fs = std::filesystem;
using test::entry_names;
using test::read_file;

// Puts older or altered files into the tab config folder, runs load_tab_configs() and compares
// what is left on disk. The returned configs are discarded, because the migration shows in the
// file names, the bytes and the default marker. Expected texts come from the built-in constants or
// from the input with one piece replaced, so a stray change elsewhere fails too. The later tests
// call the text helpers directly, with Python's reader as a second opinion on the quoting.
class Migration : public test::ConfigHomeTest {
protected:
    // The path is spelled out from the temp root and has to name the same directory as folder(),
    // or the loader would not see the file. Writing here also makes the folder exist, so the load
    // adds no built-ins to the listing.
    fs::path put(const std::string& name, const std::string& text) {
        return temp.write("appdata/qov/config/tab_configs/" + name, text);
    }
};

// The name goes between the quotes as it is, so the caller escapes it for TOML first. commands is
// a complete line, or empty. The first line has to match legacy_header_line(), since a test below
// replaces exactly that many bytes.
std::string new_claude_session(const std::string& name, const std::string& commands, const std::string& dir) {
    return "# " + std::string(kLegacyProductWord) + " / Qov Tab Config\n"
           "name = \"" + name + "\"\n\n[[panes]]\nid = \"main\"\ntype = \"terminal\"\ndirectory = \"" + dir +
           "\"\n" + commands + "\n";
}

TEST_F(Migration, AnOlderAgentSessionMovesToTheNextFreeNameWithItsDirectory) {
    put("agent_session.toml", std::string(kAgentSessionBuiltin));
    const fs::path old = put("new_claude_session.toml", new_claude_session("New Claude session", "commands = [\"claude\"]", "/srv/app"));
    set_default_tab_config(old);
    (void)load_tab_configs();
    EXPECT_EQ(entry_names(folder()), (std::set<std::string>{"agent_session.toml", "agent_session_2.toml"}));
    std::string expected(kAgentSessionBuiltin);
    // 15 is the length of the searched line: 9 letters, 3 for the equals sign with its spaces and
    // 3 for the quoted tilde.
    expected.replace(expected.find("directory = \"~\""), 15, "directory = \"/srv/app\"");
    EXPECT_EQ(read_file(folder() / "agent_session_2.toml"), expected);
    EXPECT_EQ(read_default_tab_config(), folder() / "agent_session_2.toml") << "the marker follows the file";
}

TEST_F(Migration, AnOtherNameIsCarriedOver) {
    // The name as a TOML string: My "Claude" \ tab.
    put("new_claude_session.toml", new_claude_session("My \\\"Claude\\\" \\\\ tab", "commands = [\"claude\"]", "~"));
    (void)load_tab_configs();
    ASSERT_TRUE(fs::exists(folder() / "agent_session.toml"));
    const std::string text = read_file(folder() / "agent_session.toml");
    // The escapes have to come out as they went in: one too few breaks the TOML, one too many
    // changes the name. The parse below checks the value itself.
    EXPECT_NE(text.find("name = \"My \\\"Claude\\\" \\\\ tab\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("directory = \"~\"\n"), std::string::npos) << "a \"~\" directory is not carried";
    Result<records::TabConfig> parsed = records::parse_tab_config_toml(text);
    ASSERT_TRUE(parsed) << parsed.error().detail;
    EXPECT_EQ(parsed->name, "My \"Claude\" \\ tab");
}

TEST_F(Migration, AChangedStructureIsLeftAloneApartFromTheHeader) {
    // A second command, a command with an argument and no command at all: each is enough to stop
    // the move to agent_session.toml, although the name and the file name still match.
    for (const std::string commands : {"commands = [\"claude\", \"ls\"]", "commands = [\"claude --resume\"]", ""}) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        const std::string original = new_claude_session("New Claude session", commands, "/srv");
        put("new_claude_session.toml", original);
        (void)load_tab_configs();
        EXPECT_EQ(entry_names(folder()), std::set<std::string>{"new_claude_session.toml"}) << commands;
        std::string expected = original;
        expected.replace(0, legacy_header_line().size(), std::string(kCurrentHeaderLine));
        EXPECT_EQ(read_file(folder() / "new_claude_session.toml"), expected) << commands;
    }
}

// params comes last because a [params.x] header ends the pane's table in TOML, so a pane key after
// it would land in the wrong table.
std::string claude_in_repo(const std::string& id, const std::string& params) {
    return "name = \"Claude in repo\"\n[[panes]]\nid = \"" + id + "\"\ndirectory = \"{{project}}\"\ncommands = [\"claude\"]\n" + params;
}

TEST_F(Migration, AnOlderRepoConfigIsDeletedAndStopsBeingTheDefault) {
    const fs::path file = put("claude_in_repo.toml", claude_in_repo("main", "[params.project]\ntype = \"repo\"\n"));
    set_default_tab_config(file);
    (void)load_tab_configs();
    EXPECT_FALSE(fs::exists(file));
    // Looks for the marker file itself. read_default_tab_config() also gives nothing when the
    // marker's target is gone, so it could not tell a deleted marker from a stale one.
    EXPECT_FALSE(fs::exists(default_tab_config_path()));
}

TEST_F(Migration, AnOlderRepoConfigWithOtherParametersOrPanesStays) {
    const std::string cases[] = {
        claude_in_repo("main", "[params.project]\n[params.extra]\n"),
        claude_in_repo("other", "[params.project]\n"),
        claude_in_repo("main", "[params.elsewhere]\n"),
    };
    for (const std::string& text : cases) {
        const fs::path file = put("claude_in_repo.toml", text);
        (void)load_tab_configs();
        EXPECT_EQ(read_file(file), text);
    }
}

TEST_F(Migration, AnOlderLocalServerIsRewrittenInPlace) {
    // The panes have three different directories to show which one is carried: the server's ~/web
    // is, even indented and with a comment behind it, while /root/dir and the comment go with the
    // old text.
    put("agent_local_server.toml",
        "name = \"Agent + local server\"\n[[panes]]\nid = \"root\"\nsplit = \"horizontal\"\ndirectory = \"/root/dir\"\n"
        "children = [\"agent\", \"server\"]\n[[panes]]\nid = \"agent\"\ntype = \"agent\"\ncommands = [\"claude\"]\n"
        "directory = \"~\"\n[[panes]]\nid = \"server\"\n  directory = \"~/web\"   # mine\n");
    (void)load_tab_configs();
    std::string expected(kAgentLocalServerBuiltin);
    const std::size_t server = expected.find("id = \"server\"");
    expected.replace(expected.find("directory = \"~\"", server), 15, "directory = \"~/web\"");
    EXPECT_EQ(read_file(folder() / "agent_local_server.toml"), expected);
    EXPECT_EQ(entry_names(folder()), std::set<std::string>{"agent_local_server.toml"});
}

TEST_F(Migration, TheLegacyHeaderIsFixedOnlyAtTheVeryStart) {
    const std::string body = "\nname = \"x\"\r\n# keep me\n";
    const fs::path fixed = put("a.toml", legacy_header_line() + body);
    const fs::path later = put("b.toml", " " + legacy_header_line() + body);
    (void)load_tab_configs();
    EXPECT_EQ(read_file(fixed), std::string(kCurrentHeaderLine) + body);
    EXPECT_EQ(read_file(later), " " + legacy_header_line() + body);
}

TEST_F(Migration, DocumentationLinesGoAndCrlfBecomesLf) {
    const fs::path with_docs =
        put("docs.toml", "# Qov Tab Config\r\n  # Docs: https://example.invalid/terminal/sessions/tab-configs  \r\nname = \"d\"\r\n");
    // Starts like a documentation line but lacks the path, so nothing is removed and the CRLF
    // stays: line ends are not normalised for their own sake.
    const std::string without = "# Docs: elsewhere\r\nname = \"e\"\r\n";
    const fs::path plain = put("plain.toml", without);
    // The removed line is the last one and has no line break. The break before it goes too, so the
    // file ends right after the name.
    const fs::path no_end = put("noend.toml", "name = \"n\"\n# Docs: /terminal/sessions/tab-configs");
    (void)load_tab_configs();
    EXPECT_EQ(read_file(with_docs), "# Qov Tab Config\nname = \"d\"\n");
    EXPECT_EQ(read_file(plain), without);
    EXPECT_EQ(read_file(no_end), "name = \"n\"");
}

TEST(DocCommentLine, Table) {
    EXPECT_TRUE(is_doc_comment_line("# Docs: /terminal/sessions/tab-configs"));
    EXPECT_TRUE(is_doc_comment_line("\t# Docs:x/terminal/sessions/tab-configs/more "));
    EXPECT_FALSE(is_doc_comment_line("# docs: /terminal/sessions/tab-configs"));
    EXPECT_FALSE(is_doc_comment_line("x # Docs: /terminal/sessions/tab-configs"));
    EXPECT_FALSE(is_doc_comment_line("# Docs: /terminal/sessions"));
}

TEST(RewriteText, ReplacesOnlyRecognisedLines) {
    // Pane a gets its new directory, while its name line stays, as the new name is for the top of
    // the file. In the second pane the directory above the id does not get a's value, so an id
    // counts up to the next [[panes]]. There id="b" without spaces is not recognised and x stays,
    // but c in doubled quotes is.
    const std::string text =
        "name = \"old\"\n[[panes]]\nid = \"a\"\ndirectory = \"~\"\nname = \"pane name stays\"\n[[panes]]\n"
        "directory = \"no id yet\"\nid=\"b\"\ndirectory = \"x\"\n[[panes]]\n  id = \"\"c\"\"\ndirectory = \"y\"";
    // a is listed twice and the first entry wins, giving /a. root matches no pane and has no
    // effect.
    const std::string out = rewrite_tab_config_text(text, "new", {{"a", "/a"}, {"a", "/second"}, {"b", "/b"}, {"c", "/c"}, {"root", "/r"}});
    EXPECT_EQ(out,
              "name = \"new\"\n[[panes]]\nid = \"a\"\ndirectory = \"/a\"\nname = \"pane name stays\"\n[[panes]]\n"
              "directory = \"no id yet\"\nid=\"b\"\ndirectory = \"x\"\n[[panes]]\n  id = \"\"c\"\"\ndirectory = \"/c\"\n");
    // With nothing to replace, CRLF still becomes LF and the missing final line break is added.
    EXPECT_EQ(rewrite_tab_config_text("a\r\nb", std::nullopt, {}), "a\nb\n");
}

// Every kind of text toml_quote may meet reads back unchanged in Python's
// TOML reader.
TEST(TomlQuote, PythonReadsEveryValueBack) {
    test::TempDir temp;
    std::vector<std::string> values = {
        "", "plain", "with \"double\" quotes", "single 'quotes'", "'''", "\"\"\"", "back\\slash\\\\", "C:\\Users\\dev",
        "tab\there", "line\nbreak", "cr\r\nlf", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "trailing\\", "#not a comment",
        "${HOME} $(x) `y`", "\x7f",
    };
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    values.push_back(controls);
    std::string doc;
    for (std::size_t i = 0; i < values.size(); ++i) doc += "v" + std::to_string(i) + " = " + toml_quote(values[i]) + "\n";
    std::string error;
    const std::optional<nlohmann::json> read = test::python_toml(temp, doc, &error);
    ASSERT_TRUE(read) << error << "\n" << doc;
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ((*read)["v" + std::to_string(i)].get<std::string>(), values[i]) << i;
}

TEST(TomlQuote, EverythingTheStoreWritesParsesInPython) {
    test::TempDir temp;
    // The fourth text is read again below by its index, 3, so its place in this list matters.
    const std::string rewritten[] = {
        std::string(kNewTabConfigTemplate),
        std::string(kAgentSessionBuiltin),
        std::string(kAgentLocalServerBuiltin),
        rewrite_tab_config_text(kAgentSessionBuiltin, "Q \"x\" \\ \n \x01 é", {{"main", "~/a b/\"c\""}}),
        rewrite_tab_config_text(kAgentLocalServerBuiltin, std::nullopt, {{"agent", "C:\\x"}, {"server", "'''"}}),
    };
    for (const std::string& text : rewritten) {
        std::string error;
        const std::optional<nlohmann::json> read = test::python_toml(temp, text, &error);
        ASSERT_TRUE(read) << error << "\n" << text;
        EXPECT_TRUE((*read)["name"].is_string());
    }
    const std::optional<nlohmann::json> doc = test::python_toml(temp, rewritten[3]);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["name"], "Q \"x\" \\ \n \x01 é");
    EXPECT_EQ((*doc)["panes"][0]["directory"], "~/a b/\"c\"");
}

} // namespace
} // namespace qov::tab_configs
