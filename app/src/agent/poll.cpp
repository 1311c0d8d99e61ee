/*
 * Takes the answer of a pending relay probe into the session, and opens and closes the assistant
 * item at the end of its list. An assistant item is open only while it is last and not done. Once
 * another item follows it, finish_assistant_item no longer reaches it and open_assistant_item
 * starts a new one.
 */
#include "app/src/agent/poll.hpp"

namespace qov::agent {
namespace {

ChatItem::Assistant* last_open_assistant(AgentSession& session) {
    if (session.items.empty()) return nullptr;
    auto* assistant = std::get_if<ChatItem::Assistant>(&session.items.back().value);
    return assistant != nullptr && !assistant->done ? assistant : nullptr;
}

} // namespace

void poll_turn(AgentSession& session, RepaintRequest& /*repaint*/) {
    if (session.relay_probe) {
        if (auto answer = session.relay_probe->try_recv()) {
            session.relay_online = *answer.value;
            session.relay_probe.reset();
        } else if (answer.status == platform::RecvStatus::Disconnected) {
            session.relay_probe.reset();
        }
    }
}

ChatItem::Assistant& open_assistant_item(AgentSession& session) {
    if (ChatItem::Assistant* open = last_open_assistant(session)) return *open;
    session.items.push_back(ChatItem{ChatItem::Assistant{}});
    return std::get<ChatItem::Assistant>(session.items.back().value);
}

void finish_assistant_item(AgentSession& session, std::optional<records::UsageView> usage) {
    ChatItem::Assistant* open = last_open_assistant(session);
    if (open == nullptr) return;
    // An item that received nothing is removed instead of being left empty in the list; usage
    // alone is enough to keep it.
    if (open->text.empty() && open->thinking.empty() && !usage) {
        session.items.pop_back();
        return;
    }
    open->done = true;
    open->is_thinking_open = false;
    if (usage) open->usage = std::move(usage);
}

} // namespace qov::agent
