// tests/app/agent/session/session_fixture.hpp
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "platform/src/channel.hpp"

namespace qov::agent::testing {

// A turn's approval request as the poll would leave it: the card appended
// and the reply sender kept; the returned receiver stands in for the turn.
inline platform::Receiver<std::uint8_t> wait_for_approval(AgentSession& session, std::string command,
                                                          std::string kind = "command") {
    auto [reply, receiver] = platform::make_channel<std::uint8_t>();
    session.items.push_back(ChatItem{ChatItem::Approval{std::move(command), std::move(kind), std::nullopt}});
    session.approval_card = session.items.size() - 1;
    session.approval_reply = std::move(reply);
    return std::move(receiver);
}

inline platform::Receiver<std::string> wait_for_answer(AgentSession& session, std::string question) {
    auto [reply, receiver] = platform::make_channel<std::string>();
    session.items.push_back(ChatItem{ChatItem::Question{std::move(question), {}, std::nullopt, std::nullopt}});
    session.question_card = session.items.size() - 1;
    session.question_reply = std::move(reply);
    return std::move(receiver);
}

// A finished answer with its token counts.
inline void add_answer(AgentSession& session, std::string text, std::uint32_t prompt_tokens = 0,
                       std::uint32_t completion_tokens = 0) {
    ChatItem::Assistant answer{.text = std::move(text), .done = true};
    if (prompt_tokens + completion_tokens > 0) {
        records::UsageView usage;
        usage.prompt_tokens = prompt_tokens;
        usage.completion_tokens = completion_tokens;
        answer.usage = usage;
    }
    session.items.push_back(ChatItem{std::move(answer)});
}

template <class T>
std::vector<T> items_of(const AgentSession& session) {
    std::vector<T> found;
    for (const ChatItem& item : session.items) {
        if (const T* value = std::get_if<T>(&item.value)) found.push_back(*value);
    }
    return found;
}

inline std::vector<std::string> user_prompts(const AgentSession& session) {
    std::vector<std::string> prompts;
    for (const ChatItem::User& user : items_of<ChatItem::User>(session)) prompts.push_back(user.text);
    return prompts;
}

} // namespace qov::agent::testing
