// tests/app/agent/turn/fake_turn_services.hpp
#pragma once
#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/turn_services.hpp"

namespace qov::test {

// A complete services table of recording fakes: every call is noted in
// `calls` as "name arg…", reads answer "<text of NAME>", files resolve
// against the working directory, and no wait really sleeps. Tests replace
// the members they look at.
struct FakeTurnServices {
    // Filled by the constructor. A member that a test reassigns stops recording unless the
    // replacement calls note() itself.
    agent::turn::TurnServices services;
    // Held through shared_ptr because the lambdas below capture copies of these two pointers and
    // never `this`. A copy of `services` can therefore outlive this object and still record, and a
    // copy of the whole fake shares one log with its source.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    // Guarded by `mutex`. Entries stand in the order in which callers got the lock, so calls from
    // parallel threads may land in either order.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

    // For replacements written in a test, so that their entries join the same log. It can be const
    // because only the pointed-to vector changes, not the pointer.
    void note(std::string text) const {
        std::lock_guard lock(*mutex);
        calls->push_back(std::move(text));
    }
    // Returns a copy taken under the lock, so a test can go through the entries while other
    // threads are still recording.
    std::vector<std::string> recorded() const {
        std::lock_guard lock(*mutex);
        return *calls;
    }

    FakeTurnServices() {
        using namespace agent;
        // Does the work of note() without touching `this`. The member initializers have run before
        // this body starts, so both captured pointers are already set.
        auto noted = [m = mutex, c = calls](std::string text) {
            std::lock_guard lock(*m);
            c->push_back(std::move(text));
        };
        // The mode is ignored: each mode is offered the same five tools, with the name doubling as
        // description and an empty object as parameters.
        services.tool_schemas = [](turn::AgentMode) {
            std::vector<turn::Json> tools;
            for (const char* name : {"read_file", "grep", "list_dir", "edit_file", "run_command"})
                tools.push_back({{"name", name}, {"description", name}, {"parameters", turn::Json::object()}});
            return tools;
        };
        services.exec_tool_search = [noted](const std::string& q, turn::AgentMode, const std::vector<std::string>&) {
            noted("tool_search " + q);
            return std::vector<turn::Json>{};
        };
        // A read_file call with {"path":"x"} is recorded as `read read_file {"path":"x"}` and
        // answers "<text of read_file>" without opening a file. The second field repeats the path,
        // or is empty when the arguments have none. args.value() throws if the arguments are not a
        // JSON object, or if "path" is there but is not a string.
        services.exec_read_tool = [noted](const std::string& name, const turn::Json& args, const std::filesystem::path&,
                                          const turn::SshHost&, const turn::SharedFlag&) {
            noted("read " + name + " " + args.dump());
            return turn::ToolResult{"Title " + name, args.value("path", std::string()), "<text of " + name + ">"};
        };
        services.exec_glob = [noted](const std::filesystem::path&, const std::string& p) {
            noted("glob " + p);
            return std::string("a.txt");
        };
        // Joins without normalizing: "a/../b" under "/w" stays "/w/a/../b". Nothing is recorded
        // here, so path lookups don't show up in the log.
        services.resolve_tool_path = [](const std::string& path, const std::filesystem::path& cwd) {
            std::filesystem::path p(path);
            return p.is_absolute() ? p : cwd / p;
        };
        // No real diff: as soon as the texts differ, every old line counts as removed and every
        // new line as added. From "a\n" to "a\nb" that gives 2 adds and 1 del, although one line
        // is shared.
        services.diff_lines = [](const std::string& a, const std::string& b) {
            auto count = [](const std::string& t) {
                // Counts newlines, plus one for a last line that has none: "a\nb" is 1 + 1 = 2,
                // "a\n" is 1 + 0 = 1, and empty text is 0.
                return static_cast<std::uint32_t>(std::count(t.begin(), t.end(), '\n') + (t.empty() || t.back() == '\n' ? 0 : 1));
            };
            turn::LineDiff diff;
            diff.adds = a == b ? 0 : count(b);
            diff.dels = a == b ? 0 : count(a);
            // One entry holds the whole new text, and it is pushed even when both texts are equal
            // and the counts are 0.
            diff.lines.push_back({1, b});
            return diff;
        };
        services.shell_quote = [](const std::string& t) { return "'" + t + "'"; };
        // The input is logged after " <" only when one was passed, so a test can tell a command
        // without input from one that was fed text. The reply is the same for every host and
        // command.
        services.run_over_ssh = [noted](const turn::SshTarget& host, const std::string& command,
                                        const std::optional<std::string>& input,
                                        const turn::SharedFlag&) -> Result<turn::SshReply, turn::Refusal> {
            noted("ssh " + host.host + " " + command + (input ? " <" + *input : ""));
            return turn::SshReply{"remote text\n", 0};
        };
        // Edits run in order on a local copy, so a later edit sees, and may match, text put in by
        // an earlier one. The first edit that fails refuses the whole patch, and none of the
        // partial result reaches the caller.
        services.exec_apply_patch = [](const std::string& text, const std::vector<turn::PatchEdit>& edits)
            -> Result<std::string, turn::Refusal> {
            if (edits.empty()) return turn::Refusal{"<error: edits must not be empty>"};
            std::string out = text;
            for (std::size_t i = 0; i < edits.size(); ++i) {
                auto at = out.find(edits[i].old_string);
                // The check for an empty old_string is needed because find("") succeeds at
                // position 0 and would insert the new text at the start. The refusal counts from
                // 1, so index 0 is reported as "edit 1".
                if (edits[i].old_string.empty() || at == std::string::npos)
                    return turn::Refusal{"<error: edit " + std::to_string(i + 1) + " not found>"};
                // Replaces the first match only; further matches are neither changed nor reported.
                out.replace(at, edits[i].old_string.size(), edits[i].new_string);
            }
            return out;
        };
        // Reads the real file. Binary mode keeps line endings as they are on disk, so text written
        // by write_change_file comes back byte for byte.
        services.read_change_text = [](const std::filesystem::path& file) -> Result<std::string, turn::Refusal> {
            std::ifstream in(file, std::ios::binary);
            if (!in) return turn::Refusal{"No such file or directory"};
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // Writes to the real disk, so tests should pass paths in a directory of their own. Without
        // create_parents a missing parent directory makes the open fail, and the stream check
        // below turns that into a refusal. create_directories can throw instead of refusing.
        services.write_change_file = [](const std::filesystem::path& file, const std::string& text,
                                        bool create_parents) -> turn::MaybeRefusal {
            if (create_parents) std::filesystem::create_directories(file.parent_path());
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) return turn::Refusal{"cannot write"};
            return std::nullopt;
        };
        // Lets each path through. A test that wants a path to be refused has to replace this
        // member.
        services.guard_tool_path = [](const std::filesystem::path&, const std::string&) -> turn::MaybeRefusal {
            return std::nullopt;
        };
        services.exec_web_fetch = [noted](const std::string& u) { noted("fetch " + u); return turn::ToolAnswer{"page " + u}; };
        services.exec_web_search = [noted](const std::string& q) { noted("search " + q); return turn::ToolAnswer{"results " + q}; };
        // The sink gets "out of …" while the returned output says "output of …", so a test can
        // tell streamed text from the final result. The sink is called once, before the function
        // returns.
        services.exec_run_command = [noted](const std::string& command, const turn::CommandPlace&, const turn::SshHost&,
                                            const turn::SharedFlag&, const turn::OutputSink& sink) {
            noted("run " + command);
            sink("out of " + command);
            return turn::CommandOutput{"output of " + command, 0};
        };
        // Each job gets the id 7, so two jobs in one test can't be told apart by id.
        services.start_job = [noted](const std::string& command, const std::filesystem::path& cwd, const std::string&)
            -> Result<std::uint64_t, turn::Refusal> {
            noted("job " + command + " in " + cwd.string());
            return std::uint64_t{7};
        };
        services.exec_write_stdin = [noted](std::uint64_t job, const std::string& text) -> turn::MaybeRefusal {
            noted("stdin " + std::to_string(job) + " " + text);
            return std::nullopt;
        };
        // Reports a job that has neither exited nor matched, which is the still-running case. It
        // returns at once whatever `ms` says, and an absent pattern is logged as "-".
        services.exec_await_command = [noted](std::uint64_t job, std::uint64_t ms, const std::optional<std::string>& p)
            -> Result<turn::AwaitOutcome, turn::Refusal> {
            noted("await " + std::to_string(job) + " " + std::to_string(ms) + " " + p.value_or("-"));
            return turn::AwaitOutcome{.exited = false, .matched = false, .output = "partial"};
        };
        services.exec_process_list = [] { return std::vector<turn::JobRow>{}; };
        // Refuses each id, in line with the process list above, which is empty even after
        // start_job.
        services.exec_process_kill = [](std::uint64_t job) -> turn::MaybeRefusal {
            return turn::Refusal{"<no job " + std::to_string(job) + ">"};
        };
        services.check_http_url = [](const std::string& url) -> Result<bool, turn::Refusal> {
            if (!url.starts_with("http://") && !url.starts_with("https://"))
                return turn::Refusal{"<http_request refused: url must start with http:// or https://>"};
            std::string host = url.substr(url.find("//") + 2);
            host = host.substr(0, host.find_first_of(":/"));
            return !(host == "localhost" || host.starts_with("127."));
        };
        services.exec_http_request = [noted](const std::string& url, const std::string& method, const turn::Json&,
                                             const std::optional<std::string>&, std::uint64_t ms) {
            noted("http " + method + " " + url + " " + std::to_string(ms));
            return turn::ToolAnswer{"HTTP 200"};
        };
        services.exec_browser_snapshot = [noted](const std::string& u) { noted("snapshot " + u); return turn::ToolAnswer{"seen " + u}; };
        // Looks only at the ending, and case-sensitively, so "shot.PNG" is refused too. An
        // absolute path replaces cwd in the join.
        services.check_screenshot_path = [](const std::string& path, const std::filesystem::path& cwd)
            -> Result<std::filesystem::path, turn::Refusal> {
            if (!path.ends_with(".png"))
                return turn::Refusal{"<browser_screenshot: refused — " + path + " is not a .png. A screenshot would "
                               "overwrite it with image bytes.>"};
            return cwd / path;
        };
        services.exec_browser_screenshot = [noted](const std::string& u, const std::filesystem::path&,
                                                   std::uint32_t w, std::uint32_t h) {
            noted("screenshot " + u + " " + std::to_string(w) + "x" + std::to_string(h));
            return turn::ToolAnswer{"wrote shot"};
        };
        services.exec_mcp_list_tools = [](const std::string& s) { return turn::ToolAnswer{"tools of " + s}; };
        services.exec_mcp_resources = [](const std::string& s, const std::optional<std::string>&) {
            return turn::failed_answer("<mcp: " + s + " failed>");
        };
        services.exec_call_mcp_tool = [](const std::string& s, const std::string&, const turn::Json&, const turn::SharedFlag&) {
            return turn::failed_answer("<no MCP server named " + s + ">");
        };
        services.exec_desktop_control = [](const std::string&, const turn::Json&) {
            return turn::refused_answer("<desktop control is switched off.>");
        };
        // The file only has to exist: its content and the size argument are ignored, and each
        // image gets the same type and data.
        services.load_image_for_tool = [](const std::filesystem::path& path, std::size_t)
            -> Result<turn::ImageForTool, turn::Refusal> {
            if (!std::filesystem::exists(path)) return turn::Refusal{"cannot read " + path.filename().string()};
            return turn::ImageForTool{path.filename().string(), "image/png", "QUJD", std::nullopt};
        };
        // Logs only the file name of the output, which keeps expected entries free of temporary
        // directories. No PDF is written, so a test can't expect the file to exist.
        services.render_pdf = [noted](const std::string& md, const std::string& title, const std::filesystem::path&,
                                      const std::filesystem::path& out, const turn::SharedFlag&)
            -> Result<std::string, turn::Refusal> {
            noted("pdf " + title + " " + md + " -> " + out.filename().string());
            return std::string("builtin");
        };
        services.skills_prompt_text = [](const std::string& name) { return turn::ToolAnswer{"skill " + name}; };
        services.conversations_dir = [] { return std::optional<std::filesystem::path>(); };
        // Records the wait and returns at once, so tests can check delays such as "sleep 500"
        // without spending the time.
        services.sleep_for = [noted](std::chrono::milliseconds ms) { noted("sleep " + std::to_string(ms.count())); };
    }
};

} // namespace qov::test
