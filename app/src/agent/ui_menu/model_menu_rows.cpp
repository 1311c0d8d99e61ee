// app/src/agent/ui_menu/model_menu_rows.cpp
#include "app/src/agent/ui_menu/model_menu_rows.hpp"

#include <algorithm>

#include "platform/src/text.hpp"

namespace qov::agent::ui_menu {

// clang-format off
const std::array<AutoProfile, 4> kAutoProfiles = {{
    {"responsive", 0.55f, 0.95f, 0.55f, "Balances quality, speed and cost. The default for new conversations."},
    {"cost-efficient", 0.45f, 0.75f, 0.95f, "Prefers the cheapest capable model; escalates only when it has to."},
    {"genius", 0.95f, 0.45f, 0.25f,
     "Escalates to the strongest model when the task is hard \xE2\x80\x94 still uses fast, cheap models for simple turns."},
    {"open-weights", 0.75f, 0.70f, 0.85f,
     "Routes only to open-weight models (Llama, GPT-OSS, Qwen, GLM, DeepSeek, MiniMax) \xE2\x80\x94 auditable and self-hostable."},
}};
// clang-format on

namespace {

// Holds the menu's logic apart from its drawing: which rows exist, which one is selected, how the
// highlight moves and what a choice changes. Each row carries an index into the auto profiles or
// the model table, and apply_model_choice follows it back to the same entry. The order of the
// levels matters here, because reasoning_levels drops "none" by skipping the first element.
constexpr std::array<std::string_view, 5> kLevels = {"none", "low", "medium", "high", "xhigh"};

} // namespace

// A zero `flag` means no levels. Ids starting with "gpt-5.6" get all five, other models the four
// from "low" up.
std::vector<std::string_view> reasoning_levels(const agent::turn::ModelSpec& model) {
    if (model.flag == 0) return {};
    if (model.id.starts_with("gpt-5.6")) return {kLevels.begin(), kLevels.end()};
    return {kLevels.begin() + 1, kLevels.end()};
}

// Any word not matched above the last line comes out as "xhigh", so a new level needs its own case
// here.
std::string_view level_word(std::string_view level) {
    if (level == "none") return "no reasoning";
    if (level == "low") return "low reasoning";
    if (level == "medium") return "medium reasoning";
    if (level == "high") return "high";
    return "xhigh";
}

std::vector<ModelMenuRow> model_menu_rows(std::string_view filter, std::string_view model, std::string_view bias,
                                          const std::optional<std::string>& reasoning) {
    // Query and label are both lower-cased and the label is searched as a whole, level words
    // included: " HIGH " finds the "high" rows and the "xhigh" ones.
    const std::string query = platform::lower_unicode(platform::trim_ascii(filter));
    std::vector<ModelMenuRow> rows;
    const auto keep = [&](ModelMenuRow row) {
        if (query.empty() || platform::lower_unicode(row.label).find(query) != std::string::npos) rows.push_back(std::move(row));
    };
    for (std::size_t i = 0; i < kAutoProfiles.size(); ++i) {
        const AutoProfile& profile = kAutoProfiles[i];
        keep({MenuRowKind::Auto, i, std::nullopt, "auto (" + std::string(profile.id) + ")",
              model == "auto" && bias == profile.id, kAutoMark});
    }
    // Sorts indices instead of the table, since a row's index has to stay valid for kModelTable.
    // Equal names keep their table order.
    std::vector<std::size_t> order(agent::turn::kModelTable.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        return agent::turn::kModelTable[a].display_name < agent::turn::kModelTable[b].display_name;
    });
    for (std::size_t i : order) {
        const agent::turn::ModelSpec& spec = agent::turn::kModelTable[i];
        const std::string name(spec.display_name);
        const bool this_model = model == spec.id;
        const std::vector<std::string_view> levels = reasoning_levels(spec);
        if (levels.empty()) {
            // Without levels, the row counts as selected only if the session has no reasoning
            // level set.
            keep({MenuRowKind::Model, i, std::nullopt, name, this_model && !reasoning, spec.family});
            continue;
        }
        // One row per level, selected only on an exact match. If the session's level is unset,
        // none of this model's rows is selected.
        for (std::string_view level : levels)
            keep({MenuRowKind::Model, i, std::string(level), name + " (" + std::string(level_word(level)) + ")",
                  this_model && reasoning && *reasoning == level, spec.family});
    }
    return rows;
}

// Sets only the slot; draw_model_menu places the highlight when it first draws the menu.
session::ModelMenuState open_model_menu_state(const session::AgentSession& session) {
    session::ModelMenuState state;
    state.slot = session.orchestrator_cli || session.orchestrator_agent ? 1 : 0;
    return state;
}

// An empty list gives 0 too, so callers must check the result against the size.
std::size_t first_selected_row(const std::vector<ModelMenuRow>& rows) {
    const auto it = std::find_if(rows.begin(), rows.end(), [](const ModelMenuRow& row) { return row.selected; });
    return it == rows.end() ? 0 : static_cast<std::size_t>(it - rows.begin());
}

// Stops at both ends instead of wrapping round. Zero is handled before subtracting because the
// values are unsigned. A highlight beyond the list is pulled in: 7 of 4 rows, moved up, gives 3.
std::size_t moved_highlight(std::size_t highlight, int delta, std::size_t count) {
    if (count == 0) return 0;
    if (delta < 0) return highlight > 0 ? std::min(highlight - 1, count - 1) : 0;
    return std::min(highlight + static_cast<std::size_t>(delta), count - 1);
}

std::optional<records::QovSettings> apply_model_choice(session::AgentSession& session, const ModelMenuRow& row, bool saving,
                                                       std::uint8_t slot, const records::QovSettings& settings) {
    if (row.kind == MenuRowKind::Auto) {
        session.bias = std::string(kAutoProfiles[row.index].id);
        session.model = "auto";
        // Auto rows have no level, so one left from an earlier model has to go.
        session.reasoning.reset();
        return std::nullopt;
    }
    const agent::turn::ModelSpec& spec = agent::turn::kModelTable[row.index];
    session.model = std::string(spec.id);
    // Also clears the old level when the row has none.
    session.reasoning = row.level;
    if (!saving) return std::nullopt;
    // Works on a copy, leaving the caller to store it. Only the model id goes in; the level stays
    // in the session.
    records::QovSettings changed = settings;
    (slot == 1 ? changed.default_model_full_terminal : changed.default_model_base) = std::string(spec.id);
    return changed;
}

} // namespace qov::agent::ui_menu
