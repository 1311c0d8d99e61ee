// tests/app/agent/session/session_fixture.hpp
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "platform/src/channel.hpp"

namespace qov::agent::testing {

// A turn's approval request as the poll would leave it: the card appended
// and the reply sender kept; the returned receiver stands in for the turn.
inline platform::Receiver<std::uint8_t> wait_for_approval(session::AgentSession& session, std::string command,
                                                          std::string kind = "command") {
    auto [reply, receiver] = platform::make_channel<std::uint8_t>();
    session.items.push_back(records::ChatItem{records::ChatItem::Approval{std::move(command), std::move(kind), std::nullopt}});
    session.approval_card = session.items.size() - 1;
    session.approval_reply = std::move(reply);
    return std::move(receiver);
}

inline platform::Receiver<std::string> wait_for_answer(session::AgentSession& session, std::string question) {
    auto [reply, receiver] = platform::make_channel<std::string>();
    session.items.push_back(records::ChatItem{records::ChatItem::Question{std::move(question), {}, std::nullopt, std::nullopt}});
    session.question_card = session.items.size() - 1;
    session.question_reply = std::move(reply);
    return std::move(receiver);
}

// A finished answer with its token counts.
inline void add_answer(session::AgentSession& session, std::string text, std::uint32_t prompt_tokens = 0,
                       std::uint32_t completion_tokens = 0) {
    records::ChatItem::Assistant answer{.text = std::move(text), .done = true};
    if (prompt_tokens + completion_tokens > 0) {
        records::UsageView usage;
        usage.prompt_tokens = prompt_tokens;
        usage.completion_tokens = completion_tokens;
        answer.usage = usage;
    }
    session.items.push_back(records::ChatItem{std::move(answer)});
}

template <class T>
std::vector<T> items_of(const session::AgentSession& session) {
    std::vector<T> found;
    for (const records::ChatItem& item : session.items) {
        if (const T* value = std::get_if<T>(&item.value)) found.push_back(*value);
    }
    return found;
}

inline std::vector<std::string> user_prompts(const session::AgentSession& session) {
    std::vector<std::string> prompts;
    for (const records::ChatItem::User& user : items_of<records::ChatItem::User>(session)) prompts.push_back(user.text);
    return prompts;
}

// One prompt and its finished answer, numbered `n`.
inline void append_exchange(std::vector<records::ChatItem>& items, int n) {
    items.push_back(records::ChatItem{records::ChatItem::User{"question " + std::to_string(n)}});
    records::ChatItem::Assistant answer{.text = "The answer to question " + std::to_string(n) + " is a few lines long.\n\n- one\n- two",
                               .done = true};
    answer.usage = records::UsageView{.prompt_tokens = 100, .completion_tokens = 20, .model = "m-large", .total_ms = 900};
    items.push_back(records::ChatItem{std::move(answer)});
}

// Polls as the frame does until the session has stopped opening (30 s at most).
inline bool poll_until_opened(session::AgentSession& session) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (is_opening(session) && std::chrono::steady_clock::now() < deadline) {
        session::RepaintRequest repaint;
        poll_turn(session, repaint);
        if (is_opening(session)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !is_opening(session);
}

// A resume as the pane makes it: a fresh session, the file read on a worker,
// the result applied by the poll; none when it did not open.
inline std::optional<session::AgentSession> resume_conversation(const std::filesystem::path& path,
                                                       const std::filesystem::path& dir, std::uint64_t pane_id,
                                                       session::SessionServicesPtr services = {}) {
    session::AgentSession session = session::new_agent_session(dir, std::nullopt, pane_id, std::move(services));
    session::start_resume(session, path);
    if (!poll_until_opened(session) || !session.resume_outcome || !session.resume_outcome->opened) return std::nullopt;
    session.resume_outcome.reset();
    return session;
}

// Saves the session and waits until the file is written.
inline void save_and_wait(session::AgentSession& session) {
    save_session(session);
    (void)session::wait_for_saves(std::chrono::seconds(30));
}

} // namespace qov::agent::testing
