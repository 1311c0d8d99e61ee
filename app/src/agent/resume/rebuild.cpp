// app/src/agent/resume/rebuild.cpp
#include "app/src/agent/resume/rebuild.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/src/text.hpp"

namespace qov::agent::resume {
namespace {

using records::ChatItem;
using relay::WireMessage;

// Compared with >=, so the kept lines count for at most 12,000 characters, one newline each
// included, unless a single line is left. The header and the omission note are outside that count.
constexpr std::size_t kRecapBudget = 12'001;
constexpr std::size_t kTailChars = 400;
constexpr std::string_view kRecapHeader =
    "[EARLIER IN THIS CONVERSATION — a factual record of what happened between the messages above and below, "
    "reconstructed from the saved transcript when this conversation was reopened. Outputs are summarized, not "
    "verbatim: re-read a file or re-run a command if you need its exact contents.]";

constexpr std::string_view kShellRunsHeader =
    "[The user ran these commands in the terminal since the last message. Outputs are summarized, not verbatim: "
    "re-run a command if you need its exact output.]";

std::string trunc(std::string_view text, std::size_t limit) { return truncate_chars(text, limit); }

// Keeps the end of the output rather than its start, then collapses white space so that a
// many-line output fits on one recap line. Blank output adds no "output:" part at all.
std::string output_part(std::string_view output) {
    if (platform::trim_unicode(output).empty()) return "";
    return "\n    output: " + trunc(tail_chars(output), kTailChars);
}

std::string task_box(records::TaskState state) {
    switch (state) {
    case records::TaskState::Pending: return "[ ]";
    case records::TaskState::InProgress: return "[~]";
    case records::TaskState::Done: return "[x]";
    }
    return "[ ]";
}

std::string_view worker_kind_word(records::WorkerNoteKind kind) {
    switch (kind) {
    case records::WorkerNoteKind::Started: return "Started";
    case records::WorkerNoteKind::Working: return "Working";
    case records::WorkerNoteKind::Complete: return "Complete";
    case records::WorkerNoteKind::Blocked: return "Blocked";
    case records::WorkerNoteKind::Resumed: return "Resumed";
    case records::WorkerNoteKind::Failed: return "FAILED";
    }
    return "Started";
}

// The options are joined first and cut together at 160 characters, so a long list loses its last
// options rather than a part of each one.
std::string options_part(const std::vector<std::string>& options) {
    if (options.empty()) return "";
    std::string joined;
    for (const std::string& option : options) joined += (joined.empty() ? "" : ", ") + option;
    return " (options: " + trunc(joined, 160) + ")";
}

// The abandon text without its trailing full stops, lower-cased.
std::string abandon_phrase(std::string_view text) {
    while (text.ends_with('.')) text.remove_suffix(1);
    // The result continues a sentence after an arrow: "Unanswered — the conversation was closed."
    // becomes "unanswered — the conversation was closed".
    return platform::lower_unicode(text);
}

// Visitor that words one transcript item as a recap line. std::visit needs a matching overload for
// each alternative of ChatItem's variant, so a new kind of item needs one here too. An empty
// string means the item leaves no trace in the recap.
struct SummaryLine {
    std::string operator()(const ChatItem::Images& images) const {
        if (images.thumbs.empty()) return "";
        return "- the user attached " + std::to_string(images.thumbs.size()) +
               " image(s) here. Only low-resolution thumbnails were saved with this conversation, so the originals "
               "are NOT part of this resumed context — ask for them again if you need to look at them.";
    }
    std::string operator()(const ChatItem::Tasks& tasks) const {
        if (tasks.items.empty()) return "";
        std::string line = "- task list at this point:";
        for (const records::TaskItem& task : tasks.items)
            line += "\n      " + task_box(task.state) + " " + trunc(task.text, 120);
        return line;
    }
    std::string operator()(const ChatItem::Tool& tool) const {
        // The interrupted flag is tested before the status because close_open_items sets both
        // Failed and interrupted on a tool that was cut off. With the tests the other way round,
        // such a tool would read as FAILED when the conversation is reopened again.
        const std::string_view mark = tool.interrupted                                  ? " — interrupted"
                                      : tool.status == records::ToolStatus::Running ? " — did not finish"
                                      : tool.status == records::ToolStatus::Denied  ? " — DENIED"
                                      : tool.status == records::ToolStatus::Failed  ? " — FAILED"
                                      : tool.status == records::ToolStatus::Refused ? " — REFUSED"
                                                                                    : "";
        return "- tool " + trunc(tool.title, 80) + ": " + trunc(tool.detail, 200) + std::string(mark) +
               output_part(tool.output);
    }
    std::string operator()(const ChatItem::Shell& shell) const {
        const std::string exit =
            shell.exit ? " → exit " + std::to_string(*shell.exit) : std::string(" → (no exit status recorded)");
        return "- ran in the terminal: $ " + trunc(shell.command, 200) + exit + output_part(shell.output);
    }
    std::string operator()(const ChatItem::Question& question) const {
        const std::string asked = "- asked the user: \"" + trunc(question.question, 200) + "\"" +
                                  options_part(question.options);
        // An answer wins over an abandon text if both are set. The last wording is for a question
        // that is still open, which abandon_open_questions prevents when it runs before the
        // rebuild.
        if (question.answer) return asked + " → they answered: \"" + trunc(*question.answer, 200) + "\"";
        if (question.abandoned) return asked + " → " + abandon_phrase(*question.abandoned);
        return asked + " → no answer was recorded";
    }
    std::string operator()(const ChatItem::Approval& approval) const {
        // Must come before the test of `decided`: close_open_items stores false there for a
        // request nobody decided, and without this branch the recap would claim that the user
        // denied it.
        if (approval.interrupted)
            return "- a " + trunc(approval.kind, 40) + " request was interrupted before the user decided: " +
                   trunc(approval.command, 240);
        // `decided` is an optional bool with three states: empty is undecided, true approved,
        // false denied. The outer test checks for presence, and the dereference reads the value.
        const std::string_view decision = !approval.decided ? "never decided" : *approval.decided ? "approved" : "DENIED";
        return "- the user " + std::string(decision) + " a " + trunc(approval.kind, 40) +
               " request: " + trunc(approval.command, 240);
    }
    std::string operator()(const ChatItem::Diff& diff) const {
        return "- changed " + trunc(diff.path, 200) + " (+" + std::to_string(diff.adds) + " \u2212" +
               std::to_string(diff.dels) + ") — the file on disk already has this change";
    }
    std::string operator()(const ChatItem::Pdf& pdf) const {
        std::string line = "- created a PDF: " + trunc(pdf.path, 200);
        if (!platform::trim_unicode(pdf.backend).empty()) line += " (rendered by " + trunc(pdf.backend, 40) + ")";
        return line;
    }
    std::string operator()(const ChatItem::Notice& notice) const {
        // The note only tells the user about an earlier reopening, so it is kept out of what the
        // model reads.
        if (notice.text == RESUME_NOTE) return "";
        return "- note shown to the user: " + trunc(notice.text, 300);
    }
    std::string operator()(const ChatItem::WorkerNote& note) const {
        return "- worker " + trunc(note.name, 60) + " — " + std::string(worker_kind_word(note.kind)) + ": " +
               trunc(note.detail, 240);
    }
    // These two overloads exist so that std::visit compiles. The rebuild turns user and assistant
    // items into messages of their own before it reaches the visitor.
    std::string operator()(const ChatItem::User&) const { return ""; }
    std::string operator()(const ChatItem::Assistant&) const { return ""; }
};

} // namespace

// Works character by character on the trimmed text, and applies the limit after collapsing, so
// runs of white space don't use it up. "a \n b" becomes "a b", 3 characters. A text that is cut
// has limit + 1 characters, as the "…" comes on top.
std::string truncate_chars(std::string_view text, std::size_t limit) {
    std::string collapsed;
    bool in_space = false;
    const std::string_view trimmed = platform::trim_unicode(text);
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::size_t next = platform::next_utf8_char(trimmed, i);
        const std::string_view piece = trimmed.substr(i, next - i);
        // A single character that trims to nothing is white space, which makes this test follow
        // the same Unicode rules as the trimming of the ends.
        const bool space = platform::trim_unicode(piece).empty();
        if (space) {
            if (!in_space) collapsed += ' ';
        } else {
            collapsed += piece;
        }
        in_space = space;
        i = next;
    }
    if (platform::char_count(collapsed) <= limit) return collapsed;
    return std::string(platform::first_chars(collapsed, limit)) + "…";
}

