// app/src/agent/turn/turn_event.hpp
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/agent/relay/wire_message.hpp"
#include "app/src/records/chat_item.hpp"
#include "app/src/records/usage.hpp"
#include "platform/src/channel.hpp"

namespace qov::agent::turn {

// One line of a changed-file card, as the transcript keeps it.
using records::DiffLine;

// The messages a running turn sends to its session, in the order sent. The
// events that need an answer carry the sending end of a one-message reply
// channel; dropping it unanswered is an answer too (deny, no answer,
// rejected, failed round trip).
namespace turn_event {
struct Routed { std::string model; };
struct Meta { std::string model; };
struct Token { std::string text; };
struct Thinking { std::string text; };
// The tool events name their call, so each lands on its own row. `place`:
// where the call acts, "on root@host" or "on this machine"; empty for calls
// that act on no machine (orchestration).
struct ToolStarted { std::string call_id; std::string title; std::string detail; std::string place{}; };
struct ToolOutput { std::string call_id; std::string text; };
// text: what a call that did not end Ok answered, shown on its row.
struct ToolFinished { std::string call_id; Outcome outcome = Outcome::Ok; std::string text{}; };
struct ApprovalRequest {
    platform::Sender<std::uint8_t> reply;  // one ApprovalDecision byte
    ApprovalKind kind = ApprovalKind::Command;
    std::string subject;
    std::string place{};  // as ToolStarted's
};
struct Question {
    platform::Sender<std::string> reply;
    std::string question;
    std::vector<std::string> options;
};
struct SpawnRequest {
    platform::Sender<std::optional<std::vector<WorkerSpec>>> reply;  // none: rejected
    std::string summary;
    std::vector<WorkerSpec> workers;
};
struct WorkerStarted {
    std::string name;
    std::string model;
    std::string task;
    std::uint64_t pane = 0;
    WorkerHarness harness = WorkerHarness::QovAgent;
    std::string command{};  // what a command-line worker's pane runs; empty for the own agent
};
struct WorkersSpawned { std::uint32_t count = 0; };
using PaneRequest = turn::PaneRequest;
struct AlwaysAllowed { ApprovalKind kind = ApprovalKind::Command; };
struct FileChanged {
    std::string call_id;
    std::string path;
    std::vector<DiffLine> lines;
    std::uint32_t adds = 0;
    std::uint32_t dels = 0;
    std::string place{};
};
struct PlanWritten { std::string title; std::string markdown; bool for_approval = false; };
struct PlanMode { bool on = false; };
struct TasksUpdated { std::vector<TaskItem> tasks; };
struct PdfCreated { std::string path; std::string backend; };
// `left_out_answer`: the last message is the answer as streamed, this many
// bytes, with its content left out; the transcript holds it.
struct HistoryUpdated {
    std::vector<relay::WireMessage> history;
    std::optional<std::size_t> left_out_answer{};
};
struct MemoriesLoaded { std::vector<MemoryPreview> rows; };
struct MemoriesAdded { std::uint32_t count = 0; };
struct Finished { records::UsageView usage; };
struct Stopped {};
struct SignInRequired { std::string message; };
struct Notice { std::string message; };
struct Error { std::string message; };
} // namespace turn_event

struct TurnEvent {
    using Routed = turn_event::Routed;
    using Meta = turn_event::Meta;
    using Token = turn_event::Token;
    using Thinking = turn_event::Thinking;
    using ToolStarted = turn_event::ToolStarted;
    using ToolOutput = turn_event::ToolOutput;
    using ToolFinished = turn_event::ToolFinished;
    using ApprovalRequest = turn_event::ApprovalRequest;
    using Question = turn_event::Question;
    using SpawnRequest = turn_event::SpawnRequest;
    using WorkerStarted = turn_event::WorkerStarted;
    using WorkersSpawned = turn_event::WorkersSpawned;
    using PaneRequest = turn_event::PaneRequest;
    using AlwaysAllowed = turn_event::AlwaysAllowed;
    using FileChanged = turn_event::FileChanged;
    using PlanWritten = turn_event::PlanWritten;
    using PlanMode = turn_event::PlanMode;
    using TasksUpdated = turn_event::TasksUpdated;
    using PdfCreated = turn_event::PdfCreated;
    using HistoryUpdated = turn_event::HistoryUpdated;
    using MemoriesLoaded = turn_event::MemoriesLoaded;
    using MemoriesAdded = turn_event::MemoriesAdded;
    using Finished = turn_event::Finished;
    using Stopped = turn_event::Stopped;
    using SignInRequired = turn_event::SignInRequired;
    using Notice = turn_event::Notice;
    using Error = turn_event::Error;

    using Payload = std::variant<Routed, Meta, Token, Thinking, ToolStarted, ToolOutput, ToolFinished,
                                 ApprovalRequest, Question, SpawnRequest, WorkerStarted, WorkersSpawned,
                                 PaneRequest, AlwaysAllowed, FileChanged, PlanWritten, PlanMode, TasksUpdated,
                                 PdfCreated, HistoryUpdated, MemoriesLoaded, MemoriesAdded, Finished, Stopped,
                                 SignInRequired, Notice, Error>;
    Payload payload;
    // Set on what the stream reader sends: holds the event's bytes in the
    // turn's backlog until the session has applied it and let it go.
    std::shared_ptr<const void> credit{};

    template <class T>
    TurnEvent(T value) : payload(std::move(value)) {}  // NOLINT: events are built from their payloads

    template <class T>
    const T* get_if() const { return std::get_if<T>(&payload); }
};

using TurnEventSender = platform::Sender<TurnEvent>;
using TurnEventReceiver = platform::Receiver<TurnEvent>;

// A send that never fails the turn: with the session gone the event, and any
// reply sender it carries, is dropped.
inline void send_event(const TurnEventSender& sender, TurnEvent event) { (void)sender.send(std::move(event)); }

} // namespace qov::agent::turn
