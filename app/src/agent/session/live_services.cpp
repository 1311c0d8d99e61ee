// app/src/agent/session/live_services.cpp
#include "app/src/agent/session/live_services.hpp"

#include <nlohmann/json.hpp>

#include "app/src/agent/attachments/attachments.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/mcp/mcp_client.hpp"
#include "app/src/agent/tools/browser.hpp"
#include "app/src/agent/tools/catalogue.hpp"
#include "app/src/agent/tools/commands.hpp"
#include "app/src/agent/tools/file_tools.hpp"
#include "app/src/agent/tools/http_tool.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "app/src/agent/tools/patches.hpp"
#include "app/src/agent/tools/pdf/render.hpp"
#include "app/src/agent/tools/ssh_tools.hpp"
#include "app/src/agent/tools/web_tools.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/skills/skills.hpp"
#include "app/src/agent/turn/turn.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/core/settings_store.hpp"
#include "shell/src/base_env.hpp"

namespace qov::agent::session {

namespace {

// The user's servers, started with the PATH of the captured shell environment.
mcp::McpSetup live_mcp_setup() { return mcp::McpSetup{live_mcp_servers(), shell::captured_path()}; }

// These members translate between the turn's types and the tools' own: arguments pass through, and
// each tool's error type becomes a turn::Refusal with its text. They capture nothing, so they
// depend on no state of the session.
void add_file_services(turn::TurnServices& s) {
    // The catalogue facts are asked for at each call and not stored in the table, so the schemas
    // follow what live_catalogue_facts reports at that moment.
    s.tool_schemas = [](turn::AgentMode mode) { return tools::tool_schemas(mode, live_catalogue_facts()); };
    s.exec_tool_search = [](const std::string& query, turn::AgentMode mode, const std::vector<std::string>& offered) {
        return tools::exec_tool_search(query, mode, offered);
    };
    s.exec_read_tool = [](const std::string& name, const tools::Json& args, const std::filesystem::path& cwd,
                          const turn::SshHost& ssh, const turn::SharedFlag& stop) {
        tools::ReadToolResult read = tools::exec_read_tool(name, args, cwd, ssh, stop);
        // The read result is a local, so its texts can be moved into the turn's type without
        // copying what may be a large file.
        return turn::ToolResult{std::move(read.title), std::move(read.detail), std::move(read.text), read.outcome};
    };
    s.exec_glob = [](const std::filesystem::path& cwd, const std::string& pattern) {
        return tools::exec_glob(cwd, pattern);
    };
    s.resolve_tool_path = [](const std::string& path, const std::filesystem::path& cwd) {
        return tools::resolve_tool_path(path, cwd);
    };
    s.diff_lines = [](const std::string& before, const std::string& after) { return tools::diff_lines(before, after); };
    s.shell_quote = [](const std::string& text) { return tools::shell_quote(text); };
    s.run_over_ssh = [](const turn::SshTarget& target, const std::string& command, const std::optional<std::string>& input,
                        const turn::SharedFlag& stop) -> Result<turn::SshReply, turn::Refusal> {
        // The raw pointer is null when the turn has no stop flag. The caller's shared pointer
        // keeps the flag alive during the call. The time limit is the one for commands and cannot
        // be chosen by the caller.
        auto reply = tools::ssh_call(target, command, input, tools::SshBounds{stop.get(), tools::kCommandTimeLimit});
        if (!reply) return turn::Refusal{reply.error()};
        return std::move(*reply);
    };
    s.exec_apply_patch = [](const std::string& text, const std::vector<turn::PatchEdit>& edits)
        -> Result<std::string, turn::Refusal> {
        auto patched = tools::exec_apply_patch(text, edits);
        // The refusal is looked for first, because std::get on the text would throw if the variant
        // held a refusal.
        if (auto* refusal = std::get_if<tools::PatchRefusal>(&patched)) return turn::Refusal{std::move(refusal->text)};
        return std::move(std::get<std::string>(patched));
    };
    s.read_change_text = [](const std::filesystem::path& file) -> Result<std::string, turn::Refusal> {
        auto text = tools::read_tool_text(file);
        if (!text) return turn::Refusal{std::move(text.error().detail)};
        return std::move(*text);
    };
    s.write_change_file = [](const std::filesystem::path& file, const std::string& text,
                             bool create_parents) -> turn::MaybeRefusal {
        // With create_parents false a missing folder makes the write fail instead of appearing on
        // disk, so the caller has to ask for new folders explicitly.
        auto written = tools::write_tool_file(
            file, text, create_parents ? platform::ParentFolders::Create : platform::ParentFolders::MustExist);
        if (!written) return turn::Refusal{std::move(written.error().detail)};
        return std::nullopt;
    };
    s.guard_tool_path = [](const std::filesystem::path& file, const std::string& shown) -> turn::MaybeRefusal {
        // A MaybeRefusal reads the other way round from a Result: a value means refused, and
        // nullopt means go ahead. The same holds for the write, stdin and kill members.
        if (auto refusal = tools::qov_secret_refusal(file, shown)) return turn::Refusal{std::move(*refusal)};
        return std::nullopt;
    };
}

void add_command_services(turn::TurnServices& s) {
    s.exec_run_command = [](const std::string& command, const turn::CommandPlace& place, const turn::SshHost& ssh,
                            const turn::SharedFlag& stop, const turn::OutputSink& sink) {
        // The executor takes the flag by reference, and an atomic cannot be copied, so a turn
        // without a flag needs a real object to refer to. Being static, it outlives each call;
        // being const, it stays false for all of them.
        static const std::atomic<bool> never_stopped{false};
        // The turn's timeout does not reach the executor as it is: foreground_time_limit turns it
        // into the limit that applies.
        tools::CommandOutcome run = tools::exec_run_command(command, place.cwd, ssh, place.workdir,
                                                     stop ? *stop : never_stopped, sink,
                                                     tools::foreground_time_limit(place.timeout_ms));
        return turn::CommandOutput{std::move(run.output), run.exit_code, run.started};
    };
    s.start_job = [](const std::string& command, const std::filesystem::path& cwd,
                     const std::string& conversation_id) -> Result<std::uint64_t, turn::Refusal> {
        // The job goes into the registry together with the conversation's id. Only its number
        // comes back, and the stdin, await and kill members below find the job by that number.
        auto job = tools::start_job(command, cwd, tools::lazy_job_registry(), conversation_id);
        if (!job) return turn::Refusal{std::move(job.error().detail)};
        return *job;
    };
    s.exec_write_stdin = [](std::uint64_t job, const std::string& text) -> turn::MaybeRefusal {
        auto written = tools::exec_write_stdin(job, text);
        if (!written) return turn::Refusal{std::move(written.error().detail)};
        return std::nullopt;
    };
    s.exec_await_command = [](std::uint64_t job, std::uint64_t timeout_ms, const std::optional<std::string>& pattern)
        -> Result<turn::AwaitOutcome, turn::Refusal> {
        // The turn counts in plain milliseconds, and the executor wants a duration. An await that
        // fails becomes a refusal, while every other ending is an AwaitOutcome.
        auto outcome = tools::exec_await_command(job, std::chrono::milliseconds(timeout_ms), pattern);
        if (!outcome) return turn::Refusal{std::move(outcome.error().detail)};
        return std::move(*outcome);
    };
    s.exec_process_list = [] { return tools::exec_process_list(); };
    s.exec_process_kill = [](std::uint64_t job) -> turn::MaybeRefusal {
        auto killed = tools::exec_process_kill(job);
        if (!killed) return turn::Refusal{std::move(killed.error().detail)};
        return std::nullopt;
    };
}

// A server's error keeps its text and only changes the outcome, so the reason it gave still
// reaches the turn.
turn::ToolAnswer mcp_tool_answer(mcp::McpAnswer answer) {
    return {std::move(answer.text), answer.is_error ? turn::Outcome::Failed : turn::Outcome::Ok};
}

// The settings source is taken by value because the desktop control member keeps its own copy,
// which must last as long as the table and not just this call.
void add_outside_services(turn::TurnServices& s, SettingsSource settings) {
    s.exec_web_fetch = [](const std::string& url) { return tools::exec_web_fetch(url); };
    s.exec_web_search = [](const std::string& query) { return tools::exec_web_search(query); };
    s.check_http_url = [](const std::string& url) -> Result<bool, turn::Refusal> {
        tools::HttpUrlCheck check = tools::check_http_url(url);
        // There are three answers here: a refusal, true for a remote address and false for one
        // that is not. False is a success, so callers must test the Result itself before reading
        // the value in it.
        if (check.refusal) return turn::Refusal{std::move(*check.refusal)};
        return check.is_remote;
    };
    s.exec_http_request = [](const std::string& url, const std::string& method, const tools::Json& headers,
                             const std::optional<std::string>& body, std::uint64_t timeout_ms) {
        return tools::exec_http_request(
            tools::HttpToolRequest{url, method, headers, body, std::chrono::milliseconds(timeout_ms)});
    };
    s.exec_browser_snapshot = [](const std::string& url) { return tools::exec_browser_snapshot(url); };
    s.check_screenshot_path = [](const std::string& path, const std::filesystem::path& cwd) {
        return tools::check_screenshot_path(path, cwd);
    };
    s.exec_browser_screenshot = [](const std::string& url, const std::filesystem::path& image, std::uint32_t width,
                                   std::uint32_t height) {
        return tools::exec_browser_screenshot(url, image, width, height);
    };
    s.exec_mcp_list_tools = [](const std::string& server) {
        // The setup is built anew for each call. Listing tools and reading resources carry no stop
        // flag; only the tool call below does.
        return mcp_tool_answer(mcp::exec_mcp_list_tools(server, live_mcp_setup()));
    };
    s.exec_mcp_resources = [](const std::string& server, const std::optional<std::string>& uri) {
        return mcp_tool_answer(mcp::exec_mcp_resources(server, uri, live_mcp_setup()));
    };
    s.exec_call_mcp_tool = [](const std::string& server, const std::string& tool, const tools::Json& args, const turn::SharedFlag& stop) {
        mcp::McpSetup setup = live_mcp_setup();
        // The flag belongs to this call's own setup, so stopping one turn does not reach the calls
        // of another.
        setup.stop = stop;
        return mcp_tool_answer(mcp::exec_call_mcp_tool(server, tool, args, setup));
    };
    // Read at each call, so a change on the settings page counts at once.
    s.exec_desktop_control = [settings](const std::string&, const tools::Json&) {
        // The tool's name and arguments are not used: the answer depends only on the settings
        // switch, and an unset source falls back to the defaults.
        return tools::exec_desktop_control(settings_or_defaults(settings)->desktop_control);
    };
}

void add_panel_services(turn::TurnServices& s) {
    // The turn wraps this text as "<view_image: …>".
    s.load_image_for_tool = [](const std::filesystem::path& path, std::size_t budget) {
        return attachments::load_image_for_tool(path, budget);
    };
    // The turn wraps this text as "<error creating PDF: …>".
    // The environment is read at every call: QOV_PDF_BACKEND and what is
    // installed may change while the program runs.
    s.render_pdf = [](const std::string& markdown, const std::string& title, const std::filesystem::path& base_dir,
                      const std::filesystem::path& output, const turn::SharedFlag& stop) -> Result<std::string, turn::Refusal> {
        // As for commands, this is the flag to refer to when the turn has none: a static object
        // that stays false.
        static const std::atomic<bool> never_stopped{false};
        auto made = tools::pdf::render_pdf(markdown, title, base_dir, output, stop ? *stop : never_stopped,
                                    tools::pdf::read_pdf_environment());
        if (!made) return turn::Refusal{made.error()};
        // Only the word from the result goes back to the turn; the PDF itself is at the output
        // path the caller chose.
        return std::move(made->word);
    };
    s.skills_prompt_text = [](const std::string& name) {
        skills::SkillAnswer skill = skills::skills_prompt_text(name);
        // The text is passed on in both cases; only the outcome tells a found skill from an
        // unknown one.
        return turn::ToolAnswer{std::move(skill.text), skill.is_found ? turn::Outcome::Ok : turn::Outcome::Failed};
    };
    s.conversations_dir = [] { return std::optional(convo::conversations_dir()); };
}

} // namespace

const std::vector<mcp::McpServer>& live_mcp_servers() { return mcp::mcp_servers(core::config_dir()); }

// The catalogue needs just the number of servers, so no server is contacted to find out these
// facts.
tools::CatalogueFacts live_catalogue_facts() { return tools::machine_catalogue_facts(live_mcp_servers().size()); }

// The four helpers set different members, so their order does not matter. settings can be moved
// because only the outside services use it. A new member belongs in one of them, or it stays at
// its default.
turn::TurnServices live_turn_services(SettingsSource settings) {
    turn::TurnServices services;
    add_file_services(services);
    add_command_services(services);
    add_outside_services(services, std::move(settings));
    add_panel_services(services);
    return services;
}

SessionServicesPtr live_session_services() {
    // Reads the current settings at each call instead of holding a snapshot. The session's table
    // and each turn's table get a copy of this function, so both see the same store.
    SettingsSource settings = [] { return core::current_settings(); };
    return std::make_shared<const SessionServices>(SessionServices{
        .settings = settings,
        .probe_relay = [] { return relay::ensure_relay(); },
        .notify = [](std::string text) { core::push_notice(std::move(text)); },
        .start_turn = [settings](turn::TurnRequest request) {
            // Every turn gets a services table of its own, built when it starts, so no turn
            // depends on the lifetime of another one's table.
            return turn::start_turn(std::move(request), live_turn_services(settings));
        },
        .ask_account = {},
    });
}

} // namespace qov::agent::session
