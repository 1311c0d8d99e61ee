// tests/app/agent/turn/turn_driver.hpp
#pragma once
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/src/agent/turn/dispatch.hpp"

namespace qov::test {

// Answers for the events that wait on the user; each sees the event.
struct Answers {
    // Runs on the draining thread, and its result is sent as the reply. The default answers every
    // request with 0, so a test that needs another decision sets its own function.
    std::function<std::uint8_t(const agent::turn::TurnEvent::ApprovalRequest&)> approval =
        [](const auto&) { return std::uint8_t{0}; };
    // An empty result means that no reply is sent at all, which differs from replying with an
    // empty string.
    std::function<std::optional<std::string>(const agent::turn::TurnEvent::Question&)> question =
        [](const auto&) { return std::optional<std::string>(); };
};

// One line per event, for comparing sequences.
inline std::string describe(const agent::turn::TurnEvent& event) {
    using E = agent::turn::TurnEvent;
    if (auto* e = event.get_if<E::ToolStarted>()) return "started " + e->title + " | " + e->detail;
    if (auto* e = event.get_if<E::ToolFinished>()) {
        // Indexed by the numeric value of the outcome, so the words must stay in the order of its
        // enumerators.
        static constexpr const char* kWords[] = {"ok", "failed", "denied", "refused"};
        return std::string("finished ") + kWords[static_cast<int>(e->outcome)];
    }
    if (auto* e = event.get_if<E::ToolOutput>()) return "output " + e->text;
    // The kind is printed as its number, so reordering that enumeration changes the expected lines
    // in tests.
    if (auto* e = event.get_if<E::ApprovalRequest>()) return "approval " + std::to_string(int(e->kind)) + " " + e->subject;
    if (auto* e = event.get_if<E::AlwaysAllowed>()) return "always " + std::to_string(int(e->kind));
    if (auto* e = event.get_if<E::FileChanged>())
        return "changed " + e->path + " +" + std::to_string(e->adds) + " -" + std::to_string(e->dels);
    if (auto* e = event.get_if<E::Question>()) {
        std::string text = "question " + e->question;
        // Options follow the question in brackets, as in "question Which one? [a] [b]".
        for (const auto& o : e->options) text += " [" + o + "]";
        return text;
    }
    if (auto* e = event.get_if<E::PdfCreated>()) return "pdf " + e->path + " " + e->backend;
    if (auto* e = event.get_if<E::Token>()) return "token " + e->text;
    if (auto* e = event.get_if<E::Thinking>()) return "thinking " + e->text;
    if (auto* e = event.get_if<E::Routed>()) return "routed " + e->model;
    if (auto* e = event.get_if<E::Meta>()) return "meta " + e->model;
    if (auto* e = event.get_if<E::Notice>()) return "notice " + e->message;
    if (auto* e = event.get_if<E::Error>()) return "error " + e->message;
    if (auto* e = event.get_if<E::SignInRequired>()) return "sign in " + e->message;
    // Gives the number of messages and not their text; a test that needs the messages has to look
    // at the kept events.
    if (auto* e = event.get_if<E::HistoryUpdated>()) return "history " + std::to_string(e->history.size());
    if (event.get_if<E::Finished>()) return "finished turn";
    if (event.get_if<E::Stopped>()) return "stopped";
    return "other";
}

// Drains `events` on this thread until every sender is gone, answering
// approvals and questions as they come; returns the described events. A run
// of answer or reasoning text is one line: it comes in one event or in
// several, as the reads of the stream fell.
inline std::vector<std::string> drain(agent::turn::TurnEventReceiver& events, const Answers& answers,
                                      std::vector<agent::turn::TurnEvent>* kept = nullptr) {
    std::vector<std::string> seen;
    while (true) {
        auto next = events.recv();
        if (!next) return seen;
        std::string line = describe(*next);
        const bool is_text = next->get_if<agent::turn::TurnEvent::Token>() || next->get_if<agent::turn::TurnEvent::Thinking>();
        // The first word with its space, such as "token ". A line without a space gives an empty
        // string, which does no harm because the value is used just for text events, whose lines
        // contain one.
        const std::string kind = line.substr(0, line.find(' ') + 1);
        // "token Hel" followed by "token lo" becomes "token Hello". An event of another kind in
        // between ends the run, so the order of text and tool events stays visible.
        if (is_text && !seen.empty() && seen.back().starts_with(kind)) seen.back() += line.substr(kind.size());
        else seen.push_back(std::move(line));
        // The reply goes out before the next receive, because the sending side may be waiting for
        // it and would then send nothing more.
        if (auto* e = next->get_if<agent::turn::TurnEvent::ApprovalRequest>()) e->reply.send(answers.approval(*e));
        if (auto* e = next->get_if<agent::turn::TurnEvent::Question>()) {
            if (auto text = answers.question(*e)) e->reply.send(*text);
        }
        // Moving the event comes last, since the description and the replies above still read it.
        if (kept) kept->push_back(std::move(*next));
    }
}

// Runs one round's dispatch on a thread of its own, as the turn thread does.
struct RoundRun {
    std::vector<std::string> events;
    agent::turn::DispatchOutcome outcome = agent::turn::DispatchOutcome::Done;
};

inline RoundRun dispatch_on_thread(const std::vector<records::WireToolCall>& calls, agent::turn::TurnRequest& request,
                                   const agent::turn::TurnServices& services, agent::turn::DispatchState& state,
                                   const Answers& answers = {}) {
    RoundRun run;
    auto [sender, receiver] = platform::make_channel<agent::turn::TurnEvent>();
    // The sender moves into the thread's function and is destroyed with it, which closes the
    // channel and lets drain return. A sender left in this scope would keep drain waiting forever.
    std::thread turn([&, sender = std::move(sender)]() mutable {
        // Built inside the thread so that it uses the moved-in sender and not the emptied one
        // outside.
        agent::turn::ApprovalContext approvals{request.autonomous, request.fast_forward, sender};
        run.outcome = agent::turn::dispatch_round(calls, request, services, approvals, sender, state);
    });
    // Draining comes before joining, because the round may wait for an answer that is given here;
    // joining first could block both threads.
    run.events = drain(receiver, answers);
    // The outcome is written by the other thread, so it may be read only after the join, which
    // also ends the use of everything captured by reference.
    turn.join();
    return run;
}

} // namespace qov::test
