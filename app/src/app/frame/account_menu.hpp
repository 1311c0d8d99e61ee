// app/src/app/frame/account_menu.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The popup of the title bar's account button: who is signed in (or the way
// to sign in), the release check with its action, the links to the other
// windows and pages, and sign-out. It draws and returns the chosen item;
// apply_account_menu_action carries it out.

// The title bar's account button flips `open` and sets `anchor`.
using AccountMenuState = MenuAt;

struct AccountMenuAction {
    enum class Kind : std::uint8_t {
        UpdateAndRelaunch, CheckForUpdates, WhatsNew, Settings, KeyboardShortcuts, Documentation, ViewAppData,
        SignIn, LogOut,
    };
    Kind kind;
    std::string url{};  // Documentation: the address to open
    bool operator==(const AccountMenuAction&) const = default;
};

inline constexpr float kAccountMenuWidth = 190;

// Escape or a click outside closes it without an action; any action but
// CheckForUpdates closes it too. `email` is the signed-in address, none when
// signed out; `last_check` the phrase for the last finished release check.
std::optional<AccountMenuAction> draw_account_menu(ui::Frame& f, AccountMenuState& menu,
                                                   const std::optional<std::string>& email,
                                                   const UpdateStatus& update,
                                                   const std::optional<std::string>& last_check);

// What the window does with the chosen item.
void apply_account_menu_action(App& app, const AccountMenuAction& action);

// Draws the menu from App each frame and carries out its choice.
void run_account_menu(App& app, ui::Frame& f);

} // namespace qov::app
