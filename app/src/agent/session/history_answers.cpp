// app/src/agent/session/history_answers.cpp
#include "app/src/agent/session/history_answers.hpp"

#include <utility>

namespace qov::agent::session {
namespace {

// Null both for an index past the end and for an item of another kind, so a stored index can be
// tried after the transcript has changed. The pointer holds until items grows or shrinks.
const ChatItem::Assistant* answer_at(const std::vector<ChatItem>& items, std::size_t index) {
    return index < items.size() ? std::get_if<ChatItem::Assistant>(&items[index].value) : nullptr;
}

// The referred item's text, when the item is still the answer referred to.
const records::SharedText* referred_text(const AgentSession& session, const ReferredAnswer& ref) {
    const ChatItem::Assistant* answer = answer_at(session.items, ref.item);
    // Only the length is compared, not the text: a reference whose item is gone, is of another
    // kind or has another length yields null, and the callers then pass over it.
    return answer != nullptr && answer->text.size() == ref.bytes ? &answer->text : nullptr;
}

// The turn's last message, its streamed answer left out: it refers to the
// answer's item, or, when notices came in between and split the answer over
// several items, holds their texts again.
void refer_left_out_answer(AgentSession& session, std::size_t bytes) {
    if (session.history.empty() || session.history.back().role != "assistant") return;
    const std::size_t message = session.history.size() - 1;
    std::vector<std::size_t> parts;
    std::size_t found = 0;
    // Walks back from the newest item until enough bytes are found. With bytes = 100 and the items
    // 60-byte answer, notice, 40-byte answer, it takes the 40, skips the notice, takes the 60 and
    // stops at 100.
    for (std::size_t i = session.items.size(); i-- > 0 && found < bytes;) {
        const ChatItem::Value& value = session.items[i].value;
        if (std::holds_alternative<ChatItem::Notice>(value)) continue;
        const auto* answer = std::get_if<ChatItem::Assistant>(&value);
        if (answer == nullptr) break;
        found += answer->text.size();
        parts.push_back(i);
    }
    // A sum that misses the length exactly means these items are not the streamed answer, so the
    // message stays as it is. A length of 0 ends here too, with no parts collected.
    if (found != bytes || parts.empty()) return;
    if (parts.size() == 1) {
        session.referred_answers.push_back({message, parts.front(), bytes});
        return;
    }
    std::string& content = session.history[message].content;
    // The parts were collected newest first, so they are read backwards to restore the order of
    // the text. A reference names a single item, which is why a split answer is copied instead.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) content += answer_at(session.items, *part)->text;
}

} // namespace

void refer_answers_to_transcript(AgentSession& session, std::optional<std::size_t> left_out_answer) {
    // The old references hold indexes into the history that was just replaced, so none of them may
    // survive.
    session.referred_answers.clear();
    if (left_out_answer) refer_left_out_answer(session, *left_out_answer);
    std::vector<std::size_t> long_answers;
    for (std::size_t i = 0; i < session.items.size(); ++i)
        if (const ChatItem::Assistant* a = answer_at(session.items, i); a && a->text.size() >= kReferredAnswerBytes)
            long_answers.push_back(i);
    // Each item serves one message at most. Two messages with the same long text thus refer to two
    // different items, the earlier message to the earlier item.
    std::vector<bool> taken(long_answers.size(), false);
    for (std::size_t m = 0; m < session.history.size(); ++m) {
        relay::WireMessage& message = session.history[m];
        if (message.role != "assistant" || message.content.size() < kReferredAnswerBytes) continue;
        for (std::size_t k = 0; k < long_answers.size(); ++k) {
            if (taken[k] || answer_at(session.items, long_answers[k])->text != message.content) continue;
            taken[k] = true;
            session.referred_answers.push_back({m, long_answers[k], message.content.size()});
            // Swapping with an empty temporary gives the memory back; clear() would keep the
            // capacity. The reference above must take the size first, since it is 0 afterwards.
            std::string().swap(message.content);
            break;
        }
    }
}

std::vector<relay::WireMessage> history_with_answers(const AgentSession& session) {
    // Works on a copy, so the session keeps its shortened messages. A reference that no longer
    // matches its item leaves the message as stored.
    std::vector<relay::WireMessage> history = session.history;
    for (const ReferredAnswer& ref : session.referred_answers)
        if (const records::SharedText* text = referred_text(session, ref); text && ref.message < history.size())
            history[ref.message].content = text->str();
    return history;
}

std::size_t referred_answer_chars(const AgentSession& session) {
    std::size_t chars = 0;
    for (const ReferredAnswer& ref : session.referred_answers)
        if (const records::SharedText* text = referred_text(session, ref)) chars += text->size();
    return chars;
}

} // namespace qov::agent::session
