// app/src/agent/turn/orchestrate.cpp
#include "app/src/agent/turn/orchestrate.hpp"

#include <array>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/turn/tool_table.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

// Turns the model's worker-opening calls into WorkerSpecs, lets the user decide on a round's
// batch, and opens each worker by sending a request event and waiting on its reply channel.
// decide_spawn_batch yields decisions keyed by call id, and run_orchestration_call later takes the
// entry for its call out of the turn's state. A call without an entry builds its spec itself and
// runs unasked. An opening counts as successful only if a pane id can be read from the reply.
// run_pane_call uses the same request and reply for panes that already exist.
constexpr std::string_view kPlanPreamble =
    "PLAN ONLY. Work out HOW the task below should be done and report the plan. Do NOT implement it and do not "
    "change any file. Give concrete steps in order, name the files each step touches, and call out anything you "
    "are unsure of rather than smoothing over it.\n\n";
constexpr std::string_view kExplorePreamble =
    "INVESTIGATE ONLY. Read, search and browse to answer the question below. Do NOT change any file and do not run "
    "commands that modify anything. Finish with your findings and the exact file:line references behind them — the "
    "lead is going to act on your report, so an unsupported claim is worse than \"I could not determine it\".\n\n";
constexpr std::array<std::string_view, 10> kDroppedWords = {"a",  "an",  "of",  "in",  "on",
                                                            "to", "the", "for", "and", "your"};
constexpr std::size_t kTitleWords = 3;
constexpr std::size_t kSummaryChars = 220;
constexpr std::size_t kTaskDetailChars = 50;
constexpr std::size_t kPreviewChars = 60;
constexpr const char* kDeclinedText =
    "<the user declined to start additional agents for this task — continue the work yourself in this "
    "conversation, or propose a smaller/different team and ask again>";

bool opens_a_worker(const records::WireToolCall& call) {
    const ToolRow* row = find_tool(call.name);
    return row && row->branch == ToolBranch::Orchestration;
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Spelled out for ASCII, so the result does not hang on the locale and bytes of a multi-byte
// character are never taken for spaces.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The search resumes behind the inserted text, so a replacement that contains the searched text,
// as in posix_quoted, is not replaced again. The searched text must not be empty, or the loop
// would never run out of matches.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A piece that names the task, not the set-up around it.
bool is_title_piece(std::string_view piece) {
    if (piece.empty()) return false;
    const std::string lower = platform::lower_unicode(piece);
    // The trailing spaces in the prefixes matter: "use python" is set-up, while "user login" still
    // counts as a task.
    return lower.find("project name") == std::string::npos && !lower.starts_with("use ") &&
           !lower.starts_with("first ") && lower.find("recall(") == std::string::npos;
}

// Takes the first piece between semicolons or line breaks that names a task: "Use Python; fix
// login" gives "fix login". If no piece qualifies, the whole text is returned.
std::string title_source(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        // find_first_of gives npos for the last piece; min turns that into the end of the text.
        // start then moves past the size and ends the loop.
        const std::size_t end = std::min(text.find_first_of(";\n", start), text.size());
        std::string_view piece = platform::trim_unicode(std::string_view(text).substr(start, end - start));
        if (is_title_piece(piece)) return std::string(piece);
        start = end + 1;
    }
    return text;
}

// Only the first word counts, and it must match exactly: "claude -p x" is Claude, but a command
// with a path in front of the name, or an empty one, is Shell.
WorkerHarness harness_of(std::string_view command) {
    std::size_t begin = 0;
    while (begin < command.size() && is_ascii_space(command[begin])) ++begin;
    std::size_t end = begin;
    while (end < command.size() && !is_ascii_space(command[end])) ++end;
    const std::string_view word = command.substr(begin, end - begin);
    if (word == "claude") return WorkerHarness::Claude;
    if (word == "codex") return WorkerHarness::Codex;
    return WorkerHarness::Shell;
}

// Case and outer spaces are ignored, so " Plan " works. Any other preset, including the default
// general-purpose, adds no preamble.
std::string_view preamble_for(const std::string& preset) {
    const std::string name = platform::lower_unicode(platform::trim_unicode(preset));
    if (name == "plan") return kPlanPreamble;
    if (name == "explore") return kExplorePreamble;
    return {};
}

// Inside single quotes a POSIX shell expands nothing, but a single quote cannot be escaped there.
// Each one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string posix_quoted(std::string_view text) { return "'" + replace_all(std::string(text), "'", "'\\''") + "'"; }

