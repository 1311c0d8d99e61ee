// app/src/app/account_view/account_menu.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/app/menu_state.hpp"
#include "update/src/update_install.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The popup of the title bar's account button: who is signed in (or the way
// to sign in), the release check with its action, the links to the other
// windows and pages, and sign-out. It draws and returns the chosen item;
// the frame carries it out.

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
                                                   const update::UpdateStatus& update,
                                                   const std::optional<std::string>& last_check);

} // namespace qov::app
