// app/src/records/settings.hpp
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/src/records/record.hpp"

namespace qov::records {

enum class Theme : std::uint8_t { Dark, Light, System };
constexpr auto describe(Tag<Theme>) { return enumeration<Theme>("dark", "light", "system"); }

// What new conversations start with for file edits and for commands.
enum class PermissionMode : std::uint8_t { AlwaysAsk, AgentDecides };
constexpr auto describe(Tag<PermissionMode>) { return enumeration<PermissionMode>("always_ask", "agent_decides"); }

// The user's settings, stored as "settings.json". Every key defaults to the
// value below when missing. No range is enforced here: `font_size` and
// `max_blocks` are limited where they are used; `zoom` and
// `notif_toast_secs` are applied as stored.
struct QovSettings {
    Theme theme = Theme::Dark;
    float zoom = 1.1f;        // 1.1 draws everything at 110 %
    float font_size = 15.0f;  // points; text styles keep it within 12 to 20
    bool show_block_dividers = true;
    bool compact_block_header = false;
    bool dim_inactive_panes = false;
    bool tools_open = false;
    std::string tools_view;  // tools-panel tab name; empty selects conversations
    bool autodetect_shell_in_agent = true;
    bool show_input_hints = true;
    bool thinking_auto_open = true;
    bool voice_enabled = true;
    bool ai_ghost = true;
    std::string default_model_base = "auto";
    std::string default_model_full_terminal = "auto";
    std::uint64_t max_blocks = 5000;  // a terminal pane keeps it within 100 to 5000
    float notif_toast_secs = 6.0f;
    bool show_help_block = true;
    bool ssh_qovt = true;
    bool sync_conversations = true;
    bool desktop_control = false;
    PermissionMode perm_edits = PermissionMode::AlwaysAsk;
    PermissionMode perm_commands = PermissionMode::AlwaysAsk;

    bool operator==(const QovSettings&) const = default;
};

QovSettings default_settings();

// Any fault fails the whole text; callers fall back to `default_settings`.
ReadResult<QovSettings> settings_from_json(std::string_view text);
// The pretty form with all 23 keys; no line break after the closing brace.
std::string settings_to_json(const QovSettings& settings);

} // namespace qov::records
