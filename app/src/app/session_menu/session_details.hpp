// app/src/app/session_menu/session_details.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/pane/pane.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The session details card: a read-only description of one pane's session,
// rebuilt from the pane every frame so it follows the session live. UI
// thread.

struct SessionDetails {
    std::string title;
    std::string started_by;
    std::string directory;
    std::string run_id;
    std::optional<std::string> first_input;
    std::optional<std::string> model;
    std::uint64_t created_at = 0;  // Unix seconds
    std::uint64_t tokens_in = 0;
    std::uint64_t tokens_out = 0;
    std::uint64_t tokens_cached = 0;
    std::uint64_t commands_run = 0;
    std::uint64_t run_secs = 0;
    std::uint32_t turns = 0;
    bool is_agent = false;
    bool busy = false;
    bool needs_approval = false;
    bool failed = false;  // an agent whose last turn failed
};

enum class SessionCardAction : std::uint8_t { None, Close, ContinueLocally, ViewRuns };

// The details of a pane at `now` (Unix seconds); `email` is the signed-in
// account's, "Local user" without one.
SessionDetails collect_session_details(const pane::Pane& pane, std::uint64_t now, const std::optional<std::string>& email);

// "01:05 PM on 12/14/2025 UTC".
std::string format_wall_clock(std::uint64_t unix_secs);
// "7.00 sec", "1 min 0 sec", "25 hr 1 min".
std::string format_run_time(std::uint64_t secs);
// The status line's text: approval first, then work in progress; an agent
// that has not been asked anything yet is "Idle · ready", as its tab row.
std::string session_status_text(const SessionDetails& details);

// Draws the card in `card` on the foreground layer.
SessionCardAction show_session_details(ui::Frame& f, const SessionDetails& details, const pane::Rect& card, bool light);

} // namespace qov::app
