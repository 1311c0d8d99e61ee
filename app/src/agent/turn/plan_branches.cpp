// app/src/agent/turn/plan_branches.cpp
// Plan mode and the task list: enter_plan_mode, exit_plan_mode, write_plan,
// update_tasks. None sends tool card events; the plan-mode gate lets them all
// through.
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

// Switches plan mode on and off, shows plans to the user and publishes the task list; each handler
// returns the text that tells the model what to do next. The mode lives in a flag shared through
// the request, and set_plan_mode changes it and tells the session. On the usual path
// enter_plan_mode turns it on, and exit_plan_mode shows the plan, blocks on a question and lets
// decide_plan judge the answer. Answers are compared with the constants below, so the first two
// are both the options shown and the replies recognised.
constexpr std::string_view kApprove = "Approve — carry it out";
constexpr std::string_view kKeepPlanning = "Keep planning";
constexpr std::string_view kLeftPlanMode = "Left plan mode without deciding on this plan";

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// request.plan_mode must point to a flag. It is stored before the event goes out, so whoever
// handles the event finds the new value already in place.
void set_plan_mode(Branch& branch, bool on) {
    branch.request.plan_mode->store(on);
    send_event(branch.events, TurnEvent::PlanMode{on});
}

std::string enter_plan_mode(Branch& branch) {
    set_plan_mode(branch, true);
    return "<plan mode ON. Nothing can change until the user approves a plan. Research now, then present the plan by "
           "CALLING exit_plan_mode. Do NOT write the plan out as a chat message and do not ask for approval in prose — "
           "only exit_plan_mode actually shows the user a decision and unlocks the work, so a prose plan just ends "
           "your turn with nothing unlocked.>";
}

std::string write_plan(Branch& branch, const nlohmann::json& args) {
    std::string title = string_arg(args, "title", "Plan");
    // Returns before any event is sent: in plan mode the plan has to go through exit_plan_mode,
    // which also asks for the decision.
    if (flag_is_set(branch.request.plan_mode))
        return "<you are in PLAN MODE, so write_plan does not unlock anything. Call exit_plan_mode with this same "
               "title and markdown instead — it shows the plan AND asks the user to approve it.>";
    // Built first, because the next line moves the title away.
    std::string answer = "<plan " + in_quotes(title) + " presented to the user in the side panel>";
    // The last field is false here and true in exit_plan_mode, where a question about the plan
    // follows.
    send_event(branch.events, TurnEvent::PlanWritten{std::move(title), string_arg(args, "markdown"), false});
    return answer;
}

// Only the approve option unlocks changes: a typed reply such as "no" is
// feedback on the plan, not consent.
std::string decide_plan(Branch& branch, const std::optional<std::string>& answer) {
    // No answer is not consent, so the flag is left as it is.
    if (!answer)
        return "<nobody answered — the turn was superseded, stopped or closed. Plan mode is STILL ON: nothing may "
               "change until a plan is approved or the user turns it off themselves.>";
    // A prefix is enough here, because the plan stays locked either way: "Keep planning, split
    // step 2" also ends up in this branch.
    if (answer->starts_with(kKeepPlanning))
        return "<the user wants to keep planning. Stay in plan mode, revise the plan, and call exit_plan_mode again.>";
    // This sentence is not one of the options offered below. The branch leaves the flag alone and
    // just tells the model that the mode is off without an approval.
    if (*answer == kLeftPlanMode)
        return "<the user turned plan mode OFF without deciding on this plan. They did NOT approve it — do not assume "
               "it was accepted. The approval gate is gone, so you may change things again; ask what they want to do "
               "next, or continue with what they last asked for.>";
    // Needs the exact text, unlike the prefix test above: "Approve — carry it out, but skip the
    // tests" falls through to the last return and leaves plan mode on.
    if (*answer == kApprove) {
        set_plan_mode(branch, false);
        return "<the user approved the plan (" + *answer +
               "). Plan mode is OFF — carry it out now, without asking again.>";
    }
    return "<the user replied: " + *answer +
           ". Plan mode is STILL ON — revise the plan and call exit_plan_mode again.>";
}

// The plan is sent before the question, so the side panel has it by the time the user is asked.
std::string exit_plan_mode(Branch& branch, const nlohmann::json& args) {
    const std::string title = string_arg(args, "title", "Plan");
    send_event(branch.events, TurnEvent::PlanWritten{title, string_arg(args, "markdown"), true});
    // With nobody to answer, the question would block the turn, so the plan approves itself after
    // having been shown.
    if (branch.approvals.autonomous || flag_is_set(branch.approvals.fast_forward)) {
        set_plan_mode(branch, false);
        return "<running hands-off, so the plan is auto-approved. Plan mode is OFF — carry it out now.>";
    }
    auto [reply, answer] = platform::make_channel<std::string>();
    send_event(branch.events,
               TurnEvent::Question{std::move(reply), "Ready to go ahead with " + in_quotes(title) +
                                                         "? The plan is in the side panel.",
                                   {std::string(kApprove), std::string(kKeepPlanning)}});
    // Blocks the turn thread; a channel that closes without an answer becomes nullopt for
    // decide_plan.
    auto text = answer.recv();
    return decide_plan(branch, text ? std::optional<std::string>(std::move(*text)) : std::nullopt);
}

// Matches exact lower-case names, with "completed" taken as "done". Any other value gives none,
// which makes update_tasks drop the row.
std::optional<TaskState> task_state(const nlohmann::json& row) {
    const std::string state = string_arg(row, "state");
    if (state == "pending") return TaskState::Pending;
    if (state == "in_progress") return TaskState::InProgress;
    if (state == "done" || state == "completed") return TaskState::Done;
    return std::nullopt;
}

std::string update_tasks(Branch& branch, const nlohmann::json& args) {
    const nlohmann::json rows = value_arg(args, "tasks");
    std::vector<TaskItem> tasks;
    std::size_t dropped = 0;
    std::size_t done = 0;
    if (rows.is_array()) {
        for (const nlohmann::json& row : rows) {
            std::optional<TaskState> state = task_state(row);
            std::string text(platform::trim_unicode(string_arg(row, "text")));
            // A bad row is skipped and counted instead of failing the call, so one slip does not
            // lose the rest of the list.
            if (!state || text.empty()) {
                ++dropped;
                continue;
            }
            if (*state == TaskState::Done) ++done;
            tasks.push_back({*state, std::move(text)});
        }
    }
    // Also reached when all the rows were malformed. No event is sent then, so an empty list is
    // not published.
    if (tasks.empty())
        return branch.failed("<error: update_tasks needs a non-empty `tasks` array of {text, state} objects with "
                             "state one of pending|in_progress|done>");
    // Built before the tasks are moved into the event. One done row, one pending row and one with
    // blank text give "<task list updated (1/2 done); 1 malformed row(s) dropped>".
    std::string answer = "<task list updated (" + std::to_string(done) + "/" + std::to_string(tasks.size()) + " done)";
    if (dropped > 0) answer += "; " + std::to_string(dropped) + " malformed row(s) dropped";
    send_event(branch.events, TurnEvent::TasksUpdated{std::move(tasks)});
    return answer + ">";
}

} // namespace

// Any name not tested here is handled as update_tasks.
std::string run_plan_call(Branch& branch, const std::string& name, const nlohmann::json& args) {
    if (name == "enter_plan_mode") return enter_plan_mode(branch);
    if (name == "exit_plan_mode") return exit_plan_mode(branch, args);
    if (name == "write_plan") return write_plan(branch, args);
    return update_tasks(branch, args);
}

} // namespace qov::agent::turn
