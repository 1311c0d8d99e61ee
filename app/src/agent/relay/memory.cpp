// app/src/agent/relay/memory.cpp
#include "app/src/agent/relay/memory.hpp"

#include <array>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/http_status.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "platform/src/file_io.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/agent/text/turn_text.hpp"
#include "app/src/agent/relay/wire_message.hpp"
#include "platform/src/text.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::relay {

namespace {

using namespace std::chrono_literals;
// Recall, remember, list and update use this limit; both kinds of delete get the longer one.
constexpr std::chrono::milliseconds kShortTimeout = 10s;
constexpr std::chrono::milliseconds kDeleteTimeout = 20s;
// Kept as text because it is spliced into the query. The export goes through the same list call,
// so it asks for no more than this many items either.
constexpr const char* kListLimit = "200";
constexpr const char* kExportFile = "memories_export.jsonl";

// Query values travel form-encoded: only unreserved characters stay.
std::string form_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a space becomes "%20" and a two-byte "é" becomes "%C3%A9". The
    // unsigned type keeps `c >> 4` within 0 to 15 for bytes above 0x7F.
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// An error result means no usable reply came back. A reply with a failing status is still a value
// here, so each caller has to test both.
RelayResult<RelayReply> memory_request(RelayRequest::Method method, std::string path,
                                       std::optional<nlohmann::json> body, std::chrono::milliseconds timeout) {
    RelayRequest request{.method = method, .path = std::move(path), .timeout = timeout};
    if (body) request.body = relay_json_text(*body);
    add_relay_auth(request.headers);
    return relay_send(std::move(request));
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// "<memory unreachable: …>" or "<memory error: 404 Not Found>"; none on 2xx.
std::optional<std::string> agent_failure_text(const RelayResult<RelayReply>& reply) {
    // Must come before any use of `reply->status`, which exists only when a reply arrived.
    if (!reply) return "<memory unreachable: " + reply.error().body + ">";
    if (is_success(reply->status)) return std::nullopt;
    auto phrase = reason_phrase(reply->status);
    // A status without a phrase loses its number: 599 gives "<memory error: <unknown status
    // code>>", unlike status_text, which keeps it.
    return "<memory error: " +
           (phrase ? std::to_string(reply->status) + " " + std::string(*phrase) : std::string("<unknown status code>")) +
           ">";
}

nlohmann::json body_object(const std::string& body) {
    // A body that is some other JSON value, such as a list, reads as an empty object, so callers
    // can look up keys without testing the type first.
    nlohmann::json value = platform::parse_json_bounded(body);
    return value.is_object() ? value : nlohmann::json::object();
}

// None means the request failed or was answered outside 2xx. A 2xx answer gives an outcome even
// when its fields are missing or of the wrong type.
std::optional<DeleteOutcome> delete_memories(const nlohmann::json& body) {
    auto reply = memory_request(RelayRequest::Method::Post, "/v1/memory/delete", body, kDeleteTimeout);
    if (!reply || !is_success(reply->status)) return std::nullopt;
    nlohmann::json answer = body_object(reply->body);
    DeleteOutcome outcome;
    if (auto deleted = answer.find("deleted"); deleted != answer.end()) {
        // The JSON library stores unsigned and signed integers as different kinds, hence two
        // branches. A negative or non-integer count leaves the field at its initial value.
        if (deleted->is_number_unsigned()) outcome.deleted = static_cast<std::uint32_t>(deleted->get<std::uint64_t>());
        else if (deleted->is_number_integer() && deleted->get<std::int64_t>() >= 0)
            outcome.deleted = static_cast<std::uint32_t>(deleted->get<std::int64_t>());
    }
    // Only this exact string sets the flag; a missing key, another type or another word reads as
    // false.
    auto action = answer.find("client_action");
    outcome.delete_conversations =
        action != answer.end() && action->is_string() && action->get_ref<const std::string&>() == "delete_conversations";
    return outcome;
}

// One field under its type rule; false when the value has the wrong type.
bool read_field(MemoryItem& item, std::size_t index, const nlohmann::json& value) {
    auto text = [&](std::string& field) {
        if (!value.is_string()) return false;
        field = value.get<std::string>();
        return true;
    };
    // The index is a position in kItemKeys, so the cases and that table must change together.
    switch (index) {
    case 0: return text(item.id);
    case 1: return text(item.project_id);
    case 2: return text(item.note);
    case 3: return text(item.author);
    case 4:
        // A negative or fractional time is refused, which makes the caller reject the whole item.
        if (value.is_number_unsigned()) item.created_at = value.get<std::uint64_t>();
        else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) item.created_at = value.get<std::uint64_t>();
        else return false;
        return true;
    case 5:
        if (!value.is_boolean()) return false;
        item.pinned = value.get<bool>();
        return true;
    case 6: return text(item.mem_type);
    }
    return false;
}

// The order matters twice: it matches the switch in read_field, and it is the layout of an item
// sent as an array.
constexpr std::array<std::string_view, 7> kItemKeys = {"id",         "project_id", "note",    "author",
                                                       "created_at", "pinned",     "mem_type"};

// The body with every object that holds a key twice dropped (from its array,
// so such an item is skipped), which the JSON reader alone would accept
// with the last value.
nlohmann::json parse_without_repeated_keys(const std::string& body) {
    // A stack with one entry for each object still open, so a key counts as repeated only within
    // its own object and not against a parent or sibling.
    std::vector<std::pair<std::set<std::string>, bool>> open;  // keys seen, repeated
    auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) open.emplace_back();
        else if (event == Event::key && !open.empty() && !open.back().first.insert(parsed.get<std::string>()).second)
            open.back().second = true;
        else if (event == Event::object_end && !open.empty()) {
            // Returning false discards the object just closed. In {"id":"a","id":"b"} the second
            // insert fails, the flag is set and the object goes, while an enclosing object stays.
            const bool repeated = open.back().second;
            open.pop_back();
            return !repeated;
        }
        return true;
    };
    nlohmann::json value = platform::parse_json_bounded(body, callback);
    // A repeated key at the top level discards the whole document, which then reads as an empty
    // object, and fetch_memories reports a failure because "items" is absent.
    return value.is_object() ? value : nlohmann::json::object();
}

} // namespace

