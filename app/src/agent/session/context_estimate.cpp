// app/src/agent/session/context_estimate.cpp
#include "app/src/agent/session/context_estimate.hpp"

#include <algorithm>
#include <array>

#include "app/src/agent/session/history_answers.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/tools/catalogue.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/turn/trimming.hpp"

namespace qov::agent::session {

namespace {

// Estimates what share of a model's context window the next request would fill. context_fraction
// takes the history, role and models from a session and passes them to estimate_context_fraction,
// which divides a token estimate by the window found in the model table. The tool schema sizes are
// shared by all calls and built on the first one.
constexpr std::uint32_t kDefaultWindowTokens = 200'000;
constexpr std::size_t kUnsizedSchemaChars = 6'000;
constexpr std::size_t kModeCount = 4;

std::optional<std::uint32_t> table_window(std::string_view id) {
    auto row = std::find_if(turn::kModelTable.begin(), turn::kModelTable.end(), [&](const turn::ModelSpec& spec) { return spec.id == id; });
    if (row == turn::kModelTable.end()) return std::nullopt;
    return row->context_window;
}

} // namespace

// The sizes stay as first built for the life of the process, so a later change in the catalogue
// facts does not reach them.
std::size_t mode_schema_chars(turn::AgentMode mode) {
    // Looked up once per mode: the gauge asks every frame.
    static const std::array<std::size_t, kModeCount> sizes = [] {
        std::array<std::size_t, kModeCount> built{};
        const auto known = tools::tool_schema_sizes(live_catalogue_facts());
        for (std::size_t i = 0; i < kModeCount; ++i) {
            // The index is cast to a mode, so the modes must be numbered from 0 without gaps; one
            // numbered 4 or more gets the fallback size below.
            auto found = known.find(std::string(agent_mode_text(static_cast<turn::AgentMode>(i))));
            built[i] = found == known.end() ? kUnsizedSchemaChars : found->second;
        }
        return built;
    }();
    const auto index = static_cast<std::size_t>(mode);
    return index < kModeCount ? sizes[index] : kUnsizedSchemaChars;
}

float estimate_context_fraction(const std::vector<relay::WireMessage>& history, turn::AgentMode mode,
                                const std::optional<std::string>& routed_model, std::string_view model,
                                std::size_t referred_chars) {
    // Referred answers have empty content in the history, so their length is added here or they
    // would count for nothing.
    const std::size_t tokens = turn::estimate_tokens(history, mode_schema_chars(mode) + referred_chars);
    std::optional<std::uint32_t> window;
    if (routed_model) window = table_window(*routed_model);
    // Also reached when a routed model is set but has no row in the table.
    if (!window) window = table_window(model);
    // Dividing as double keeps the fraction: 50,000 tokens in a 200,000 window give 0.25, where
    // whole numbers would give 0.
    const float fraction = static_cast<float>(static_cast<double>(tokens) / window.value_or(kDefaultWindowTokens));
    return std::min(fraction, 1.0f);
}

float context_fraction(const AgentSession& session) {
    return estimate_context_fraction(session.history, session_mode(session), session.routed_model, session.model,
                                     referred_answer_chars(session));
}

} // namespace qov::agent::session
