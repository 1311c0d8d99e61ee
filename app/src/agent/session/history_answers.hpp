// app/src/agent/session/history_answers.hpp
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"

namespace qov::agent::session {

// The model's history and the transcript both hold every answer. A long one
// is kept in the transcript only: its history message refers to it
// (ReferredAnswer), and the history is made whole again where it leaves the
// session. UI thread.

// Answers at least this long are referred to.
inline constexpr std::size_t kReferredAnswerBytes = 64 * 1024;

// After `history` was replaced (the turn's, a compaction, a resume): each
// assistant message holding a long answer that the transcript shows byte for
// byte is emptied and refers to that item. With `left_out_answer`, the last
// message is the turn's answer as streamed, that long, left out of it.
void refer_answers_to_transcript(AgentSession& session, std::optional<std::size_t> left_out_answer = std::nullopt);

// The history with the referred answers read back in, as a turn needs it.
std::vector<relay::WireMessage> history_with_answers(const AgentSession& session);

// The characters the referred answers add to the history.
std::size_t referred_answer_chars(const AgentSession& session);

} // namespace qov::agent::session