namespace {

// Takes a score either as a fraction or as a percentage: 0.873 and 87.3 both give 87, and exactly
// 1 counts as a fraction and gives 100.
std::uint8_t match_percent(const nlohmann::json& score) {
    if (!score.is_number()) return 0;
    const double value = score.get<double>();
    // Written as a negated comparison so that NaN also fails it. Zero, negatives and values above
    // 100 give 0.
    if (!(value > 0) || value > 100) return 0;
    return static_cast<std::uint8_t>(std::lround(value <= 1 ? value * 100 : value));
}

} // namespace

// Accepts an object with named fields or an array with the same fields by position. Absent fields
// keep their defaults and unknown keys are ignored, but one known field of the wrong type, null
// included, rejects the item.
std::optional<MemoryItem> memory_item_from_json(const nlohmann::json& value) {
    MemoryItem item;
    if (value.is_array()) {
        // A shorter array fills only the leading fields; a longer one has no field for its extra
        // values.
        if (value.size() > kItemKeys.size()) return std::nullopt;
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!read_field(item, i, value[i])) return std::nullopt;
        return item;
    }
    if (!value.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
        auto found = value.find(std::string(kItemKeys[i]));
        if (found != value.end() && !read_field(item, i, *found)) return std::nullopt;
    }
    // Read apart from the other fields because a bad score becomes 0 and does not reject the item.
    // The array form carries no score.
    if (auto score = value.find("score"); score != value.end()) item.score = match_percent(*score);
    return item;
}

// The result is always text to show, failures included, so a caller cannot tell an error from
// notes by type.
std::string recall_memories(const std::string& project_id) {
    auto reply = memory_request(RelayRequest::Method::Get, "/v1/memory/recall?project_id=" + form_encode(project_id),
                                std::nullopt, kShortTimeout);
    if (auto failure = agent_failure_text(reply)) return *failure;
    nlohmann::json answer = body_object(reply->body);
    std::vector<std::string> notes;
    if (auto list = answer.find("notes"); list != answer.end() && list->is_array()) {
        for (const nlohmann::json& note : *list)
            if (note.is_string()) notes.push_back(note.get<std::string>());
    }
    // Also reached when "notes" is missing, is not a list or holds no strings.
    if (notes.empty()) return "<no shared project notes yet>";
    std::string text = "Shared project memory (" + std::to_string(notes.size()) + " notes):\n";
    // The separator goes before each note but the first, so two notes a and b end in "- a\n- b"
    // with no trailing newline.
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i ? "\n- " : "- ") + notes[i];
    return text;
}

std::string remember_memory(const std::string& project_id, const std::string& author, const std::string& note) {
    nlohmann::json body = {{"author", author}, {"note", note}, {"project_id", project_id}};
    auto reply = memory_request(RelayRequest::Method::Post, "/v1/memory/remember", body, kShortTimeout);
    if (auto failure = agent_failure_text(reply)) return *failure;
    return "<saved to shared project memory>";
}

