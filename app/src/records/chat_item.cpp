// app/src/records/chat_item.cpp
#include "app/src/records/chat_item.hpp"

#include "app/src/records/chat_item_json.hpp"

namespace qov::records {

// Gives the stored names of note kinds and transcript items, and compares assistant answers.
std::string_view worker_note_kind_text(WorkerNoteKind kind) { return enum_text(kind); }

std::string_view chat_item_variant_name(const ChatItem& item) {
    return describe(Tag<ChatItem>{}).texts.at(item.value.index());
}

// Leaves out the view state, so opening a usage or thinking section does not make answers differ.
bool ChatItem::Assistant::operator==(const Assistant& other) const {
    return text == other.text && thinking == other.thinking && done == other.done && usage == other.usage &&
           feedback == other.feedback && think_secs == other.think_secs;
}

} // namespace qov::records
