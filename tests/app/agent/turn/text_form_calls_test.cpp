// tests/app/agent/turn/text_form_calls_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/text_form_calls.hpp"

#include <gtest/gtest.h>

namespace qov::agent::turn {
namespace {

// Runs plain-text answers through has_text_tool_call and parse_text_tool_calls and compares both
// with one table of expected results. Both functions get the same answer and the same tool list,
// and a name outside that list is not taken as a call. Detection and parsing are separate results:
// a malformed call is detected but yields no parsed call. The remaining tests cover an empty tool
// list and the length limits, which apply once surrounding whitespace is gone.
std::vector<nlohmann::json> tools_named(std::initializer_list<const char*> names) {
    std::vector<nlohmann::json> tools;
    // A braced list of pairs that each start with a string becomes a JSON object, so each tool is
    // one object with three keys.
    for (const char* name : names) tools.push_back({{"name", name}, {"description", ""}, {"parameters", {}}});
    return tools;
}

const std::vector<nlohmann::json> kTools = tools_named({"read_file", "grep", "run_command", "open_pane", "http_request"});

struct Case {
    const char* name;
    std::string answer;
    // True with an empty call below marks text that looks like a call but cannot be turned into
    // one, such as a tag holding just a name.
    bool detected;
    std::optional<TextToolCall> call;
};

TEST(TextFormCalls, BothFunctionsPerAnswer) {
    // The tag put before this text is 38 bytes, so that answer has 8,038 bytes and is refused for
    // length although its call is well formed.
    const std::string long_text(8'000, 'x');
    // Arguments given as an object come back compact with sorted keys, while arguments given as a
    // string, or as an object after a bare name, keep their own spacing. With repeated key lines
    // the last value wins, so layout ends as "down".
    const Case kCases[] = {
        {"whole answer is a call", R"({"name":"read_file","arguments":{"path":"a.txt"}})", true,
         TextToolCall{"read_file", R"({"path":"a.txt"})"}},
        {"arguments as a JSON string stay unchanged", R"({"name":"read_file","arguments":"{\"path\": \"a\"}"})", true,
         TextToolCall{"read_file", R"({"path": "a"})"}},
        {"function object", R"({"type":"function","function":{"name":"grep","arguments":{"pattern":"x"}}})", true,
         TextToolCall{"grep", R"({"pattern":"x"})"}},
        {"function without arguments", R"({"function":{"name":"grep"}})", true, TextToolCall{"grep", "{}"}},
        {"foreign key disqualifies", R"({"name":"grep","arguments":{},"extra":1})", false, std::nullopt},
        {"unknown tool", R"({"name":"nope","arguments":{}})", false, std::nullopt},
        {"name only", R"({"name":"grep"})", false, std::nullopt},
        {"fenced call that is most of the answer", "```json\n{\"name\":\"grep\",\"args\":{\"pattern\":\"y\"}}\n```",
         true, TextToolCall{"grep", R"({"pattern":"y"})"}},
        {"small fenced call in a long explanation",
         "Here is how you would normally ask for a search, just as an example of the format that the tool takes "
         "when you call it:\n```\n{\"name\":\"grep\",\"args\":{\"pattern\":\"y\"}}\n```",
         false, std::nullopt},
        {"tag with key lines", "<tool_call>\ngrep\npattern: needle\n</tool_call>", true,
         TextToolCall{"grep", R"({"pattern":"needle"})"}},
        {"marker then command line", "<\uFF5Ctool\u2581calls\u2581begin\uFF5C>\nrun_command\nls -la\n", true,
         TextToolCall{"run_command", R"({"command":"ls -la"})"}},
        {"tag with only a name is malformed", "<tool_call>grep</tool_call>", true, std::nullopt},
        {"name inside a longer word", "<tool_call>grep_all\n**pattern**: x</tool_call>", false, std::nullopt},
        {"tag body before marker", "<tool_call>read_file\npath: a</tool_call>\n<\uFF5Ctool\u2581call\u2581begin\uFF5C>grep x",
         true, TextToolCall{"read_file", R"({"path":"a"})"}},
        {"key lines without a main key, later wins",
         "<tool_call>open_pane\n\"layout\": right\n*command*: \"htop\"\nlayout: down\n</tool_call>", true,
         TextToolCall{"open_pane", R"({"command":"htop","layout":"down"})"}},
        {"name then object keeps the object's text", "<tool_call>http_request {\"url\": \"http://x\"}</tool_call>",
         true, TextToolCall{"http_request", R"({"url": "http://x"})"}},
        {"one byte", "{", false, std::nullopt},
        {"over 8,000 bytes", "<tool_call>grep\npattern: x</tool_call>" + long_text, false, std::nullopt},
        {"plain answer", "The file holds three functions.", false, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_text_tool_call(c.answer, kTools), c.detected);
        EXPECT_EQ(parse_text_tool_calls(c.answer, kTools), c.call);
    }
}

TEST(TextFormCalls, EmptyToolListFindsNothing) {
    // The same shape is found when read_file is listed, so the empty list alone makes both results
    // negative.
    const std::string call = R"({"name":"read_file","arguments":{"path":"a"}})";
    EXPECT_FALSE(has_text_tool_call(call, {}));
    EXPECT_FALSE(parse_text_tool_calls(call, {}));
}

TEST(TextFormCalls, LengthBoundsAreInclusive) {
    // 2 and 8,000 bytes are examined.
    std::string body = R"({"name":"grep","arguments":{"pattern":")";
    // The opening text has 39 bytes and the closing quote and braces have 3, so 7,958 letters
    // bring the body to the limit.
    body += std::string(8'000 - body.size() - 3, 'p') + "\"}}";
    ASSERT_EQ(body.size(), 8'000u);
    // With two spaces and a newline around it the answer has 8,003 bytes and still parses, so the
    // limit counts the trimmed text.
    EXPECT_TRUE(parse_text_tool_calls("  " + body + "\n", kTools));
    EXPECT_FALSE(has_text_tool_call("{}", kTools));
}

} // namespace
} // namespace qov::agent::turn
