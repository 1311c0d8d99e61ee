/*
 * Runs the JSON fuzz entry point on four seed texts of nested, quoted and escaped brackets, then
 * checks the nesting limit at its exact edge with fixed inputs.
 */
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/agent/text/tool_text.hpp"
#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(JsonDepthFuzz, NestingOfAnyBytes) {
    const std::vector<std::string> seeds = {
        R"({"path":"a.txt","edits":[{"old_string":"[{","new_string":"\"]}"}]})",
        std::string(300, '[') + std::string(300, ']'),
        R"([[["\\\"[",{"a":[1,2,{"b":null}]}]]])",
        R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"}}}]]]"}]}})",
    };
    // A broken rule ends the whole test program, because the entry point calls std::abort instead
    // of reporting a failed expectation.
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 20000);
}

TEST(JsonDepth, TheLimitItself) {
    using namespace qov::agent::text;
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_FALSE(is_json_too_deep(nested(kJsonDepthLimit)));
    EXPECT_TRUE(is_json_too_deep(nested(kJsonDepthLimit + 1)));
    EXPECT_FALSE(is_json_too_deep("\"" + std::string(1000, '[') + "\""));  // inside a string
    EXPECT_FALSE(parse_json_bounded(nested(kJsonDepthLimit)).is_discarded());
    // Far beyond the limit the parse still returns a discarded value and does not throw.
    EXPECT_TRUE(parse_json_bounded(nested(100000)).is_discarded());
}