// Walks the history from the end, so the newest assistant message wins; with none the answer is
// empty.
std::string round_answer(const TurnRequest& request) {
    for (auto message = request.history.rbegin(); message != request.history.rend(); ++message)
        if (message->role == "assistant") return message->content;
    return {};
}

} // namespace

// Uses the same filter and order as plan_spawn_batch, so both lists describe the same calls.
std::vector<std::string> select_orchestration_calls(const std::vector<records::WireToolCall>& calls) {
    std::vector<std::string> ids;
    for (const records::WireToolCall& call : calls)
        if (opens_a_worker(call)) ids.push_back(call.id);
    return ids;
}

std::vector<WorkerSpec> plan_spawn_batch(const std::vector<records::WireToolCall>& calls) {
    std::vector<WorkerSpec> workers;
    for (const records::WireToolCall& call : calls)
        if (opens_a_worker(call)) workers.push_back(worker_spec_from_call(call).spec);
    return workers;
}

// spawn_agent becomes an agent with a task and no command; any other name becomes a pane with a
// command and no task. Later steps rely on that split, for instance when choosing what to show for
// the worker. The spec keeps the call's id, by which the user's decision finds its way back.
SpecWithNote worker_spec_from_call(const records::WireToolCall& call) {
    const nlohmann::json args = parse_tool_arguments(call.arguments);
    SpecWithNote made;
    WorkerSpec& spec = made.spec;
    spec.id = call.id;
    if (call.name == "spawn_agent") {
        spec.task = std::string(preamble_for(string_arg(args, "preset", "general-purpose"))) + string_arg(args, "task");
        PaneLayout layout = parse_pane_layout(string_arg(args, "layout"), "tab");
        spec.layout = std::move(layout.layout);
        made.note = std::move(layout.note);
        spec.name = worker_pane_title(spec.task);
        spec.model = string_arg(args, "model", "auto");
        spec.harness = WorkerHarness::QovAgent;
        return made;
    }
    spec.command = string_arg(args, "command");
    spec.harness = harness_of(spec.command);
    spec.is_pane = true;
    // A terminal opens to the right by default, an agent in a tab.
    PaneLayout layout = parse_pane_layout(string_arg(args, "layout"), "right");
    spec.layout = std::move(layout.layout);
    made.note = std::move(layout.note);
    spec.name = worker_pane_title(spec.command.empty() ? "terminal" : spec.command);
    spec.model = "auto";
    return made;
}

// The fallback serves only a missing layout. A value that is not valid opens as a tab whatever the
// fallback is, and the note tells the model so.
PaneLayout parse_pane_layout(const std::string& value, const std::string& fallback) {
    if (value.empty()) return {fallback, std::nullopt};
    if (value == "right" || value == "down" || value == "tab") return {value, std::nullopt};
    return {"tab", "(note: layout '" + value +
                       "' is not valid — valid values are 'right', 'down', 'tab'; opened as 'tab' instead)"};
}

// Joins the first three telling words in lower case: "Fix the login bug in auth.cpp" becomes
// "fix-login-bug". Dropped words do not count towards the three, and a text without a usable word
// gives "worker".
std::string worker_pane_title(std::string_view text) {
    // Sentence ends become line breaks so that title_source can cut there. A dot without a space
    // after it, as in "auth.cpp", does not split.
    const std::string source = title_source(replace_all(std::string(text), ". ", "\n"));
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < source.size() && words.size() < kTitleWords) {
        while (at < source.size() && is_ascii_space(source[at])) ++at;
        std::string word;
        for (; at < source.size() && !is_ascii_space(source[at]); ++at)
            if (is_word_char(source[at])) word += source[at];
        word = platform::lower_unicode(word);
        // A word made only of punctuation or non-ASCII characters is empty by now and is skipped
        // like a stop word.
        bool dropped = word.empty();
        for (std::string_view stop : kDroppedWords) dropped = dropped || word == stop;
        if (!dropped) words.push_back(std::move(word));
    }
    if (words.empty()) return "worker";
    std::string title = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) title += "-" + words[i];
    return title;
}

void make_names_unique(std::vector<WorkerSpec>& workers) {
    std::map<std::string, std::size_t> seen;
    for (WorkerSpec& worker : workers) {
        // Counts by the name before the suffix is added: three workers called "fix-login" become
        // "fix-login", "fix-login-2" and "fix-login-3".
        const std::size_t k = ++seen[worker.name];
        if (k >= 2) worker.name += "-" + std::to_string(k);
    }
}

