// app/src/agent/turn/outside_branches.cpp
// The calls that reach the user or outside the project: ask_user, remember,
// recall, http_request, the browser, MCP servers and desktop control.
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/relay/memory.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

// Carries out one tool call and returns the text that the model reads as its result.
// run_outside_call picks a runner by tool name; the runner reads its arguments, asks for approval
// where the call needs it, and then hands the work to a service or to the relay's memory
// functions. Progress and outcome are reported through the Branch on the way. Questions and
// approvals hold up the call, so an argument that can be rejected without the user is checked
// first.
constexpr std::uint64_t kDefaultHttpTimeoutMs = 15'000;
// The services turn the count into a signed duration: a larger one would
// wrap to a negative time and end the request at once.
constexpr std::uint64_t kLongestHttpTimeoutMs = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kDefaultShotWidth = 1280;
constexpr std::uint32_t kDefaultShotHeight = 800;
constexpr std::size_t kRememberCardChars = 60;
constexpr const char* kDeniedRequest = "<the user denied this request>";

// fast_forward is a shared flag read anew at each call, so a switch made during the turn counts
// from the next check on.
bool is_hands_off(const Branch& branch) {
    return branch.approvals.autonomous || flag_is_set(branch.approvals.fast_forward);
}

// Web requests, pages, MCP calls and desktop actions share this question and the allow_commands
// permission. The screenshot's file write is the exception: it asks as an Edit under allow_edits.
bool ask_command(Branch& branch, const std::string& subject) {
    return ask_approval(branch.approvals, ApprovalKind::Command, subject, branch.place, branch.request.allow_commands);
}

// Options that are not strings are skipped, and a missing or malformed list leaves the question
// without options.
std::string run_ask_user(Branch& branch, const nlohmann::json& args) {
    const std::string question = string_arg(args, "question");
    std::vector<std::string> options;
    if (args.contains("options") && args["options"].is_array()) {
        for (const nlohmann::json& option : args["options"])
            if (option.is_string()) options.push_back(option.get<std::string>());
    }
    // Tested before the hands-off case, so a question of blanks alone fails in both modes.
    if (platform::trim_unicode(question).empty()) return branch.failed("<error: question must not be empty>");
    // Without this return, recv below would wait for an answer that nobody is there to give.
    if (is_hands_off(branch))
        return "<ask_user is unavailable: this conversation is running hands-off (autonomous / fast-forward), so "
               "there is nobody to answer. Make the most reasonable assumption, state it plainly in your final "
               "message, and continue.>";
    // The sending end travels inside the event and the turn keeps the receiving end, so the reply
    // comes back to this one question.
    auto [reply, answer] = platform::make_channel<std::string>();
    send_event(branch.events, TurnEvent::Question{std::move(reply), question, std::move(options)});
    // Blocks the turn until an answer comes. A result without a value is told to the model as a
    // dismissal.
    auto text = answer.recv();
    if (!text) return "<no answer — the user dismissed the question>";
    return "The user answered: " + *text;
}

// started comes before the checks, so a refused or denied request has been announced with its
// method and URL.
std::string run_http_request(Branch& branch, const nlohmann::json& args) {
    const std::string url = string_arg(args, "url");
    const std::string method = string_arg(args, "method", "GET");
    branch.started("HTTP request", method + " " + url);
    // Three outcomes: an error refuses the request, true asks the user first, and false lets it go
    // straight out.
    auto check = branch.services.check_http_url(url);
    if (!check) return branch.refused(check.error().text);
    if (*check && !ask_command(branch, method + " " + url)) {
        branch.finished(Outcome::Denied);
        return kDeniedRequest;
    }
    // With no usable timeout_ms this gives 15000. A value of 5000 passes unchanged, and
    // 9223372036854775808 is cut to 9223372036854775807, the largest signed 64-bit number.
    const std::uint64_t timeout_ms =
        std::min(text::unsigned_arg(args, "timeout_ms").value_or(kDefaultHttpTimeoutMs), kLongestHttpTimeoutMs);
    return branch.ends(branch.services.exec_http_request(url, method, value_arg(args, "headers"),
                                                         text::text_arg(args, "body"), timeout_ms));
}

