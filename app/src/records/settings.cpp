// app/src/records/settings.cpp
#include "app/src/records/settings.hpp"

namespace qov::records {

// Every field defaults to the value of a fresh record.
const auto& describe(Tag<QovSettings>) {
    // Static, so it is built once, on the first call, and it must stand above the description,
    // whose entries read their defaults from it. The values come from the member initialisers of
    // the struct: a text without `zoom` reads as 1.1, and changing the initialiser changes that
    // too.
    static const QovSettings fresh;
    // Each entry ties a stored key to a member and its default by hand, so a new setting needs an
    // entry here besides its member. Renaming a key cuts off values already stored under the old
    // one.
    static const auto d = record<QovSettings>(
        "QovSettings",
        defaulted("theme", &QovSettings::theme, fresh.theme),
        defaulted("zoom", &QovSettings::zoom, fresh.zoom),
        defaulted("font_size", &QovSettings::font_size, fresh.font_size),
        defaulted("show_block_dividers", &QovSettings::show_block_dividers, fresh.show_block_dividers),
        defaulted("compact_block_header", &QovSettings::compact_block_header, fresh.compact_block_header),
        defaulted("dim_inactive_panes", &QovSettings::dim_inactive_panes, fresh.dim_inactive_panes),
        defaulted("tools_open", &QovSettings::tools_open, fresh.tools_open),
        defaulted("tools_view", &QovSettings::tools_view, fresh.tools_view),
        defaulted("autodetect_shell_in_agent", &QovSettings::autodetect_shell_in_agent,
                  fresh.autodetect_shell_in_agent),
        defaulted("show_input_hints", &QovSettings::show_input_hints, fresh.show_input_hints),
        defaulted("thinking_auto_open", &QovSettings::thinking_auto_open, fresh.thinking_auto_open),
        defaulted("voice_enabled", &QovSettings::voice_enabled, fresh.voice_enabled),
        defaulted("ai_ghost", &QovSettings::ai_ghost, fresh.ai_ghost),
        defaulted("default_model_base", &QovSettings::default_model_base, fresh.default_model_base),
        defaulted("default_model_full_terminal", &QovSettings::default_model_full_terminal,
                  fresh.default_model_full_terminal),
        defaulted("max_blocks", &QovSettings::max_blocks, fresh.max_blocks),
        defaulted("notif_toast_secs", &QovSettings::notif_toast_secs, fresh.notif_toast_secs),
        defaulted("show_help_block", &QovSettings::show_help_block, fresh.show_help_block),
        defaulted("ssh_qovt", &QovSettings::ssh_qovt, fresh.ssh_qovt),
        defaulted("sync_conversations", &QovSettings::sync_conversations, fresh.sync_conversations),
        defaulted("desktop_control", &QovSettings::desktop_control, fresh.desktop_control),
        defaulted("perm_edits", &QovSettings::perm_edits, fresh.perm_edits),
        defaulted("perm_commands", &QovSettings::perm_commands, fresh.perm_commands));
    // Returned by reference, which is valid only because the description is static. The return
    // type is deduced, so this body has to come before any code that calls it.
    return d;
}

// A new value each time, built from the same initialisers as `fresh`, so callers may change theirs
// without altering the defaults used for missing keys.
QovSettings default_settings() { return QovSettings{}; }

ReadResult<QovSettings> settings_from_json(std::string_view text) { return read_json<QovSettings>(text); }

std::string settings_to_json(const QovSettings& settings) { return write_json(settings); }

} // namespace qov::records
