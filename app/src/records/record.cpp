// app/src/records/record.cpp
#include "app/src/records/record.hpp"

namespace qov::records {
namespace {

// Turns numbers and variant names taken from a JsonReader into checked values, and builds the
// error texts that the record templates raise. The three read functions first let the reader
// consume a token, then judge it here. A value refused here gets its text through fail_text and
// then a fix_position call, while a failure of the reader itself is passed on as it stands.
float nearest_float32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // The clamp must come before the cast, since casting a double beyond the float range is
    // undefined behaviour; 1e300 becomes the largest float.
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

} // namespace

// The ending depends on count: two texts give "expected `a` or `b`", three give "expected one of
// `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view found, const std::string_view* texts, std::size_t count) {
    std::string text = "unknown variant `" + quoted_value(found) + "`, ";
    if (count == 0) return text + "there are no variants";
    text += "expected ";
    auto quoted = [](std::string_view t) { return "`" + std::string(t) + "`"; };
    if (count == 1) return text + quoted(texts[0]);
    if (count == 2) return text + quoted(texts[0]) + " or " + quoted(texts[1]);
    text += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += quoted(texts[i]);
    }
    return text;
}

std::string invalid_length_text(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The prefix brings its own trailing space: "struct ", "Point" and 2 give "struct Point with 2
// elements".
std::string struct_expected_text(std::string_view prefix, std::string_view name, std::size_t fields) {
    return std::string(prefix) + std::string(name) + " with " + std::to_string(fields) +
           (fields == 1 ? " element" : " elements");
}

// Min is signed and max unsigned so that the bounds of both i64 and u64 fit. For u8 (0 to 255),
// 300 fails against max and -1 against min.
bool read_integer(JsonReader& r, std::int64_t min, std::uint64_t max, std::string_view name, JsonNumber& out) {
    if (!r.read_number(out, name)) return false;
    const std::string expected = ", expected " + std::string(name);
    bool ok = true;
    switch (out.kind) {
    case JsonNumber::Kind::Unsigned:
        if (out.unsigned_value > max) ok = r.fail_text("invalid value: " + describe_unsigned(out.unsigned_value) + expected);
        break;
    case JsonNumber::Kind::Negative:
        if (out.negative_value < min) ok = r.fail_text("invalid value: " + describe_signed(out.negative_value) + expected);
        break;
    case JsonNumber::Kind::Float:
        ok = r.fail_text("invalid type: " + describe_float(out.float_value) + expected);
        break;
    }
    if (!ok) r.fix_position();
    return ok;
}

bool read_float32(JsonReader& r, float& out) {
    JsonNumber number;
    if (!r.read_number(number, "f32")) return false;
    switch (number.kind) {
    // Even the largest 64-bit integer lies within the float range, so integers may be rounded but
    // need no clamp.
    case JsonNumber::Kind::Unsigned: out = static_cast<float>(number.unsigned_value); break;
    case JsonNumber::Kind::Negative: out = static_cast<float>(number.negative_value); break;
    case JsonNumber::Kind::Float: out = nearest_float32(number.float_value); break;
    }
    return true;
}

bool read_variant_name(JsonReader& r, const std::string_view* texts, std::size_t count,
                       std::string_view expected, std::size_t& index) {
    std::string name;
    if (!r.read_string(name, expected)) return false;
    // The first match wins; after an unknown name, index equals count and must not be used.
    for (index = 0; index < count; ++index) {
        if (texts[index] == name) return true;
    }
    r.fail_text(unknown_variant_text(name, texts, count));
    r.fix_position();
    return false;
}

} // namespace qov::records
