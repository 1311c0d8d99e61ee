// tests/app/records/relay_stream_test.cpp
#include "app/src/records/relay_stream.hpp"

#include <gtest/gtest.h>

#include "tests/app/records/read_error.hpp"

namespace qov::records {
namespace {

// Checks parse_wire_event, which turns one line of JSON into a WireEvent, against two tables:
// lines with the event they must give, and lines with the error they must give. Each table has one
// test that walks its rows and puts the row's name in the failure trace. A row whose outcome is of
// the wrong kind, an error for an event or the reverse, ends its test at once, while a wrong event
// or a wrong text is recorded and the walk goes on.
struct GoodStream {
    const char* name;
    std::string_view line;
    WireEvent expected;
};

// The object form takes its kind from `event` wherever that key stands, and skips members that
// belong to another kind. The array form has no keys, so the kind comes first and the payload
// follows in field order. Usage left off a tool_calls event equals null usage, and a missing
// cached count becomes 0: `[10, 2]` reads as {10, 2, 0}.
const GoodStream kGoodStreams[] = {
    {"router", R"({"event": "router", "model": "m", "provider": "p", "reason": "r"})", {WireEvent::Router{"m", "p", "r"}}},
    {"kind after the payload", R"({"provider": "p", "model": "m", "event": "meta"})", {WireEvent::Meta{"m", "p"}}},
    {"token with a member of another kind", R"({"event": "token", "text": "Hel", "model": "m"})", {WireEvent::Token{"Hel"}}},
    {"thinking", R"({"event": "thinking", "text": ""})", {WireEvent::Thinking{""}}},
    {"tool calls without usage", R"({"event": "tool_calls", "calls": [{"id": "1", "name": "read", "arguments": "{\"p\":1}"}]})",
     {WireEvent::ToolCalls{{{"1", "read", "{\"p\":1}"}}, {}}}},
    {"tool calls with null usage and no calls", R"({"event": "tool_calls", "calls": [], "usage": null})",
     {WireEvent::ToolCalls{{}, {}}}},
    {"tool calls with usage and an array-form call",
     R"({"event": "tool_calls", "calls": [["1", "run", "{}"]], "usage": {"prompt_tokens": 4294967295, "completion_tokens": 0, "cached_tokens": 3}})",
     {WireEvent::ToolCalls{{{"1", "run", "{}"}}, WireUsage{4294967295u, 0, 3}}}},
    {"done without cached tokens", R"({"event": "done", "usage": {"prompt_tokens": 10, "completion_tokens": 2}})",
     {WireEvent::Done{{10, 2, 0}}}},
    {"done usage in the short array form", R"({"event": "done", "usage": [10, 2]})", {WireEvent::Done{{10, 2, 0}}}},
    {"notice", R"({"event": "notice", "message": "slow"})", {WireEvent::Notice{"slow"}}},
    {"error", "  {\"event\": \"error\", \"message\": \"boom\"}\r\n", {WireEvent::Error{"boom"}}},
    {"array form", R"(["router", "m", "p", "r"])", {WireEvent::Router{"m", "p", "r"}}},
    {"array form leaving off the usage", R"(["tool_calls", []])", {WireEvent::ToolCalls{{}, {}}}},
};

TEST(WireEvent, ReadsEveryKind) {
    for (const GoodStream& c : kGoodStreams) {
        SCOPED_TRACE(c.name);
        const auto read = parse_wire_event(c.line);
        // Has to come before the dereference below, since a failed read holds an error and no
        // event.
        ASSERT_TRUE(read.ok()) << read.error().detail;
        EXPECT_EQ(*read, c.expected);
    }
}

struct BadStream {
    const char* name;
    std::string_view line;
    std::string_view error;
};

// A whole number outside the range is an invalid value (4294967296 is one past the 32-bit maximum,
// -1 is below zero), while 1.5 is an invalid type. Lengths count the payload entries that were
// found: `["meta", "m"]` reports 1 because the kind is not counted, and a usage of `[1]` reports 1
// against 3 elements although the third may be left off. Entries past the last field are trailing
// characters. A repeated key fails even when both values agree.
const BadStream kBadStreams[] = {
    {"done without usage", R"({"event": "done"})", "missing field `usage`"},
    {"done with null usage", R"({"event": "done", "usage": null})", "invalid type: null, expected struct WireUsage"},
    {"meta without provider", R"({"event": "meta", "model": "m", "reason": "r"})", "missing field `provider`"},
    {"count past 32 bits", R"({"event": "done", "usage": {"prompt_tokens": 4294967296, "completion_tokens": 0}})",
     "invalid value: integer `4294967296`, expected u32"},
    {"negative count", R"({"event": "done", "usage": {"prompt_tokens": -1, "completion_tokens": 0}})",
     "invalid value: integer `-1`, expected u32"},
    {"fractional count", R"({"event": "done", "usage": {"prompt_tokens": 1.5, "completion_tokens": 0}})",
     "invalid type: floating point `1.5`, expected u32"},
    {"usage without completion tokens", R"({"event": "done", "usage": [1]})",
     "invalid length 1, expected struct WireUsage with 3 elements"},
    {"arguments as an object", R"({"event": "tool_calls", "calls": [{"id": "1", "name": "n", "arguments": {}}]})",
     "invalid type: map, expected a string"},
    {"one bad call fails the event", R"({"event": "tool_calls", "calls": [["1", "n", "{}"], ["2", "n"]]})",
     "invalid length 2, expected struct WireToolCall with 3 elements"},
    {"call as text", R"({"event": "tool_calls", "calls": ["x"]})", "invalid type: string \"x\", expected struct WireToolCall"},
    {"calls as an object", R"({"event": "tool_calls", "calls": {}})", "invalid type: map, expected a sequence"},
    {"duplicate payload key", R"({"event": "token", "text": "a", "text": "a"})", "duplicate field `text`"},
    {"no kind", R"({"text": "a"})", "missing field `event`"},
    {"kind twice", R"({"event": "token", "text": "a", "event": "token"})", "duplicate field `event`"},
    {"unknown kind", R"({"event": "Token", "text": "a"})",
     "unknown variant `Token`, expected one of `router`, `meta`, `token`, `thinking`, `tool_calls`, `done`, `notice`, `error`"},
    {"kind as a number", R"({"event": 1})", "invalid type: integer `1`, expected variant identifier"},
    {"line as text", R"("token")", "invalid type: string \"token\", expected internally tagged enum WireEvent"},
    {"array form without kind", "[]", "missing field `event`"},
    {"array form too short", R"(["meta", "m"])", "invalid length 1, expected struct variant WireEvent::Meta with 2 elements"},
    {"array form too long", R"(["token", "a", "b"])", "trailing characters"},
    {"payload text of the wrong type", R"({"event": "notice", "message": false})",
     "invalid type: boolean `false`, expected a string"},
    {"two events on one line", R"({"event": "thinking", "text": ""} {})", "trailing characters"},
};

TEST(WireEvent, RejectsLinesWithOneText) {
    for (const BadStream& c : kBadStreams) {
        SCOPED_TRACE(c.name);
        const auto read = parse_wire_event(c.line);
        // Stops on a line that was read after all, because error() below needs a failed result.
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(test::is_read_error(read.error(), c.error));
    }
}

} // namespace
} // namespace qov::records
