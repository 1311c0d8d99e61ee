// tests/app/agent/turn/read_cache_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/read_cache.hpp"

#include <gtest/gtest.h>

namespace qov::agent::turn {
namespace {

using nlohmann::json;

TEST(ReadCache, Keys) {
    struct Case {
        const char* tool;
        const char* args;
        std::optional<std::string> key;
    };
    // A leading "./" and a trailing "/" are dropped from a path, so "./src/a.cpp/" and "src/a.cpp"
    // share a key. Offset 10 with limit 50 adds "@10:50", a limit alone adds ":50", and a
    // fractional or negative number is ignored. A grep key holds the trimmed pattern without the
    // path. For list_dir a missing path means ".", but "./" gives no key.
    const Case kCases[] = {
        {"read_file", R"({"path":"./src/a.cpp/"})", "read_file:src/a.cpp"},
        {"read_file", R"({"path":"src/a.cpp","offset":10,"limit":50})", "read_file:src/a.cpp@10:50"},
        {"read_file", R"({"path":"src/a.cpp","limit":50})", "read_file:src/a.cpp:50"},
        {"read_file", R"({"path":"src/a.cpp","offset":1.5,"limit":-2})", "read_file:src/a.cpp"},
        {"read_file", R"({"path":"  "})", std::nullopt},
        {"read_file", R"({})", std::nullopt},
        {"list_dir", R"({})", "list_dir:."},
        {"list_dir", R"({"path":"."})", "list_dir:."},
        {"list_dir", R"({"path":"./"})", std::nullopt},
        {"list_dir", R"({"path":"/"})", "list_dir:/"},
        {"grep", R"({"pattern":"   "})", std::nullopt},
        {"grep", R"({"pattern":" TODO ","path":"x"})", "grep:TODO"},
        {"find_files", R"({"pattern":"*.cpp"})", std::nullopt},
        {"glob", R"({"pattern":"*.cpp"})", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        EXPECT_EQ(read_cache_key(c.tool, json::parse(c.args)), c.key);
    }
}

TEST(ReadCache, ReadOnlyGitCommands) {
    struct Case {
        const char* command;
        std::optional<std::string> key;
    };
    // Runs of spaces collapse, so "git   status" and "git status" share a key. The subcommand must
    // match as a whole word, which rules out "statusx", and pipes, chaining, substitution and
    // redirection give no key. "git stash list" has a key while plain "git stash" has none.
    const Case kCases[] = {
        {"git   status", "cmd:git status"},
        {"  git status --short ", "cmd:git status --short"},
        {"git stash list", "cmd:git stash list"},
        {"git statusx", std::nullopt},
        {"git status | head", std::nullopt},
        {"git log && rm -rf x", std::nullopt},
        {"git diff $(pwd)", std::nullopt},
        {"git diff > out", std::nullopt},
        {"git commit -m x", std::nullopt},
        {"git stash", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(is_read_only_git_command(c.command), c.key);
    }
}

TEST(ReadCache, LaterReadsSupersedeEarlierOnesOfTheSamePath) {
    // The id given here must match the one passed to result(), since it ties a tool message to its
    // call.
    auto call = [](const char* id, const char* tool, const char* args) {
        return relay::WireMessage{.role = "assistant", .tool_calls = {{id, tool, args}}};
    };
    auto result = [](const char* id, const char* text) {
        return relay::WireMessage{.role = "tool", .content = text, .tool_call_id = id};
    };
    // Calls sit at even indexes and their results at the odd ones after them. The grep names a.txt
    // as well, to show that a matching path alone does not mark a result.
    std::vector<relay::WireMessage> history = {
        call("r1", "read_file", R"({"path":"./a.txt","offset":5})"), result("r1", "first"),
        call("g1", "grep", R"({"pattern":"a.txt","path":"a.txt"})"), result("g1", "grep hit"),
        call("r2", "read_file", R"({"path":"b.txt"})"),               result("r2", "other file"),
        call("r3", "read_file", R"({"path":"a.txt/"})"),              result("r3", "second"),
    };
    // The result with id r3 is the one to keep. r1 is replaced although it read from offset 5 and
    // spelled the path "./a.txt".
    mark_superseded_reads(history, "a.txt", "r3");
    EXPECT_EQ(history[1].content, kSupersededMarker);
    EXPECT_EQ(history[3].content, "grep hit");
    EXPECT_EQ(history[5].content, "other file");
    EXPECT_EQ(history[7].content, "second");
    // The arguments keep their trailing slash: paths are normalized for the comparison, not
    // rewritten in the history.
    EXPECT_EQ(history[6].tool_calls[0].arguments, R"({"path":"a.txt/"})");
    // Pins the marker's length in bytes, so a change to its text has to be made here too.
    EXPECT_EQ(kSupersededMarker.size(), 69u);
}

} // namespace
} // namespace qov::agent::turn
