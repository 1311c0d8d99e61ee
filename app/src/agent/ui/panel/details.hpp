// app/src/agent/ui/panel/details.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::panel {

// The run details column of a worker pane: read-only facts about its run.

enum class RunStatus : std::uint8_t { NeedsApproval, InProgress, Done, Failed, Stopped };
RunStatus run_status(const session::AgentSession& session);
std::string_view run_status_text(RunStatus status);

// "45s", "2m 5s", "1h 2m".
std::string short_duration(std::uint64_t seconds);
// Seconds from `created_epoch` to `now_epoch`; 0 when the clock lies before it.
std::uint64_t run_age(std::uint64_t created_epoch, std::uint64_t now_epoch);
// The directory with the home prefix written as "~".
std::string tilde_directory(std::string_view directory, std::optional<std::string_view> home);

struct DetailRow {
    std::string caption, value;
};
// HARNESS, MODEL, DIRECTORY, RUN ID (when set), USAGE, RUN TIME, CREATED.
std::vector<DetailRow> detail_rows(const session::AgentSession& session, std::string_view directory,
                                   std::optional<std::string_view> home, std::uint64_t now_epoch);
// The first user message's first 700 characters; none without one.
std::optional<std::string> initial_query(const session::AgentSession& session);

// Draws the column in `column` of the current area.
void draw_run_details(::qov::ui::Frame& f, const session::AgentSession& session, ::qov::ui::Rect column, std::string_view directory,
                      bool light);

} // namespace qov::agent::ui::panel
