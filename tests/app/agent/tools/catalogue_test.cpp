/*
 * Pins what the model is offered in each agent mode: which tools, in which order, and the exact
 * bytes they are written as. Most checks flatten a list of definitions to one string of names, so
 * a single comparison covers both membership and order. Other tests pick definitions by position,
 * which means a tool added or moved in the catalogue shifts the indexes used here as well as the
 * name lists. The search tests pass in the names already offered and expect only further tools
 * back.
 */
#include <nlohmann/json.hpp>

#include "app/src/agent/tools/catalogue.hpp"
#include "app/src/agent/text/tool_text.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/mcp/mcp_servers.hpp"
#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools {
namespace {

// Joins the names with single spaces in list order. An empty list gives an empty string, which is
// how the search cases below say that nothing was found.
std::string names_of(const std::vector<Json>& list) {
    std::string out;
    for (const std::string& name : text::tool_names(list)) out += (out.empty() ? "" : " ") + name;
    return out;
}

// Seventeen names, at indexes 0 to 16 of each list that begins with them. The first tool a mode
// adds therefore sits at index 17, and the positions in WrittenForm count on that.
const std::string kCore =
    "read_file list_dir grep find_files glob write_file edit_file delete_file run_command await_command "
    "process_kill http_request web_fetch web_search update_tasks skill tool_search";

// The server count comes from a real config file instead of a literal, so the test also covers how
// loading feeds the catalogue. One of the two server names has blanks around it and is still
// counted.
TEST(Catalogue, NamesPerModeServersAndBrowser) {
    test::TempDir temp;
    temp.write("two/mcp.json", R"({"servers": {"b": {"command": "srv"}, " a ": {"command": "x", "args": ["-y"]}}})");
    struct Case {
        turn::AgentMode mode;
        bool with_servers, with_browser;
        std::string names;
    };
    // Optional groups sit between the core and the mode's own tools, browser before servers. The
    // leading blank lets each group be appended straight to the names before it.
    const std::string browser = " browser_navigate browser_snapshot";
    const std::string mcp = " mcp_list_tools call_mcp_tool mcp_resources";
    const std::string core_without_writes =
        "read_file list_dir grep find_files glob run_command await_command process_kill http_request web_fetch "
        "web_search update_tasks skill tool_search";
    // Both orchestrator rows have servers and a browser on, yet expect neither group: those facts
    // matter only to Normal and Worker. The agent orchestrator also loses the three file-writing
    // tools.
    const Case cases[] = {
        {turn::AgentMode::Normal, false, false, kCore + " ask_user enter_plan_mode exit_plan_mode"},
        {turn::AgentMode::Normal, true, true, kCore + browser + mcp + " ask_user enter_plan_mode exit_plan_mode"},
        {turn::AgentMode::Normal, false, true, kCore + browser + " ask_user enter_plan_mode exit_plan_mode"},
        {turn::AgentMode::Worker, false, false, kCore + " recall remember"},
        {turn::AgentMode::Worker, true, true, kCore + browser + mcp + " recall remember"},
        {turn::AgentMode::OrchestratorCli, true, true, kCore + " open_pane send_keys read_pane list_panes recall remember"},
        {turn::AgentMode::OrchestratorAgent, true, true,
         core_without_writes + " spawn_agent send_agent read_agent list_panes recall remember"},
    };
    for (const Case& c : cases) {
        // The second path is never written. A config file that does not exist must load as no
        // servers, not as a failure.
        const std::size_t servers =
            c.with_servers ? mcp::load_mcp_config_file(temp / "two/mcp.json").size() : mcp::load_mcp_config_file(temp / "none/mcp.json").size();
        SCOPED_TRACE(std::string(turn::agent_mode_text(c.mode)) + " servers " + std::to_string(servers));
        EXPECT_EQ(servers, c.with_servers ? 2u : 0u);
        const std::vector<Json> list = tool_schemas(c.mode, {servers, c.with_browser});
        EXPECT_EQ(names_of(list), c.names);
    }
    // The same rules as plain sums: Normal is 17 core + 3 = 20, and 25 with 2 browser and 3 server
    // tools. Worker is 17 + 2 + 5 = 24, where one server is enough to bring all three server
    // tools. The orchestrators are 17 + 6 = 23 and 14 + 6 = 20.
    EXPECT_EQ(tool_schemas(turn::AgentMode::Normal, {}).size(), 20u);
    EXPECT_EQ(tool_schemas(turn::AgentMode::Normal, {2, true}).size(), 25u);
    EXPECT_EQ(tool_schemas(turn::AgentMode::Worker, {1, true}).size(), 24u);
    EXPECT_EQ(tool_schemas(turn::AgentMode::OrchestratorCli, {}).size(), 23u);
    EXPECT_EQ(tool_schemas(turn::AgentMode::OrchestratorAgent, {}).size(), 20u);
}

// The relay receives exactly what Python's canonical dump of the same value gives.
TEST(Catalogue, CompactJsonMatchesPythonsSortedDump) {
    test::TempDir temp;
    for (turn::AgentMode mode : {turn::AgentMode::Normal, turn::AgentMode::Worker, turn::AgentMode::OrchestratorCli, turn::AgentMode::OrchestratorAgent}) {
        SCOPED_TRACE(std::string(turn::agent_mode_text(mode)));
        std::string ours;
        // One definition per line works because a JSON dump escapes line feeds inside strings, so
        // the Python loop can read the file line by line. Deferred definitions are added so that
        // they are held to the same form.
        for (const Json& definition : tool_schemas(mode, {2, true})) ours += compact_json(definition) + "\n";
        for (const Json& definition : deferred_tool_schemas(mode)) ours += compact_json(definition) + "\n";
        const auto input = temp.write("defs.jsonl", ours);
        // The script parses each line and dumps it again with sorted keys, no blanks and non-ASCII
        // text unescaped. If our form differs in key order, spacing or escaping, the output no
        // longer equals the input.
        auto run = platform::run_captured(
            {.argv = {"python3", "-c",
                      "import json,sys\n"
                      "for line in open(sys.argv[1], encoding='utf-8'):\n"
                      "    sys.stdout.write(json.dumps(json.loads(line), sort_keys=True, separators=(',',':'), "
                      "ensure_ascii=False) + '\\n')\n",
                      input.string()}},
            std::chrono::seconds(60));
        // Both checks must stop the test, since the lines after them read the result of the run.
        ASSERT_TRUE(run) << run.error().detail;
        ASSERT_EQ(run->exit_code, 0) << run->err;
        EXPECT_EQ(run->out, ours);
    }
}

// Spot checks on the written text and on single schemas, taken by their index in the lists that
// the first test spells out.
TEST(Catalogue, WrittenForm) {
    const std::vector<Json> normal = tool_schemas(turn::AgentMode::Normal, {});
    const std::string read_file = compact_json(normal[0]);
    EXPECT_TRUE(read_file.starts_with(R"({"description":"Read a file from the user's project, up to 24KB per call.)"));
    EXPECT_NE(read_file.find(R"("parameters":{"properties":{"limit":{"description":)"), std::string::npos);
    EXPECT_NE(read_file.find(R"("required":["path"],"type":"object"}})"), std::string::npos);
    // Index 17 is the first Worker tool after the core. The full text shows the sorted keys, and
    // that a tool without parameters still has an empty properties object but no required list.
    EXPECT_EQ(compact_json(tool_schemas(turn::AgentMode::Worker, {})[17]),
              R"({"description":"Read the shared project memory: what other agents on this project have done/decided. )"
              R"(Call this before starting work to stay consistent. Takes no parameters — the project is derived )"
              R"(automatically.","name":"recall","parameters":{"properties":{},"type":"object"}})");
    // With no mandatory parameter the required key is left out altogether, not written as an empty
    // list.
    EXPECT_EQ(normal[1]["parameters"].count("required"), 0u);  // list_dir
    EXPECT_EQ(normal[6]["parameters"]["required"], Json::parse(R"(["path","old_string","new_string"])"));
    EXPECT_EQ(normal[14]["parameters"]["properties"]["tasks"]["items"]["properties"]["state"]["enum"],
              Json::parse(R"(["pending","in_progress","done"])"));
    // Each dash is three bytes in the written text.
    const std::string dash = "—";
    EXPECT_EQ(dash.size(), 3u);
    EXPECT_NE(compact_json(normal[11]).find("name→value"), std::string::npos);
    // The two list_panes differ only in their wording.
    const Json cli = tool_schemas(turn::AgentMode::OrchestratorCli, {})[20];
    // The positions differ because the lists before them do: 17 core tools and three pane tools
    // put it at 20, while 14 core tools and three agent tools put it at 17.
    const Json agent = tool_schemas(turn::AgentMode::OrchestratorAgent, {})[17];
    EXPECT_EQ(cli["name"], "list_panes");
    EXPECT_EQ(agent["name"], "list_panes");
    EXPECT_NE(cli["description"], agent["description"]);
    EXPECT_EQ(cli["parameters"], agent["parameters"]);
}

// The third entry has no name and the fourth has a number for one. Both filters must pass over
// such entries without failing and leave them in place.
TEST(Catalogue, DropFiltersKeepOrderAndNamelessDefinitions) {
    std::vector<Json> list{Json{{"name", "a"}}, Json{{"name", "write_file"}}, Json{{"x", 1}}, Json{{"name", 3}},
                           Json{{"name", "apply_patch"}}, Json{{"name", "delete_file"}}, Json{{"name", "edit_file"}}};
    std::vector<Json> writes = list;
    drop_write_tools(writes);
    // The entries at 1, 5 and 6 are gone: write_file, delete_file and edit_file. apply_patch is
    // not counted as a write tool here.
    EXPECT_EQ(writes, (std::vector<Json>{list[0], list[2], list[3], list[4]}));
    std::vector<Json> patches = list;
    drop_patch_tools(patches);
    // Only apply_patch and delete_file go, so delete_file is the one entry that both filters
    // remove.
    EXPECT_EQ(patches, (std::vector<Json>{list[0], list[1], list[2], list[3], list[6]}));
}

TEST(Catalogue, SchemaSizesSumEachModesCompactDefinitions) {
    // The expected totals are built from this same value, so the test holds whichever facts the
    // call returns on the machine.
    const CatalogueFacts facts = machine_catalogue_facts(2);
    const auto sizes = tool_schema_sizes(facts);
    ASSERT_EQ(sizes.size(), 4u);
    for (turn::AgentMode mode : {turn::AgentMode::Normal, turn::AgentMode::Worker, turn::AgentMode::OrchestratorCli, turn::AgentMode::OrchestratorAgent}) {
        // The total is in bytes of compact JSON, without separators between the definitions. The
        // map is keyed by the mode's text.
        std::size_t total = 0;
        for (const Json& definition : tool_schemas(mode, facts)) total += compact_json(definition).size();
        EXPECT_EQ(sizes.at(std::string(turn::agent_mode_text(mode))), total);
    }
}

TEST(ToolSearch, Queries) {
    struct Case {
        const char* query;
        turn::AgentMode mode;
        std::string found;
    };
    // A blank query lists every deferred tool of the mode, while one made only of filler words
    // finds nothing. Case and punctuation do not matter, and a word that matches nothing does not
    // spoil the others. The agent orchestrator has no apply_patch, so "patch" finds nothing there.
    const Case cases[] = {
        {"take a screenshot", turn::AgentMode::Normal, "browser_screenshot view_image"},
        {"send input to a running process", turn::AgentMode::Normal, "write_stdin process_list"},
        {"ui", turn::AgentMode::Normal, "create_pdf"},
        {"the and for", turn::AgentMode::Normal, ""},
        {"Screenshot!", turn::AgentMode::Normal, "browser_screenshot view_image"},
        {"write a plan", turn::AgentMode::Normal, "write_plan write_stdin"},
        {"", turn::AgentMode::Normal, "browser_screenshot write_plan apply_patch write_stdin process_list view_image create_pdf"},
        {"   ", turn::AgentMode::OrchestratorAgent, "browser_screenshot write_plan write_stdin process_list view_image create_pdf"},
        {"patch", turn::AgentMode::OrchestratorAgent, ""},
        {"ÉCRAN Screenshot", turn::AgentMode::Normal, "browser_screenshot view_image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The last argument holds the names already offered in the turn; what it contains is left
        // out of the result.
        EXPECT_EQ(names_of(exec_tool_search(c.query, c.mode, text::tool_names(tool_schemas(c.mode, {})))), c.found);
    }
    // Filler such as "a" and "to" is dropped, and the remaining words keep the order of the query.
    EXPECT_EQ(tool_query_words("take a screenshot"), (std::vector<std::string>{"take", "screenshot"}));
    EXPECT_EQ(tool_query_words("send input to a running process"),
              (std::vector<std::string>{"send", "input", "running", "process"}));
}

TEST(ToolSearch, SecondSearchInOneTurnSkipsWhatTheFirstAdded) {
    std::vector<Json> turn = tool_schemas(turn::AgentMode::Normal, {});
    std::vector<Json> first = exec_tool_search("image", turn::AgentMode::Normal, text::tool_names(turn));
    EXPECT_EQ(names_of(first), "browser_screenshot view_image");
    // The search result itself changes nothing: a found tool counts as present only once it is in
    // the turn's list. So the second search leaves out view_image but still returns
    // browser_screenshot.
    turn.push_back(first[1]);  // only view_image made callable
    EXPECT_EQ(names_of(exec_tool_search("image", turn::AgentMode::Normal, text::tool_names(turn))), "browser_screenshot");
}

} // namespace
} // namespace qov::agent::tools