// Uses the first non-blank line of the answer, cut to 220 characters. An empty or blank answer
// falls back to a fixed sentence with the worker count.
std::string spawn_summary(std::string_view answer, std::size_t workers) {
    std::size_t start = 0;
    while (start < answer.size()) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        std::string_view line = platform::trim_unicode(answer.substr(start, end - start));
        if (!line.empty()) return std::string(platform::first_chars(line, kSummaryChars));
        start = end + 1;
    }
    return std::to_string(workers) + " independent subtask(s) with disjoint file ownership — safe to run in parallel.";
}

// Builds a command line only for a claude or codex spec that carries a task; otherwise the command
// is returned as it is. worker_spec_from_call gives such specs no task, so the task has to come
// from elsewhere, such as the accepted batch. Quoting keeps the task a single shell argument.
std::string harness_command_line(const WorkerSpec& spec) {
    const bool command_line_agent = spec.harness == WorkerHarness::Claude || spec.harness == WorkerHarness::Codex;
    if (spec.task.empty() || !command_line_agent) return spec.command;
    // The launch-failure handling is exercised with a program that is missing.
    const bool broken = std::getenv("QOV_TEST_BREAK_CLI") != nullptr;
    if (spec.harness == WorkerHarness::Claude)
        return std::string(broken ? "claude-missing-for-test" : "claude") + " --permission-mode acceptEdits -p " +
               posix_quoted(spec.task);
    return std::string(broken ? "codex-missing-for-test" : "codex") + " exec --full-auto " + posix_quoted(spec.task);
}

// Reads the digits after the first "pane id ", so "pane id 12." gives 12. A missing marker, no
// digit or a number beyond 64 bits gives none.
std::optional<std::uint64_t> pane_id_from_reply(std::string_view reply) {
    constexpr std::string_view kMarker = "pane id ";
    const std::size_t at = reply.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + kMarker.size(); i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i, ++digits) {
        const std::uint64_t digit = static_cast<std::uint64_t>(reply[i] - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently into a wrong id.
        // With id at 1844674407370955161 a next digit 5 still fits, giving the largest value, and
        // a 6 is turned away.
        if (id > (UINT64_MAX - digit) / 10) return std::nullopt;
        id = id * 10 + digit;
    }
    // Without this, a marker followed by no number would read as pane 0.
    if (digits == 0) return std::nullopt;
    return id;
}

// An empty map means the user was not asked, and run_orchestration_call then runs each call
// directly. Once the user is asked, every worker call of the round has an entry: a spec to run, or
// none for declined.
SpawnDecisions decide_spawn_batch(const std::vector<records::WireToolCall>& calls, const TurnRequest& request,
                                  const TurnEventSender& events) {
    SpawnDecisions decisions;
    const std::vector<std::string> ids = select_orchestration_calls(calls);
    if (ids.empty() || request.autonomous || flag_is_set(request.fast_forward)) return decisions;
    std::vector<WorkerSpec> workers = plan_spawn_batch(calls);
    // Done before the request goes out, so the user decides on the names the workers will carry.
    make_names_unique(workers);
    std::string summary = spawn_summary(round_answer(request), workers.size());
    auto [reply, answer] = platform::make_channel<std::optional<std::vector<WorkerSpec>>>();
    send_event(events, TurnEvent::SpawnRequest{std::move(reply), std::move(summary), std::move(workers)});
    // Waits for the user. The result is optional twice: the outer one is empty if no answer came,
    // the inner one if the user declined.
    auto accepted = answer.recv();
    // Every call starts as declined, so a closed channel, a refusal and a worker left out of the
    // answer all end the same way.
    for (const std::string& id : ids) decisions[id] = std::nullopt;
    if (!accepted || !*accepted) return decisions;
    const std::set<std::string> asked(ids.begin(), ids.end());
    for (WorkerSpec& spec : **accepted)
        if (asked.contains(spec.id)) decisions[spec.id] = std::move(spec);
    return decisions;
}