// A refused URL asks too: the user sees what the browser is pointed at.
bool browser_allowed(Branch& branch, const std::string& url) {
    // An error leads to the question here, whereas run_http_request refuses on it. The question is
    // skipped just when the check succeeds and yields false.
    auto check = branch.services.check_http_url(url);
    const bool needs_approval = !check || *check;
    return !needs_approval || ask_command(branch, "open " + url + " in a browser");
}

// Also serves browser_navigate. The page is announced with started after it has been allowed.
std::string run_browser_snapshot(Branch& branch, const nlohmann::json& args) {
    const std::string url = string_arg(args, "url");
    if (!browser_allowed(branch, url)) {
        branch.finished(Outcome::Denied);
        return kDeniedRequest;
    }
    branch.started("Open page", url);
    return branch.ends(branch.services.exec_browser_snapshot(url));
}

// Width and height fall back separately: a call that sends only a width of 640 takes a 640 by 800
// shot.
std::uint32_t dimension_arg(const nlohmann::json& args, const char* key, std::uint32_t fallback) {
    auto value = text::unsigned_arg(args, key);
    return value ? static_cast<std::uint32_t>(*value) : fallback;
}

// May ask twice, first about writing the file and then about opening the page. Both answers are in
// before the browser starts, so a denial of either leaves the file as it was.
std::string run_browser_screenshot(Branch& branch, const nlohmann::json& args) {
    const std::string url = string_arg(args, "url");
    const std::string path = string_arg(args, "path", "screenshot.png");
    auto checked = branch.services.check_screenshot_path(path, branch.request.cwd);
    if (!checked) return branch.refused(checked.error().text);
    // The path check is lexical: a link planted in the folder may lead
    // anywhere, so the write goes where it really lands, asked for as a
    // file write when that is outside the folder or through a link.
    const WriteTarget target = write_target(*checked, branch.request.cwd);
    // A folder or other special file cannot be replaced by an image. A path where nothing exists
    // yet passes, since the shot creates it.
    if (target.exists && !target.is_regular)
        return branch.failed("<browser_screenshot: " + path + " is not a regular file>");
    // Tests where the write lands, not the name the model gave: a shot.png that links to notes.txt
    // is refused. Lower-casing lets SHOT.PNG through.
    if (platform::lower_unicode(target.real.extension().string()) != ".png")
        return branch.refused("<browser_screenshot: refused — " + path + " leads to " + target.real.string() +
                              ", which is not a .png. A screenshot would overwrite it with image bytes.>");
    if (write_needs_approval(target) &&
        !ask_approval(branch.approvals, ApprovalKind::Edit, write_subject(path, target), branch.place,
                      branch.request.allow_edits))
        return branch.ends(Outcome::Denied, "<the user denied this file write>");
    if (!browser_allowed(branch, url)) {
        branch.finished(Outcome::Denied);
        return kDeniedRequest;
    }
    branch.started("Screenshot page", url);
    // Writes to target.real rather than path, because the checks and the question above were about
    // that resolved target.
    return branch.ends(branch.services.exec_browser_screenshot(url, target.real,
                                                               dimension_arg(args, "width", kDefaultShotWidth),
                                                               dimension_arg(args, "height", kDefaultShotHeight)));
}

// Listing tools and reading resources run without a question; calling a tool asks. Any name other
// than the two tested here is treated as a tool call.
std::string run_mcp(Branch& branch, const std::string& name, const nlohmann::json& args) {
    const std::string server = string_arg(args, "server");
    if (name == "mcp_list_tools") {
        branch.started("MCP tools", server);
        return branch.ends(branch.services.exec_mcp_list_tools(server));
    }
    if (name == "mcp_resources") {
        branch.started("MCP resource", server);
        return branch.ends(branch.services.exec_mcp_resources(server, text::text_arg(args, "uri")));
    }
    const std::string tool = string_arg(args, "tool");
    branch.started("MCP call", server + " · " + tool);
    if (!ask_command(branch, "call " + tool + " on the MCP server '" + server + "'"))
        return branch.ends(Outcome::Denied, "<the user denied this MCP call>");
    // The stop flag goes along so that the service can see a stop while the server is still
    // working.
    return branch.ends(branch.services.exec_call_mcp_tool(server, tool, value_arg(args, "arguments"), branch.request.stop));
}

