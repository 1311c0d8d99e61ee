// app/src/agent/session/history_answers.hpp
#pragma once
#include <cstddef>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"

namespace qov::agent {

// The model's history and the transcript both hold every answer. A long one
// is kept in the transcript only: its history message refers to it
// (ReferredAnswer), and the history is made whole again where it leaves the
// session. UI thread.

// Answers at least this long are referred to.
inline constexpr std::size_t kReferredAnswerBytes = 64 * 1024;

// After `history` was replaced (the turn's, a compaction, a resume): each
// assistant message holding a long answer that the transcript shows byte for
// byte is emptied and refers to that item. The newest such answer's text is
// kept as the spare the next save takes.
void refer_answers_to_transcript(AgentSession& session);

// The history with the referred answers read back in, as a turn needs it.
std::vector<WireMessage> history_with_answers(const AgentSession& session);

// The characters the referred answers add to the history.
std::size_t referred_answer_chars(const AgentSession& session);

// A copy of the transcript for a save; the spare answer, when it is still the
// item's text, is moved into the copy instead of copying that item's text.
std::vector<ChatItem> transcript_snapshot(AgentSession& session);

} // namespace qov::agent
