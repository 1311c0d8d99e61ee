// app/src/agent/live_services.cpp
#include "app/src/agent/live_services.hpp"

#include "app/src/agent/attachments.hpp"
#include "app/src/agent/live_executors.hpp"
#include "app/src/agent/mcp/mcp_client.hpp"
#include "app/src/agent/relay_client/browser.hpp"
#include "app/src/agent/relay_client/catalogue.hpp"
#include "app/src/agent/relay_client/commands.hpp"
#include "app/src/agent/relay_client/file_tools.hpp"
#include "app/src/agent/relay_client/http_tool.hpp"
#include "app/src/agent/relay_client/ssh_tools.hpp"
#include "app/src/agent/relay_client/web_tools.hpp"
#include "app/src/agent/session_hooks.hpp"
#include "app/src/agent/skills.hpp"

namespace qov::agent {

namespace {

// Only the sign counts: 1 becomes Added, -1 Removed and 0 Context.
DiffLineKind diff_kind(std::int8_t kind) {
    if (kind > 0) return DiffLineKind::Added;
    if (kind < 0) return DiffLineKind::Removed;
    return DiffLineKind::Context;
}

// Each member is set to a lambda without captures, so nothing in the table refers back to `s` and
// the table can be returned or copied freely. The agent:: and live:: qualifiers name the executors
// behind the members, several of which carry the same name.
void add_file_services(TurnServices& s) {
    s.tool_schemas = [](AgentMode mode) { return agent::tool_schemas(mode); };
    s.exec_tool_search = [](const std::string& query, AgentMode mode, const std::vector<std::string>& offered) {
        return agent::exec_tool_search(query, mode, offered);
    };
    s.exec_read_tool = [](const std::string& name, const Json& args, const std::filesystem::path& cwd,
                          const SshHost& ssh) {
        // The executor's own result type is repacked into the table's, with its strings moved
        // rather than copied.
        ReadToolResult read = agent::exec_read_tool(name, args, cwd, ssh);
        return ToolResult{std::move(read.title), std::move(read.detail), std::move(read.text)};
    };
    s.exec_glob = [](const std::filesystem::path& cwd, const std::string& pattern) {
        return agent::exec_glob(cwd, pattern);
    };
    s.resolve_tool_path = [](const std::string& path, const std::filesystem::path& cwd) {
        return agent::resolve_tool_path(path, cwd);
    };
    s.diff_lines = [](const std::string& before, const std::string& after) {
        // The diff changes type twice on its way: diff_texts turns its lines into rows with a
        // number for the kind, and this loop turns them into lines with a DiffLineKind. The added
        // and removed counts pass through unchanged.
        live::Diff diff = live::diff_texts(before, after);
        LineDiff out{{}, diff.adds, diff.dels};
        out.lines.reserve(diff.rows.size());
        for (live::DiffRow& row : diff.rows) out.lines.push_back({diff_kind(row.kind), std::move(row.text)});
        return out;
    };
    s.shell_quote = [](const std::string& text) { return agent::shell_quote(text); };
    s.run_over_ssh = [](const SshTarget& target, const std::string& command, const std::optional<std::string>& input) {
        return agent::run_over_ssh(target, command, input);
    };
    s.exec_apply_patch = [](const std::string& text, const std::vector<std::pair<std::string, std::string>>& edits)
        -> Result<std::string, Refusal> {
        live::Patched patched = live::apply_patch(text, edits);
        // An unset text is the sign of a refusal, not an empty one: edits that delete everything
        // still give a successful empty string.
        if (!patched.text) return Refusal{std::move(patched.refusal)};
        return std::move(*patched.text);
    };
}

void add_command_services(TurnServices& s) {
    s.exec_run_command = [](const std::string& command, const std::filesystem::path& cwd, const SshHost& ssh,
                            const SharedFlag& stop, const OutputSink& sink) {
        // Takes the place of the turn's flag when `stop` is null, which must not be dereferenced.
        // It stays false, so such a command is never stopped through it, and being static it
        // outlives each run that refers to it.
        static const std::atomic<bool> never_stopped{false};
        CommandOutcome run = agent::exec_run_command(command, cwd, ssh, stop ? *stop : never_stopped, sink);
        return CommandOutput{std::move(run.output), run.exit_code};
    };
    s.start_job = [](const std::string& command, const std::filesystem::path& cwd) -> Result<std::uint64_t, Refusal> {
        live::Started job = live::start_job(command, cwd);
        // Failure is judged by the missing id and not by its value, so a job with id 0 would still
        // be passed on as started.
        if (!job.id) return Refusal{std::move(job.failure)};
        return *job.id;
    };
    s.exec_write_stdin = [](std::uint64_t job, const std::string& text) -> MaybeRefusal {
        // The sense is turned around here: write_job_stdin gives a value when it failed, and none
        // becomes the empty MaybeRefusal that means success.
        if (auto failed = live::write_job_stdin(job, text)) return Refusal{std::move(*failed)};
        return std::nullopt;
    };
    s.exec_await_command = [](std::uint64_t job, std::uint64_t timeout_ms, const std::optional<std::string>& pattern)
        -> Result<JobState, Refusal> {
        // The table carries waits as plain milliseconds; 1500 becomes a wait of 1.5 seconds.
        live::Awaited state = live::await_job(job, std::chrono::milliseconds(timeout_ms), pattern);
        // Tested first because a failed wait leaves the other members at their defaults, and an
        // empty exit code would then read as a job that is still running.
        if (state.failure) return Refusal{std::move(*state.failure)};
        // A job that has not ended is an ordinary answer, not a refusal: its exit code is empty,
        // and `matched` with the output tells what was seen so far.
        return JobState{state.exit_code, state.matched, std::move(state.output)};
    };
    s.exec_process_list = [] {
        std::vector<JobRow> rows;
        // The braces fill JobRow by position, so their order has to follow its members. The exit
        // code is passed on as an optional, which keeps running jobs apart from those that ended
        // with 0.
        for (live::Row& row : live::list_jobs())
            rows.push_back({row.id, row.exit_code, row.age_seconds, std::move(row.cwd), std::move(row.command)});
        return rows;
    };
    s.exec_process_kill = [](std::uint64_t job) -> MaybeRefusal {
        if (auto failed = live::kill_job(job)) return Refusal{std::move(*failed)};
        return std::nullopt;
    };
}

// Most members here forward their arguments unchanged. Those with a step of their own are the URL
// check, which splits one struct into a refusal or a value, the HTTP request, which packs its
// arguments into one struct, and desktop control, which ignores its arguments.
void add_outside_services(TurnServices& s) {
    s.exec_web_fetch = [](const std::string& url) { return agent::exec_web_fetch(url); };
    s.exec_web_search = [](const std::string& query) { return agent::exec_web_search(query); };
    s.check_http_url = [](const std::string& url) -> Result<bool, Refusal> {
        HttpUrlCheck check = agent::check_http_url(url);
        if (check.refusal) return Refusal{std::move(*check.refusal)};
        // The value tells whether the address is remote, not whether it passed. A local address
        // that is accepted gives false, so a caller has to test for the refusal and not for the
        // bool.
        return check.is_remote;
    };
    s.exec_http_request = [](const std::string& url, const std::string& method, const Json& headers,
                             const std::optional<std::string>& body, std::uint64_t timeout_ms) {
        return agent::exec_http_request(
            HttpToolRequest{url, method, headers, body, std::chrono::milliseconds(timeout_ms)});
    };
    s.exec_browser_snapshot = [](const std::string& url) { return agent::exec_browser_snapshot(url); };
    s.check_screenshot_path = [](const std::string& path, const std::filesystem::path& cwd) {
        return agent::check_screenshot_path(path, cwd);
    };
    s.exec_browser_screenshot = [](const std::string& url, const std::filesystem::path& image, std::uint32_t width,
                                   std::uint32_t height) {
        return agent::exec_browser_screenshot(url, image, width, height);
    };
    s.exec_mcp_list_tools = [](const std::string& server) { return mcp::exec_mcp_list_tools(server); };
    s.exec_mcp_resources = [](const std::string& server, const std::optional<std::string>& uri) {
        return mcp::exec_mcp_resources(server, uri);
    };
    s.exec_call_mcp_tool = [](const std::string& server, const std::string& tool, const Json& args) {
        return mcp::exec_call_mcp_tool(server, tool, args);
    };
    // Read at each call, so a change on the settings page counts at once.
    s.exec_desktop_control = [](const std::string&, const Json&) {
        // The tool's arguments play no part: the answer is made from the settings switch alone.
        return live::desktop_control_answer(session_settings()->desktop_control);
    };
}

void add_panel_services(TurnServices& s) {
    // The turn wraps this text as "<view_image: …>".
    s.load_image_for_tool = [](const std::filesystem::path& path, std::size_t budget) {
        return agent::load_image_for_tool(path, budget);
    };
    // The turn wraps this text as "<error creating PDF: …>".
    s.render_pdf = [](const std::string&, const std::string&, const std::filesystem::path&,
                      const std::filesystem::path&, const SharedFlag&) -> Result<std::string, Refusal> {
        // Refuses whatever the arguments are and touches neither path, so a caller gets its answer
        // at once through the same refusal branch as for a failed rendering.
        return Refusal{"PDF rendering is not available in this build"};
    };
    s.skills_prompt_text = [](const std::string& name) { return agent::skills_prompt_text(name); };
}

} // namespace

// Each helper sets members that no other one touches, so their order is free; a member set in two
// of them would keep the later one. The table is built anew at each call and returned by value, so
// changing one turn's table leaves the others as they were.
TurnServices live_turn_services() {
    TurnServices services;
    add_file_services(services);
    add_command_services(services);
    add_outside_services(services);
    add_panel_services(services);
    return services;
}

} // namespace qov::agent
