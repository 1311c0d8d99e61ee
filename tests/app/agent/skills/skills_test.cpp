// tests/app/agent/skills/skills_test.cpp
#include "app/src/agent/skills/skills.hpp"

#include <gtest/gtest.h>

#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::skills {
namespace {

// The built-ins are installed once a run into each Drive, so each test's
// fresh Drive gets them, also when the whole program runs in one process.
class Skills : public test::TempDirTest {
protected:
    // The data folder is temp/qov, its Drive temp/qov/drive.
    Skills() { env.set("XDG_DATA_HOME", temp.path().string()); }

    // Must match the folder that load_skills derives from XDG_DATA_HOME, since the tests write and
    // read skill files here directly.
    std::filesystem::path drive() const { return temp / "qov" / "drive"; }
    void write_skill(const std::string& relative, const std::string& text) const { temp.write("qov/drive/" + relative, text); }
    test::ScopedEnv env;

    // Calling this also installs the built-ins, because load_skills does so on its first run for a
    // Drive. Tests that read or delete a built-in file therefore call it first. The names are not
    // sorted here, so the expected lists also check the order load_skills gives.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Skill& skill : load_skills()) out.push_back(skill.name);
        return out;
    }
};

TEST_F(Skills, BuiltinsAreInstalledOnceWithUnixLineEndsAndAnEditedOneIsKept) {
    // Written before the first load, so the install finds a verify file already in place and has
    // to leave it alone while adding the other three.
    write_skill("skills/verify.skill.md", "---\nname: verify\ndescription: mine\n---\nMy own loop.\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"init", "security-review", "simplify", "verify"}));

    const std::string verify = test::read_file(drive() / "skills" / "verify.skill.md");
    EXPECT_EQ(verify, "---\nname: verify\ndescription: mine\n---\nMy own loop.\n");
    const std::string init = test::read_file(drive() / "skills" / "init.skill.md");
    // A carriage return left in the installed text would also break the exact front matter
    // compared below.
    EXPECT_EQ(init.find('\r'), std::string::npos);
    EXPECT_TRUE(init.starts_with("---\nname: init\ndescription: Write this project's QOV.md so future sessions start "
                                 "with the context you had to dig for.\n---\n"));

    // A deleted built-in comes back only at the next run.
    std::filesystem::remove(drive() / "skills" / "init.skill.md");
    EXPECT_EQ(names(), (std::vector<std::string>{"security-review", "simplify", "verify"}));
}

TEST_F(Skills, FilesAreFoundTwoLevelsDownWithTheExactSuffix) {
    write_skill("top.skill.md", "top");
    write_skill("a/one.skill.md", "one");
    write_skill("a/b/two.skill.md", "two");
    write_skill("a/b/c/three.skill.md", "three");
    // The suffix is compared with its case, so .skill.MD does not count.
    write_skill("a/upper.skill.MD", "upper");
    // The suffix is taken off repeatedly for the default name: double.skill.skill.md gives double,
    // not double.skill.
    write_skill("a/double.skill.skill.md", "double");
    write_skill("a/notes.md", "notes");
    EXPECT_EQ(names(), (std::vector<std::string>{"double", "init", "one", "security-review", "simplify", "top", "two",
                                                 "verify"}));
    std::vector<std::filesystem::path> paths;
    // The 0 is the level of the starting folder. The scan orders by path, while load_skills orders
    // by name: a/b/two comes first here but near the end of the names above. The built-ins show up
    // because names() has already installed them.
    scan_skill_files(drive(), 0, paths);
    std::vector<std::string> found;
    for (const auto& path : paths) found.push_back(path.lexically_relative(drive()).string());
    EXPECT_EQ(found, (std::vector<std::string>{"a/b/two.skill.md", "a/double.skill.skill.md", "a/one.skill.md",
                                               "skills/init.skill.md", "skills/security-review.skill.md",
                                               "skills/simplify.skill.md", "skills/verify.skill.md",
                                               "top.skill.md"}));
}

TEST_F(Skills, FrontMatterAndDefaults) {
    struct Case {
        const char* name;
        std::string text;
        std::string skill_name, description, body;
    };
    const std::string long_line(150, 'x');
    // Without front matter the description is the first line that is neither blank nor a heading.
    // Inside it, a key ends at the first colon, so "Ship it: safely" keeps its own, and lines
    // without a colon or with unknown keys are passed over. An opening --- that is never closed is
    // plain text, which makes --- itself the description.
    const Case kCases[] = {
        {"no front matter: name from the file, first plain line", "\n  # Notes\n\nCheck the logs first.\nMore.",
         "notes", "Check the logs first.", "# Notes\n\nCheck the logs first.\nMore."},
        {"front matter with CRLF and extra keys", "---\r\nname: deploy\r\nowner: me\r\nno colon\r\ndescription:  Ship "
         "it: safely \r\n---\r\n\r\nStep one.",
         "deploy", "Ship it: safely", "Step one."},
        {"an empty name falls back to the file name", "---\nname:\n---\nBody", "notes", "Body", "Body"},
        {"no closing line: all of it is the body", "---\nname: x\nBody", "notes", "---", "---\nname: x\nBody"},
        {"a long first line is cut at 140 characters", "# T\n" + long_line, "notes", std::string(140, 'x'),
         "# T\n" + long_line},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the name taken from the file is notes throughout.
        const std::filesystem::path file = temp.write("notes.skill.md", c.text);
        const std::optional<Skill> skill = parse_skill_file(file);
        // A case that does not parse ends the test here, before the empty optional is read.
        ASSERT_TRUE(skill);
        EXPECT_EQ(skill->name, c.skill_name);
        EXPECT_EQ(skill->description, c.description);
        EXPECT_EQ(skill->body, c.body);
    }
    EXPECT_FALSE(parse_skill_file(temp / "missing.skill.md"));
    // A lone 0xE9 at the end of the text is not valid UTF-8, and such a file gives no skill at all
    // instead of a damaged one.
    EXPECT_FALSE(parse_skill_file(temp.write("bad.skill.md", "caf\xe9")));
}

TEST_F(Skills, EqualNamesKeepTheFirstInNameOrder) {
    // Both files claim the name dup. a/first sorts before b/second, so the skill with body A stays
    // and the other is dropped.
    write_skill("a/first.skill.md", "---\nname: dup\ndescription: from a\n---\nA");
    write_skill("b/second.skill.md", "---\nname: dup\ndescription: from b\n---\nB");
    std::vector<Skill> skills = load_skills();
    // Asserting one match first means find_if below cannot return end(), which must not be
    // dereferenced.
    ASSERT_EQ(std::count_if(skills.begin(), skills.end(), [](const Skill& s) { return s.name == "dup"; }), 1);
    EXPECT_EQ(std::find_if(skills.begin(), skills.end(), [](const Skill& s) { return s.name == "dup"; })->body, "A");
}

// The skill call's answer as the program's services table gives it.
turn::ToolAnswer skill_answer(const std::string& name) {
    // A missing skill still carries a text for the model; only the outcome tells it apart from a
    // loaded one.
    SkillAnswer skill = skills_prompt_text(name);
    return {skill.text, skill.is_found ? turn::Outcome::Ok : turn::Outcome::Failed};
}

TEST_F(Skills, PromptTextByNameAndTheFailures) {
    const SkillAnswer found = skills_prompt_text("verify");
    EXPECT_TRUE(found.is_found);
    const std::string verify = found.text;
    // The answer is built from a heading with the skill's name, the body without its front matter,
    // and a closing instruction.
    EXPECT_TRUE(verify.starts_with("# Skill: verify\n\n# Verify\n")) << verify;
    EXPECT_TRUE(verify.ends_with("\n\n---\nFollow this procedure for the current task."));
    // Blanks around the name, any number of leading slashes and letter case are ignored, so all
    // four give the same text as verify.
    for (const char* asked : {"Verify", "/verify", "  verify \n", "//VERIFY"}) EXPECT_EQ(skills_prompt_text(asked).text, verify);
    EXPECT_FALSE(skills_prompt_text("deploy").is_found);
    EXPECT_EQ(skills_prompt_text("deploy").text,
              "<no skill named \"deploy\". Installed: init, security-review, simplify, verify.>");
}

TEST(SkillsWithoutDrive, AnUncreatableDriveAnswersThatNoneAreInstalled) {
    test::TempDir temp;
    // A regular file in the place of a parent folder makes creating the Drive fail for every user,
    // root included, which removing permissions would not do.
    const std::filesystem::path blocked = temp.write("file", "a file, not a folder");
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", blocked.string());  // the data folder would be inside a file
    EXPECT_TRUE(load_skills().empty());

    // Through the real dispatch, as the model's `skill` call reaches it.
    test::FakeTurnServices fakes;
    fakes.services.skills_prompt_text = skill_answer;
    turn::TurnRequest request;
    request.cwd = temp.path();
    turn::DispatchState state;
    const std::vector<records::WireToolCall> calls = {{"1", "skill", R"({"name":"verify"})"}};
    // The assistant message with the calls has to be in the history first. The dispatch appends
    // the tool's answer after it, and that is the entry read back below.
    request.history.push_back({.role = "assistant", .tool_calls = calls});
    const test::RoundRun run = test::dispatch_on_thread(calls, request, fakes.services, state);
    // Outcome::Failed from skill_answer is what turns the last event into "finished failed".
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Load skill | verify", "finished failed"}));
    EXPECT_EQ(request.history.back().content,
              "<no skills are installed. Skills live in Qov Drive as `*.skill.md` files; there is nothing to load.>");
}

TEST_F(Skills, TheSkillCallLoadsTheBuiltinThroughTheDispatch) {
    test::FakeTurnServices fakes;
    fakes.services.skills_prompt_text = skill_answer;
    turn::TurnRequest request;
    request.cwd = temp.path();
    turn::DispatchState state;
    const std::vector<records::WireToolCall> calls = {{"1", "skill", R"({"name":" Verify"})"}};
    request.history.push_back({.role = "assistant", .tool_calls = calls});
    const test::RoundRun run = test::dispatch_on_thread(calls, request, fakes.services, state);
    // The event shows the argument as the model sent it, hence the two blanks before Verify. Only
    // the lookup trims it and ignores its case.
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Load skill |  Verify", "finished ok"}));
    EXPECT_TRUE(request.history.back().content.starts_with("# Skill: verify\n")) << request.history.back().content;
}

} // namespace
} // namespace qov::agent::skills
