// app/src/app/account_view/sign_in_card.hpp
#pragma once

#include "app/src/settings/auth_form.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The sign-in form and the card that holds it over the window.

// Draws the form at the cursor, as wide as the space left, for this frame:
// takes the workers' results, draws the e-mail form (or the browser panel
// while a browser sign-in runs) and starts workers. In the card it
// adds the Cancel button, the Escape key and its hint.
settings::AuthFormOutcome draw_auth_form(ui::Frame& f, settings::AuthForm& form, settings::AuthFormHost host);

struct AuthCardResult {
    settings::AuthFormOutcome outcome;
    bool close_clicked = false;
    float form_height = 0;  // the whole form's, scrolled out of view or not
};
// The card at `placement` with the form inside a scroll area, and its close
// button.
AuthCardResult draw_auth_card(ui::Frame& f, settings::AuthForm& form, const settings::AuthCardPlacement& placement);

} // namespace qov::app
