// app/src/agent/session/reminders.cpp
#include "app/src/agent/session/reminders.hpp"

#include <nlohmann/json.hpp>

#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/tools/catalogue.hpp"
#include "app/src/agent/session/session_notices.hpp"
#include "app/src/agent/skills/skills.hpp"
#include "app/src/tools/drive.hpp"

namespace qov::agent::session {

namespace {

// Creates the state on first use, so a session that has never collected reminders needs no setup.
// The reference points into the session's shared pointer and must not be kept across
// reset_reminders, which replaces the object.
NoticeState& notice_state(AgentSession& session) {
    if (!session.notices) session.notices = std::make_shared<NoticeState>();
    return *session.notices;
}

} // namespace

std::optional<std::string> collect_reminders(AgentSession& session, const std::filesystem::path& dir) {
    NoticeInputs inputs;
    inputs.cwd = dir;
    inputs.has_ssh_host = session.ssh.has_value();
    inputs.model = session.model;
    inputs.autonomous = session.autonomous;
    inputs.plan_mode = turn::flag_is_set(session.plan_mode);
    inputs.plan_approved = session.plan_off_approved;
    // The newest collection's rules; the next one starts now, on a worker.
    inputs.drive_rules = qov::tools::drive_rules();
    qov::tools::start_drive_rules_collection();
    inputs.mode = session_mode(session);
    // Counted for the mode set on the line above, so the mode has to be filled in first.
    inputs.deferred_tools = static_cast<std::uint32_t>(tools::deferred_tool_schemas(inputs.mode).size());
    for (const mcp::McpServer& server : live_mcp_servers()) inputs.mcp_servers.push_back(server.name);
    inputs.skills = skills::startup_skills();
    inputs.stopped_jobs = tools::take_stopped_jobs(tools::lazy_job_registry(), session.conversation_id);
    // Runs last, once the inputs are complete, because it compares them with what the session's
    // NoticeState holds.
    return wrap_system_reminder(collect_session_notices(notice_state(session), inputs));
}

void reset_reminders(AgentSession& session) {
    // Swaps in a fresh state instead of clearing the old one, so another holder of the old pointer
    // keeps its contents.
    session.notices = std::make_shared<NoticeState>();
}

} // namespace qov::agent::session