// Length is counted in characters, not bytes, so the cut falls between characters. White space is
// left as it is here, unlike in truncate_chars.
std::string tail_chars(std::string_view text) {
    if (platform::char_count(text) <= kTailChars) return std::string(text);
    return "…" + std::string(platform::last_chars(text, kTailChars));
}

void earlier_entries_recap(std::vector<std::string>& pending, std::vector<relay::WireMessage>& history) {
    std::vector<std::string> lines = std::move(pending);
    // A moved-from vector is valid but its contents are unspecified. The clear guarantees that the
    // caller starts the next stretch with no lines.
    pending.clear();
    if (lines.empty()) return;
    std::size_t budget = 0;
    // The 1 stands for the newline that joins a line to the next; the loop below takes off the
    // same amount for a dropped line.
    for (const std::string& line : lines) budget += platform::char_count(line) + 1;
    std::size_t omitted = 0;
    // Drops from the oldest end and stops at one line, so the newest entry survives even when it
    // is over the budget alone. Lines of 5,999, 5,999 and 1,999 characters count 14,000; dropping
    // the first leaves 8,000, and the note says "1 earlier entry".
    while (budget >= kRecapBudget && lines.size() - omitted > 1) {
        budget -= platform::char_count(lines[omitted]) + 1;
        ++omitted;
    }
    std::string content = std::string(kRecapHeader) + "\n";
    if (omitted > 0)
        content += "(" + std::to_string(omitted) + " earlier entr" + (omitted == 1 ? "y" : "ies") +
                   " from this stretch omitted to keep the recap short.)\n";
    for (std::size_t i = omitted; i < lines.size(); ++i) content += (i == omitted ? "" : "\n") + lines[i];
    history.push_back(relay::WireMessage{.role = "system", .content = std::move(content)});
}