// Used just for the wording of the card; the desktop service gets the raw arguments. Missing,
// fractional and non-numeric values give 0.
std::int64_t signed_arg(const nlohmann::json& args, const char* key) {
    if (!args.contains(key)) return 0;
    const nlohmann::json& value = args[key];
    // The JSON library counts unsigned numbers as integers too, so the two kinds are split here. A
    // parsed -5 takes this line, a parsed 5 the next one, and 9223372036854775808 fits neither and
    // gives 0.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return value.get<std::int64_t>();
    return 0;
}

// The same text serves as the card and as the approval question, so the user is asked about the
// action in the words the card shows.
std::string desktop_card(const std::string& action, const nlohmann::json& args) {
    if (action == "key") return "press " + string_arg(args, "keys");
    if (action == "type") {
        // Dumping as JSON quotes the text and makes control characters visible: a line break
        // appears as \n instead of splitting the question. The replace handler is needed because
        // the default one throws on invalid UTF-8.
        std::string literal = nlohmann::json(string_arg(args, "text")).dump(-1, ' ', false,
                                                                           nlohmann::json::error_handler_t::replace);
        return "type " + literal + " into whatever is focused";
    }
    if (action == "click")
        return "click at " + std::to_string(signed_arg(args, "x")) + "," + std::to_string(signed_arg(args, "y"));
    if (action == "screenshot") return "capture the whole screen";
    return action;
}

// Listing windows goes ahead without a question. Any other action asks, a screenshot or an unknown
// name included.
std::string run_desktop(Branch& branch, const nlohmann::json& args) {
    const std::string action = string_arg(args, "action");
    const std::string card = desktop_card(action, args);
    branch.started("Desktop", card);
    if (action != "windows") {
        if (!ask_command(branch, "control the desktop: " + card)) {
            branch.finished(Outcome::Denied);
            return "<the user denied this desktop action>";
        }
        // Counted once approved and before the action runs, so a click that then fails still
        // counts as a change. A screenshot only looks and is left out.
        if (action == "key" || action == "type" || action == "click") ++branch.state.changes_made;
    }
    return branch.ends(branch.services.exec_desktop_control(action, args));
}

} // namespace

// run_mcp is the last resort and does not reject unknown names, so a new tool needs its own test
// above that line or it would be taken for an MCP tool call.
std::string run_outside_call(Branch& branch, const std::string& name, const nlohmann::json& args) {
    if (name == "ask_user") return run_ask_user(branch, args);
    if (name == "remember") {
        const std::string note = string_arg(args, "note");
        // recall derives the id from the working folder in the same way, which is how it finds the
        // notes stored here.
        const std::string project = relay::resolve_project_id(branch.request.cwd);
        branch.started("Remember", std::string(platform::first_chars(note, kRememberCardChars)));
        // The whole note is passed on; the 60-character cut above is for the card alone.
        std::string text = relay::remember_memory(project, branch.request.model, note);
        branch.finished(Outcome::Ok);
        return text;
    }
    if (name == "recall") {
        const std::string project = relay::resolve_project_id(branch.request.cwd);
        branch.started("Recall", "shared project notes");
        std::string text = relay::recall_memories(project);
        branch.finished(Outcome::Ok);
        return text;
    }
    if (name == "http_request") return run_http_request(branch, args);
    if (name == "browser_navigate" || name == "browser_snapshot") return run_browser_snapshot(branch, args);
    if (name == "browser_screenshot") return run_browser_screenshot(branch, args);
    if (name == "desktop_control") return run_desktop(branch, args);
    return run_mcp(branch, name, args);
}

} // namespace qov::agent::turn
