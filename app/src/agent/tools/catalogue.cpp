// app/src/agent/tools/catalogue.cpp
#include "app/src/agent/tools/catalogue.hpp"

#include <algorithm>
#include <initializer_list>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/src/browser_discovery.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools {
namespace {

// One parameter of a definition, in the order the definition names it.
struct Param {
    const char* name;
    // Moved out when the definition is built, so a list of Params serves for one definition.
    Json schema;
    // Decides only whether the name is added to the "required" array; the parameter's schema is
    // listed under "properties" either way.
    bool is_required;
};

// The base of the one-line helpers below. A braced list of pairs that each start with a string
// becomes a JSON object, so typed_schema("integer", "Pane id") gives
// {"type":"integer","description":"Pane id"}.
Json typed_schema(const char* type, std::string_view description) {
    return Json{{"type", type}, {"description", description}};
}
Json integer_schema(std::string_view description) { return typed_schema("integer", description); }
Json boolean_schema(std::string_view description) { return typed_schema("boolean", description); }
// Names no properties of the object, so the schema leaves its keys open. That suits HTTP headers
// and MCP arguments, whose keys are not known here.
Json object_schema(std::string_view description) { return typed_schema("object", description); }

// A string schema with a closed list of values. The values keep the order given, so the model
// reads them in that order.
Json enum_schema(std::string_view description, std::initializer_list<const char*> values) {
    Json schema = string_schema(description);
    // Set to an array before the loop so that an empty list of values would still give [] and not
    // leave the key out.
    schema["enum"] = Json::array();
    for (const char* value : values) schema["enum"].push_back(value);
    return schema;
}

// The schema of an array of objects whose members are all required strings.
Json object_array_schema(std::string_view description, std::vector<Param> members) {
    // Starts as an explicit object, since a default Json is null and would be written as null if
    // no member were added.
    Json properties = Json::object();
    Json required = Json::array();
    for (Param& member : members) {
        properties[member.name] = std::move(member.schema);
        // Follows the flag of each member, in the order given; a member marked kOptional would
        // appear in "properties" alone.
        if (member.is_required) required.push_back(member.name);
    }
    // Unlike tool(), this writes "required" even when it is empty, as [].
    Json items{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
    return Json{{"type", "array"}, {"description", description}, {"items", std::move(items)}};
}

// Builds one definition from a flat parameter list. The list is taken by value so that each schema
// can be moved into place. Parameter names must differ: with a repeated name the later schema
// would replace the earlier one in "properties", while "required" could name it twice.
Json tool(std::string_view name, std::string_view description, std::vector<Param> params = {}) {
    // Stays {} for a tool without parameters, such as process_list, so "parameters" is still a
    // full object schema.
    Json properties = Json::object();
    Json required = Json::array();
    for (Param& param : params) {
        properties[param.name] = std::move(param.schema);
        if (param.is_required) required.push_back(param.name);
    }
    Json parameters{{"type", "object"}, {"properties", std::move(properties)}};
    // Left out when nothing is required: list_dir, whose one parameter is optional, gets no
    // "required" key, while grep gets ["pattern"].
    if (!required.empty()) parameters["required"] = std::move(required);
    // drop_named and match_tool_query read "name" and "description" back from this top level, so
    // renaming either key here would make them miss silently.
    return Json{{"name", name}, {"description", description}, {"parameters", std::move(parameters)}};
}

// Names for the last value of a Param, so that the tables below do not end each row in a bare true
// or false.
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// Shared by read_file, write_file and edit_file, so a change of wording here reaches all three.
const char* const kPathDescription = "File path, relative to the working directory";
// Shared by await_command and process_kill here and by write_stdin in the deferred list, the tools
// that take the id of one background job.
const char* const kJobIdDescription = "The job_id returned by run_command";

// Appends the seventeen definitions every mode starts from; tool_schemas adds to them or takes
// some away afterwards. The texts are instructions the model reads. Limits and defaults in them,
// such as 24KB or 600000 ms, are wording only: no "default" or "maximum" key carries them, so a
// changed limit in the running code needs the text changed as well.
void append_core_tools(std::vector<Json>& out) {
    // "offset" and "limit" count lines, while the cap in the text is in bytes, so a read can end
    // before "limit" lines; the text tells the model to go on from the offset reported.
    out.push_back(tool("read_file",
        "Read a file from the user's project, up to 24KB per call. Always read a file before editing it. When you already know which part of a large file you need, read only that part with offset/limit. If the result ends with a truncation marker, call read_file again with the offset it gives. Do NOT re-read a file just to verify your own edit — edit_file/write_file report failures; verify with the project's build/tests instead. Reading a missing file returns an error, not content.",
        {{"path", string_schema(kPathDescription), kRequired},
         {"offset", integer_schema("0-indexed line to start reading from (default 0). Use the offset a previous truncated read reported."), kOptional},
         {"limit", integer_schema("Max lines to read in this call (default: as many as fit in 24KB)."), kOptional}}));
    out.push_back(tool("list_dir",
        "List the entries of a directory in the user's project. For finding a specific file or feature, one targeted grep/find_files beats walking the tree directory by directory.",
        {{"path", string_schema("Directory path, relative to the working directory; defaults to '.'"), kOptional}}));
    // This text and the one of find_files name each other, one for contents and one for file
    // names. Renaming either tool means changing both texts.
    out.push_back(tool("grep",
        "CONTENT search: which files contain text matching this pattern, and the matching lines (file:line, first 80). Runs git grep over tracked + untracked files (gitignored files excluded). Use it to find where a function, variable, or string is defined or used — always prefer it over running grep/rg through run_command. Its sibling find_files searches file NAMES.",
        {{"pattern", string_schema("The text or regex to search for (git-grep basic regex)"), kRequired}}));
    out.push_back(tool("find_files",
        "FILENAME search: list project files whose path contains a substring (git-tracked files; first 100). Use it to locate files by name or extension, or to discover layout before diving in — always prefer it over find/ls through run_command. NOTE: substring match, not a glob — pass '.rs' or 'config', not '**/*.rs'. Its sibling grep searches file CONTENTS.",
        {{"pattern", string_schema("Substring of the file path to match, e.g. '.rs' or 'config'"), kRequired}}));
    out.push_back(tool("glob",
        "PATTERN search over file paths: list project files matching a glob. Supports * (within one path segment), ** (across segments), ? and [abc]. Use it when you know the shape of the name — 'src/**/*.rs', '**/test_*.py', '*.toml' — and find_files when you only know a fragment of it. A pattern with no / also matches against the file NAME, so '*.rs' finds Rust files anywhere. Gitignored files are excluded.",
        {{"pattern", string_schema("Glob pattern, e.g. 'src/**/*.rs' or '*.json'"), kRequired}}));
    // One of the three names drop_write_tools looks for. A rename here without one there would
    // leave the tool in the OrchestratorAgent list.
    out.push_back(tool("write_file",
        "Create a new file, or fully replace one you've already read, with the given content. Parent directories are created automatically. For partial changes use edit_file instead. Never overwrite an existing file you haven't read this conversation — unseen content would be lost silently.",
        {{"path", string_schema(kPathDescription), kRequired},
         {"content", string_schema("The full new content of the file"), kRequired}}));
    // The uniqueness rule for old_string is told to the model here and not expressed in the
    // schema, which accepts any string; replace_all is the stated way round it.
    out.push_back(tool("edit_file",
        "Edit a file by exact string replacement. Read the file first and copy old_string from the read output EXACTLY — including indentation and whitespace. old_string must be unique in the file (the edit fails with 'occurs N times' otherwise) unless replace_all is true; 'not found' means your copy drifted from the file. new_string must differ from old_string.",
        {{"path", string_schema(kPathDescription), kRequired},
         {"old_string", string_schema("The exact text to replace"), kRequired},
         {"new_string", string_schema("The replacement text"), kRequired},
         {"replace_all", boolean_schema("Replace every occurrence (default false)"), kOptional}}));
    out.push_back(tool("delete_file",
        "Delete a single file from the user's project. Requires approval like any other destructive change. Refuses directories — removing a tree is not something to do behind one card; if that is really the intent, propose it to the user as a command they can see.",
        {{"path", string_schema("File to delete, relative to the working directory"), kRequired}}));
    // Begins the background job path: with run_in_background set, the text promises a job_id,
    // which await_command and process_kill take as a required integer. By its own text, timeout_ms
    // concerns foreground runs only.
    out.push_back(tool("run_command",
        "Run a shell command in the user's working directory (up to 10 min). Each call is a FRESH shell: cd, exports, and functions do not persist between calls — chain with && or use paths relative to the working directory. Returns `exit_code=N` followed by stdout+stderr; non-zero means the command FAILED — check it explicitly. Use for builds, tests, scripts, reproductions, and verifying your changes. Avoid cat/head/tail/sed for reading files and grep/find/ls for searching — the dedicated tools (read_file, grep, find_files, list_dir) are better. Git: interactive flags (-i) are not supported; commit or push only when the user asks. For anything long-running that should keep running — a dev server, a watcher — set run_in_background and then use await_command; never append '&' yourself, which detaches the process from Qov so it cannot be awaited, read, or stopped.",
        {{"command", string_schema("The shell command to execute"), kRequired},
         {"run_in_background", boolean_schema("Start the command and return a job_id immediately instead of waiting. Use for servers, watchers and other commands that do not exit on their own. Follow with await_command."), kOptional},
         {"workdir", string_schema("Run in this directory instead of the pane's working directory (relative or absolute). Use this rather than 'cd X && …'."), kOptional},
         {"timeout_ms", integer_schema("Give up waiting after this many milliseconds (foreground only; default 600000)."), kOptional}}));
    // Only job_id is required. Without "pattern", the text leaves two ways for the wait to end:
    // the job exits or the time runs out.
    out.push_back(tool("await_command",
        "Wait for a background job started by run_command(run_in_background). Returns as soon as the job exits, or as soon as `pattern` appears in its output, or when the timeout elapses — whichever comes first. A dev server never exits, so wait for its readiness line (e.g. pattern='Listening on') rather than sleeping and hoping. A timeout is not an error: the job keeps running and you can await it again.",
        {{"job_id", integer_schema(kJobIdDescription), kRequired},
         {"pattern", string_schema("Return early once this exact text appears in the job's output"), kOptional},
         {"timeout_ms", integer_schema("Maximum time to wait, in milliseconds (default 30000)"), kOptional}}));
    out.push_back(tool("process_kill",
        "Stop a background job and everything it spawned. Use it to free a port or shut down a server you started once you are done verifying. Killing an already-exited job is harmless.",
        {{"job_id", integer_schema(kJobIdDescription), kRequired}}));
    // Has its place beside web_fetch: the texts send localhost and private addresses here and
    // public pages there. "headers" is an open object, so any header name fits the schema.
    out.push_back(tool("http_request",
        "Make an HTTP request and read the real status, content-type and body. This is how you VERIFY a server you started: reading the handler and concluding it should work is not verification. localhost and 127.0.0.1 need no approval; any other host does, because it can reach the user's private network. Returns 'HTTP <status>' then the body (24KB cap). A refused connection usually means the server is not up yet — check the job with await_command rather than retrying blindly.",
        {{"url", string_schema("Full URL including scheme, e.g. http://localhost:3000/api/health"), kRequired},
         {"method", string_schema("HTTP method (default GET)"), kOptional},
         {"headers", object_schema("Extra request headers as a flat name→value object"), kOptional},
         {"body", string_schema("Request body, for POST/PUT/PATCH"), kOptional},
         {"timeout_ms", integer_schema("Request deadline in milliseconds (default 15000)"), kOptional}}));
    out.push_back(tool("web_fetch",
        "Fetch a web page or document by URL and read its text (24KB cap). Use it after web_search when a snippet is not enough — to read the actual docs page, changelog, or RFC. Fetching happens on Qov's server, so it cannot reach anything on the user's own machine: for localhost and private addresses use http_request instead.",
        {{"url", string_schema("Full http(s) URL of the page to read"), kRequired}}));
    out.push_back(tool("web_search",
        "Search the web for up-to-date information (latest versions, docs, errors). Returns titles, URLs and snippets. When your answer draws on results, end it with a short 'Sources:' list of the URLs you used as markdown links.",
        {{"query", string_schema("The search query"), kRequired}}));
    // Takes the whole checklist each time, as the text says it replaces the previous state. Each
    // task needs both "text" and "state", and the enum holds "state" to three values.
    out.push_back(tool("update_tasks",
        "Create or update your visible task checklist for this run. Use it for any task needing 3+ distinct steps, and when the user hands you a list of things to do (capture their items as the checklist) — but only AFTER reading enough context to know the real steps, never as a blind first move. Send the FULL list every time (it replaces the previous state): keep exactly one item in_progress (mark it BEFORE starting that work), flip items to done the moment they complete — never batch-complete at the end — and add follow-up items you discover mid-run. Skip it entirely for a single trivial step or purely conversational requests; tracking those adds noise, just do them.",
        {{"tasks",
          object_array_schema("The complete checklist, in order.",
              {{"text", string_schema("The task, short and imperative (e.g. 'Fix computeTotal return value')"), kRequired},
               {"state", enum_schema("Current state of this task", {"pending", "in_progress", "done"}), kRequired}}),
          kRequired}}));
    out.push_back(tool("skill",
        "Load a saved procedure by name and follow it. Skills are the project's own instructions for recurring work — how to verify a change, how to review for security, how to write the project's QOV.md. Load one when the task matches its description; the index of what is installed is given to you separately. Loading a skill costs one call and replaces guessing at a procedure the project has already written down.",
        {{"name", string_schema("The skill's name, exactly as listed in the skills index"), kRequired}}));
    // The way to the definitions in deferred_tool_schemas, none of which tool_schemas lists.
    // exec_tool_search does the matching; the query is free text, so it can be a phrase or a
    // tool's name.
    out.push_back(tool("tool_search",
        "Find tools that are not in your current list. Qov has more tools than it advertises at once — the rest are searchable so the always-on list stays short enough to choose from reliably. Search before concluding you cannot do something: describe the capability you want ('take a screenshot', 'send input to a running process') and any matches become callable immediately, in your very next message. Returns the matching tools' full schemas.",
        {{"query", string_schema("What you want to do, in a few words — matched against tool names and descriptions"), kRequired}}));
}

// Three generic tools that stand for whatever the servers offer, so the list does not grow with
// the number of servers. tool_schemas adds them only when at least one server is counted.
void append_mcp_block(std::vector<Json>& out) {
    out.push_back(tool("mcp_list_tools",
        "List the tools a connected MCP server exposes, with their input schemas. Call this before call_mcp_tool — the server decides what it offers and it can change between versions, so never assume a tool name.",
        {{"server", string_schema("Configured server name (the reminder lists them)"), kRequired}}));
    // "arguments" is optional and open, because its shape comes from the server's own schema,
    // which mcp_list_tools reports at run time.
    out.push_back(tool("call_mcp_tool",
        "Call a tool on a connected MCP server. Get the exact tool name and its argument shape from mcp_list_tools first; arguments must match that schema.",
        {{"server", string_schema("Configured server name"), kRequired},
         {"tool", string_schema("Tool name, exactly as mcp_list_tools reported it"), kRequired},
         {"arguments", object_schema("Arguments matching that tool's input schema."), kOptional}}));
    // One tool for two jobs: leaving out "uri" lists the resources and giving it reads one, which
    // is why only "server" is required.
    out.push_back(tool("mcp_resources",
        "Read what an MCP server exposes as data rather than actions. With no uri it lists the server's resources; with a uri it reads that one.",
        {{"server", string_schema("Configured server name"), kRequired},
         {"uri", string_schema("Resource URI to read. Omit to list what is available."), kOptional}}));
}

// Added only when a browser was found, so the model is not offered these two on a machine where
// they could only answer that it is missing.
void append_browser_block(std::vector<Json>& out) {
    out.push_back(tool("browser_navigate",
        "Open a URL in a headless browser, run its JavaScript, and return the rendered page's visible text. Use this — not web_fetch — to verify a UI you just built: a modern front end is an empty div until its scripts run, so web_fetch would show you nothing. localhost is fine here; this runs on the user's own machine.",
        {{"url", string_schema("Full http(s) URL to open, e.g. http://localhost:3000/"), kRequired}}));
    // Asks for the URL again even after browser_navigate: each browser call starts a browser of
    // its own with a fresh profile, so no open page is left to look at.
    out.push_back(tool("browser_snapshot",
        "The rendered page's visible text — the primary way to CHECK a page after browser_navigate, and what you should quote as evidence that a UI works. Prefer it over a screenshot for anything you need to read.",
        {{"url", string_schema("Full http(s) URL to open and snapshot"), kRequired}}));
}

// Returned rather than appended, like the four helpers after it, so that tool_schemas can place it
// mode by mode. It goes to the worker and both orchestrator modes, next to recall.
Json remember_tool() {
    return tool("remember",
        "Save a short note to the shared project memory every agent on this project can read (decisions, file/dir ownership, the interfaces/exports you created, gotchas). The project is derived automatically from the working directory.",
        {{"note", string_schema("A concise fact/decision to share with the other agents"), kRequired}});
}

// Passes no parameter list, so the default empty one gives "properties" as {} and no "required"
// key.
Json recall_tool() {
    return tool("recall",
        "Read the shared project memory: what other agents on this project have done/decided. Call this before starting work to stay consistent. Takes no parameters — the project is derived automatically.");
}

// Offered in Normal mode only, always along with exit_plan_mode; its text sends the model there,
// so the two belong in the same list.
Json enter_plan_mode_tool() {
    return tool("enter_plan_mode",
        "Switch to PLAN MODE: from now on you can read, search and browse, but every tool that would CHANGE something is refused until the user approves a plan. Use it when the user asks you to plan, propose or investigate before acting, or when a change looks large or risky enough that they should see the shape of it first. Research the problem properly, then call exit_plan_mode with the plan.");
}

// Both values are required, so a plan cannot fit the schema without its title. write_plan in the
// deferred list takes the same pair, but its text says nothing of ending plan mode.
Json exit_plan_mode_tool() {
    return tool("exit_plan_mode",
        "Present your finished plan and ask the user to approve it. The plan is shown in the side panel and the user chooses whether to proceed. If they approve, plan mode ends and you carry the plan out immediately — do not ask again. If they decline you stay in plan mode; read their feedback and revise.",
        {{"title", string_schema("Short plan title"), kRequired},
         {"markdown", string_schema("The full plan as markdown — the concrete steps you intend to take, in order"), kRequired}});
}

// Offered in Normal mode only; the other modes get no tool that puts a question to the user.
Json ask_user_tool() {
    // Built by hand because the items are plain strings, while object_array_schema makes arrays of
    // objects. The inner braces hold a single pair and so become the object {"type":"string"}.
    Json options = Json{{"type", "array"},
                        {"description", "Optional concrete choices to offer as buttons. Omit for an open question."},
                        {"items", Json{{"type", "string"}}}};
    return tool("ask_user",
        "Ask the user ONE question and wait for their answer, without ending your turn. Use it only when you are genuinely blocked on something only they can decide — a missing credential, which of two incompatible approaches they want, a destructive choice — and never for something you could find out with a tool. Prefer offering concrete options. Everything you have gathered so far is kept, so you continue straight from their answer.",
        {{"question", string_schema("The question, in one or two plain sentences"), kRequired},
         {"options", std::move(options), kOptional}});
}

// Tools for the OrchestratorCli mode, which drives workers through terminal panes. The pane id
// that open_pane returns is the "pane" integer that send_keys and read_pane require.
void append_pane_tools(std::vector<Json>& out) {
    out.push_back(tool("open_pane",
        "Open a new terminal pane to run a worker in. Split your workspace and run CLI coding agents (e.g. `claude`, `codex`) or shell commands in parallel. Returns the new pane id (use it with send_keys / read_pane).",
        {{"layout", enum_schema("'right' or 'down' to split next to you, or 'tab' for a new tab", {"right", "down", "tab"}), kRequired},
         {"command", string_schema("Command to run in the new pane, e.g. 'claude', 'codex', or a shell command. Empty for a blank terminal."), kOptional}}));
    out.push_back(tool("send_keys",
        "Send a task/prompt (or command) to a pane. For a CLI agent pane it types the text in + presses Enter; for a plain pane it runs as a shell command.",
        {{"pane", integer_schema("Target pane id"), kRequired},
         {"text", string_schema("The task/prompt or command to send"), kRequired}}));
    out.push_back(tool("read_pane",
        "Read a pane's current screen / recent output to check a worker's progress. Poll after send_keys.",
        {{"pane", integer_schema("Target pane id"), kRequired}}));
    // append_agent_tools has a list_panes too, with its own wording. No mode calls both functions,
    // so the name stays unique within a list.
    out.push_back(tool("list_panes", "List all panes across tabs (id, kind, cwd, title)."));
}

// Tools for the OrchestratorAgent mode, in the same pattern as the pane tools: spawn_agent gives a
// pane id, send_agent writes to it and read_agent polls it.
void append_agent_tools(std::vector<Json>& out) {
    // Required are "layout" and "task", in that order. "model" is a plain string and not an enum,
    // so the ids in its text are examples and others still fit; "preset" is closed to three
    // values, and its default is named only in the text.
    out.push_back(tool("spawn_agent",
        "Open a new pane running a Qov AGENT worker on a chosen model and hand it a self-contained subtask. The worker runs autonomously (reads/writes files, runs commands) on its own. Returns the worker's pane id. Use to delegate independent subtasks in parallel — spawn all independent workers back to back in ONE response so they run concurrently. Once you've delegated a subtask, do NOT also do it yourself; wait and integrate the worker's result.",
        {{"layout", enum_schema("'tab' (recommended) for a new tab, or 'right'/'down' to split", {"right", "down", "tab"}), kRequired},
         {"model", string_schema("Model id for this worker, or 'auto' to let the router pick per the subtask (e.g. 'auto', 'claude-sonnet-4-6', 'gpt-5.4', 'gemini-3.5-flash', 'deepseek-v4-pro')"), kOptional},
         {"task", string_schema("The full, self-contained subtask: exact files/dirs to own, the shared project name to use with remember/recall, interfaces to expose, and acceptance criteria"), kRequired},
         {"preset", enum_schema("What this worker is for. 'explore' = investigate and REPORT, changing nothing (use it to answer a question before you commit to an approach). 'plan' = work out how, and report the steps, without implementing. 'general-purpose' (default) = do the work.", {"general-purpose", "explore", "plan"}), kOptional}}));
    out.push_back(tool("send_agent",
        "Send a follow-up message to a worker Qov agent (a correction, the next subtask, or new context). The worker continues in its pane.",
        {{"pane", integer_schema("Worker pane id (from spawn_agent/list_panes)"), kRequired},
         {"text", string_schema("The follow-up message for the worker"), kRequired}}));
    out.push_back(tool("read_agent",
        "Read a worker Qov agent's status (running vs idle) and its latest response/result. Poll this after spawn_agent/send_agent until the worker is idle, then integrate. The worker's result comes back to YOU, not the user — relay what matters in your roll-up.",
        {{"pane", integer_schema("Worker pane id"), kRequired}}));
    out.push_back(tool("list_panes", "List all panes/workers across tabs (id, kind, cwd, title)."));
}

// Removes in place and keeps the order of what stays. Names not in the list are passed over
// without notice, so a misspelt name removes nothing and gives no error.
void drop_named(std::vector<Json>& definitions, std::initializer_list<std::string_view> names) {
    std::erase_if(definitions, [&](const Json& definition) {
        auto name = definition.find("name");
        // An entry without a string name is kept, since there is nothing to compare. This check
        // also has to come before get_ref below, which throws when the value is not a string.
        if (name == definition.end() || !name->is_string()) return false;
        const std::string& text = name->get_ref<const std::string&>();
        return std::find(names.begin(), names.end(), text) != names.end();
    });
}

// Words shorter than three bytes never reach this list.
constexpr std::string_view kToolQueryStopWords[] = {
    "the", "a", "an", "to", "of", "for", "and", "or", "in", "on", "with", "my", "me", "i", "it", "is", "how",
    "do", "can", "want", "need", "use", "using", "run", "get", "that", "this", "some", "any", "from", "into",
    "at", "be", "you"};
// Counted in bytes of UTF-8, not in characters: "ui" has two and is dropped, "pdf" has three and
// stays, and a single Chinese character usually takes three and stays too.
constexpr std::size_t kMinQueryWordBytes = 3;

// Decides where tool_query_words cuts. The underscore counts as part of a word so that "read_file"
// stays whole, while a hyphen or a comma ends one.
bool is_word_char(UChar32 c) {
    if (c == '_') return true;
    // U8_NEXT gives a negative value for malformed UTF-8; testing for it first makes bad bytes act
    // as separators. The numeric test takes in any character with a numeric value, such as
    // fractions, not just 0 to 9.
    return c >= 0 && (u_isUAlphabetic(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

// Gives empty text for a missing key or a value of another type, so callers need no check of their
// own and no exception is thrown.
std::string string_member(const Json& definition, const char* key) {
    auto member = definition.find(key);
    return member != definition.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// Tests run from the strictest to the loosest: a known tool is refused first, then a blank query
// accepts, then the whole phrase is tried, then single words. The query and words must already be
// in lower case, since only the name and description are lowered here.
bool match_tool_query(const Json& definition, const std::string& lowered_query, const std::vector<std::string>& words,
                      const std::vector<std::string>& known_names) {
    const std::string name = string_member(definition, "name");
    // Compares the name as it stands, case included. Placed before the blank-query test so that
    // even a blank query does not bring back a tool the caller already has.
    if (std::find(known_names.begin(), known_names.end(), name) != known_names.end()) return false;
    // A query of nothing but white space asks for everything, so each deferred tool not yet known
    // is returned.
    if (platform::trim_unicode(lowered_query).empty()) return true;
    // The space keeps the last word of the name apart from the first of the description, so no
    // match can arise from the two run together.
    const std::string haystack = platform::lower_unicode(name) + " " + platform::lower_unicode(string_member(definition, "description"));
    // Also the one chance for a query whose words were all dropped as too short or too common:
    // "ui" leaves no words but is still looked for as it is. The query is not trimmed here, so
    // spaces at its ends must match too.
    if (haystack.find(lowered_query) != std::string::npos) return true;
    // One word is enough, and it may sit inside a longer one: "plan" would match "explanation".
    // With no words left, any_of is false and the tool is not returned.
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return haystack.find(word) != std::string::npos; });
}

} // namespace

// Keeps only whether a browser exists, not where; live_browser_setup looks up the path itself when
// a tool runs. The values are filled in by position, the server count first.
CatalogueFacts machine_catalogue_facts(std::size_t mcp_server_count) {
    return {mcp_server_count, platform::find_browser().has_value()};
}

// Stands outside the unnamed namespace, unlike its siblings, so other files can use it;
// enum_schema builds on it as well.
Json string_schema(std::string_view description) { return Json{{"type", "string"}, {"description", description}}; }

// The list advertised in a mode: the core tools first, then the mode's own. Facts matter only to
// Normal and Worker. With a browser and a server, Normal gets 17 + 2 + 3 + 3 = 25 tools and Worker
// 24; with neither, they get 20 and 19.
std::vector<Json> tool_schemas(turn::AgentMode mode, const CatalogueFacts& facts) {
    // Matches the number of definitions append_core_tools pushes. It only sizes the first
    // allocation: every mode adds more, so the vector may still grow, and a stale number would
    // cost speed but not correctness.
    constexpr std::size_t kCoreToolCount = 17;
    std::vector<Json> out;
    out.reserve(kCoreToolCount);
    append_core_tools(out);
    // Has no default case, so compilers that warn about unhandled enumerators can point here when
    // a mode is added. A mode without a case would get the core tools alone.
    switch (mode) {
    case turn::AgentMode::Normal:
    case turn::AgentMode::Worker:
        if (facts.has_browser) append_browser_block(out);
        if (facts.mcp_server_count > 0) append_mcp_block(out);
        if (mode == turn::AgentMode::Normal) {
            out.push_back(ask_user_tool());
            out.push_back(enter_plan_mode_tool());
            out.push_back(exit_plan_mode_tool());
        } else {
            // Where Normal gets the question and plan tools, a worker gets the shared project
            // memory instead.
            out.push_back(recall_tool());
            out.push_back(remember_tool());
        }
        break;
    case turn::AgentMode::OrchestratorCli:
        // The core tools stay complete here, write tools included, which makes 17 + 4 + 2 = 23
        // tools.
        append_pane_tools(out);
        out.push_back(recall_tool());
        out.push_back(remember_tool());
        break;
    case turn::AgentMode::OrchestratorAgent:
        // Takes write_file, edit_file and delete_file out of the core tools just added, leaving
        // 14; the four agent tools and the two memory tools bring the list to 20. It has to follow
        // append_core_tools, as it can only remove what is already there.
        drop_write_tools(out);
        append_agent_tools(out);
        out.push_back(recall_tool());
        out.push_back(remember_tool());
        break;
    }
    return out;
}

// The tools that are found by search instead of being advertised, seven in all or six for
// OrchestratorAgent. Built anew on each call, so the caller may move definitions out. The words in
// the texts are also what a search matches, so rewording one changes which queries find it.
std::vector<Json> deferred_tool_schemas(turn::AgentMode mode) {
    std::vector<Json> out;
    // "path" must be given, and check_screenshot_path accepts it only under the working directory
    // and with a ".png" ending. "width" and "height" are optional, their defaults being stated in
    // the text only.
    out.push_back(tool("browser_screenshot",
        "Render a page and save a PNG, returning its path. Use it for LAYOUT questions a text snapshot cannot answer; follow with view_image to actually look at it. For reading content, browser_snapshot is better.",
        {{"url", string_schema("Full http(s) URL to open"), kRequired},
         {"path", string_schema("Where to write the PNG (relative to the working directory)"), kRequired},
         {"width", integer_schema("Viewport width (default 1280)"), kOptional},
         {"height", integer_schema("Viewport height (default 800)"), kOptional}}));
    out.push_back(tool("write_plan",
        "Present a plan to the user as a rich document BEFORE writing code, for review. Use for migrations or multi-step changes the user asked you to plan.",
        {{"title", string_schema("Short plan title"), kRequired},
         {"markdown", string_schema("The full plan as markdown (headings, numbered steps, code blocks)"), kRequired}}));
    // Nests a list of edits under one path. Both strings of an edit are required, so deleting text
    // means passing an empty new_string rather than leaving it out.
    out.push_back(tool("apply_patch",
        "Apply SEVERAL exact-string edits to one file in a single call, all or nothing. Each edit's old_string must match exactly once, like edit_file. If any edit fails to match, NOTHING is written and you are told which one — so a partial, half-applied file can never happen. Use it when you have several changes to the same file; use edit_file for one.",
        {{"path", string_schema("File to patch, relative to the working directory"), kRequired},
         {"edits",
          object_array_schema("Edits applied in order.",
              {{"old_string", string_schema("Exact text to replace — must appear exactly once"), kRequired},
               {"new_string", string_schema("Replacement text"), kRequired}}),
          kRequired}}));
    out.push_back(tool("write_stdin",
        "Send text to a running background job's stdin — answering a prompt, driving a REPL. Include a trailing newline if the program expects a full line.",
        {{"job_id", integer_schema(kJobIdDescription), kRequired},
         {"data", string_schema("The text to write, usually ending in a newline"), kRequired}}));
    // Takes nothing, and its text offers it as the way back to a job_id that await_command,
    // process_kill or write_stdin needs.
    out.push_back(tool("process_list",
        "List the background jobs this conversation has started: id, command, running-or-exited, age, and working directory. Use it to find a job_id you did not keep, or to check what is still running before you finish."));
    // Its text mentions screenshots, so a search for "screenshot" finds this tool together with
    // browser_screenshot, the two steps of looking at a page.
    out.push_back(tool("view_image",
        "Look at an image file — a screenshot you just captured, a mockup the user pointed at, a chart. Use it after browser_screenshot when the question is about LAYOUT or appearance, which text cannot answer. png, jpg, webp and gif. File size is not a limit — a large screenshot is downscaled for you, and you are told when that happened.",
        {{"path", string_schema("Path to the image file, relative to the working directory"), kRequired}}));
    out.push_back(tool("create_pdf",
        "Render Markdown to a styled PDF the user opens in one click. Use for any PDF request (report, README, résumé, invoice); NEVER shell out to pandoc/wkhtmltopdf/chrome — the built-in theme is better.",
        {{"content", string_schema("Document body, in Markdown"), kRequired},
         {"output_path", string_schema("Output path relative to the working directory, e.g. 'report.pdf'"), kRequired},
         {"title", string_schema("Optional <title> (put visible headings in the Markdown itself)"), kOptional}}));
    // Of the two names drop_patch_tools looks for, only apply_patch occurs in this list, so one
    // definition goes and six remain.
    if (mode == turn::AgentMode::OrchestratorAgent) drop_patch_tools(out);
    return out;
}

// Works on any list of definitions, matching by name only; tool_schemas uses it for the
// OrchestratorAgent mode.
void drop_write_tools(std::vector<Json>& definitions) {
    drop_named(definitions, {"write_file", "edit_file", "delete_file"});
}

// Shares delete_file with drop_write_tools, so running both on one list is harmless: the second
// finds that name gone and moves on.
void drop_patch_tools(std::vector<Json>& definitions) { drop_named(definitions, {"apply_patch", "delete_file"}); }

// Measures what each mode's advertised list costs, in bytes of compact JSON and keyed by the
// mode's text. The map sorts by that text, not by the order of the loop. Deferred tools are not
// counted.
std::map<std::string, std::size_t> tool_schema_sizes(const CatalogueFacts& facts) {
    std::map<std::string, std::size_t> sizes;
    for (turn::AgentMode mode : {turn::AgentMode::Normal, turn::AgentMode::Worker, turn::AgentMode::OrchestratorCli,
                           turn::AgentMode::OrchestratorAgent}) {
        std::size_t total = 0;
        // Adds up the definitions one by one, so the brackets and commas of an enclosing array are
        // not included. Sizes are UTF-8 bytes: a long dash in a description counts as three.
        for (const Json& definition : tool_schemas(mode, facts)) total += compact_json(definition).size();
        sizes[std::string(turn::agent_mode_text(mode))] = total;
    }
    return sizes;
}

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Same handling of characters as compact_json, but with line breaks and two spaces of indent per
// level.
std::string pretty_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// Lowers the query, cuts it at every character that is not a word character and drops short and
// common pieces. "Make a PDF" gives "make" and "pdf": "a" is one byte long and falls out. Order
// and repeats are kept; a query with nothing useful gives an empty list.
std::vector<std::string> tool_query_words(std::string_view query) {
    const std::string lowered = platform::lower_unicode(query);
    std::vector<std::string> words;
    std::string piece;
    // Ends the current piece: adds it if it is long enough and not a stop word, and empties it in
    // either case. An empty piece, as between a comma and a space, fails the length test, so runs
    // of separators add nothing.
    auto keep_piece = [&] {
        if (piece.size() >= kMinQueryWordBytes &&
            std::find(std::begin(kToolQueryStopWords), std::end(kToolQueryStopWords), piece) ==
                std::end(kToolQueryStopWords))
            words.push_back(piece);
        // Must happen for dropped pieces as well, or "a" in "a pdf" would stick to the next word
        // and give "apdf".
        piece.clear();
    };
    std::int32_t at = 0;
    const auto size = static_cast<std::int32_t>(lowered.size());
    while (at < size) {
        // U8_NEXT moves "at" past the whole character, so its first byte has to be remembered to
        // copy it. For a two-byte letter at 3, "at" becomes 5 and bytes 3 and 4 are appended.
        const std::int32_t start = at;
        UChar32 c = 0;
        // Moves on by at least one byte even on malformed input, so the loop always ends; such
        // input leaves a negative value in c.
        U8_NEXT(lowered.data(), at, size, c);
        if (is_word_char(c))
            piece.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        else
            keep_piece();
    }
    // The last word has no separator after it to end it. Without this call the query "pdf" would
    // give no words at all.
    keep_piece();
    return words;
}

// Runs the query against the mode's deferred tools and returns the full definitions that match, in
// catalogue order and without ranking. 'take a screenshot' becomes "take" and "screenshot" and
// finds browser_screenshot and view_image. Nothing is remembered between calls: the caller passes
// the names it already has, and an empty result means no match.
std::vector<Json> exec_tool_search(std::string_view query, turn::AgentMode mode,
                                   const std::vector<std::string>& known_names) {
    // Kept whole for the phrase test, with its spaces and punctuation; tool_query_words lowers the
    // query again for itself.
    const std::string lowered = platform::lower_unicode(query);
    const std::vector<std::string> words = tool_query_words(query);
    std::vector<Json> matches;
    // The loop keeps the temporary list alive until it ends, and the non-const reference lets a
    // match be moved out instead of copied.
    for (Json& definition : deferred_tool_schemas(mode))
        if (match_tool_query(definition, lowered, words, known_names)) matches.push_back(std::move(definition));
    return matches;
}

} // namespace qov::agent::tools
