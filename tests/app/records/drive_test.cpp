// tests/app/records/drive_test.cpp
#include "app/src/records/drive.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/records/read_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::records {
namespace {

// Checks the JSON forms of workflows, prompts and environment sets, first in memory and then on
// disk. Documents that must fail share one table, for which read_only reduces the three readers to
// a common signature. Fixtures for the environment sets must come back byte for byte. The file
// tests write into a temporary folder and look at content, permissions and what is left in the
// folder.
const std::filesystem::path kDriveFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

TEST(DriveRecords, ReadsEachKind) {
    const auto workflow = workflow_from_json(R"({"name": "n", "description": "", "later": [1, [2, {"x": null}]], "command": "ls -la"})");
    ASSERT_TRUE(workflow.ok()) << workflow.error().detail;
    EXPECT_EQ(*workflow, (Workflow{"n", "", "ls -la"}));
    // Pins the written form: declaration order, two spaces of indent, no line break at the end,
    // and no trace of the unknown key "later" that was skipped on reading.
    EXPECT_EQ(workflow_to_json(*workflow), "{\n  \"name\": \"n\",\n  \"description\": \"\",\n  \"command\": \"ls -la\"\n}");

    // Inside the raw string, \n and \" reach the reader as JSON escapes, so it is the reader that
    // turns them into a line break and quotes.
    const auto prompt = prompt_from_json(R"(["t", "d", "line one\nline \"two\""])");
    ASSERT_TRUE(prompt.ok()) << prompt.error().detail;
    EXPECT_EQ(*prompt, (PromptObj{"t", "d", "line one\nline \"two\""}));

    // The first variable is an array and the second an object with its keys shuffled; both forms
    // may stand in the same list, and their order is kept.
    const auto set = env_set_from_json(R"({"vars": [["A", "1", "literal", ""], {"description": "", "source": "command",
        "value": "date", "name": "B"}], "description": "", "title": "s"})");
    ASSERT_TRUE(set.ok()) << set.error().detail;
    EXPECT_EQ(*set, (EnvSet{"s", "", {{"A", "1", "literal", ""}, {"B", "date", "command", ""}}}));
}

// The reader is a plain function pointer returning Result<void>, so that readers of three record
// types fit in one table.
struct BadDrive {
    const char* name;
    Result<void> (*read)(std::string_view);
    std::string_view text;
    std::string_view error;
};

// The reader is a template argument and not a captured value, so each instantiation is a function
// of its own that converts to the pointer in BadDrive. The record is dropped and only success or
// the error is passed on.
template <class R, Result<R> (*Reader)(std::string_view)>
Result<void> read_only(std::string_view text) {
    auto read = Reader(text);
    if (!read) return read.error();
    return {};
}

// The record type must be named first, because the type of the second template parameter, a
// pointer returning Result<R>, depends on it.
constexpr auto kWorkflow = read_only<Workflow, workflow_from_json>;
constexpr auto kPrompt = read_only<PromptObj, prompt_from_json>;
constexpr auto kEnvSet = read_only<EnvSet, env_set_from_json>;

