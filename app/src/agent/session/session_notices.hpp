// app/src/agent/session/session_notices.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/agent/tools/jobs.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/agent/skills/skills.hpp"

namespace qov::agent::session {

// Short reminders that tell the model what changed around it since the last
// prompt, or what it should know once per session. Collected at each prompt
// submission on the UI thread; they read only the session's own state and the
// session-context cache, never git or the file system.

namespace notice {
struct WorkingDirectory { std::string directory; };
struct ModelChanged { std::string model; };
struct AutonomousOn {};
struct AutonomousOff {};
struct DriveContext { std::string rules; };
struct OrchestrationLead { std::string session_kind; };  // "cli-panes" or "qov-workers"
struct JobsStopped { std::vector<std::string> lines; };
struct SessionContext {
    std::string date;
    std::optional<std::string> shell;
    std::string git_summary;
};
struct ProjectInstructions { std::string text; };
struct McpServers { std::vector<std::string> names; };
struct Skills { std::vector<std::string> lines; };
struct PlanMode {
    bool on = false;
    bool approved = false;  // off: through an approved plan
};
struct HiddenTools { std::uint32_t count = 0; };
} // namespace notice

using SessionNotice =
    std::variant<notice::WorkingDirectory, notice::ModelChanged, notice::AutonomousOn, notice::AutonomousOff,
                 notice::DriveContext, notice::OrchestrationLead, notice::JobsStopped, notice::SessionContext,
                 notice::ProjectInstructions, notice::McpServers, notice::Skills, notice::PlanMode,
                 notice::HiddenTools>;

enum class Announced : std::uint8_t { Never, Off, On };

// The detectors' memory, kept in the agent session from its start; a resumed
// conversation starts from a fresh one.
struct NoticeState {
    std::optional<std::string> last_model;
    std::optional<std::filesystem::path> last_directory;
    std::uint64_t context_hash = 0;
    std::uint64_t instructions_hash = 0;
    Announced autonomous = Announced::Never;
    Announced plan_mode = Announced::Never;
    std::uint64_t drive_hash = 0;
    bool hidden_tools_announced = false;
    bool mcp_servers_announced = false;
    bool skills_announced = false;
    bool lead_announced = false;
};

// What the session knows at submission, gathered by its caller.
struct NoticeInputs {
    std::filesystem::path cwd;
    bool has_ssh_host = false;  // its commands run elsewhere: no local facts
    std::string model;
    bool autonomous = false;
    bool plan_mode = false;
    bool plan_approved = false;  // plan mode last went off through an approved plan
    std::string drive_rules;  // collect_drive_rules()
    turn::AgentMode mode = turn::AgentMode::Normal;
    std::uint32_t deferred_tools = 0;  // of the mode
    std::vector<std::string> mcp_servers;
    std::vector<skills::Skill> skills;               // load_skills()
    std::vector<tools::StoppedJob> stopped_jobs;    // take_stopped_jobs()
};

// SipHash-1-3 with zero keys over the bytes and one 0xFF byte; detects
// change within one run only.
std::uint64_t hash_text(std::string_view text);

// Directories compare by their components, a trailing separator ignored.
std::optional<SessionNotice> detect_cwd_change(NoticeState& state, const std::filesystem::path& cwd);
std::optional<SessionNotice> detect_session_context_change(NoticeState& state, const std::filesystem::path& cwd);
std::optional<SessionNotice> detect_project_instructions_change(NoticeState& state, const std::filesystem::path& cwd);
// The first model of a session is recorded, not announced.
std::optional<SessionNotice> detect_model_change(NoticeState& state, const std::string& model);

// Every notice that applies now, in delivery order; the state records them as
// delivered.
std::vector<SessionNotice> collect_session_notices(NoticeState& state, const NoticeInputs& inputs);

std::string render_session_notice(const SessionNotice& notice);

// "<system-reminder>\n…\n</system-reminder>" around the rendered notices
// separated by blank lines; none for no notices.
std::optional<std::string> wrap_system_reminder(const std::vector<SessionNotice>& notices);

} // namespace qov::agent::session
