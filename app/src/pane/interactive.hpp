// app/src/pane/interactive.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/pane/voice_capture.hpp"
#include "shell/src/interactive_kind.hpp"
#include "shell/src/pty.hpp"

namespace qov::pane {

// The kinds live with the terminal engine, so the agent can classify
// commands without the pane library.
using shell::FullScreen;
using shell::HarnessKind;
using shell::InteractiveKind;
using shell::SshTarget;
using shell::classify_interactive;
using shell::harness_display_name;

// One full-screen program or agent tool running in a pane; at most one per
// pane. UI thread only; `session` carries its own locks.
struct InteractiveRun {
    shell::PtySession session;
    std::string composer_text;
    InteractiveKind kind;
    std::uint64_t block_id = 0;
    std::size_t cols = 0;
    std::size_t rows = 0;
    bool has_output = false;
    bool composer_open = false;
    bool composer_focus = false;
    bool listening = false;
    std::string typed_after_close;  // keys typed once the program's terminal closed, as terminal bytes
    // Started as a plain block whose output began to draw a screen: its
    // output keeps feeding the block, and once the program stops drawing
    // the run goes back to being that block, at this size.
    bool returns_to_block = false;
    std::uint16_t block_cols = 0;
    std::uint16_t block_rows = 0;
    std::optional<VoiceCapture> voice;  // the voice command under way, started by the second click
};

} // namespace qov::pane
