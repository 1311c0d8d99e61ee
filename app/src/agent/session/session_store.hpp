// app/src/agent/session/session_store.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/records/conversation.hpp"

namespace qov::agent::session {

// Saving a live session to its conversation file and making a session from a
// saved one. UI thread unless said; the write runs on the saver's thread.

// "{created_epoch}-{slug}": the slug is the title's first 32 letters, digits
// and spaces (in the Unicode sense), trimmed, spaces turned into dashes.
std::string conversation_file_stem(std::uint64_t created_epoch, std::string_view title);
std::string conversation_file_stem(const AgentSession& session);

// The session's conversation id, fixing it first when it has none: the
// stem of its file, else the stem above, with "-2", "-3", … while a file in
// `folder` or another live session holds that name.
std::string claim_conversation_stem(AgentSession& session, const std::filesystem::path& folder);

// The record written for the session, stamped `updated_at`.
records::SavedConversation saved_conversation_of(const AgentSession& session, std::uint64_t updated_at);

// At a sign-in: a conversation saved while signed out stays in that folder
// ("Keep them separate") unless the user moves it in.
void keep_signed_out_file_local(AgentSession& session);

// Queues the conversation's write on the saver's thread (nothing for an
// empty transcript, or when it belongs to another account) and fixes the
// file it goes to. The transcript is copied as it stands, so the session may
// go on at once; the file is replaced whole once written, then the list is
// marked changed and the upload queued. A failed write keeps the old file and
// tells the user "Couldn't save this conversation — {}".
void save_session(AgentSession& session);
// The same for a session dropped right after: its transcript goes into the
// save instead of a copy.
void save_closing_session(AgentSession& session);
// The save at a prompt's submission: a name claimed for this conversation and
// not written yet gets the prompt and the turn's start on the calling thread
// (a small write, not flushed), then the save is queued as above.
void save_submitted_session(AgentSession& session);
// Called by the poll: what the saver found out for the session (its file
// past the upload limit) shown in its transcript.
void take_save_notices(AgentSession& session);
// True once every queued save is written; waits up to `bound` for that.
bool wait_for_saves(std::chrono::milliseconds bound);

// Makes the session the only writer of `file`, across windows and
// processes. False, with the session turned read-only and told so, when
// another window holds it; true also where no lock can be made.
bool hold_conversation_file(AgentSession& session, const std::filesystem::path& file);

// Resume, in two halves. The file is read, parsed and the model's context
// rebuilt from the transcript on any thread; a failure's detail is one line.
Result<ResumedConversation> load_resumed_conversation(const std::filesystem::path& path);
// Makes `session`, a fresh idle one (new_agent_session in the pane's
// directory), the resumed conversation; items it gained meanwhile follow the
// transcript. UI thread.
void apply_resumed_conversation(AgentSession& session, const std::filesystem::path& path,
                                ResumedConversation resumed);

// Reads `path` on a worker while `session` (fresh) shows it opening, titled
// as the list titles it; poll_resume applies the result.
void start_resume(AgentSession& session, const std::filesystem::path& path);
// What the worker runs; empty: load_resumed_conversation. Tests hold a read
// here to see the pane go on meanwhile.
using ResumeReader = std::function<Result<ResumedConversation>(const std::filesystem::path&)>;
void set_resume_reader(ResumeReader reader);
// Called by the poll each frame: applies a finished read and sets
// `resume_outcome` (the failure as "Couldn't open this conversation — …").
// True while the read goes on.
bool poll_resume(AgentSession& session);

} // namespace qov::agent::session
