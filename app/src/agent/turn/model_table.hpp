// app/src/agent/turn/model_table.hpp
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qov::agent::turn {

// The models the relay can run, compiled in and never changed. Pure lookups,
// any thread.
struct ModelSpec {
    std::string_view id;            // sent as `model`, e.g. "claude-sonnet-4-6"
    std::string_view display_name;  // shown, and named by router events
    std::uint32_t context_window;   // tokens
    float quality;
    float speed;
    float cost;  // higher is dearer
    std::uint8_t provider;
    std::uint8_t family;
    std::uint8_t flag;
    std::uint8_t accepts_pdf;
};

inline constexpr std::size_t kModelCount = 61;
extern const std::array<ModelSpec, kModelCount> kModelTable;

// The id of the row whose display name equals `name` exactly, for an
// automatic model that was routed once; none otherwise.
std::optional<std::string> resolve_model_name(bool model_is_automatic, std::string_view name, bool rerouted);

std::string model_display_name(std::string_view id);  // "auto" and unknown ids unchanged
std::uint32_t context_window(std::string_view id);    // 200,000 for an unknown id
bool accepts_pdf(std::string_view id);                // "auto": true; unknown: false

} // namespace qov::agent::turn