// Announces the call, sends the pane request, waits for its reply and then reports the outcome.
// The spec is only read, because its fields are needed again for WorkerStarted after op has been
// moved away.
std::string run_orchestration_tool(const TurnEventSender& events, const WorkerSpec& spec, std::uint32_t& spawned) {
    PaneOp op;
    op.layout = spec.layout;
    std::string title;
    std::string detail;
    std::string line;
    if (spec.harness == WorkerHarness::QovAgent) {
        title = "Spawn agent";
        detail = spec.model + " · " + std::string(platform::first_chars(spec.task, kTaskDetailChars));
        op.kind = PaneOpKind::SpawnAgent;
        op.model = spec.model;
        op.task = spec.task;
    } else {
        // Stays empty for an agent, so WorkerStarted carries a command line only for panes.
        line = harness_command_line(spec);
        title = "Open pane";
        detail = line.empty() ? spec.layout : spec.layout + " · " + line;
        op.kind = PaneOpKind::OpenPane;
        op.command = line;
    }
    auto [reply, answer] = platform::make_channel<std::string>();
    send_event(events, TurnEvent::ToolStarted{spec.id, std::move(title), std::move(detail)});
    send_event(events, TurnEvent::PaneRequest{std::move(op), std::move(reply)});
    auto text = answer.recv();
    std::string result = text ? std::move(*text) : orchestration_unavailable_text();
    // The reply is free text, and the pane id in it is the only sign of success.
    const std::optional<std::uint64_t> pane = pane_id_from_reply(result);
    send_event(events, TurnEvent::ToolFinished{spec.id, pane ? Outcome::Ok : Outcome::Failed});
    // Only a worker that really got a pane is counted and announced.
    if (pane) {
        ++spawned;
        send_event(events, TurnEvent::WorkerStarted{spec.name, spec.model,
                                                    spec.task.empty() ? harness_command_line(spec) : spec.task, *pane,
                                                    spec.harness, line});
    }
    return result;
}

// Contains no "pane id " marker, so a lost reply is reported as failed when a worker is opened.
std::string orchestration_unavailable_text() { return "<orchestration unavailable>"; }

std::string run_orchestration_call(Branch& branch, const records::WireToolCall& call) {
    SpawnDecisions& decisions = branch.state.spawn_decisions;
    if (auto decided = decisions.find(call.id); decided != decisions.end()) {
        // Moved out before the erase, which destroys the entry. Erasing makes each decision good
        // for one run only.
        std::optional<WorkerSpec> spec = std::move(decided->second);
        decisions.erase(decided);
        if (!spec) return kDeclinedText;
        return run_orchestration_tool(branch.events, *spec, branch.state.workers_spawned);
    }
    // Nobody was asked about this call, so the spec comes straight from its arguments, and any
    // layout note is added to the answer.
    SpecWithNote made = worker_spec_from_call(call);
    std::string text = run_orchestration_tool(branch.events, made.spec, branch.state.workers_spawned);
    if (made.note) text += " " + *made.note;
    return text;
}

// Maps the tool name to a pane operation; every name not listed becomes ListPanes, the one
// operation that needs no pane number.
std::string run_pane_call(Branch& branch, const std::string& name, const nlohmann::json& args) {
    PaneOp op;
    std::string title;
    bool with_text = false;
    if (name == "send_keys") {
        op.kind = PaneOpKind::SendKeys, title = "Send to pane", with_text = true;
    } else if (name == "read_pane") {
        op.kind = PaneOpKind::ReadPane, title = "Read pane";
    } else if (name == "send_agent") {
        op.kind = PaneOpKind::SendAgent, title = "Send to agent", with_text = true;
    } else if (name == "read_agent") {
        op.kind = PaneOpKind::ReadAgent, title = "Read agent";
    } else {
        op.kind = PaneOpKind::ListPanes, title = "List panes";
    }
    std::string detail;
    if (op.kind != PaneOpKind::ListPanes) {
        // A missing pane must not fall back to pane 0, the user's own first pane.
        std::optional<std::uint64_t> pane = text::unsigned_arg(args, "pane");
        if (!pane) {
            // Announced with an empty detail, so that the failure reported next has a started call
            // to belong to.
            branch.started(title, "");
            branch.finished(Outcome::Failed);
            return "<error: pane must be a non-negative integer>";
        }
        op.pane = *pane;
        detail = "#" + std::to_string(op.pane);
    }
    if (with_text) {
        op.text = string_arg(args, "text");
        // Only the preview is cut to 60 characters; op.text keeps the full text for the pane.
        detail += ": " + std::string(platform::first_chars(op.text, kPreviewChars));
    }
    auto [reply, answer] = platform::make_channel<std::string>();
    branch.started(std::move(title), std::move(detail));
    send_event(branch.events, TurnEvent::PaneRequest{std::move(op), std::move(reply)});
    auto text = answer.recv();
    branch.finished(Outcome::Ok);
    return text ? std::move(*text) : orchestration_unavailable_text();
}

} // namespace qov::agent::turn
