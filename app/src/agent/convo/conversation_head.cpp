// app/src/agent/convo/conversation_head.cpp
#include "app/src/agent/convo/conversation_head.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/src/records/chat_item_json.hpp"
#include "app/src/records/json_reader.hpp"
#include "platform/src/json_bounded.hpp"
#include "app/src/records/json_writer.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::convo {
namespace {

constexpr std::string_view kSummaryKey = "summary";
// The head is read in growing slices: the record's fields before "items"
// are small unless a plan or a worker list is long. Past the last slice the
// whole file is parsed instead.
constexpr std::size_t kFirstHeadBytes = 64 * 1024;
constexpr std::size_t kMaxHeadBytes = 8 * 1024 * 1024;
constexpr std::string_view kFileBytesKey = "bytes";
// A record written here ends with its top level's closing brace on a line
// of its own; nothing inside it starts a line with one.
constexpr std::string_view kWholeRecordEnd = "\n}";
constexpr std::size_t kTailBytes = 64;

template <class Int>
Int saturating_add(Int a, std::uint64_t b) {
    constexpr Int top = std::numeric_limits<Int>::max();
    return b > static_cast<std::uint64_t>(top - a) ? top : static_cast<Int>(a + b);
}

bool read_unsigned(records::JsonReader& r, std::uint64_t& out) {
    records::JsonNumber number;
    if (!r.read_number(number, "u64")) return false;
    if (number.kind != records::JsonNumber::Kind::Unsigned) return r.fail_text("not an unsigned number");
    out = number.unsigned_value;
    return true;
}

bool read_u32(records::JsonReader& r, std::uint32_t& out) {
    std::uint64_t value = 0;
    if (!read_unsigned(r, value)) return false;
    out = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
    return true;
}

bool read_source(records::JsonReader& r, records::ConversationSource& out) {
    std::string text;
    if (!r.read_string(text)) return false;
    for (auto source : {records::ConversationSource::App, records::ConversationSource::Orchestrator,
                        records::ConversationSource::Worker, records::ConversationSource::Remote}) {
        if (records::conversation_source_text(source) == text) {
            out = source;
            return true;
        }
    }
    return r.fail_text("unknown source");
}

bool read_summary(records::JsonReader& r, ListedFields& fields) {
    if (!r.begin_object()) return false;
    TranscriptSums& sums = fields.sums;
    std::string key;
    while (r.next_key(key)) {
        if (!r.value_colon()) return false;
        bool ok = true;
        if (key == kFileBytesKey) {
            std::uint64_t bytes = 0;
            ok = read_unsigned(r, bytes);
            fields.file_bytes = bytes;
        } else if (key == "turns") ok = read_u32(r, sums.turns);
        else if (key == "tokens") ok = read_u32(r, sums.tokens);
        else if (key == "total_ms") ok = read_unsigned(r, sums.total_ms);
        else if (key == "model") ok = r.read_string(sums.model);
        else if (key == "first_prompt") ok = r.read_string(sums.first_prompt);
        else ok = r.skip_value();
        if (!ok) return false;
    }
    return r.end_object();
}

enum class HeadRead : std::uint8_t { Complete, CutShort, Unusable };

// Reads members up to "items" and stops there: the transcript is never
// looked at. A fault may be the slice's end, which a longer slice settles.
HeadRead read_head(std::string_view text, ListedFields& fields, bool needs_summary) {
    records::JsonReader r(text);
    bool has_summary = false, has_title = false, has_created = false;
    if (!r.begin_object()) return HeadRead::CutShort;
    std::string key;
    while (r.next_key(key)) {
        if (!r.value_colon()) break;
        if (key == "items")
            return (has_summary || !needs_summary) && has_title && has_created ? HeadRead::Complete : HeadRead::Unusable;
        bool ok = true;
        if (key == kSummaryKey) ok = has_summary = read_summary(r, fields);
        else if (key == "title") ok = has_title = r.read_string(fields.title);
        else if (key == "created_epoch") ok = has_created = read_unsigned(r, fields.created_epoch);
        else if (key == "updated_at") ok = read_unsigned(r, fields.updated_at);
        else if (key == "cwd") ok = r.read_string(fields.cwd);
        else if (key == "owner_uid") ok = r.read_string(fields.owner_uid);
        else if (key == "source") ok = read_source(r, fields.source);
        else ok = r.skip_value();
        if (!ok) break;
    }
    return r.failed() ? HeadRead::CutShort : HeadRead::Unusable;
}

// Reads on from where the text read so far ends, to `bytes` in all.
void read_on(std::ifstream& in, std::string& text, std::size_t bytes) {
    const std::size_t had = text.size();
    text.resize(bytes);
    in.read(text.data() + had, static_cast<std::streamsize>(bytes - had));
    text.resize(had + static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
}

// Reads slices of the head, each longer than the last, until one holds the
// fields or none can; `text` keeps what was read and `whole` says whether it
// is the whole file (a file is opened and read once, front to back).
std::optional<ListedFields> read_growing_head(std::ifstream& in, std::uintmax_t size, bool needs_summary,
                                              std::string& text, bool& whole) {
    text.clear();
    for (std::size_t bytes = kFirstHeadBytes;; bytes *= 8) {
        read_on(in, text, bytes);
        whole = text.size() < bytes;
        ListedFields fields;
        const HeadRead read = read_head(text, fields, needs_summary);
        if (read == HeadRead::Complete) return fields;
        if (read == HeadRead::Unusable || whole || bytes >= size || bytes >= kMaxHeadBytes) return std::nullopt;
    }
}

} // namespace

namespace {

// The sums of the items seen so far, one item at a time.
class SumsBuilder {
public:
    void add(const records::ChatItem& item) {
        if (const auto* user = std::get_if<records::ChatItem::User>(&item.value)) {
            if (!has_prompt_ && !platform::trim_unicode(user->text).empty()) {
                sums_.first_prompt = user->text;
                has_prompt_ = true;
            }
            return;
        }
        const auto* answer = std::get_if<records::ChatItem::Assistant>(&item.value);
        if (!answer || !answer->usage) return;
        const records::UsageView& usage = *answer->usage;
        sums_.turns = saturating_add(sums_.turns, 1);
        sums_.tokens = saturating_add(saturating_add(sums_.tokens, usage.prompt_tokens), usage.completion_tokens);
        sums_.total_ms = saturating_add(sums_.total_ms, usage.total_ms);
        if (!usage.model.empty()) sums_.model = usage.model;
    }
    TranscriptSums take() && { return std::move(sums_); }

private:
    TranscriptSums sums_;
    bool has_prompt_ = false;
};

} // namespace

TranscriptSums transcript_sums(const std::vector<records::ChatItem>& items) {
    SumsBuilder sums;
    for (const records::ChatItem& item : items) sums.add(item);
    return std::move(sums).take();
}

ListedFields listed_fields(records::SavedConversation&& conversation) {
    ListedFields fields;
    fields.sums = transcript_sums(conversation.items);
    fields.title = std::move(conversation.title);
    fields.cwd = std::move(conversation.cwd);
    fields.owner_uid = std::move(conversation.owner_uid);
    fields.created_epoch = conversation.created_epoch;
    fields.updated_at = conversation.updated_at;
    fields.source = conversation.source;
    return fields;
}

namespace {

// "{ summary," : the record's members follow it.
std::string document_head(const TranscriptSums& sums, std::uint64_t file_bytes) {
    records::JsonWriter w;
    w.begin_object();
    w.key(kSummaryKey);
    w.begin_object();
    w.key("turns"), w.unsigned_value(sums.turns);
    w.key("tokens"), w.unsigned_value(sums.tokens);
    w.key("total_ms"), w.unsigned_value(sums.total_ms);
    w.key("model"), w.string_value(sums.model);
    w.key("first_prompt"), w.string_value(sums.first_prompt);
    w.key(kFileBytesKey), w.unsigned_value(file_bytes);
    w.end_object();
    w.end_object();
    std::string head = std::move(w).text();
    head.resize(head.size() - 2);  // "\n}"
    head += ',';
    return head;
}

std::size_t decimal_digits(std::uint64_t n) { return std::to_string(n).size(); }

// The head holds the file's length, its own digits included.
std::uint64_t document_bytes(const TranscriptSums& sums, std::uint64_t body_rest_bytes) {
    const std::uint64_t rest = body_rest_bytes + document_head(sums, 0).size() - decimal_digits(0);
    std::uint64_t total = rest + 1;
    while (rest + decimal_digits(total) != total) total = rest + decimal_digits(total);
    return total;
}

std::uint64_t body_rest_bytes(const records::SavedConversation& conversation) {
    std::uint64_t bytes = 0;
    records::serialize_saved_conversation_to(conversation, [&](std::string_view piece) { bytes += piece.size(); });
    return bytes - 1;  // its "{"
}

} // namespace

ConversationDocument conversation_document(const records::SavedConversation& conversation) {
    const TranscriptSums sums = transcript_sums(conversation.items);
    ConversationDocument document{{}, records::serialize_saved_conversation(conversation)};
    document.head = document_head(sums, document_bytes(sums, document.body_rest().size()));
    return document;
}

std::uint64_t conversation_document_bytes(const records::SavedConversation& conversation) {
    return document_bytes(transcript_sums(conversation.items), body_rest_bytes(conversation));
}

void write_conversation_document(const records::SavedConversation& conversation, records::JsonWriter::Sink sink) {
    const TranscriptSums sums = transcript_sums(conversation.items);
    sink(document_head(sums, document_bytes(sums, body_rest_bytes(conversation))));
    bool is_first_piece = true;
    records::serialize_saved_conversation_to(conversation, [&](std::string_view piece) {
        // The body's "{" is the head's.
        if (std::exchange(is_first_piece, false)) piece.remove_prefix(1);
        sink(piece);
    });
}

std::optional<ListedFields> read_head_fields(const std::filesystem::path& file, std::uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    bool whole = false;
    return in ? read_growing_head(in, size, false, text, whole) : std::nullopt;
}

namespace {

bool ends_as_written(std::ifstream& in, std::uintmax_t size) {
    const std::uintmax_t from = size > kTailBytes ? size - kTailBytes : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (in.gcount() != static_cast<std::streamsize>(tail.size())) return false;
    return platform::trim_unicode_end(tail).ends_with(kWholeRecordEnd);
}

// The head's fields hold for the file only when the rest of it is there.
bool ends_whole(std::ifstream& in, std::uintmax_t size, const ListedFields& head) {
    if (head.file_bytes) return *head.file_bytes == size;
    return ends_as_written(in, size);
}

// The record's own members the list shows; false when one has the wrong type.
bool take_member(const std::string& key, const nlohmann::json& value, ListedFields& fields, bool& has_title,
                 bool& has_created) {
    auto text = [&](std::string& out) {
        if (!value.is_string()) return false;
        out = value.get<std::string>();
        return true;
    };
    auto number = [&](std::uint64_t& out) {
        if (!value.is_number_unsigned()) return false;
        out = value.get<std::uint64_t>();
        return true;
    };
    if (key == "title") return has_title = text(fields.title);
    if (key == "created_epoch") return has_created = number(fields.created_epoch);
    if (key == "updated_at") return number(fields.updated_at);
    if (key == "cwd") return text(fields.cwd);
    if (key == "owner_uid") return text(fields.owner_uid);
    if (key == "source") {
        std::string source;
        if (!text(source)) return false;
        records::JsonReader r(value.dump());
        return read_source(r, fields.source);
    }
    return true;
}

// A file without a usable head (written before heads were, or by another
// program) streams by: each transcript item is parsed, summed and dropped,
// so that memory holds one item, not the file.
std::optional<ListedFields> streamed_fields(std::ifstream& in) {
    using nlohmann::json;
    in.clear();
    in.seekg(0);
    ListedFields fields;
    SumsBuilder sums;
    std::string key;
    bool sound = true, has_title = false, has_created = false, has_items = false;
    const json::parser_callback_t keep = [&](int depth, json::parse_event_t event, json& parsed) {
        if (!sound) return false;
        const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= static_cast<int>(platform::kJsonDepthLimit)) {
            sound = false;  // nothing deeper is built: a DOM that deep cannot be copied or freed
            return false;
        }
        if (event == json::parse_event_t::key) {
            if (depth == 1) key = parsed.get<std::string>();
            return true;
        }
        const bool ended = event == json::parse_event_t::value || event == json::parse_event_t::object_end ||
                           event == json::parse_event_t::array_end;
        if (!ended || depth == 0) return true;
        if (depth == 1) {
            if (key == "items") has_items = parsed.is_array();
            else sound = take_member(key, parsed, fields, has_title, has_created);
            return false;
        }
        if (depth == 2 && key == "items") {
            records::ReadResult<records::ChatItem> item = records::read_json<records::ChatItem>(parsed.dump());
            if (item) sums.add(*item);
            else sound = false;
            return false;
        }
        return true;
    };
    const json document = json::parse(in, keep, false);
    if (document.is_discarded() || !document.is_object() || !sound || !has_title || !has_created || !has_items)
        return std::nullopt;
    fields.sums = std::move(sums).take();
    return fields;
}

} // namespace

std::optional<ListedFields> read_listed_fields(const std::filesystem::path& file, std::uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    bool whole = false;
    if (std::optional<ListedFields> head = read_growing_head(in, size, true, text, whole)) {
        // The rest of the file is not read: a flood's transcript is a
        // gigabyte, and damage inside it shows when it is opened.
        if (ends_whole(in, size, *head)) return head;  // else the whole file decides
    }
    text = std::string();
    return streamed_fields(in);
}

} // namespace qov::agent::convo
