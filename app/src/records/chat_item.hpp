// app/src/records/chat_item.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/records/shared_text.hpp"
#include "app/src/records/usage.hpp"

namespace qov::records {

// One entry of an agent transcript. Items are plain values; they are read and
// written only as the elements of a conversation document's `items`
// (conversation.hpp). Fields marked "never written" are view state that a
// read item starts without.

// Failed and Refused came later: older files hold Denied for every call that
// did not end Ok, and read as they were written.
enum class ToolStatus : std::uint8_t { Running, Ok, Denied, Failed, Refused };
enum class WorkerNoteKind : std::uint8_t { Started, Working, Complete, Blocked, Resumed, Failed };
enum class TaskState : std::uint8_t { Pending, InProgress, Done };

std::string_view worker_note_kind_text(WorkerNoteKind kind);

// The pair records, stored as two-element arrays.
struct Thumbnail {
    std::string media_type{};  // always "image/png" when written by the program
    std::string data{};        // standard base64 of the image; empty when none was made

    bool operator==(const Thumbnail&) const = default;
};

struct TaskItem {
    TaskState state = TaskState::Pending;
    std::string text{};

    bool operator==(const TaskItem&) const = default;
};

struct DiffLine {
    std::int8_t kind = 0;  // 1 added, -1 removed, 0 unchanged; others draw as unchanged
    std::string text{};

    bool operator==(const DiffLine&) const = default;
};

// The payloads of the item variants. They live outside ChatItem so that the
// variant sees them complete; use them by their ChatItem names.
namespace chat {

struct User {
    std::string text{};
    bool operator==(const User&) const = default;
};

struct Images {
    std::vector<Thumbnail> thumbs{};
    std::vector<std::uint64_t> textures{};  // never written: one GPU texture per thumb once drawn
    bool operator==(const Images& other) const { return thumbs == other.thumbs; }
};

struct Assistant {
    SharedText text{};  // a flood's answer is megabytes: shared by saves, grown in place
    SharedText thinking{};
    bool done = false;
    std::optional<UsageView> usage{};  // only on the answer that closed a turn
    std::optional<bool> feedback{};    // the user's verdict, none until given
    float think_secs = 0.0f;           // 0 until measured
    // Never written.
    std::optional<double> thinking_started_at{};  // interface-clock seconds
    bool is_usage_open = false;
    bool is_thinking_open = false;
    bool operator==(const Assistant& other) const;
};

struct Tasks {
    std::vector<TaskItem> items{};
    bool operator==(const Tasks&) const = default;
};

struct Tool {
    std::string title{};
    std::string detail{};
    ToolStatus status = ToolStatus::Running;
    std::string output{};
    bool interrupted = false;  // closed by a resume, not by the call's end; older files lack it
    std::string call_id{};     // never written: the running call whose events land here
    std::string place{};       // "on root@host" or "on this machine"; older files lack it
    bool operator==(const Tool& other) const {
        return title == other.title && detail == other.detail && status == other.status && output == other.output &&
               interrupted == other.interrupted && place == other.place;
    }
};

struct Shell {
    std::string command{};
    std::string output{};
    std::optional<std::int32_t> exit{};  // none while the command runs
    bool operator==(const Shell&) const = default;
};

struct Question {
    std::string question{};
    std::vector<std::string> options{};
    std::optional<std::string> answer{};
    std::optional<std::string> abandoned{};  // why it went unanswered; never with an answer
    bool operator==(const Question&) const = default;
};

struct Approval {
    std::string command{};
    std::string kind = "command";  // "command", "background" or "edit"; free text when read
    std::optional<bool> decided{};  // true allowed, false denied, none while waiting
    bool interrupted = false;       // closed undecided by a resume; older files lack it
    std::string place{};            // where the approved call acts, as on Tool; older files lack it
    bool operator==(const Approval&) const = default;
};

struct Diff {
    std::string path{};
    std::uint32_t adds = 0;
    std::uint32_t dels = 0;
    std::vector<DiffLine> lines{};
    std::string place{};  // "on root@host" or "on this machine"; older files lack it
    bool operator==(const Diff&) const = default;
};

struct Pdf {
    std::string path{};
    std::string backend{};  // the renderer's word, "builtin" for the built-in engine
    bool operator==(const Pdf&) const = default;
};

struct Notice {
    std::string text{};
    bool operator==(const Notice&) const = default;
};

struct WorkerNote {
    std::string name{};
    WorkerNoteKind kind = WorkerNoteKind::Started;
    std::string detail{};
    bool operator==(const WorkerNote&) const = default;
};

} // namespace chat

struct ChatItem {
    using User = chat::User;
    using Images = chat::Images;
    using Assistant = chat::Assistant;
    using Tasks = chat::Tasks;
    using Tool = chat::Tool;
    using Shell = chat::Shell;
    using Question = chat::Question;
    using Approval = chat::Approval;
    using Diff = chat::Diff;
    using Pdf = chat::Pdf;
    using Notice = chat::Notice;
    using WorkerNote = chat::WorkerNote;

    // Alternatives in the stored order of the variant names.
    using Value = std::variant<User, Images, Assistant, Tasks, Tool, Shell, Question, Approval, Diff, Pdf,
                               Notice, WorkerNote>;
    Value value{};

    bool operator==(const ChatItem&) const = default;
};

// The stored variant name ("User", "Images", …, "WorkerNote").
std::string_view chat_item_variant_name(const ChatItem& item);

} // namespace qov::records
