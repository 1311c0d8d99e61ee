/*
 * Appends a prompt to the session's items as a user entry, unless the session is busy.
 */
#include "app/src/agent/submit.hpp"

namespace qov::agent {

bool submit_prompt(AgentSession& session, std::string text, const std::string& /*cwd*/) {
    if (session.busy) return false;
    session.items.push_back(ChatItem{ChatItem::User{std::move(text)}});
    session.scroll_to_end = true;
    return true;
}

} // namespace qov::agent