// The second-variable row has a complete first entry, so a fault must be found in later entries
// too. Arrays that are too short report their length, while a surplus value counts as trailing
// characters.
const BadDrive kBadDrives[] = {
    {"prompt without body", kPrompt, R"({"title": "t", "description": "d"})", "missing field `body`"},
    {"prompt as two strings", kPrompt, R"(["t", "d"])", "invalid length 2, expected struct PromptObj with 3 elements"},
    {"workflow array too long", kWorkflow, R"(["n", "d", "c", "x"])", "trailing characters"},
    {"workflow as a number", kWorkflow, "1", "invalid type: integer `1`, expected struct Workflow"},
    {"null text", kWorkflow, R"({"name": null, "description": "", "command": ""})", "invalid type: null, expected a string"},
    {"duplicate key", kWorkflow, R"({"name": "a", "description": "", "command": "", "name": "a"})", "duplicate field `name`"},
    {"second variable without description", kEnvSet,
     R"({"title": "t", "description": "", "vars": [{"name": "A", "value": "", "source": "", "description": ""},
         {"name": "B", "value": "", "source": "literal"}]})",
     "missing field `description`"},
    {"variable as text", kEnvSet, R"({"title": "t", "description": "", "vars": ["A=1"]})",
     "invalid type: string \"A=1\", expected struct EnvVar"},
    {"variable array short", kEnvSet, R"({"title": "t", "description": "", "vars": [["A", "1", "literal"]]})",
     "invalid length 3, expected struct EnvVar with 4 elements"},
    {"vars null", kEnvSet, R"({"title": "t", "description": "", "vars": null})", "invalid type: null, expected a sequence"},
    {"env set without vars", kEnvSet, R"({"title": "t", "description": ""})", "missing field `vars`"},
    {"two documents", kEnvSet, R"({"title": "t", "description": "", "vars": []}{})", "trailing characters"},
};

TEST(DriveRecords, RejectsDocumentsWithOneText) {
    for (const BadDrive& c : kBadDrives) {
        SCOPED_TRACE(c.name);
        const auto read = c.read(c.text);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(test::is_read_error(read.error(), c.error));
    }
}

// The comparison runs from text to record and back to text, so a change in the writer's layout
// fails here even if the reader still accepts it.
TEST(DriveRecords, EnvSetGoldenFilesRoundTrip) {
    for (const char* name : {"env_set_empty.json", "env_set_two.json"}) {
        SCOPED_TRACE(name);
        const std::string golden = qov::test::read_file(kDriveFixtures / name);
        const auto set = env_set_from_json(golden);
        ASSERT_TRUE(set.ok()) << set.error().detail;
        EXPECT_EQ(env_set_to_json(*set), golden);
    }
    const auto two = env_set_from_json(qov::test::read_file(kDriveFixtures / "env_set_two.json"));
    ASSERT_TRUE(two.ok());
    // The source is kept as free text: "Literal" with a capital comes back unchanged and is not
    // matched against known spellings.
    EXPECT_EQ(two->vars.at(1), (EnvVar{"MULTI", "line one\nline two", "Literal", ""}));
}

class DriveFiles : public qov::test::TempDirTest {};

TEST_F(DriveFiles, WritersReplaceTheFileAndReportFailures) {
    const auto path = temp / "deploy.env.json";
    temp.write("deploy.env.json", std::string(4096, 'x'));  // longer than the new text
    // The quotes in the value make the writer escape them, so the content check covers more than
    // plain text.
    const EnvSet set{"s", "d", {{"A", "\"q\"", "command", ""}}};
    ASSERT_TRUE(write_env_set_json(path, set).ok());
    EXPECT_EQ(qov::test::read_file(path), env_set_to_json(set));
    // The file already existed when the writer ran, so owner-only access has to hold after a
    // replacement and not just for a new file. The mask keeps the nine read, write and execute
    // bits.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "an environment set may hold secrets";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);  // no temporary left

    ASSERT_TRUE(write_workflow_json(temp / "w.workflow.json", Workflow{"n", "d", "c"}).ok());
    ASSERT_TRUE(write_prompt_json(temp / "p.prompt.json", PromptObj{"t", "d", "b"}).ok());
    EXPECT_EQ(*workflow_from_json(qov::test::read_file(temp / "w.workflow.json")), (Workflow{"n", "d", "c"}));
    EXPECT_EQ(*prompt_from_json(qov::test::read_file(temp / "p.prompt.json")), (PromptObj{"t", "d", "b"}));

    // No parent folder is made, and the caller learns of it.
    EXPECT_FALSE(write_prompt_json(temp / "missing" / "p.prompt.json", PromptObj{}).ok());
    // The failed write must leave nothing behind, not even the parent folder.
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}

} // namespace
} // namespace qov::records
