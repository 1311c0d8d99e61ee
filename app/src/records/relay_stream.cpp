// app/src/records/relay_stream.cpp
#include "app/src/records/relay_stream.hpp"

#include <array>
#include <utility>

#include "app/src/records/record.hpp"

namespace qov::records {

// Parses one line of relay JSON into a WireEvent, whose payload is a variant picked by a kind
// text. The describe functions list each payload's fields for the generic record reader. An object
// line is first tried in one pass with the kind leading; if that fails, one pass finds the kind
// and another reads the payload. An array line holds the kind, then the field values. The position
// of a text in kKindTexts doubles as the variant index, which ties the table, the payload type and
// the kind enumeration together.
inline const auto& describe(Tag<WireUsage>) {
    // Built once on the first call, with initialization that C++ makes thread-safe, and then
    // shared by reference. A usage without cached_tokens is accepted and takes the default value,
    // while the other two counts must be present.
    static const auto d = record<WireUsage>("WireUsage", required("prompt_tokens", &WireUsage::prompt_tokens),
                                            required("completion_tokens", &WireUsage::completion_tokens),
                                            defaulted("cached_tokens", &WireUsage::cached_tokens));
    return d;
}

inline const auto& describe(Tag<WireToolCall>) {
    // With no style given this is a plain struct, so a call may be an object or an array of id,
    // name and arguments in that order.
    static const auto d = record<WireToolCall>("WireToolCall", required("id", &WireToolCall::id),
                                               required("name", &WireToolCall::name),
                                               required("arguments", &WireToolCall::arguments));
    return d;
}

inline const auto& describe(Tag<WireEvent::Router>) {
    using E = WireEvent::Router;
    // The style only changes the wording of errors here, to "struct variant WireEvent::Router";
    // both object and array forms stay readable. Field order matters, as it is the element order
    // of the array form.
    static const auto d = record<E>("WireEvent::Router", RecordStyle::StructVariant, required("model", &E::model),
                                    required("provider", &E::provider), required("reason", &E::reason));
    return d;
}

inline const auto& describe(Tag<WireEvent::Meta>) {
    using E = WireEvent::Meta;
    static const auto d = record<E>("WireEvent::Meta", RecordStyle::StructVariant, required("model", &E::model),
                                    required("provider", &E::provider));
    return d;
}

inline const auto& describe(Tag<WireEvent::Token>) {
    using E = WireEvent::Token;
    // With one field, the line ["token"] fails with "invalid length 0, expected struct variant
    // WireEvent::Token with 1 element"; the kind is not counted.
    static const auto d = record<E>("WireEvent::Token", RecordStyle::StructVariant, required("text", &E::text));
    return d;
}

inline const auto& describe(Tag<WireEvent::Thinking>) {
    using E = WireEvent::Thinking;
    static const auto d = record<E>("WireEvent::Thinking", RecordStyle::StructVariant, required("text", &E::text));
    return d;
}

inline const auto& describe(Tag<WireEvent::ToolCalls>) {
    using E = WireEvent::ToolCalls;
    // Usage may be left out here, in the object form as a missing key and in the array form as a
    // missing last element. It must stay last for the latter to work.
    static const auto d = record<E>("WireEvent::ToolCalls", RecordStyle::StructVariant, required("calls", &E::calls),
                                    defaulted("usage", &E::usage));
    return d;
}

inline const auto& describe(Tag<WireEvent::Done>) {
    using E = WireEvent::Done;
    // Unlike in a tool_calls event, usage is required here.
    static const auto d = record<E>("WireEvent::Done", RecordStyle::StructVariant, required("usage", &E::usage));
    return d;
}

inline const auto& describe(Tag<WireEvent::Notice>) {
    using E = WireEvent::Notice;
    static const auto d = record<E>("WireEvent::Notice", RecordStyle::StructVariant, required("message", &E::message));
    return d;
}

inline const auto& describe(Tag<WireEvent::Error>) {
    using E = WireEvent::Error;
    static const auto d = record<E>("WireEvent::Error", RecordStyle::StructVariant, required("message", &E::message));
    return d;
}

namespace {

constexpr std::string_view kTagKey = "event";
// The order must match the alternatives of WireEvent::Payload and the values of WireEventKind. A
// surplus text does not compile, but a missing one would just leave an empty entry at the end.
constexpr std::array<std::string_view, std::variant_size_v<WireEvent::Payload>> kKindTexts{
    "router", "meta", "token", "thinking", "tool_calls", "done", "notice", "error"};

// Finds the kind of an event object: `event` may stand anywhere, so the
// whole object is walked before any payload member is read.
bool read_object_kind(JsonReader& r, std::size_t& kind) {
    if (!r.begin_object()) return false;
    bool is_tagged = false;
    bool ok = true;
    std::string key;
    while (ok && r.next_key(key)) {
        if (key != kTagKey) {
            ok = r.value_colon() && r.skip_value();
        } else if (is_tagged) {
            // A second kind is refused rather than letting the last one win, so the payload type
            // is never ambiguous.
            ok = r.fail_text("duplicate field `" + std::string(kTagKey) + "`");
        } else {
            is_tagged = true;
            ok = r.value_colon() && read_variant_name(r, kKindTexts.data(), kKindTexts.size(), "variant identifier", kind);
        }
    }
    // next_key returns false both at the end of the object and on an error, so failed() must be
    // asked before the missing-field check, or that text could be raised for a malformed object.
    ok = ok && !r.failed();
    if (ok && !is_tagged) ok = r.fail_text("missing field `" + std::string(kTagKey) + "`");
    // end_object stands on the left so that it runs even after a failure; swapping the operands
    // would skip it.
    ok = r.end_object() && ok;
    if (!ok) r.fix_position();
    return ok;
}

// Reads the payload of alternative `kind` with `read(reader, payload)`.
template <class Read, std::size_t... I>
bool read_payload(std::size_t kind, WireEvent& out, Read&& read, std::index_sequence<I...>) {
    // Stays false if kind matches no alternative. Otherwise the fold runs one branch: kind 2
    // emplaces a fresh Token, dropping the previous payload, and reads into it.
    bool ok = false;
    ((kind == I ? (ok = read(out.payload.template emplace<I>()), 0) : 0), ...);
    return ok;
}

constexpr auto kPayloadIndices = std::make_index_sequence<std::variant_size_v<WireEvent::Payload>>{};

// A line that names its kind first, as the relay writes them, is read in one
// pass, the payload's members after the kind. False for any other line and
// for any fault: the two passes below then give the line's error.
bool read_kind_first_event(std::string_view line, WireEvent& event) {
    JsonReader r(line);
    std::string key;
    std::size_t kind = 0;
    // A line such as {"text":"hi","event":"token"} stops at the key comparison and is left to the
    // two-pass route.
    if (!r.begin_object() || !r.next_key(key) || key != kTagKey || !r.value_colon() ||
        !read_variant_name(r, kKindTexts.data(), kKindTexts.size(), "variant identifier", kind))
        return false;
    const auto read = [&r](auto& payload) {
        // Naming the kind key as taken makes a second one fail as a duplicate; otherwise it would
        // be skipped like any undeclared member.
        return read_record_members(r, payload, describe(Tag<std::decay_t<decltype(payload)>>{}), kTagKey);
    };
    return read_payload(kind, event, read, kPayloadIndices) && r.end_document();
}

// The object form: the payload is read from the same object, where `event`
// is just a member the payload does not declare.
ReadResult<WireEvent> read_object_event(std::string_view line) {
    // The event lives only in this statement, so a payload half filled by a failed attempt never
    // reaches the passes below.
    if (WireEvent event; read_kind_first_event(line, event)) return event;
    JsonReader scan(line);
    std::size_t kind = 0;
    // Faults found by the scan are reported ahead of payload faults: an object lacking both its
    // kind and a required field is told about the kind.
    if (!read_object_kind(scan, kind) || !scan.end_document()) return scan.error();
    // The scan has consumed its input, so the payload needs a new reader from the start of the
    // line.
    JsonReader r(line);
    WireEvent event;
    const auto read = [&r](auto& payload) { return read_value(r, payload); };
    if (!read_payload(kind, event, read, kPayloadIndices) || !r.end_document()) return r.error();
    return event;
}

// The array form: the kind text, then the payload's fields in order.
ReadResult<WireEvent> read_array_event(std::string_view line) {
    JsonReader r(line);
    std::size_t kind = 0;
    bool ok = r.begin_array();
    if (ok && !r.next_element()) {
        // An empty array has no kind and gets this text; if the reader has already failed, its own
        // error is kept.
        if (!r.failed()) r.fail_text("missing field `" + std::string(kTagKey) + "`");
        r.fix_position();
        ok = false;
    }
    ok = ok && read_variant_name(r, kKindTexts.data(), kKindTexts.size(), "variant identifier", kind);
    WireEvent event;
    const auto read = [&r](auto& payload) {
        // Continues in the array already open, just after the kind, and consumes the closing
        // bracket. For ["token","hi"] the first field, text, receives "hi".
        return read_record_elements(r, payload, describe(Tag<std::decay_t<decltype(payload)>>{}));
    };
    ok = ok && read_payload(kind, event, read, kPayloadIndices);
    if (!ok) r.fix_position();
    if (!ok || !r.end_document()) return r.error();
    return event;
}

} // namespace

// The at() call throws std::out_of_range for a value beyond the table instead of reading past it.
std::string_view wire_event_kind_text(WireEventKind kind) { return kKindTexts.at(static_cast<std::size_t>(kind)); }

// The probe only looks at the first character to choose a form; each form starts its own reader on
// the whole line. Failures of every route come back as ErrorKind::Parse with the reader's full
// message.
Result<WireEvent> parse_wire_event(std::string_view line) {
    JsonReader probe(line);
    const char first = probe.peek();
    if (first == '{') return read_object_event(line).to_result();
    if (first == '[') return read_array_event(line).to_result();
    // The returned bool is not needed, because the call is made to set the probe's error, which
    // the next line reads.
    probe.invalid_type_here("internally tagged enum WireEvent");
    return fail(ErrorKind::Parse, probe.error().message());
}

} // namespace qov::records
