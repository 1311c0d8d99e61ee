// app/src/pane/interactive.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/pane/voice_capture.hpp"
#include "shell/src/pty.hpp"

namespace qov::pane {

// Command-line agent tools run in a pane, in display-table order.
enum class HarnessKind : std::uint8_t { Codex, ClaudeCode, OpenCode, Copilot, Amp, Droid, Gemini };

struct SshTarget {
    std::string user;
    std::string host;
    std::vector<std::string> options;
    bool operator==(const SshTarget&) const = default;
};

struct FullScreen {
    bool operator==(const FullScreen&) const = default;
};

// Why a command runs on the painted grid: Harness, Ssh or FullScreen.
using InteractiveKind = std::variant<HarnessKind, SshTarget, FullScreen>;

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
    std::optional<VoiceCapture> voice;  // the voice command under way, started by the second click
};

// Pure: decided from the command line as typed, before any exports are put
// in front. None means a plain block.
std::optional<InteractiveKind> classify_interactive(std::string_view command_line);

std::string_view harness_display_name(HarnessKind kind);

} // namespace qov::pane
