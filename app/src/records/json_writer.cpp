// app/src/records/json_writer.cpp
#include "app/src/records/json_writer.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/src/records/json_number_text.hpp"

namespace qov::records {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
// count as control characters.
bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// Whether one of the eight bytes of `word` is '"', '\\' or below 0x20: the
// usual bit trick for a byte below n, and for a zero byte after an xor.
bool word_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    // Subtracting n sets a byte's high bit when the byte is below n (0x1f - 0x20 gives 0xff), and
    // `~x` drops bytes that had that bit already. A borrow can mark a higher byte wrongly, but
    // only after a real hit, so the yes or no for the word holds.
    const auto has_below = [&](std::uint64_t x, std::uint64_t n) { return ((x - kOnes * n) & ~x & kHighs) != 0; };
    return has_below(word, 0x20) || has_below(word ^ (kOnes * '"'), 1) || has_below(word ^ (kOnes * '\\'), 1);
}

// What a writer with a sink holds before handing it on.
constexpr std::size_t kPieceBytes = 64 * 1024;

// The string's escaped bytes, without its quotes. The escapes are of single
// bytes, so a text may be escaped in pieces cut anywhere.
void append_escaped(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Long texts are mostly plain: eight bytes at a time past those.
        while (i + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            // Leaves `i` at the start of the word, so the single-byte code below finds the exact
            // byte.
            if (word_needs_escape(word)) break;
            i += 8;
        }
        // The word loop can stop exactly at the end, where `text[i]` would be out of range.
        if (i >= text.size()) break;
        const char c = text[i];
        if (!needs_escape(c)) continue;
        // Plain bytes are copied as one run when an escape ends it: for `ab"c`, "ab" goes out here
        // and "c" after the loop.
        out.append(text.substr(run_start, i - run_start));
        run_start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
        }
    }
    out.append(text.substr(run_start));
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

void JsonWriter::flush() {
    if (!sink_ || out_.empty()) return;
    // The piece views `out_`, which is cleared next, so the sink must use or copy it before
    // returning.
    sink_(out_);
    out_.clear();
}

void JsonWriter::hand_on_if_long() {
    if (out_.size() >= kPieceBytes) flush();
}

void JsonWriter::new_line() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void JsonWriter::before_value() {
    // `key` has already written the comma, line break and indentation for this value.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.has_member) out_ += ',';
    level.has_member = true;
    new_line();
}

void JsonWriter::null_value() {
    before_value();
    out_ += "null";
}

void JsonWriter::bool_value(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_value(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::signed_value(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::float32_value(float value) {
    before_value();
    out_ += std::isfinite(value) ? float32_text(value) : "null";
}

void JsonWriter::string_value(std::string_view value) {
    before_value();
    if (!sink_) {
        append_json_string(out_, value);
        return;
    }
    out_ += '"';
    // A string of 150000 bytes goes through as 65536, 65536 and 18928. A cut may split a UTF-8
    // character, so the sink must join pieces as bytes.
    for (std::size_t at = 0; at < value.size(); at += kPieceBytes) {
        append_escaped(out_, value.substr(at, kPieceBytes));
        hand_on_if_long();
    }
    out_ += '"';
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    // Pushed after `before_value`, which has to see the parent's level for the comma and
    // indentation.
    levels_.push_back({});
}

void JsonWriter::key(std::string_view key) {
    // Needs an open object, since `back` on an empty vector is undefined.
    Level& level = levels_.back();
    if (level.has_member) out_ += ',';
    level.has_member = true;
    new_line();
    append_json_string(out_, key);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::end_object() {
    const bool had_member = levels_.back().has_member;
    // Popped before `new_line`, so that the closing brace lines up with the parent's indentation.
    levels_.pop_back();
    if (had_member) new_line();
    out_ += '}';
    hand_on_if_long();
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({});
}

void JsonWriter::end_array() {
    const bool had_member = levels_.back().has_member;
    levels_.pop_back();
    if (had_member) new_line();
    out_ += ']';
    hand_on_if_long();
}

} // namespace qov::records
