// app/src/pane/view/composer.cpp
#include "app/src/pane/view/composer.hpp"

#include <mutex>

#include "app/src/widgets/theme.hpp"
#include "app/src/pane/pane_services.hpp"
#include "platform/src/text.hpp"

namespace qov::pane::view {

// Draws the compose box over a program's terminal and turns Send into one Paste input, moving the
// text out of the caller's field and closing the composer; blank text closes it as well but gives
// no input.
std::optional<pane::PtyInput> draw_composer(ui::Frame& f, ComposerTarget target, const ui::Rect& rect) {
    const ui::ComposeBoxConfig config{target.id, "Type text, Markdown, or / to insert content", "send", 3,
                                      widgets::light_theme()};
    switch (ui::compose_box(f, rect, config, target.text, target.focus)) {
    case ui::ComposeAction::Send: {
        std::string text = std::exchange(target.text, std::string());
        target.open = false;
        if (platform::trim_unicode(text).empty()) return std::nullopt;
        bool bracketed = false;
        if (target.session.terminal) {
            // The terminal's grid is read under its mutex, and only for this flag. Without a
            // terminal the paste goes unbracketed.
            std::lock_guard lock(target.session.terminal->mutex);
            bracketed = target.session.terminal->terminal.grid.bracketed_paste;
        }
        return pane::PtyInput{pane::PtyInput::Kind::Paste, pane::paste_bytes(text, bracketed)};
    }
    // Cancel leaves the text in the caller's field, unlike Send.
    case ui::ComposeAction::Cancel: target.open = false; return std::nullopt;
    case ui::ComposeAction::Nothing: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace qov::pane::view
