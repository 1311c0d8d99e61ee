// app/src/agent/turn/turn_records.hpp
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "app/src/records/chat_item.hpp"
#include "platform/src/channel.hpp"

namespace qov::agent::turn {

// The plain values that travel inside turn events and their reply channels.

// How a tool call ended: done; tried and failed (an error, an unreachable
// host); the user said no; or the tool would not do it (plan mode, a
// guarded path). Carried as a value, never read back from the answer text.
enum class Outcome : std::uint8_t { Ok, Failed, Denied, Refused };

// A tool's answer for the model and how its call ended, decided where the
// failure is known.
struct ToolAnswer {
    std::string text;
    Outcome outcome = Outcome::Ok;
};
inline ToolAnswer failed_answer(std::string text) { return {std::move(text), Outcome::Failed}; }
inline ToolAnswer refused_answer(std::string text) { return {std::move(text), Outcome::Refused}; }

// A remote command's answer (its output then its errors, cut as the SSH
// runner cuts) and its exit status.
struct SshReply {
    std::string text;
    std::int32_t exit_code = 0;
};

// What an approval card asks about.
enum class ApprovalKind : std::uint8_t { Command = 0, Background = 1, Edit = 2 };

// The reply byte of an approval card.
enum class ApprovalDecision : std::uint8_t { AllowOnce = 0, AlwaysAllow = 1, Deny = 2 };

// Any byte other than 0 and 1 denies: a stray value must never allow.
inline ApprovalDecision approval_decision_from_byte(std::uint8_t byte) {
    if (byte == 0) return ApprovalDecision::AllowOnce;
    if (byte == 1) return ApprovalDecision::AlwaysAllow;
    return ApprovalDecision::Deny;
}

// What a worker pane runs; labels "qov-agent", "claude", "codex", "shell".
enum class WorkerHarness : std::uint8_t { QovAgent = 0, Claude = 1, Codex = 2, Shell = 3 };

struct WorkerSpec {
    std::string id{};  // the tool call it was made from
    std::string name{};
    std::string model = "auto";
    std::string task{};     // empty for open_pane
    std::string command{};  // empty for spawn_agent
    std::string layout{};   // "right", "down" or "tab"
    WorkerHarness harness = WorkerHarness::QovAgent;
    bool is_pane = false;   // made by open_pane: its harness follows its command
    bool operator==(const WorkerSpec&) const = default;
};

enum class PaneOpKind : std::uint8_t { OpenPane, SendKeys, ReadPane, ListPanes, SpawnAgent, SendAgent, ReadAgent };

// A pane operation the UI thread performs for a turn. Each kind uses only its
// own fields: OpenPane layout and command; SendKeys and SendAgent pane and
// text; ReadPane and ReadAgent pane; SpawnAgent layout, model and task.
struct PaneOp {
    PaneOpKind kind = PaneOpKind::ListPanes;
    std::string layout{};
    std::string command{};
    std::uint64_t pane = 0;
    std::string text{};
    std::string model{};
    std::string task{};
    bool operator==(const PaneOp&) const = default;
};

// The payload of a pane request: the frame answers with one text; a reply
// sender dropped unanswered is a failed round trip.
struct PaneRequest {
    PaneOp op;
    platform::Sender<std::string> reply;
};

// A row of the task list, as the transcript keeps it.
using records::TaskItem;
using records::TaskState;

// One row of the agent view's shared-memory list.
struct MemoryPreview {
    std::string text{};
    std::string age{};
    bool shown = false;  // the agent view's display flag
    std::uint8_t score = 0;  // match percentage; 0 when none was given
    bool operator==(const MemoryPreview&) const = default;
};

} // namespace qov::agent::turn
