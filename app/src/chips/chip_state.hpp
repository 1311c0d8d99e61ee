// app/src/chips/chip_state.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qov::chips {

// Placeholder until the chip bar is built: its per-pane state, kept whole by
// the pane (a text, a record, a 64-bit value and a flag).

struct ChipPick {
    std::string label;
    std::string value;
};

struct ChipState {
    std::string filter;
    std::optional<ChipPick> pick;
    std::uint64_t opened_at = 0;
    bool loading = false;
};

} // namespace qov::chips
