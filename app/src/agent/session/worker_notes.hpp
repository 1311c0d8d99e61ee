// app/src/agent/session/worker_notes.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"

namespace qov::agent::session {

// What a lead's transcript records of its workers, and the short texts other
// parts read off a session. UI thread; never fail.

inline constexpr std::size_t kStatusReplyChars = 4000;

void push_worker_note(AgentSession& session, std::string name, WorkerNoteKind kind, std::string detail);

// A worker's written PDF: a "complete" note naming the file, then its card.
void push_pdf_created(AgentSession& session, std::string name, std::string path, std::string backend);

// "status: RUNNING|BLOCKED (waiting for the user)|STOPPED|IDLE (done)\n",
// or "status: FAILED\nerror: {the turn's error}\n", then the latest answer's
// last 4,000 characters, or "<no response yet>".
std::string worker_status_text(const AgentSession& session);

// The latest answer on one line, cut at `max_chars` characters with "…".
std::string last_reply_excerpt(const AgentSession& session, std::size_t max_chars);

} // namespace qov::agent::session
