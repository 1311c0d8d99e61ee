// tests/app/agent/session/context_estimate_test.cpp
#include "app/src/agent/session/context_estimate.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/src/agent/turn/model_table.hpp"

namespace qov::agent::session {
namespace {

relay::WireMessage message(std::string role, std::size_t bytes) {
    relay::WireMessage m;
    m.role = std::move(role);
    m.content.assign(bytes, 'x');
    return m;
}

// Four characters make one token, rounded down on the sum, and an image makes 1,100. For example,
// 8,000 characters and 2 images are 2,000 + 2,200 = 4,200 tokens, or 0.021 of a 200,000 window.
float expected(std::size_t chars, std::size_t images, double window) {
    return static_cast<float>(static_cast<double>(chars / 4 + images * 1'100) / window);
}

TEST(ContextEstimate, CountsContentSchemasImagesAndToolCalls) {
    // The schema size is asked for instead of written down, so the expected values follow when the
    // tools of the mode change.
    const std::size_t schema = mode_schema_chars(turn::AgentMode::Normal);
    std::vector<relay::WireMessage> history{message("system", 8'000)};
    EXPECT_FLOAT_EQ(estimate_context_fraction(history, turn::AgentMode::Normal, std::nullopt, "auto"),
                    expected(8'000 + schema, 0, 200'000));

    history.push_back(message("user", 0));
    history.back().images.resize(2);
    EXPECT_FLOAT_EQ(estimate_context_fraction(history, turn::AgentMode::Normal, std::nullopt, "auto"),
                    expected(8'000 + schema, 2, 200'000));

    // The 124 characters expected below are 91 of arguments, 9 for the name read_file and a fixed
    // 24 for the call; the long id adds nothing.
    relay::WireMessage call = message("assistant", 0);
    call.tool_calls.push_back({"a-very-long-call-id-that-does-not-count", "read_file", std::string(91, 'a')});
    history.push_back(call);
    EXPECT_FLOAT_EQ(estimate_context_fraction(history, turn::AgentMode::Normal, std::nullopt, "auto"),
                    expected(8'000 + schema + 124, 2, 200'000));
}

TEST(ContextEstimate, WindowFallsBackFromRoutedToChosenToDefault) {
    const std::string known(turn::kModelTable.front().id);
    const double window = turn::kModelTable.front().context_window;
    // 400,000 characters are 100,000 tokens before the schemas. The first table entry may have a
    // window small enough for that to pass 1, hence the std::min in the first two checks.
    const std::vector<relay::WireMessage> history{message("system", 400'000)};
    const std::size_t chars = 400'000 + mode_schema_chars(turn::AgentMode::Worker);
    EXPECT_FLOAT_EQ(estimate_context_fraction(history, turn::AgentMode::Worker, "not-a-model", known),
                    std::min(1.0f, expected(chars, 0, window)));
    EXPECT_FLOAT_EQ(estimate_context_fraction(history, turn::AgentMode::Worker, known, "auto"),
                    std::min(1.0f, expected(chars, 0, window)));
    EXPECT_FLOAT_EQ(estimate_context_fraction(history, turn::AgentMode::Worker, "not-a-model", "nor-this"),
                    expected(chars, 0, 200'000));
}

TEST(ContextEstimate, NeverPassesOne) {
    // Against the default window of 200,000 this is at least 1.5, so an exact 1.0 shows the cap at
    // work.
    const std::vector<relay::WireMessage> history{message("user", 1'200'000)};  // 300,000 tokens
    EXPECT_EQ(estimate_context_fraction(history, turn::AgentMode::Normal, std::nullopt, "auto"), 1.0f);
}

} // namespace
} // namespace qov::agent::session
