// app/src/app/account_view/device_panel.hpp
#pragma once

#include "app/src/settings/auth_form.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The browser sign-in panel, drawn in place of the e-mail form while a
// browser sign-in runs (the form's `device` is present): the code to confirm,
// the countdown, a link that opens the page again and the way back to the
// password. Escape, in the card, cancels and dismisses.
settings::AuthFormOutcome draw_device_panel(ui::Frame& f, settings::AuthForm& form, settings::AuthFormHost host);

// The line under the panel's title: the address the browser was sent to, or
// where to go when it was not opened.
std::string device_panel_line(const std::optional<agent::relay::DeviceCode>& code);

} // namespace qov::app
