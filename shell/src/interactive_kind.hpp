// shell/src/interactive_kind.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qov::shell {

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

// Pure: decided from the command line as typed, before any exports are put
// in front. None means a plain command.
std::optional<InteractiveKind> classify_interactive(std::string_view command_line);

std::string_view harness_display_name(HarnessKind kind);

} // namespace qov::shell
