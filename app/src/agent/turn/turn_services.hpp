// app/src/agent/turn/turn_services.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/turn/tool_records.hpp"
#include "app/src/agent/turn/turn_event.hpp"
#include "app/src/agent/turn/turn_request.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::turn {

// What a turn needs of the tool executors, the image loader, the PDF renderer
// and the skills, as one table of function objects handed to start_turn. The
// application assembles the real table; tests pass fakes. Every member is
// required: start_turn refuses a table with a gap rather than let a call
// answer nothing. Members run on the turn thread, and exec_read_tool also on
// the read batch's threads, so it must not share unguarded state.

// A one-line refusal or failure for the model, such as "<no job 3>".
struct Refusal {
    std::string text;
};
using MaybeRefusal = std::optional<Refusal>;  // none: done

struct ToolResult {
    std::string title;   // the tool card's title
    std::string detail;  // the card's second line
    std::string text;    // the answer to the model
    Outcome outcome = Outcome::Ok;
};

struct CommandOutput {
    std::string output;
    std::int32_t exit_code = 0;
    bool started = true;  // false: not started at all, so it may be asked for again
};

struct ImageForTool {
    std::string file_name;
    std::string media_type;
    std::string data_b64;
    std::optional<std::string> note;  // e.g. that it was resized
};

using SshHost = std::optional<SshTarget>;
using Json = nlohmann::json;
using OutputSink = std::function<void(std::string)>;

// Where and for how long a foreground command runs: the turn's folder, the
// call's `workdir` as given (made absolute against that folder locally; the
// remote shell's folder over SSH) and the call's `timeout_ms`.
struct CommandPlace {
    std::filesystem::path cwd;
    std::optional<std::string> workdir;
    std::optional<std::uint64_t> timeout_ms;
};

struct TurnServices {
    // The tool catalogue and its deferred part.
    std::function<std::vector<Json>(AgentMode)> tool_schemas;
    std::function<std::vector<Json>(const std::string& query, AgentMode, const std::vector<std::string>& offered)>
        exec_tool_search;

    // Files and search.
    // Over SSH, the read tools and run_over_ssh end at the stop flag or the
    // command time limit, whichever comes first.
    std::function<ToolResult(const std::string& name, const Json& args, const std::filesystem::path& cwd,
                             const SshHost&, const SharedFlag& stop)>
        exec_read_tool;
    std::function<std::string(const std::filesystem::path& cwd, const std::string& pattern)> exec_glob;
    std::function<std::filesystem::path(const std::string& path, const std::filesystem::path& cwd)> resolve_tool_path;
    std::function<LineDiff(const std::string& old_text, const std::string& new_text)> diff_lines;
    std::function<std::string(const std::string&)> shell_quote;
    // The remote command's answer and status, or why ssh could not run it.
    std::function<Result<SshReply, Refusal>(const SshTarget&, const std::string& command,
                                            const std::optional<std::string>& stdin_text, const SharedFlag& stop)>
        run_over_ssh;
    std::function<Result<std::string, Refusal>(const std::string& text, const std::vector<PatchEdit>& edits)>
        exec_apply_patch;
    // The change tools' local files: the whole text of a regular file (a
    // device or FIFO is refused), the whole-file write that leaves the old
    // bytes on failure (creating the parent folders on request), and the
    // refusal for a path no agent tool may touch, given the path as shown.
    std::function<Result<std::string, Refusal>(const std::filesystem::path& file)> read_change_text;
    std::function<MaybeRefusal(const std::filesystem::path& file, const std::string& text, bool create_parents)>
        write_change_file;
    std::function<MaybeRefusal(const std::filesystem::path& file, const std::string& shown)> guard_tool_path;

    // The web through the relay.
    std::function<ToolAnswer(const std::string& url)> exec_web_fetch;
    std::function<ToolAnswer(const std::string& query)> exec_web_search;

    // Commands and background jobs. exec_run_command streams output to `sink`.
    std::function<CommandOutput(const std::string& command, const CommandPlace& place, const SshHost&,
                                const SharedFlag& stop, const OutputSink& sink)>
        exec_run_command;
    // A job belongs to the conversation that started it: only that one hears it stopped.
    std::function<Result<std::uint64_t, Refusal>(const std::string& command, const std::filesystem::path& cwd,
                                                 const std::string& conversation_id)>
        start_job;
    std::function<MaybeRefusal(std::uint64_t job, const std::string& text)> exec_write_stdin;
    std::function<Result<AwaitOutcome, Refusal>(std::uint64_t job, std::uint64_t timeout_ms,
                                            const std::optional<std::string>& pattern)>
        exec_await_command;
    std::function<std::vector<JobRow>()> exec_process_list;
    std::function<MaybeRefusal(std::uint64_t job)> exec_process_kill;

    // HTTP, browser, MCP, desktop. check_http_url: whether approval is needed.
    std::function<Result<bool, Refusal>(const std::string& url)> check_http_url;
    std::function<ToolAnswer(const std::string& url, const std::string& method, const Json& headers,
                             const std::optional<std::string>& body, std::uint64_t timeout_ms)>
        exec_http_request;
    std::function<ToolAnswer(const std::string& url)> exec_browser_snapshot;
    std::function<Result<std::filesystem::path, Refusal>(const std::string& path, const std::filesystem::path& cwd)>
        check_screenshot_path;
    std::function<ToolAnswer(const std::string& url, const std::filesystem::path& path, std::uint32_t width,
                             std::uint32_t height)>
        exec_browser_screenshot;
    std::function<ToolAnswer(const std::string& server)> exec_mcp_list_tools;
    std::function<ToolAnswer(const std::string& server, const std::optional<std::string>& uri)> exec_mcp_resources;
    std::function<ToolAnswer(const std::string& server, const std::string& tool, const Json& args, const SharedFlag& stop)>
        exec_call_mcp_tool;
    std::function<ToolAnswer(const std::string& action, const Json& args)> exec_desktop_control;

    // The agent panel's image loader, the PDF renderer (the backend's name on
    // success) and the skill tool's answer text.
    std::function<Result<ImageForTool, Refusal>(const std::filesystem::path& path, std::size_t byte_budget)>
        load_image_for_tool;
    std::function<Result<std::string, Refusal>(const std::string& markdown, const std::string& title,
                                               const std::filesystem::path& cwd, const std::filesystem::path& output,
                                               const SharedFlag& stop)>
        render_pdf;
    std::function<ToolAnswer(const std::string& name)> skills_prompt_text;

    // The current account's conversations folder, created when missing: a
    // long history's spill files go beside it. None: nothing spills.
    std::function<std::optional<std::filesystem::path>()> conversations_dir;

    // The turn's waits (retries); tests pass one that records instead.
    std::function<void(std::chrono::milliseconds)> sleep_for = [](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
    };
};

// The names of the members left unset, in declaration order; empty when the
// table is complete.
std::vector<std::string> missing_turn_services(const TurnServices& services);

} // namespace qov::agent::turn
