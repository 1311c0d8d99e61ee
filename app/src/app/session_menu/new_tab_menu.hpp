// app/src/app/session_menu/new_tab_menu.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/src/app/session_menu/session_refs.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The new-tab menu: a plain tab, the loaded configurations (★
// on the default), the files that failed to parse, a worktree row per
// tracked repository, tracking the current repository, and a new
// configuration file. UI thread.

struct NewTabAction {
    enum class Kind : std::uint8_t { NewTab, OpenConfig, NewTabConfig, CreateWorktree, TrackRepo, ToggleDefault };
    Kind kind = Kind::NewTab;
    std::size_t index = 0;  // OpenConfig, ToggleDefault: into the configurations; CreateWorktree: the repositories
    bool operator==(const NewTabAction&) const = default;
};

struct NewTabMenuInputs {
    const std::vector<tab_configs::LoadedTabConfig>& configs;
    const std::vector<tab_configs::ConfigError>& errors;
    const std::vector<std::filesystem::path>& tracked_repos;
    const std::optional<std::filesystem::path>& default_path;
    bool offer_tracking = false;
};

inline constexpr float kNewTabMenuWidth = 264;
inline constexpr float kNewTabRowHeight = 26, kNewTabErrorRowHeight = 34;

// The repository of the session directory is known and not tracked yet.
bool offers_tracking(const std::optional<std::filesystem::path>& repo_top_level,
                     const std::vector<std::filesystem::path>& tracked_repos);

// Draws the panel (area "new_tab_menu", its top-left corner at the anchor,
// kept inside the window) for one frame; the row clicked, if any: a primary
// click gives the row's action, a secondary click on a configuration row
// ToggleDefault.
std::optional<NewTabAction> show_new_tab_menu(ui::Frame& f, ImVec2 anchor, const NewTabMenuInputs& in, bool light);

// Carries the action out; false when the menu stays open (ToggleDefault).
bool carry_out_new_tab_action(SessionRefs s, const NewTabAction& action);

} // namespace qov::app
