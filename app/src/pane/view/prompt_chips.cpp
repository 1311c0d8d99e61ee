// app/src/pane/view/prompt_chips.cpp
#include "app/src/pane/view/prompt_chips.hpp"

#include <vector>

#include "app/src/agent/convo/store.hpp"
#include "app/src/pane/prompt_keys.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"

namespace qov::pane::view {

namespace {

const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
constexpr std::size_t kCommandChars = 28;
constexpr float kTextGap = 7, kLeftMargin = 20, kLabelSize = 11.5f;

// The views and pointers here refer to string literals, so a look stays valid after look()
// returns.
struct ChipLook {
    std::vector<std::string_view> caps;
    const char* id;
    const char* hover;
};

// Agent leaves the switch and shares the final return, so a value outside the enum also gets the
// agent look.
ChipLook look(HintChipKind kind) {
    switch (kind) {
    case HintChipKind::Attach:
        return {{"ctrl", "↑"}, "prompt_hint_attach", "Attach the failed command's output as agent context"};
    case HintChipKind::Continue:
        return {{"ctrl", "shift", "Y"}, "prompt_hint_continue", "Continue the last conversation"};
    case HintChipKind::Agent: break;
    }
    return {{"ctrl", "↵"}, "prompt_hint_agent", "Start a new agent conversation"};
}

} // namespace

// Walks the blocks from newest to oldest and stops at the first one that is not running. With
// failed, succeeded, running (oldest first), the running block is skipped and the succeeded one
// ends the walk, so the older failure is not offered.
HintChip choose_hint_chip(const Pane& pane, bool has_last_conversation) {
    for (auto block = pane.blocks.rbegin(); block != pane.blocks.rend(); ++block) {
        if (block->status == shell::BlockStatus::Running) continue;
        if (block->status == shell::BlockStatus::Failed)
            return {HintChipKind::Attach,
                    "attach “" + pane::first_line_truncated(block->command, kCommandChars) +
                        "” output as agent context"};
        break;
    }
    // Also reached when the pane has no blocks or only running ones.
    if (pane.pane_conversation || has_last_conversation) return {HintChipKind::Continue, "to continue conversation"};
    return {HintChipKind::Agent, "new /agent conversation"};
}

void apply_hint_chip(Pane& pane, HintChipKind kind) {
    switch (kind) {
    case HintChipKind::Attach: attach_last_output(pane); break;
    case HintChipKind::Continue:
        // The conversation is looked up again at the click; if none is found, the click changes
        // nothing.
        if (std::optional<std::filesystem::path> last = last_conversation_ref(pane))
            pane.open_conversation = {*last, 0};
        break;
    case HintChipKind::Agent: start_agent_from_prompt(pane); break;
    }
}

void prompt_hint_chips(ui::Frame& f, bool focused, Pane& pane, bool slash_menu_open) {
    const bool interactive = focused && !pane.history_picker.open && !pane.picker_open && !slash_menu_open &&
                             pane.chip_bar.menu == chips::ChipMenu::None;
    const HintChip chip = choose_hint_chip(pane, agent::convo::cached_last_conversation().has_value());
    const ChipLook chip_look = look(chip.kind);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + kLeftMargin, ImGui::GetCursorScreenPos().y));
    // The group turns the key caps and the label into one item, so the hover test below covers
    // both and the gap between them. The caller's own hover test after this call relies on it too.
    ImGui::BeginGroup();
    widgets::draw_key_caps(f, chip_look.caps, widgets::KeyCapText::AsGiven);
    ImGui::SameLine(0, kTextGap);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabelSize));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kMuted()));
    ImGui::TextUnformatted(chip.text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::EndGroup();
    // The chip is still drawn while a menu or picker is open, but shows no hand cursor or tooltip
    // and takes no click.
    if (!interactive) return;
    // Read before the tooltip is built, since the tooltip submits items of its own.
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        ImGui::BeginTooltip();
        widgets::themed_tooltip(f, chip_look.hover);
        ImGui::EndTooltip();
    }
    // True only in the frame the button goes down, so holding it does not repeat the action.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) apply_hint_chip(pane, chip.kind);
}

} // namespace qov::pane::view
