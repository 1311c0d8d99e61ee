// app/src/records/json_writer.hpp
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::records {

// Builds the pretty JSON form: two spaces of indentation per level, every
// member and element on its own line, "{}" and "[]" for empty containers,
// no line break after the last closing brace. Single-threaded; writing
// cannot fail.
//
// In an object call `key` before each value; in an array call the value
// functions directly.
class JsonWriter {
public:
    using Sink = std::function<void(std::string_view piece)>;

    JsonWriter() = default;
    // Hands the text on to `sink` in pieces instead of holding it whole: a
    // document with a string of megabytes never is one string. `flush` hands
    // on the rest.
    explicit JsonWriter(Sink sink) : sink_(std::move(sink)) {}
    void flush();

    void null_value();
    void bool_value(bool value);
    void unsigned_value(std::uint64_t value);
    void signed_value(std::int64_t value);
    void float32_value(float value);  // shortest round-trip text; null when not finite
    void string_value(std::string_view value);

    void begin_object();
    void key(std::string_view key);
    void end_object();
    void begin_array();
    void end_array();

    const std::string& text() const& { return out_; }
    std::string text() && { return std::move(out_); }

private:
    void before_value();
    void new_line();
    void hand_on_if_long();

    Sink sink_;
    std::string out_;
    // Per open container: whether it has a member yet.
    struct Level {
        bool has_member = false;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// A JSON string literal with the escapes of the pretty form.
void append_json_string(std::string& out, std::string_view text);

} // namespace qov::records
