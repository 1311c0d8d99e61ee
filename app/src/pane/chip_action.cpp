// app/src/pane/chip_action.cpp
#include "app/src/pane/chip_action.hpp"

#include "app/src/core/opener.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/run_command.hpp"

namespace qov::pane {

// Turns one chip bar action into a command run in the pane, a call to the system opener or a flag
// set on the pane, first refusing the two kinds that need an idle shell.
void apply_chip_bar_action(Pane& pane, const chips::ChipBarAction& action, FrameContext& ctx) {
    using Kind = chips::ChipBarAction::Kind;
    // The shell is busy: its command would take the chip's line as input.
    if ((action.kind == Kind::Run || action.kind == Kind::UseNode) && (pane.session || pane.interactive)) {
        set_pane_notice(pane, "A command is running \u2014 choose again when it ends");
        return;
    }
    switch (action.kind) {
    case Kind::None: return;
    case Kind::Run: run_command_in_pane(pane, action.text, ctx); return;
    case Kind::UseNode:
        pane.node_version = action.text;
        run_command_in_pane(pane, chips::nvm_use_command(action.text), ctx);
        // Reached only when the busy check passed, so a refused choice leaves both the remembered
        // version and this flag untouched.
        pane.detect_project = true;
        return;
    case Kind::RevealDirectory: core::open_with_system_opener(pane.cwd.string()); return;
    case Kind::OpenReview: pane.review_request = true; return;
    }
}

} // namespace qov::pane
