// app/src/pane/view/composer.hpp
#pragma once
#include <optional>
#include <string>

#include "app/src/pane/program_input.hpp"
#include "ui/src/compose_box.hpp"
#include "ui/src/ui.hpp"

namespace qov::pane::view {

// The composer over a program's terminal (an agent tool's run, or the
// agent input's program); `id` keeps two composers' fields apart.
struct ComposerTarget {
    shell::PtySession& session;
    std::string& text;
    bool& open;
    bool& focus;
    std::string id;
};

// Sending returns its text as a paste for the program, without a carriage
// return, so the user submits it there; a blank text sends nothing.
std::optional<pane::PtyInput> draw_composer(ui::Frame& f, ComposerTarget target, const ui::Rect& rect);

} // namespace qov::pane::view
