// app/src/pane/view/composer.hpp
#pragma once
#include <string>

#include "app/src/pane/interactive.hpp"
#include "ui/src/compose_box.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The composer of an agent tool's run: sending pastes its text into the
// tool without a carriage return, so the user submits it there.
void draw_composer(ui::Frame& f, pane::InteractiveRun& run, const ui::Rect& rect);

// The same composer over any program's terminal; `id` keeps two composers'
// fields apart.
struct ComposerTarget {
    shell::PtySession& session;
    std::string& text;
    bool& open;
    bool& focus;
    std::string id;
};
void draw_composer(ui::Frame& f, ComposerTarget target, const ui::Rect& rect);

} // namespace qov::app
