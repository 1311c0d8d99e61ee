// tests/app/agent/classify/classify_test.cpp
#include "app/src/agent/classify/classify.hpp"

#include <gtest/gtest.h>

#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::classify {
namespace {

constexpr bool kRequest = true;
constexpr bool kCommand = false;

// A PATH folder as Linux has them: everyday English words ("yes", "test",
// "install") are programs there too.
class Classify : public test::TempDirTest {
protected:
    Classify() {
        for (const char* name : {"yes", "test", "install", "rg", "Frob", "hello-world"}) temp.write(std::string("bin/") + name, "");
        commands = command_names_in_path((temp / "missing").string() + "::" + (temp / "bin").string());
    }
    CommandNames commands;
};

TEST_F(Classify, PathNamesComeFromEveryListableFolder) {
    EXPECT_EQ(commands, (CommandNames{"yes", "test", "install", "rg", "Frob", "hello-world"}));
}

TEST_F(Classify, TypedLines) {
    struct Case {
        const char* text;
        bool is_request;
    };
    const Case kCases[] = {
        {"git status", kCommand},
        {"fix the bug", kRequest},
        {"ls -la", kCommand},
        {"make the build faster please", kRequest},
        {"npm run build --watch", kCommand},
        {"docker compose up api", kRequest},
        {"!echo hi", kCommand},
        {"what does ls do?", kRequest},
        {"hello", kRequest},
        {"cat", kCommand},
        {"find the file", kRequest},
        {"find . -name '*.rs'", kCommand},
        {"find . -name x", kRequest},
        {"what's wrong", kRequest},
        {"", kRequest},
        {"   \t ", kRequest},
        {"  GIT Status  ", kCommand},
        {"Cat", kCommand},
        // Programs on PATH that are not English words are commands...
        {"rg", kCommand},
        {"rg TODO src", kCommand},
        {"hello-world", kCommand},
        // ...compared with the lower-cased word, so only exact names match.
        {"Frob", kRequest},
        // English words stay requests even where PATH holds a program of that name.
        {"yes", kRequest},
        {"test the parser", kRequest},
        {"install", kRequest},
        {"test -f x", kRequest},
        {"!test -f x", kCommand},
        // Shell syntax after a command word, even with many words.
        {"git log --oneline | head -5", kCommand},
        {"cat a.txt > b.txt and more", kCommand},
        {"ÉCRIS le code", kRequest},
    };
    for (const Case& c : kCases) EXPECT_EQ(classify_as_prompt(c.text, commands), c.is_request) << '"' << c.text << '"';
}

TEST_F(Classify, ShellSyntaxMarks) {
    for (const char* text : {"a | b", "a && b", "a || b", "a > b", "a < b", "a; b", "$(a)", "`a`", "~/x", "./x",
                             "../x", "*.rs", "--all"})
        EXPECT_TRUE(has_shell_syntax(text)) << text;
    for (const char* text : {"plain words", "a - b", "a & b", "~user", "a.b"}) EXPECT_FALSE(has_shell_syntax(text)) << text;
}

// The process-wide set is built once from the captured login environment;
// a fixture "login shell" stands in for the user's, and hands out the PATH.
TEST_F(Classify, TheProcessSetComesFromTheCapturedPath) {
    const std::filesystem::path shell = temp.write("login-shell", "#!/bin/sh\nPATH='" + (temp / "bin").string() +
                                                                      ":/usr/bin:/bin'\nexport PATH\nexec /bin/sh -c \"$3\"\n");
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    test::ScopedEnv env;
    env.set("SHELL", shell.string());
    EXPECT_TRUE(path_commands().contains("rg"));
    EXPECT_TRUE(path_commands().contains("sh"));
    EXPECT_FALSE(classify_as_prompt("rg TODO"));
    EXPECT_TRUE(classify_as_prompt("yes"));
}

} // namespace
} // namespace qov::agent::classify