// Entries between messages collect in `pending` and are flushed before the next user or assistant
// message is added, which keeps the recap at the place in the history where the events happened.
// The result holds no system prompt, and a message with empty text is passed on as it is;
// drop_empty_messages can remove it afterwards.
std::vector<relay::WireMessage> rebuild_context_from_transcript(const std::vector<ChatItem>& transcript) {
    std::vector<relay::WireMessage> history;
    std::vector<std::string> pending;
    for (const ChatItem& item : transcript) {
        if (const auto* user = std::get_if<ChatItem::User>(&item.value)) {
            earlier_entries_recap(pending, history);
            history.push_back(relay::WireMessage{.role = "user", .content = user->text});
        } else if (const auto* answer = std::get_if<ChatItem::Assistant>(&item.value)) {
            earlier_entries_recap(pending, history);
            history.push_back(relay::WireMessage{.role = "assistant", .content = answer->text.str()});
        } else {
            const std::string line = std::visit(SummaryLine{}, item.value);
            const std::string_view trimmed = platform::trim_unicode(line);
            // Items whose summary is empty are skipped here, so a stretch made up only of those
            // yields no recap message.
            if (!trimmed.empty()) pending.emplace_back(trimmed);
        }
    }
    // Entries after the last message have no later message to trigger the flush, so they would be
    // lost without this call.
    earlier_entries_recap(pending, history);
    return history;
}

// Scans from the end and stops at the nearest user or assistant message. Other items in between,
// including runs without an exit status, are passed over and don't end the scan.
std::optional<relay::WireMessage> shell_runs_since_last_message(const std::vector<ChatItem>& transcript) {
    std::vector<std::string> lines;
    for (auto item = transcript.rbegin(); item != transcript.rend(); ++item) {
        if (std::holds_alternative<ChatItem::User>(item->value) || std::holds_alternative<ChatItem::Assistant>(item->value))
            break;
        const auto* shell = std::get_if<ChatItem::Shell>(&item->value);
        if (shell != nullptr && shell->exit) lines.push_back(SummaryLine{}(*shell));
    }
    if (lines.empty()) return std::nullopt;
    std::string content(kShellRunsHeader);
    // The scan collected the newest run first; walking backwards again puts the commands in the
    // order they were run.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) content += "\n" + *line;
    return relay::WireMessage{.role = "system", .content = std::move(content)};
}

// Matches the full text of the note, so a transcript saved with a different wording of RESUME_NOTE
// keeps its notice.
void drop_resume_notes(std::vector<ChatItem>& transcript) {
    std::erase_if(transcript, [](const ChatItem& item) {
        const auto* notice = std::get_if<ChatItem::Notice>(&item.value);
        return notice && notice->text == RESUME_NOTE;
    });
}

// An empty "tool" message stays because it still stands as the result of a call. For the other
// roles, a message with tool calls or images but no text also stays.
std::size_t drop_empty_messages(std::vector<relay::WireMessage>& history) {
    return std::erase_if(history, [](const relay::WireMessage& message) {
        return message.role != "tool" && message.content.empty() && message.tool_calls.empty() &&
               message.images.empty();
    });
}

std::string healed_messages_line(std::size_t removed) {
    return "qov: healed " + std::to_string(removed) + " empty wire message(s) while resuming a conversation";
}

// Questions that already have an answer or an abandon text are left alone, so a second pass
// returns 0 and an earlier reason is not overwritten.
std::size_t abandon_open_questions(std::vector<ChatItem>& transcript) {
    std::size_t closed = 0;
    for (ChatItem& item : transcript) {
        auto* question = std::get_if<ChatItem::Question>(&item.value);
        if (question == nullptr || question->answer || question->abandoned) continue;
        question->abandoned = std::string(kUnansweredOnResume);
        ++closed;
    }
    return closed;
}

// An item is of one kind, so at most one branch changes it and it is counted once. Questions
// already closed by abandon_open_questions are not counted again.
std::size_t close_open_items(std::vector<ChatItem>& transcript) {
    std::size_t closed = 0;
    for (ChatItem& item : transcript) {
        if (auto* answer = std::get_if<ChatItem::Assistant>(&item.value); answer && !answer->done) {
            answer->done = true;
            ++closed;
        } else if (auto* tool = std::get_if<ChatItem::Tool>(&item.value);
                   tool && tool->status == records::ToolStatus::Running) {
            tool->status = records::ToolStatus::Failed;  // it never ended
            tool->interrupted = true;
            ++closed;
        } else if (auto* approval = std::get_if<ChatItem::Approval>(&item.value); approval && !approval->decided) {
            approval->decided = false;
            // Sets this denial apart from one the user made; the recap tests this flag first.
            approval->interrupted = true;
            ++closed;
        } else if (auto* question = std::get_if<ChatItem::Question>(&item.value);
                   question && !question->answer && !question->abandoned) {
            question->abandoned = std::string(kUnansweredOnResume);
            ++closed;
        }
    }
    return closed;
}

} // namespace qov::agent::resume
