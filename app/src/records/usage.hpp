// app/src/records/usage.hpp
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/src/records/record.hpp"

namespace qov::records {

// The usage summary of one finished agent turn, kept on the assistant
// transcript item that the turn produced. A plain value; no invariants hold
// between its fields.
struct UsageView {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t cached_tokens = 0;  // may exceed prompt_tokens
    std::uint32_t legs = 0;           // relay requests of the turn
    std::string route_reason;         // empty when the router gave none
    std::uint32_t tool_calls = 0;
    std::string model;
    float context_used_pct = 0.0f;  // percent of the model's context window
    std::uint32_t files_changed = 0;
    std::uint32_t diff_adds = 0;
    std::uint32_t diff_dels = 0;
    std::uint32_t commands_executed = 0;
    std::uint64_t time_to_first_token_ms = 0;
    std::uint64_t total_ms = 0;
    // Some leg went without tools because of the round budget. Not stored:
    // the saved usage keeps its fields.
    bool budget_capped = false;

    bool operator==(const UsageView&) const = default;
};

// Nested as a field: `null_if_missing("usage", &Holder::usage)` with a
// std::optional<UsageView> member (null reads as absent).
inline const auto& describe(Tag<UsageView>) {
    static const auto d = record<UsageView>(
        "UsageView",
        defaulted("prompt_tokens", &UsageView::prompt_tokens),
        defaulted("completion_tokens", &UsageView::completion_tokens),
        defaulted("cached_tokens", &UsageView::cached_tokens),
        defaulted("legs", &UsageView::legs),
        defaulted("route_reason", &UsageView::route_reason),
        required("tool_calls", &UsageView::tool_calls),
        required("model", &UsageView::model),
        required("context_used_pct", &UsageView::context_used_pct),
        required("files_changed", &UsageView::files_changed),
        defaulted("diff_adds", &UsageView::diff_adds),
        defaulted("diff_dels", &UsageView::diff_dels),
        required("commands_executed", &UsageView::commands_executed),
        required("time_to_first_token_ms", &UsageView::time_to_first_token_ms),
        required("total_ms", &UsageView::total_ms));
    return d;
}

} // namespace qov::records