// None means the request failed or the answer had no item list; an empty vector means the list was
// there but gave no valid item. The export depends on that difference.
std::optional<std::vector<MemoryItem>> fetch_memories(const std::string& project_id) {
    auto reply = memory_request(RelayRequest::Method::Get,
                                "/v1/memory/list?project_id=" + form_encode(project_id) + "&limit=" + kListLimit,
                                std::nullopt, kShortTimeout);
    if (!reply || !is_success(reply->status)) return std::nullopt;
    nlohmann::json answer = parse_without_repeated_keys(reply->body);
    auto list = answer.find("items");
    if (list == answer.end() || !list->is_array()) return std::nullopt;
    std::vector<MemoryItem> items;
    // An invalid element is skipped and the rest of the list is kept.
    for (const nlohmann::json& element : *list)
        if (auto item = memory_item_from_json(element)) items.push_back(std::move(*item));
    return items;
}

// For callers that treat a failed request like an empty list.
std::vector<MemoryItem> list_memories(const std::string& project_id) {
    return fetch_memories(project_id).value_or(std::vector<MemoryItem>{});
}

bool update_memory(const std::string& id, const std::optional<std::string>& content, std::optional<bool> pinned) {
    // Only the values given are sent, so passing `pinned` alone puts no "content" key in the body.
    // With neither, an empty object is still sent.
    nlohmann::json body = nlohmann::json::object();
    if (content) body["content"] = *content;
    if (pinned) body["pinned"] = *pinned;
    std::string path = "/v1/memory/";
    // A raw '#' would start the URL fragment and cut the path short, so "a#b" travels as "a%23b".
    for (char c : id) path += c == '#' ? std::string("%23") : std::string(1, c);
    auto reply = memory_request(RelayRequest::Method::Patch, path, body, kShortTimeout);
    return reply && is_success(reply->status);
}

std::optional<DeleteOutcome> delete_memory(const std::string& id) { return delete_memories({{"id", id}}); }

// Shares the path of a single delete; the body alone tells them apart, and it names no project.
std::optional<DeleteOutcome> delete_all_memories() { return delete_memories({{"all", true}}); }

std::optional<MemoryExport> export_memories(const std::string& project_id) {
    // A list that failed is no empty export: the file is left as it was.
    const std::optional<std::vector<MemoryItem>> items = fetch_memories(project_id);
    if (!items) return std::nullopt;
    // The file sits beside the conversations folder, in its parent.
    const std::filesystem::path file = convo::conversations_dir().parent_path() / kExportFile;
    std::string text;
    for (const MemoryItem& item : *items) {
        // Keys in byte order, the order the export promises.
        nlohmann::json line = {{"author", item.author}, {"created_at", item.created_at}, {"id", item.id},
                               {"mem_type", item.mem_type}, {"note", item.note},      {"pinned", item.pinned},
                               {"project_id", item.project_id}};
        // One JSON object per line. The score is left out of the export.
        text += relay_json_text(line) + '\n';
    }
    // Replaces the file in one step, readable by its owner only. An empty list still writes an
    // empty file and returns a count of 0.
    if (!platform::write_file_atomic(file, text, {.access = platform::FileAccess::OwnerOnly})) return std::nullopt;
    return MemoryExport{file, items->size()};
}

std::string preview_line(std::string_view text, std::size_t width) {
    std::string joined;
    // Splitting and rejoining turns line breaks and runs of spaces into single spaces, so the
    // preview stays on one line.
    for (std::string_view word : platform::split_unicode_words(text)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // Width counts characters, not bytes, and the ellipsis comes on top of it. For "alpha beta" at
    // width 6 the cut is "alpha ", trimmed to "alpha" and shown as "alpha…".
    if (platform::char_count(joined) <= width) return joined;
    std::string cut(platform::first_chars(joined, width));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "…";
}

std::string relative_age_at(std::uint64_t created_at, std::int64_t now_seconds) {
    // Zero means no known time. Values too large for the signed type turn negative and also give
    // an empty string.
    if (static_cast<std::int64_t>(created_at) <= 0) return {};
    const std::int64_t age = now_seconds - static_cast<std::int64_t>(created_at);
    // A time in the future gives a negative age and lands here too, which covers clocks that
    // disagree.
    if (age < 60) return "just now";
    std::int64_t n = 0;
    const char* unit = "";
    // Division rounds down, so 5,400 seconds is "1 hr ago". Days run up to 13 and weeks start at
    // 14 days, so the first week value is "2 weeks ago".
    if (age < 3'600) n = age / 60, unit = "min";
    else if (age < 86'400) n = age / 3'600, unit = "hr";
    else if (age < 1'209'600) n = age / 86'400, unit = "day";
    else n = age / 604'800, unit = "week";
    return std::to_string(n) + " " + unit + (n >= 2 ? "s" : "") + " ago";
}

std::string relative_age(std::uint64_t created_at) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 counts as 0, so a nonzero creation time then reads as "just
    // now".
    const std::int64_t now = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    return relative_age_at(created_at, now);
}

} // namespace qov::agent::relay
