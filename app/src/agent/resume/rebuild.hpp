// app/src/agent/resume/rebuild.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/relay/wire_message.hpp"
#include "app/src/records/chat_item.hpp"

namespace qov::agent::resume {

// The model's history rebuilt from a saved transcript when a conversation is
// reopened: user and assistant messages verbatim, everything between them as
// one "system" recap of short factual lines. Pure; never fails.

inline constexpr std::string_view RESUME_NOTE =
    "Resumed from disk — the agent's context was rebuilt from this transcript. Tool outputs, commands and diffs are "
    "carried across as a summary, not verbatim; ask it to re-read a file or re-run a command if it needs the exact "
    "contents.";

// The abandon text resume gives questions left open.
inline constexpr std::string_view kUnansweredOnResume = "Unanswered — the conversation was closed.";

std::vector<relay::WireMessage> rebuild_context_from_transcript(const std::vector<records::ChatItem>& transcript);
// Turns the pending lines (emptied) into at most one "system" message, the
// oldest lines dropped while the recap passes its budget.
void earlier_entries_recap(std::vector<std::string>& pending, std::vector<relay::WireMessage>& history);

// White space runs become one space, ends trimmed; over `limit` characters
// the first `limit` and "…".
std::string truncate_chars(std::string_view text, std::size_t limit);
// Unchanged up to 400 characters, else "…" and the last 400.
std::string tail_chars(std::string_view text);

// The terminal commands the user ran from the agent input since the last
// user or assistant message, finished ones only, as the recap words them, in
// one "system" message; none when there are none.
std::optional<relay::WireMessage> shell_runs_since_last_message(const std::vector<records::ChatItem>& transcript);

void drop_resume_notes(std::vector<records::ChatItem>& transcript);
// Removes non-"tool" messages with no content, tool calls or images; returns
// how many went.
std::size_t drop_empty_messages(std::vector<relay::WireMessage>& history);
// "qov: healed {} empty wire message(s) while resuming a conversation"
std::string healed_messages_line(std::size_t removed);

// Open questions abandoned with kUnansweredOnResume before the rebuild, so the
// recap tells the model the question was closed. Returns how many changed.
std::size_t abandon_open_questions(std::vector<records::ChatItem>& transcript);

// What a save in the middle of a turn left open, closed for good: answers
// marked done, running tools failed, undecided approvals denied, open
// questions abandoned with kUnansweredOnResume. Returns how many changed.
// Called after the rebuild, so the recap still tells the model what was left
// unfinished.
std::size_t close_open_items(std::vector<records::ChatItem>& transcript);

} // namespace qov::agent::resume
