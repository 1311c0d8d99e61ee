// app/src/agent/convo/conversation_head.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/records/conversation.hpp"

namespace qov::agent::convo {

// What the conversation list shows of a file, readable from the file's head.
// A conversation file starts with a "summary" object of the figures that
// otherwise need every transcript item and of the file's own length; the
// record's own fields up to "items" follow it. Readers that do not know
// "summary" skip it. Pure functions, any thread.

struct TranscriptSums {
    std::uint32_t turns = 0;     // answers with usage
    std::uint32_t tokens = 0;    // prompt + completion tokens, saturating
    std::uint64_t total_ms = 0;  // saturating
    std::string model{};         // of the last answer with usage that names one
    std::string first_prompt{};  // the first non-blank prompt, as typed
    bool operator==(const TranscriptSums&) const = default;
};

struct ListedFields {
    std::string title{};
    std::string cwd{};
    std::string owner_uid{};
    std::uint64_t created_epoch = 0;
    std::uint64_t updated_at = 0;
    records::ConversationSource source = records::ConversationSource::App;
    TranscriptSums sums{};
    std::optional<std::uint64_t> file_bytes{};  // the length the file was written with
};

TranscriptSums transcript_sums(const std::vector<records::ChatItem>& items);
ListedFields listed_fields(records::SavedConversation&& conversation);

// The document as written: the summary object first, then the record.
// Returned as two pieces so that a long transcript is not copied again.
struct ConversationDocument {
    std::string head;  // "{", the summary member and its comma
    std::string body;  // the record's pretty form
    std::string_view body_rest() const { return std::string_view(body).substr(1); }  // without its "{"
    std::size_t size() const { return head.size() + body_rest().size(); }            // the file's bytes
};
ConversationDocument conversation_document(const records::SavedConversation& conversation);
// The same document's length, from a pass that keeps none of it, and the
// document handed to `sink` in pieces: a transcript of megabytes is never
// held once more as one text.
std::uint64_t conversation_document_bytes(const records::SavedConversation& conversation);
void write_conversation_document(const records::SavedConversation& conversation, records::JsonWriter::Sink sink);

// The listed fields of a file `size` bytes long: from its head, read no
// further than its "items", when it has a summary and ends whole (it is as
// long as its head says, or, written before the head said so, it ends as a
// record written here does); the transcript after the head is not read.
// Else from the whole file, parsed (a file from before the summary, or one
// another program wrote). The file is opened once. None when it cannot be
// read or parsed: a file cut after its head too.
std::optional<ListedFields> read_listed_fields(const std::filesystem::path& file, std::uintmax_t size);
// The record's fields before "items" alone, from any file's head, the sums
// left empty; the transcript is neither read nor checked.
std::optional<ListedFields> read_head_fields(const std::filesystem::path& file, std::uintmax_t size);

} // namespace qov::agent::convo
