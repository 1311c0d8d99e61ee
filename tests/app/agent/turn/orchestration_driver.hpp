// tests/app/agent/turn/orchestration_driver.hpp
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/src/agent/turn/dispatch.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"

namespace qov::test {

// Answers for the orchestration and plan events, as the session and the
// frame would give them.
struct OrchestrationAnswers {
    // none: reject the batch
    std::function<std::optional<std::vector<agent::turn::WorkerSpec>>(const agent::turn::TurnEvent::SpawnRequest&)> spawn =
        [](const auto& request) { return std::optional(request.workers); };
    // none: drop the reply unanswered
    std::function<std::optional<std::string>(const agent::turn::PaneOp&)> pane = [](const agent::turn::PaneOp& op) {
        // The id in the default answer is the request's pane plus 10, so an op whose pane is 0
        // reads "Opened background pane id 10."
        return std::optional<std::string>("Opened background pane id " + std::to_string(op.pane + 10) + ".");
    };
    // By default a question gets no answer. A test that needs one replaces this function.
    std::function<std::optional<std::string>(const agent::turn::TurnEvent::Question&)> question =
        [](const auto&) { return std::optional<std::string>(); };
};

// Leaves out empty strings and a zero pane, so an expected event text names just the fields the op
// has set.
inline std::string describe_op(const agent::turn::PaneOp& op) {
    // Indexed by the numeric value of op.kind, so the names must stay in the enum's order, and a
    // new kind needs its name here.
    static const char* const kKinds[] = {"OpenPane", "SendKeys", "ReadPane", "ListPanes",
                                         "SpawnAgent", "SendAgent", "ReadAgent"};
    std::string text = std::string("pane request ") + kKinds[static_cast<int>(op.kind)];
    if (!op.layout.empty()) text += " layout=" + op.layout;
    if (!op.command.empty()) text += " command=" + op.command;
    if (op.pane != 0) text += " pane=" + std::to_string(op.pane);
    if (!op.text.empty()) text += " text=" + op.text;
    if (!op.model.empty()) text += " model=" + op.model;
    if (!op.task.empty()) text += " task=" + op.task;
    return text;
}

// Handles the orchestration and plan events itself and passes the rest to describe(), so a mixed
// round comes out as one list of strings.
inline std::string describe_orchestration(const agent::turn::TurnEvent& event) {
    using E = agent::turn::TurnEvent;
    if (auto* e = event.get_if<E::SpawnRequest>()) {
        std::string text = "spawn request " + e->summary;
        for (const auto& w : e->workers) text += " [" + w.id + " " + w.name + "]";
        return text;
    }
    if (auto* e = event.get_if<E::PaneRequest>()) return describe_op(e->op);
    if (auto* e = event.get_if<E::WorkerStarted>())
        return "worker " + e->name + " " + e->model + " pane " + std::to_string(e->pane) + " harness " +
               std::to_string(int(e->harness)) + " | " + e->task;
    if (auto* e = event.get_if<E::PlanWritten>())
        return "plan " + e->title + " | " + e->markdown + (e->for_approval ? " (for approval)" : "");
    if (auto* e = event.get_if<E::PlanMode>()) return e->on ? "plan mode on" : "plan mode off";
    // A task's state is printed as its number: a task "x" in state 0 gives "tasks [x 0]".
    if (auto* e = event.get_if<E::TasksUpdated>()) {
        std::string text = "tasks";
        for (const auto& t : e->tasks) text += " [" + t.text + " " + std::to_string(int(t.state)) + "]";
        return text;
    }
    return describe(event);
}

struct OrchestrationRun {
    std::vector<std::string> events;
    std::vector<std::string> texts;  // the round's tool messages
    // Written by the turn thread through a reference, so it may be read once that thread is
    // joined.
    agent::turn::DispatchState state;
};

// One round's dispatch on a thread of its own, answering as it goes.
inline OrchestrationRun dispatch_orchestration(const std::vector<records::WireToolCall>& calls,
                                               agent::turn::TurnRequest& request, const agent::turn::TurnServices& services,
                                               const OrchestrationAnswers& answers = {}) {
    OrchestrationRun run;
    auto [sender, receiver] = platform::make_channel<agent::turn::TurnEvent>();
    // The sender moves into the thread's own lambda, so it is destroyed with that lambda and does
    // not outlive the round on this side. The other names are captured by reference and must live
    // until the join.
    std::thread turn([&, sender = std::move(sender)]() mutable {
        agent::turn::ApprovalContext approvals{request.autonomous, request.fast_forward, sender};
        agent::turn::dispatch_round(calls, request, services, approvals, sender, run.state);
    });
    while (auto next = receiver.recv()) {
        // Described before it is answered, because the answer lets the turn thread go on.
        run.events.push_back(describe_orchestration(*next));
        using E = agent::turn::TurnEvent;
        if (auto* e = next->get_if<E::SpawnRequest>()) {
            // A spawn request is answered either way: an explicit nullopt rejects it, while an
            // unanswered pane request or question gets no send at all.
            if (auto list = answers.spawn(*e)) e->reply.send(std::move(list));
            else e->reply.send(std::nullopt);
        }
        if (auto* e = next->get_if<E::PaneRequest>()) {
            if (auto text = answers.pane(e->op)) e->reply.send(*text);
        }
        if (auto* e = next->get_if<E::Question>()) {
            if (auto text = answers.question(*e)) e->reply.send(*text);
        }
    }
    // dispatch_round works on request and run.state from the other thread, so both are read after
    // this join.
    turn.join();
    // Takes the tool messages of the whole history, including any that were there before the
    // round. A caller that wants this round's alone clears the history first.
    for (const agent::relay::WireMessage& m : request.history)
        if (m.role == "tool") run.texts.push_back(m.content);
    return run;
}

} // namespace qov::test
