// app/src/agent/session/history_answers.cpp
#include "app/src/agent/session/history_answers.hpp"

#include <utility>

namespace qov::agent {
namespace {

const ChatItem::Assistant* answer_at(const std::vector<ChatItem>& items, std::size_t index) {
    return index < items.size() ? std::get_if<ChatItem::Assistant>(&items[index].value) : nullptr;
}

// The referred item's text, when the item is still the answer referred to.
const std::string* referred_text(const AgentSession& session, const ReferredAnswer& ref) {
    const ChatItem::Assistant* answer = answer_at(session.items, ref.item);
    return answer != nullptr && answer->text.size() == ref.bytes ? &answer->text : nullptr;
}

} // namespace

void refer_answers_to_transcript(AgentSession& session) {
    session.referred_answers.clear();
    session.spare_answer.reset();
    std::vector<std::size_t> long_answers;
    for (std::size_t i = 0; i < session.items.size(); ++i)
        if (const ChatItem::Assistant* a = answer_at(session.items, i); a && a->text.size() >= kReferredAnswerBytes)
            long_answers.push_back(i);
    if (long_answers.empty()) return;
    std::vector<bool> taken(long_answers.size(), false);
    std::optional<std::size_t> newest;  // index into referred_answers
    for (std::size_t m = 0; m < session.history.size(); ++m) {
        WireMessage& message = session.history[m];
        if (message.role != "assistant" || message.content.size() < kReferredAnswerBytes) continue;
        for (std::size_t k = 0; k < long_answers.size(); ++k) {
            if (taken[k] || answer_at(session.items, long_answers[k])->text != message.content) continue;
            taken[k] = true;
            session.referred_answers.push_back({m, long_answers[k], message.content.size()});
            if (!newest || session.referred_answers[*newest].item < long_answers[k])
                newest = session.referred_answers.size() - 1;
            break;
        }
    }
    for (std::size_t r = 0; r < session.referred_answers.size(); ++r) {
        std::string& content = session.history[session.referred_answers[r].message].content;
        if (newest && r == *newest) session.spare_answer = SpareAnswer{session.referred_answers[r].item, std::exchange(content, {})};
        else std::string().swap(content);
    }
}

std::vector<WireMessage> history_with_answers(const AgentSession& session) {
    std::vector<WireMessage> history = session.history;
    for (const ReferredAnswer& ref : session.referred_answers)
        if (const std::string* text = referred_text(session, ref); text && ref.message < history.size())
            history[ref.message].content = *text;
    return history;
}

std::size_t referred_answer_chars(const AgentSession& session) {
    std::size_t chars = 0;
    for (const ReferredAnswer& ref : session.referred_answers)
        if (const std::string* text = referred_text(session, ref)) chars += text->size();
    return chars;
}

std::vector<ChatItem> transcript_snapshot(AgentSession& session) {
    std::optional<SpareAnswer> spare = std::exchange(session.spare_answer, std::nullopt);
    auto* answer = spare && spare->item < session.items.size()
                       ? std::get_if<ChatItem::Assistant>(&session.items[spare->item].value)
                       : nullptr;
    if (answer == nullptr || answer->text.size() != spare->text.size()) return session.items;
    // The item is copied without its text, which the spare stands in for.
    std::string shown = std::exchange(answer->text, {});
    std::vector<ChatItem> copy = session.items;
    answer->text = std::move(shown);
    std::get<ChatItem::Assistant>(copy[spare->item].value).text = std::move(spare->text);
    return copy;
}

} // namespace qov::agent
