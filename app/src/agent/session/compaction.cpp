// app/src/agent/session/compaction.cpp
#include "app/src/agent/session/compaction.hpp"

#include <algorithm>
#include <set>

#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::session {

namespace {

// Builds the short history that stands in for a long one when a conversation is compacted.
// compaction_summary walks the transcript items once through collect_lists, turns each list into
// bullets and joins them under fixed headings. The caller passes that text to compacted_history,
// which places it between the first message and a recent tail. Neither function changes its inputs
// or keeps state between calls.
constexpr std::size_t kKeptTail = 10;
constexpr std::size_t kRequestChars = 160;
constexpr std::size_t kCommandChars = 100;

constexpr std::string_view kHeader =
    "[CONVERSATION COMPACTED — this summary replaces earlier turns. The full files, tool outputs, and diffs "
    "referenced below remain on disk; use read_file to see any of them. Continue the task from here.]\n\n";
constexpr std::string_view kState =
    "## State\nEarlier turns are summarized above; the most recent messages follow verbatim. Pick up from the "
    "current state — re-read any file with read_file if you need its exact contents.";

// Entries are joined without a trailing newline, since the caller adds the blank line after each
// section. An empty list still gives a line, so no heading stands without a body.
std::string bullet_list(const std::vector<std::string>& entries) {
    if (entries.empty()) return "  (none)";
    std::string out;
    for (const std::string& entry : entries) {
        if (!out.empty()) out += '\n';
        out += "  - " + entry;
    }
    return out;
}

struct Lists {
    std::vector<std::string> requests, files, commands, errors;
};

Lists collect_lists(const std::vector<records::ChatItem>& items) {
    Lists lists;
    std::set<std::string> files;  // byte order, each line once
    for (const records::ChatItem& item : items) {
        if (const auto* user = std::get_if<records::ChatItem::User>(&item.value)) {
            // White space is collapsed before the cut, so a request of several lines stays one
            // bullet and runs of blanks don't use up the limit.
            lists.requests.emplace_back(platform::first_chars(text::collapse_ascii_white(user->text), kRequestChars));
        } else if (const auto* diff = std::get_if<records::ChatItem::Diff>(&item.value)) {
            // The counts are part of the set's key: two diffs of one path with the same counts
            // merge, while +3 and +5 give two lines.
            files.insert(diff->path + " (+" + std::to_string(diff->adds) + " \u2212" + std::to_string(diff->dels) + ")");
        } else if (const auto* shell = std::get_if<records::ChatItem::Shell>(&item.value)) {
            lists.commands.emplace_back(platform::first_chars(shell->command, kCommandChars));
        } else if (const auto* tool = std::get_if<records::ChatItem::Tool>(&item.value)) {
            // A tool still running has not failed, so it is left out just like one that succeeded.
            if (tool->status != records::ToolStatus::Ok && tool->status != records::ToolStatus::Running)
                lists.errors.push_back(tool->title + " " + tool->detail + " (failed/denied)");
        }
    }
    lists.files.assign(files.begin(), files.end());
    return lists;
}

// True for a tool result, whose call may have been cut off before it, and for a message that makes
// calls.
bool opens_mid_exchange(const relay::WireMessage& message) { return message.role == "tool" || !message.tool_calls.empty(); }

} // namespace

std::string compaction_summary(const std::vector<records::ChatItem>& items, std::string_view goal,
                               const std::optional<std::string>& focus) {
    const Lists lists = collect_lists(items);
    std::string out(kHeader);
    out += "## Goal\n" + std::string(goal) + "\n\n";
    out += "## User requests (in order)\n" + bullet_list(lists.requests) + "\n\n";
    out += "## Files changed\n" + bullet_list(lists.files) + "\n\n";
    out += "## Commands run\n" + bullet_list(lists.commands) + "\n\n";
    out += "## Errors / denied actions\n" + bullet_list(lists.errors) + "\n\n";
    out += kState;
    if (focus) {
        // A focus of nothing but white space counts as none and adds no section.
        const std::string_view trimmed = platform::trim_unicode(*focus);
        if (!trimmed.empty()) out += "\n\n## Focus\nThe user asked to focus on: " + std::string(trimmed);
    }
    return out;
}

std::vector<relay::WireMessage> compacted_history(const std::vector<relay::WireMessage>& history, std::string summary) {
    if (history.size() <= kCompactAtMost) return history;
    std::vector<relay::WireMessage> out;
    out.push_back(history.front());
    relay::WireMessage summary_message;
    summary_message.role = "user";
    summary_message.content = std::move(summary);
    out.push_back(std::move(summary_message));
    // Past the size check there are at least 13 messages, so the tail can't reach back to the
    // first one. With 13, it starts at index 3, and the summary replaces 1 and 2. The loop then
    // moves the start forward past tool traffic; if all ten are such messages, only the first
    // message and the summary remain.
    auto tail = history.end() - static_cast<std::ptrdiff_t>(kKeptTail);
    while (tail != history.end() && opens_mid_exchange(*tail)) ++tail;
    out.insert(out.end(), tail, history.end());
    return out;
}

} // namespace qov::agent::session
