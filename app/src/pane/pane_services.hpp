// app/src/pane/pane_services.hpp
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/pane/pane.hpp"
#include "app/src/pane/frame_context.hpp"

namespace qov::pane {

// What other agents do with a pane, and how an agent enters and leaves one.
// UI thread only; every report is one line for the agent.

// The agent sees at most this many characters of a pane, the newest.
inline constexpr std::size_t kPaneReadChars = 4000;
inline constexpr std::size_t kPaneReadBlocks = 3;

// The interactive run's screen, else the last three blocks as "$ command"
// and output as it shows (overwritten progress text as it ended, no escape
// sequences), trimmed, cut on a character boundary to the last 4000
// characters.
std::string read_pane_output(const Pane& pane);

// Runs the text as a command, or types it (with a carriage return) into the
// interactive run. A command that did not start says so.
std::string run_or_send_in_pane(Pane& pane, const std::string& text, FrameContext& ctx);

// Hands the text to the pane's agent as a prompt.
std::string send_to_worker(Pane& pane, const std::string& text);

// Puts a new agent in the pane unless its agent is busy.
void start_agent_in_pane(Pane& pane, std::optional<std::string> first_prompt);

// True when the pane has no agent or an idle one, which is saved and closed;
// a busy agent stays and the pane's notice says why.
bool can_replace_agent(Pane& pane);

// Ends the agent's turn, saves it, remembers its conversation and draft, and
// takes it out of the pane (with the agent an opening conversation replaces).
void close_agent_session(Pane& pane);

// Leaving the agent view: as close_agent_session, but an idle session with a
// file stays alive aside, so that coming back to that conversation continues
// it as it was instead of rebuilding it from the file.
void leave_agent_view(Pane& pane);
// Puts the session left aside back when it holds `path`; true then.
bool return_to_left_agent(Pane& pane, const std::filesystem::path& path);

// Opens the saved conversation in the pane: at once it shows the
// conversation opening, with its input live, while a worker reads the file;
// settle_resume finishes the swap when the read ends. Nothing when the pane
// already shows that file; a busy agent stays and the notice says why.
void open_conversation_in_pane(Pane& pane, const std::filesystem::path& path);
// After the poll: an opened conversation puts the agent it replaces away; a
// file that could not be opened brings that agent back (or keeps what was
// typed in a new conversation), with the one-line reason above its input or
// as the pane's notice.
void settle_resume(Pane& pane);
void forget_conversations(Pane& pane);
std::optional<std::filesystem::path> last_conversation_ref(const Pane& pane);

// Replaces the pane's notice, stamped now.
void set_pane_notice(Pane& pane, std::string text);

// The run's bracketed-paste mode; a poisoned lock counts as off.
bool bracketed_paste_on(shell::PtySession& session);

// The text written into a program for a paste: line breaks as the carriage
// returns a terminal's Enter sends, wrapped in the bracketed-paste markers
// when the program asked for them, with any markers inside the text removed
// so it can never end the paste early.
std::string paste_bytes(std::string_view text, bool bracketed_paste);

} // namespace qov::pane
