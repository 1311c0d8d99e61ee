// app/src/agent/ui_menu/model_menu_rows.hpp
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/records/settings.hpp"

namespace qov::agent::ui_menu {

// What the model menu lists and what a choice does; no drawing here.

struct AutoProfile {
    std::string_view id;
    float intelligence, speed, cost;
    std::string_view description;
};
extern const std::array<AutoProfile, 4> kAutoProfiles;

enum class MenuRowKind : std::uint8_t { Auto, Model };
inline constexpr std::uint8_t kAutoMark = 255;

struct ModelMenuRow {
    MenuRowKind kind = MenuRowKind::Auto;
    std::size_t index = 0;  // into kAutoProfiles or kModelTable
    std::optional<std::string> level{};
    std::string label{};
    bool selected = false;
    std::uint8_t mark = kAutoMark;
};

// The levels a model offers, in order; empty for a model without levels.
std::vector<std::string_view> reasoning_levels(const agent::turn::ModelSpec& model);
// "no reasoning", "low reasoning", "medium reasoning", "high", "xhigh".
std::string_view level_word(std::string_view level);

// Auto rows first, then the models by display name, filtered by the trimmed,
// lower-cased query.
std::vector<ModelMenuRow> model_menu_rows(std::string_view filter, std::string_view model, std::string_view bias,
                                          const std::optional<std::string>& reasoning);

// The state an opener gives: the orchestrators show the second slot.
session::ModelMenuState open_model_menu_state(const session::AgentSession& session);
// The first selected row, or 0.
std::size_t first_selected_row(const std::vector<ModelMenuRow>& rows);
// Moved by `delta`, kept inside [0, count − 1].
std::size_t moved_highlight(std::size_t highlight, int delta, std::size_t count);

// Sets the session's model fields from the row. A saving choice of a model row
// returns the settings with the slot's default set to the model's id; auto rows
// and plain choices return none (nothing to save).
std::optional<records::QovSettings> apply_model_choice(session::AgentSession& session, const ModelMenuRow& row, bool saving,
                                                       std::uint8_t slot, const records::QovSettings& settings);

} // namespace qov::agent::ui_menu
